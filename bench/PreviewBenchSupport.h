#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QElapsedTimer>

// What the preview benchmarks read about the machine and about the helper processes from outside.
namespace vantrel::bench {

// The one-minute load average.
inline double loadAverage() {
    std::ifstream file("/proc/loadavg");
    double one = -1;
    file >> one;
    return one;
}

// The wall-clock time `timer` has run, in milliseconds.
inline double millisecondsOf(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

// The processor time the calling thread has used, in milliseconds.
inline double threadProcessorMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The processor time, in milliseconds, that process `pid` has used; nothing once it is gone or
// only its exit status is left (a zombie spends nothing).
inline std::optional<double> processorTimeMs(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) return std::nullopt;
    // "pid (name) state ppid ...": the name may hold spaces, the fields follow the last ')'.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 2));
    std::string state;
    fields >> state;
    if (state == "Z" || state == "X") return std::nullopt;
    // After the state: ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime.
    std::string skipped;
    for (int field = 0; field < 10; ++field) fields >> skipped;
    long long user = 0, system = 0;
    if (!(fields >> user >> system)) return std::nullopt;
    return static_cast<double>(user + system) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The name the kernel gives process `pid` (at most 15 bytes of its executable's name); empty once
// it is gone.
inline std::string processName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The processor time of the preview helper `pid`; nothing once it is gone, though its process id
// may already name another process (ids are reused soon on a machine that starts many).
inline std::optional<double> helperProcessorTimeMs(pid_t pid) {
    const std::optional<double> used = processorTimeMs(pid);
    if (!used || processName(pid).rfind("vantrel-preview", 0) != 0) return std::nullopt;
    return used;
}

// The peak resident memory of process `pid` so far, in MiB; nothing once it is gone.
inline std::optional<double> peakResidentMiBOf(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return std::nullopt;
}

// Starts the peak resident memory of process `pid` again from what it holds now, so that the next
// peak read is that of the work after this; whether the kernel let it.
inline bool resetPeakResident(pid_t pid) {
    if (pid <= 0) return false;
    std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// This process's resident memory now and at its peak, in MiB.
inline double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

inline double peakResidentMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline double mean(const std::vector<double>& values) {
    return values.empty() ? 0 : std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

}  // namespace vantrel::bench
