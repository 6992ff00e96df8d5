#pragma once

#include <sys/types.h>

#include <fstream>
#include <iterator>
#include <string>

// What tests read about another process from outside it.
namespace vantrel::testing {

// Whether process `pid` has ended: it is gone, or only its exit status is left for its parent to
// collect.
inline bool hasEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "pid (name) state ...": the name may hold spaces and parentheses, the state follows the last ')'.
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z' || text[close + 2] == 'X';
}

}  // namespace vantrel::testing
