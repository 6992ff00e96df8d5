// Seeds the audit log of the data root named by VANTREL_APP_SUPPORT_ROOT with N recorded runs of the
// built-in workflows (5 steps each, with their step records), for the start-up benchmark's large root.
// Usage: VANTREL_APP_SUPPORT_ROOT=<folder> vantrel_seed_runs <runs>
#include <array>
#include <cstdio>
#include <exception>
#include <iostream>
#include <random>
#include <string>

#include "core/audit/AuditLogStore.h"
#include "core/audit/AuditRecords.h"

using namespace vantrel;

int main(int argc, char** argv) {
    // A missing argument and a text that is not a number both become 0, so they end in the usage
    // message like a zero or negative count.
    const int runs = argc > 1 ? std::atoi(argv[1]) : 0;
    if (runs <= 0) {
        std::cerr << "Usage: VANTREL_APP_SUPPORT_ROOT=<folder> vantrel_seed_runs <runs>" << std::endl;
        return 2;
    }
    constexpr std::array<const char*, 4> flows{"receipts-to-folder-v1", "google-workspace-briefing-v1",
                                               "python-hello-world-v1", "node-hello-world-v1"};
    // The fixed seed makes the draws below repeat from one seeding to the next; the run ids come
    // from `UUID::random()` instead.
    std::mt19937 random(7);
    // Both bounds are inclusive: 0 to 3 must match the indexes of `flows`, and days stop at 28 so
    // that each date exists in February too.
    std::uniform_int_distribution<int> flow(0, 3), day(1, 28), minute(0, 59), status(0, 9);
    AuditLogDocument document;
    for (int i = 0; i < runs; ++i) {
        AuditRun run(UUID::random());
        run.flowID = flows[static_cast<std::size_t>(flow(random))];
        run.flowName = run.flowID;
        char timestamp[32];
        // Months cycle with the index: run 0 falls in 01, run 11 in 12 and run 12 in 01 again. The
        // runs are therefore not in order of time.
        std::snprintf(timestamp, sizeof timestamp, "2026-%02d-%02d 10:%02d", 1 + i % 12, day(random), minute(random));
        run.timestamp = timestamp;
        // Runs 0, 3, 6 and so on are "Schedule", the rest "Manual".
        run.trigger = i % 3 ? "Manual" : "Schedule";
        // Only a draw of 0 out of 0 to 9 is "Failed", about one run in ten.
        run.status = status(random) ? "Success" : "Failed";
        run.outputSummary = "Filed 12 receipts";
        run.minutesSaved = 15;
        run.llmCostUSD = 0.0123;
        run.durationSeconds = 42.5;
        for (int s = 0; s < 5; ++s) {
            const std::string id = "step-" + std::to_string(s);
            // The timing and the record of a step carry the same id, step-0 to step-4.
            run.stepTimings.push_back(AuditStepTiming{id, "Step " + std::to_string(s), 1.25});
            run.stepRecords.push_back(
                AuditStepRecord{id, "Step " + std::to_string(s), R"({"query":"x"})", R"({"count":12})", std::nullopt});
        }
        document.runs.push_back(std::move(run));
    }
    try {
        // The document is saved once, after all runs are in it. A failure exits with 1, apart from
        // the 2 of a wrong call.
        AuditLogStore().save(document);
    } catch (const std::exception& error) {
        std::cerr << "Could not seed the audit log: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
