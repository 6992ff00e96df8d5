#pragma once

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/AuditPayloadEncoder.h"
#include "runtime/StepDispatching.h"

namespace vantrel::testing {

// A step dispatch scripted per step id, for tests of the engine. An unscripted step succeeds with
// the outputs {"step": <id>}. A scripted step returns a given result, throws a given error, or
// blocks until released (or until the run's stop is requested) and then returns or throws. Every
// call is recorded with what the step saw and the thread it ran on. Thread-safe.
class FakeStepDispatch final : public StepDispatching {
public:
    struct Call {
        std::string stepID;
        std::string workflowID;
        PreviousOutputsByStep previousOutputs;
        StepOutputsByStep stepOutputs;
        std::filesystem::path stagingDirectory;
        EnvironmentOverrides environmentOverrides;
        std::thread::id thread;
    };

    // A result as a built-in step gives it: outputs, their JSON as stdout and output JSON.
    static GenericScriptStepRunResult resultWithOutputs(WorkflowValueObject outputs, double duration = 0.25) {
        GenericScriptStepRunResult result;
        result.stdout = EngineJSONEncoder::encode(outputs);
        result.previousOutput = result.stdout;
        result.outputJSON = result.stdout;
        result.inputJSON = "{}";
        result.outputs = std::move(outputs);
        result.duration = duration;
        return result;
    }

    void returns(const std::string& stepID, GenericScriptStepRunResult result) {
        std::lock_guard lock(mutex_);
        Script script;
        script.result = std::move(result);
        scripts_[stepID] = std::move(script);
    }
    template <class Error>
    void throws(const std::string& stepID, Error error) {
        std::lock_guard lock(mutex_);
        Script script;
        script.error = std::make_exception_ptr(std::move(error));
        scripts_[stepID] = std::move(script);
    }
    // The step runs `work` (which may move a clock, look at the request, throw ...).
    void runs(const std::string& stepID, std::function<GenericScriptStepRunResult(const WorkflowStepRequest&)> work) {
        std::lock_guard lock(mutex_);
        Script script;
        script.work = std::move(work);
        scripts_[stepID] = std::move(script);
    }
    // The step waits until release(stepID) or the run's stop; a stopped wait throws `onStop`.
    template <class Error>
    void blocks(const std::string& stepID, Error onStop) {
        std::lock_guard lock(mutex_);
        Script script;
        script.blocks = true;
        script.onStop = std::make_exception_ptr(std::move(onStop));
        scripts_[stepID] = std::move(script);
    }

    // Returns once the step has started (and, when blocking, is waiting).
    void waitUntilEntered(const std::string& stepID) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_.contains(stepID); });
    }
    void release(const std::string& stepID) {
        {
            std::lock_guard lock(mutex_);
            released_[stepID] = true;
        }
        changed_.notify_all();
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::string> calledStepIDs() const {
        std::vector<std::string> ids;
        for (const Call& call : calls()) ids.push_back(call.stepID);
        return ids;
    }

    GenericScriptStepRunResult runWorkflowStep(const WorkflowStepRequest& request, std::stop_token stop) const override {
        const std::string& id = request.step.id;
        Script script;
        {
            std::unique_lock lock(mutex_);
            calls_.push_back(Call{id, request.workflow.id, request.previousOutputs, request.stepOutputs,
                                  request.stagingDirectory, request.environmentOverrides, std::this_thread::get_id()});
            entered_.insert(id);
            if (const auto found = scripts_.find(id); found != scripts_.end()) script = found->second;
            changed_.notify_all();
            if (script.blocks) {
                changed_.wait(lock, stop, [&] { return released_[id]; });
                if (!released_[id]) std::rethrow_exception(script.onStop);
            }
        }
        if (script.work) return script.work(request);
        if (script.error) std::rethrow_exception(script.error);
        if (script.result) return *script.result;
        return resultWithOutputs({{"step", WorkflowValue::string(id)}});
    }

private:
    struct Script {
        std::optional<GenericScriptStepRunResult> result;
        std::exception_ptr error;
        bool blocks = false;
        std::exception_ptr onStop;
        std::function<GenericScriptStepRunResult(const WorkflowStepRequest&)> work;
    };

    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::map<std::string, Script> scripts_;
    mutable std::map<std::string, bool> released_;
    mutable std::set<std::string> entered_;
    mutable std::vector<Call> calls_;
};

}  // namespace vantrel::testing
