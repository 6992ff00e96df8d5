#pragma once

#include <sys/types.h>

#include <fstream>
#include <sstream>
#include <string>

// What the preview's tests read about a helper process from outside it.
namespace vantrel::testing {

// Whether process `pid` has ended: it is gone, or only its exit status is left for its parent to
// collect.
inline bool isProcessGone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) return true;
    // "pid (name) state ...": the name may hold spaces and parentheses, the state follows the last ')'.
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' || line[close + 2] == 'X';
}

}  // namespace vantrel::testing
