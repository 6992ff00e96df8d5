/*
 * Builds the exceptions that carry both a readable sentence and the data behind it. Factories
 * compose the text, then pass a kind, the raw value if there is one, and the finished text to a
 * private constructor, which gives the text to std::runtime_error and keeps the rest. A handler
 * can therefore branch on the kind and read the value back without parsing what(). The objects
 * hold no shared state, so the factories can be called in any order.
 */
#include "runtime/GenericWorkflowErrors.h"

#include <string>
#include <utility>

namespace vantrel {

// The message comes as a separate string, so moving the payload into its member cannot disturb the
// text the base class has already taken.
GenericNativeWorkflowError::GenericNativeWorkflowError(Kind kind, std::string payload, const std::string& message)
    : std::runtime_error(message), kind_(kind), payload_(std::move(payload)) {}

GenericNativeWorkflowError GenericNativeWorkflowError::missingStagedFile(std::string detail) {
    // The text has to be joined before the return statement moves detail away; built afterwards,
    // it could lose the detail. The other factories that take a string keep the same order.
    const std::string message = "Download step produced no attachment: " + detail;
    return {Kind::missingStagedFile, std::move(detail), message};
}

GenericNativeWorkflowError GenericNativeWorkflowError::invalidTargetYearMonth(std::string value) {
    // The value is quoted as received and is not parsed here, so the caller decides what counts as
    // invalid.
    const std::string message = "Target Year-Month " + value + " is invalid. Use YYYY-MM or YYYYMM.";
    return {Kind::invalidTargetYearMonth, std::move(value), message};
}

GenericNativeWorkflowError GenericNativeWorkflowError::missingPromptTemplate(std::string detail) {
    const std::string message = "LLM step is missing prompt_template: " + detail;
    return {Kind::missingPromptTemplate, std::move(detail), message};
}

GenericNativeWorkflowError GenericNativeWorkflowError::missingFallbackScript(std::string detail) {
    const std::string message = "LLM step is missing fallback_script: " + detail;
    return {Kind::missingFallbackScript, std::move(detail), message};
}

GenericNativeWorkflowError GenericNativeWorkflowError::missingLLMProviderConfiguration(std::string detail) {
    const std::string message = "LLM provider not configured: " + detail;
    return {Kind::missingLLMProviderConfiguration, std::move(detail), message};
}

GenericNativeWorkflowError GenericNativeWorkflowError::unsupportedLLMRoute(std::string route) {
    const std::string message = "Unsupported LLM route: " + route;
    return {Kind::unsupportedLLMRoute, std::move(route), message};
}

GenericNativeWorkflowError GenericNativeWorkflowError::unsupportedLLMFallback(std::string strategy) {
    const std::string message = "Unsupported LLM fallback_strategy: " + strategy;
    return {Kind::unsupportedLLMFallback, std::move(strategy), message};
}

GenericNativeWorkflowError GenericNativeWorkflowError::noMessagesFound() {
    return {Kind::noMessagesFound, {}, "Gmail returned no messages; stopping run."};
}

GenericNativeWorkflowError GenericNativeWorkflowError::noPDFAttachmentsFound() {
    return {Kind::noPDFAttachmentsFound, {}, "Gmail found messages, but none had a PDF attachment to file."};
}

GenericNativeWorkflowError GenericNativeWorkflowError::missingBundledDataset() {
    return {Kind::missingBundledDataset, {}, "Workflow's bundled naming example dataset is missing."};
}

GenericNativeWorkflowError GenericNativeWorkflowError::missingGmailAccessToken() {
    return {Kind::missingGmailAccessToken, {}, "No Google account signed in."};
}

GenericNativeWorkflowError GenericNativeWorkflowError::tooManyMessagesFound(std::int64_t limit) {
    // The limit goes into the text only. Because equality compares kind and payload, two of these
    // errors with limits 100 and 500 are equal although their messages differ.
    return {Kind::tooManyMessagesFound, {},
            "Gmail found " + std::to_string(limit) +
                " or more messages for this month; narrow gmail.search_query."};
}

GenericNativeWorkflowError GenericNativeWorkflowError::invalidProposedName(std::int64_t index, std::string name) {
    // Control characters (a NUL above all) would garble the message where people read it.
    std::string shown = name;
    for (char& c : shown) {
        // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative
        // there, pass the "< 0x20" test and turn into question marks. With it, "a<tab>b.pdf" is
        // shown as "a?b.pdf" and accented letters stay intact.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    const std::string message = "Invalid file name for approved row " + std::to_string(index) + ": " + shown;
    // The payload takes the untouched name, control characters included; only the message holds
    // the masked copy.
    return {Kind::invalidProposedName, std::move(name), message};
}

GenericNativeWorkflowError GenericNativeWorkflowError::unsafeFilingDestination(std::string path) {
    const std::string message = "Refusing to file over a folder or a link: " + path;
    return {Kind::unsafeFilingDestination, std::move(path), message};
}

GenericWorkflowStepError::GenericWorkflowStepError(Kind kind, std::string stepID, const std::string& message)
    : std::runtime_error(message), kind_(kind), stepID_(std::move(stepID)) {}

GenericWorkflowStepError GenericWorkflowStepError::approvalRequired(std::string stepID) {
    // The step id is joined in before it is moved into the error, so both what() and stepID()
    // carry it.
    const std::string message = "Workflow is waiting for human approval: " + stepID;
    return {Kind::approvalRequired, std::move(stepID), message};
}

GenericWorkflowStepError GenericWorkflowStepError::missingGoogleConnection() {
    return {Kind::missingGoogleConnection, {},
            "Sign in to a Google account in Settings before reading Gmail or Drive."};
}

}  // namespace vantrel
