#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vantrel {

// Domain failures of the built-in steps and the LLM step. `what()` is the fixed message with the
// payload joined in.
class GenericNativeWorkflowError : public std::runtime_error {
public:
    enum class Kind {
        missingStagedFile,
        invalidTargetYearMonth,
        missingPromptTemplate,
        missingFallbackScript,
        missingLLMProviderConfiguration,
        unsupportedLLMRoute,
        unsupportedLLMFallback,
        noMessagesFound,
        noPDFAttachmentsFound,
        missingBundledDataset,
        missingGmailAccessToken,
        tooManyMessagesFound,
        invalidProposedName,
        unsafeFilingDestination,
    };

    static GenericNativeWorkflowError missingStagedFile(std::string detail);
    static GenericNativeWorkflowError invalidTargetYearMonth(std::string value);
    static GenericNativeWorkflowError missingPromptTemplate(std::string detail);
    static GenericNativeWorkflowError missingFallbackScript(std::string detail);
    static GenericNativeWorkflowError missingLLMProviderConfiguration(std::string detail);
    static GenericNativeWorkflowError unsupportedLLMRoute(std::string route);
    static GenericNativeWorkflowError unsupportedLLMFallback(std::string strategy);
    static GenericNativeWorkflowError noMessagesFound();
    static GenericNativeWorkflowError noPDFAttachmentsFound();
    static GenericNativeWorkflowError missingBundledDataset();
    static GenericNativeWorkflowError missingGmailAccessToken();
    // The month search filled Gmail's largest page: filing part of a month must not pass for all of it.
    static GenericNativeWorkflowError tooManyMessagesFound(std::int64_t limit);
    // "Invalid file name for approved row <index>: <name>"; the payload is the name as given.
    static GenericNativeWorkflowError invalidProposedName(std::int64_t index, std::string name);
    // The filing destination is a folder or a link, which filing never replaces.
    static GenericNativeWorkflowError unsafeFilingDestination(std::string path);

    Kind kind() const noexcept { return kind_; }
    // The text payload; empty for the cases that carry none.
    const std::string& payload() const noexcept { return payload_; }
    static const char* typeName() noexcept { return "GenericNativeWorkflowError"; }

    friend bool operator==(const GenericNativeWorkflowError& lhs, const GenericNativeWorkflowError& rhs) {
        return lhs.kind_ == rhs.kind_ && lhs.payload_ == rhs.payload_;
    }

private:
    GenericNativeWorkflowError(Kind kind, std::string payload, const std::string& message);
    Kind kind_;
    std::string payload_;
};

// A step that cannot go on: a run that must wait at its approval gate, or a Google step without a
// signed-in account.
class GenericWorkflowStepError : public std::runtime_error {
public:
    enum class Kind { approvalRequired, missingGoogleConnection };

    // "Workflow is waiting for human approval: <step id>"
    static GenericWorkflowStepError approvalRequired(std::string stepID);
    static GenericWorkflowStepError missingGoogleConnection();

    Kind kind() const noexcept { return kind_; }
    // The step identifier of approvalRequired; empty otherwise.
    const std::string& stepID() const noexcept { return stepID_; }
    static const char* typeName() noexcept { return "GenericWorkflowStepError"; }

    friend bool operator==(const GenericWorkflowStepError& lhs, const GenericWorkflowStepError& rhs) {
        return lhs.kind_ == rhs.kind_ && lhs.stepID_ == rhs.stepID_;
    }

private:
    GenericWorkflowStepError(Kind kind, std::string stepID, const std::string& message);
    Kind kind_;
    std::string stepID_;
};

// Thrown by the engine when the run's stop was requested before a step started. Whoever owns the
// run treats any error of a stopped run as a cancellation; this one only says where it was noticed.
class RunCancelled : public std::runtime_error {
public:
    RunCancelled() : std::runtime_error("The run was cancelled") {}
    static const char* typeName() noexcept { return "RunCancelled"; }
};

}  // namespace vantrel
