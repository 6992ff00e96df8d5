#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Regular expressions over UTF-8 text, with ICU's engine: its backtracking runs on a heap stack
// of bounded size, so a long mail body cannot overflow the thread's stack, and "(?i)" works for
// every script. Patterns are ICU syntax, compiled without flags; a pattern that does not compile,
// or a match that runs out of backtracking room, counts as no (further) match. Any thread may
// call these.
namespace vantrel::Regex {

// Every non-overlapping match over the whole text, in order.
std::vector<std::string> matches(std::string_view pattern, std::string_view text);

// The first match's capture group `group` (0 is the whole match); none when nothing matches or
// the group took no part in the match.
std::optional<std::string> firstMatch(std::string_view pattern, std::string_view text, int group = 0);

// The text with every match replaced by `replacement`, taken literally (no "$1" references).
std::string replaceAll(std::string_view pattern, std::string_view text, std::string_view replacement);

}  // namespace vantrel::Regex
