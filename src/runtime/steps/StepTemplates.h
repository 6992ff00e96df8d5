#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/profile/ClientProfile.h"
#include "core/workflow/StepHandler.h"
#include "core/workflow/WorkflowValue.h"
#include "environment/LocalCalendar.h"

// The two small template languages in which built-in steps write their folder and file paths,
// and the rules that turn a rendered template into an absolute path.
//
// Placeholders are found once, in the unrendered text, by a linear scanner (no backtracking
// regular expression, so long texts cannot exhaust the stack); inserted values are never scanned
// again. Failures are WorkflowLoaderError (invalid resource path) carrying the message.
namespace vantrel::StepTemplates {

// One "{{ … }}" found in a text: the bytes [begin, end) and the expression inside, trimmed.
struct Placeholder {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string expression;

    friend bool operator==(const Placeholder&, const Placeholder&) = default;
};

// Every "{{", optional white space, one or more characters other than "}", optional white space,
// "}}", left to right without overlaps.
std::vector<Placeholder> findPlaceholders(std::string_view text);
// The same with "profile." right after the opening white space; `expression` is the key path
// after "profile.", trimmed.
std::vector<Placeholder> findProfilePlaceholders(std::string_view text);

// ---- The context steps' language: {{ profile.<path> }}, {{ steps.<id>.outputs.<name> }} and
// the month forms {{ current_month | <profile path> }} and {{ prev_month | <profile path> }}.

std::string renderTemplate(std::string_view text, const StepOutputsByStep& stepOutputs, const ClientProfile& profile,
                           TimePoint referenceDate);
// One trimmed expression. Forms that are not understood come back as "{{" + expression + "}}".
// A step output may not hold a ".." path component: it names a folder inside the one the
// workflow writes, never one above it.
std::string renderTemplateExpression(std::string_view expression, const StepOutputsByStep& stepOutputs,
                                     const ClientProfile& profile, TimePoint referenceDate);
// A profile path, with or without "profile.", that must name a text.
std::string profileValue(std::string_view expression, const ClientProfile& profile);
// "steps.<id>.outputs.<name>", which must name a text output; other shapes come back in braces.
std::string stepOutputValue(std::string_view expression, const StepOutputsByStep& stepOutputs);

// ---- The folder and file steps' language: only {{ profile.<path> }}; other text, other brace
// templates included, stays as written.

std::string renderWorkflowFolderTemplate(std::string_view text, const ClientProfile& profile);
// The text at a dotted key path of the profile value; errors name "profile." + the key path.
std::string stringValue(std::string_view keyPath, const WorkflowValue& profile);

// ---- Paths.

// "~" and "~/…" with the home folder ($HOME); anything else, "~user" included, unchanged.
std::string expandingTildeInPath(std::string_view path);
// The rendered text with "~" expanded and trailing slashes dropped; a path that is still
// relative is refused with "<what> must be an absolute path: <path>".
std::string absolutePath(std::string_view rendered, std::string_view what);

}  // namespace vantrel::StepTemplates
