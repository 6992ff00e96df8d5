// Importing a legacy "audit-log.json" of 268,431,230 bytes (just under the 256 MiB the store reads)
// made of small runs into an empty database, with the time and peak memory of each way.
//
// Import: what the store does on its first operation, AuditLogStore::runPage over the legacy file.
// WholeDocument, the baseline of the same round: the whole file read into memory, decoded as one
// document and written with save() in one transaction.
//
// Every measurement runs in a forked child, so that its peak resident memory is its own; the two
// alternate, and the medians of each with their ratios are printed as counters. The file is made
// once per process in a temporary folder.
#include "core/audit/AuditLogStore.h"
#include "core/base/FileSystem.h"
#include "ScratchFolder.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kFileBytes = 268'431'230;

using bench::ScratchFolder;

// One small run as the old application wrote it: one step with its timing and record.
std::string smallRun(std::size_t index) {
    nlohmann::json run{{"id", UUID::random().text()},
                       {"flowID", "receipts-to-folder-v1"},
                       {"flowName", "Receipts to folder"},
                       {"timestamp", "2025-03-01 09:30"},
                       {"trigger", "Manual"},
                       {"status", index % 7 ? "Success" : "Failed"},
                       {"outputSummary", "Filed " + std::to_string(index % 13) + " receipts"},
                       {"minutesSaved", 12},
                       {"llmCostUSD", 0.0123},
                       {"durationSeconds", 4.5},
                       {"stepTimings", {{{"stepID", "search"}, {"title", "Search"}, {"durationSeconds", 1.25}}}},
                       {"stepRecords",
                        {{{"stepID", "search"},
                          {"title", "Search"},
                          {"inputJSON", R"({"q":"has:attachment"})"},
                          {"outputJSON", R"({"count":3})"}}}},
                       {"outputFolder", "/home/user/Receipts/2025-03"}};
    return run.dump();
}

struct LegacyFile {
    fs::path path;
    std::size_t runs = 0;
};

// Runs one to a line until the next would not fit, then spaces up to the exact size.
LegacyFile writeLegacyFile(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    const std::string head = "{\"runs\": [\n";
    const std::string tail = "\n]}\n";
    out << head;
    std::uint64_t written = head.size();
    LegacyFile file{path, 0};
    while (true) {
        std::string run = (file.runs ? ",\n" : "") + smallRun(file.runs);
        if (written + run.size() + tail.size() > kFileBytes) break;
        out << run;
        written += run.size();
        ++file.runs;
    }
    out << std::string(kFileBytes - written - tail.size(), ' ') << tail;
    out.close();
    if (!out || fs::file_size(path) != kFileBytes) throw std::runtime_error("could not write the legacy file");
    return file;
}

const LegacyFile& legacyFile() {
    static ScratchFolder folder;
    static const LegacyFile file = writeLegacyFile(folder.path() / "audit-log.json");
    return file;
}

struct Measurement {
    double seconds = 0;
    double peakMiB = 0;
};

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The wall time and the peak growth of resident memory of `work`, in a child of its own.
template <typename Work>
Measurement inChild(Work work) {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        close(ends[0]);
        const long before = residentKiB();
        const auto start = std::chrono::steady_clock::now();
        try {
            work();
        } catch (const std::exception& error) {
            fprintf(stderr, "failed: %s\n", error.what());
            _exit(1);
        }
        Measurement result;
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        result.peakMiB = static_cast<double>(usage.ru_maxrss - before) / 1024.0;
        if (write(ends[1], &result, sizeof result) != sizeof result) _exit(1);
        _exit(0);
    }
    close(ends[1]);
    Measurement result;
    const ssize_t got = read(ends[0], &result, sizeof result);
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != sizeof result || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the measured child failed");
    }
    return result;
}

std::size_t storedRuns(const fs::path& database) {
    sqlite3* db = nullptr;
    sqlite3_open(database.c_str(), &db);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM audit_runs;", -1, &count, nullptr);
    std::size_t runs = sqlite3_step(count) == SQLITE_ROW ? static_cast<std::size_t>(sqlite3_column_int64(count, 0)) : 0;
    sqlite3_finalize(count);
    sqlite3_close(db);
    return runs;
}

// One import into a fresh database; fails unless every run arrived.
Measurement measure(bool wholeDocument) {
    const LegacyFile& file = legacyFile();
    ScratchFolder folder;
    const fs::path database = folder.path() / "vantrel.sqlite";
    Measurement result = inChild([&] {
        if (wholeDocument) {
            AuditLogDocument document =
                decodeLegacyAuditLog(FileSystem::readFile(file.path, std::uint64_t{256} << 20));
            AuditLogStore(database, folder.path() / "absent.json").save(document);
        } else {
            AuditLogStore(database, file.path).runPage(std::nullopt, 1);
        }
    });
    if (storedRuns(database) != file.runs) throw std::runtime_error("not every run was imported");
    return result;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_LegacyImport(benchmark::State& state) {
    std::vector<double> importSeconds, importPeak, wholeSeconds, wholePeak;
    for (auto _ : state) {
        const Measurement whole = measure(true);
        const Measurement import = measure(false);
        state.SetIterationTime(import.seconds);
        wholeSeconds.push_back(whole.seconds);
        wholePeak.push_back(whole.peakMiB);
        importSeconds.push_back(import.seconds);
        importPeak.push_back(import.peakMiB);
    }
    state.counters["runs"] = static_cast<double>(legacyFile().runs);
    state.counters["import_s"] = median(importSeconds);
    state.counters["import_peak_MiB"] = median(importPeak);
    state.counters["whole_s"] = median(wholeSeconds);
    state.counters["whole_peak_MiB"] = median(wholePeak);
    state.counters["time_ratio"] = median(importSeconds) / median(wholeSeconds);
    state.counters["peak_ratio"] = median(importPeak) / median(wholePeak);
}
BENCHMARK(BM_LegacyImport)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
