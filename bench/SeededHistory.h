#pragma once

// The recorded history that the dashboard's benchmarks start from: installed workflows and an
// audit log of runs spread over them, the same on every call for one seed.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/audit/AuditRecords.h"

namespace vantrel::bench {

struct SeededHistory {
    int workflows = 100;
    int stepsPerRun = 5;
    std::uint32_t seed = 7;
    // Workflow i is "<idPrefix>-<i>-v1", named "<namePrefix> <i>".
    std::string idPrefix = "installed";
    std::string namePrefix = "Installed";

    std::string workflowID(int index) const { return idPrefix + "-" + std::to_string(index) + "-v1"; }

    // `runs` runs over the workflows, in twelve months of 2026, one in ten failed, each with its steps'
    // timings and records.
    AuditLogDocument auditLog(int runs) const {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> workflow(0, workflows - 1), day(1, 28), minute(0, 59), status(0, 9);
        AuditLogDocument document;
        document.runs.reserve(static_cast<std::size_t>(runs));
        for (int i = 0; i < runs; ++i) {
            AuditRun run(UUID::random());
            const int flow = workflow(random);
            run.flowID = workflowID(flow);
            run.flowName = namePrefix + " " + std::to_string(flow);
            char timestamp[32];
            std::snprintf(timestamp, sizeof timestamp, "2026-%02d-%02d 10:%02d", 1 + i % 12, day(random),
                          minute(random));
            run.timestamp = timestamp;
            run.trigger = i % 3 ? "Manual" : "Schedule";
            run.status = status(random) ? "Success" : "Failed";
            run.outputSummary = "Filed 12 receipts";
            run.minutesSaved = 15;
            run.llmCostUSD = 0.0123;
            run.durationSeconds = 42.5;
            for (int s = 0; s < stepsPerRun; ++s) {
                const std::string id = "step-" + std::to_string(s);
                run.stepTimings.push_back(AuditStepTiming{id, "Step " + std::to_string(s), 1.25});
                run.stepRecords.push_back(AuditStepRecord{id, "Step " + std::to_string(s), R"({"query":"x"})",
                                                          R"({"count":12})", std::nullopt});
            }
            document.runs.push_back(std::move(run));
        }
        return document;
    }

    // Installs every workflow under the data root `root`: a manual and a weekday schedule trigger,
    // and steps that only name an output folder.
    void installWorkflows(const std::filesystem::path& root) const {
        for (int i = 0; i < workflows; ++i) {
            const std::string id = workflowID(i);
            std::string flow = "flow:\n  id: " + id + "\n  name: " + namePrefix + " " + std::to_string(i) +
                               "\n  version: 1.0.0\n  description: A benchmark workflow.\n  triggers:\n"
                               "    - type: manual\n    - type: schedule\n      cron: \"" +
                               std::to_string(i % 60) + " 9 * * 1-5\"\n  steps:\n";
            for (int s = 0; s < stepsPerRun; ++s) {
                flow += "    - id: step-" + std::to_string(s) + "\n      name: Step " + std::to_string(s) +
                        "\n      type: filesystem-output-folder\n      config:\n        create: false\n";
            }
            write(root / "bundles" / id / "1.0.0" / "flow.yaml", flow);
            write(root / "bundles" / id / "active.json", "{\"active_version\": \"1.0.0\", \"flow_id\": \"" + id +
                                                             "\", \"installed_at\": \"2026-01-01T00:00:00Z\"}");
        }
    }

private:
    static void write(const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
};

}  // namespace vantrel::bench
