/*
 * Builds each script failure as an exception: a factory composes the message, then stores the
 * payload in the field that belongs to the kind. Output quoted from a process is cut to the quote
 * limit first, so the message and the text payload come from the same shortened string; standard
 * error is trimmed for the message only. Equality looks at the kind and then at just the fields
 * that kind fills.
 */
#include "core/scripts/ScriptRunnerError.h"

#include <signal.h>
#include <string.h>

#include <cmath>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/base/Text.h"

namespace vantrel {

namespace {

// Trims Unicode white space and line breaks from both ends of UTF-8 text.
std::string trimmedWhitespace(const std::string& text) {
    // `offset` is taken by value because U8_NEXT advances it past the character; the new position
    // goes back through `next`. An ill-formed sequence gives a negative code point, which counts
    // as no space and stops the trimming there.
    auto isSpaceAt = [&](std::int32_t offset, std::int32_t& next) {
        UChar32 c;
        U8_NEXT(text.data(), offset, static_cast<std::int32_t>(text.size()), c);
        next = offset;
        return c >= 0 && u_isUWhiteSpace(c);
    };
    std::int32_t length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next;
        if (!isSpaceAt(begin, next)) break;
        begin = next;
    }
    std::int32_t end = length;
    // U8_PREV steps back to the start of the previous character, so a multi-byte space is removed
    // whole. For " err\n" begin is 1 and end drops from 5 to 4, leaving "err". For text that is
    // all white space begin already equals the length, this loop is skipped and the result is
    // empty.
    while (end > begin) {
        std::int32_t start = end;
        UChar32 c;
        U8_PREV(text.data(), 0, start, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = start;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// Whole seconds, dropping the fraction toward zero; a value with no integer form keeps its own text.
std::string wholeSeconds(double seconds) {
    // Converting a double outside the range of long long is undefined behaviour, so the bounds
    // stay just inside 2^63, about 9.22e18. 90.7 gives "90".
    if (std::isfinite(seconds) && seconds > -9.2e18 && seconds < 9.2e18)
        return std::to_string(static_cast<long long>(std::trunc(seconds)));
    if (std::isnan(seconds)) return "nan";
    return seconds > 0 ? "inf" : "-inf";
}

// "64 MiB", "2 KiB" or "1000 bytes".
std::string withStandardError(std::string head, const std::string& standardError) {
    std::string trimmed = trimmedWhitespace(standardError);
    // Standard error that is empty or only white space leaves a plain sentence, as in "Script
    // failed with exit code 2."; otherwise the trimmed text follows a colon.
    if (trimmed.empty()) return head + ".";
    return head + ": " + trimmed;
}

}  // namespace

ScriptRunnerError::ScriptRunnerError(Kind kind, std::string message)
    : std::runtime_error(std::move(message)), kind_(kind) {}

ScriptRunnerError ScriptRunnerError::workflowNotFound(std::string workflowID) {
    // The message has to be composed before the identifier is moved into text_ below; the other
    // factories with a text payload keep the same order.
    ScriptRunnerError error(Kind::workflowNotFound, "Workflow not found: " + workflowID);
    error.text_ = std::move(workflowID);
    return error;
}

ScriptRunnerError ScriptRunnerError::scriptNotFound(std::string path) {
    ScriptRunnerError error(Kind::scriptNotFound, "Workflow script not found: " + path);
    error.text_ = std::move(path);
    return error;
}

ScriptRunnerError ScriptRunnerError::runtimeNotFound(ScriptRuntime runtime) {
    ScriptRunnerError error(Kind::runtimeNotFound,
                            std::string(toText(runtime)) + " runtime not found. Install it from Settings first.");
    // Set for this kind alone. Other errors keep the default python, so runtime() means something
    // only after kind() has been checked.
    error.runtime_ = runtime;
    return error;
}

ScriptRunnerError ScriptRunnerError::invalidPath(std::string path) {
    ScriptRunnerError error(Kind::invalidPath, "Invalid script path: " + path);
    error.text_ = std::move(path);
    return error;
}

ScriptRunnerError ScriptRunnerError::timedOut(double seconds) {
    ScriptRunnerError error(Kind::timedOut, "Script timed out after " + wholeSeconds(seconds) + "s.");
    error.seconds_ = seconds;
    return error;
}

std::string ScriptRunnerError::quotedOutput(std::string text, std::size_t limit) {
    return Text::quotedExcerpt(std::move(text), limit);
}

ScriptRunnerError ScriptRunnerError::nonZeroExitCode(std::int32_t exitCode, std::string standardError,
                                                     std::size_t quoteLimit) {
    // Cutting first keeps the message and text_ bounded by the same limit. text_ keeps the
    // surrounding white space that the message drops.
    standardError = quotedOutput(std::move(standardError), quoteLimit);
    ScriptRunnerError error(Kind::nonZeroExitCode,
                            withStandardError("Script failed with exit code " + std::to_string(exitCode), standardError));
    error.code_ = exitCode;
    error.text_ = std::move(standardError);
    return error;
}

ScriptRunnerError ScriptRunnerError::invalidJSONOutput(std::string output, std::size_t quoteLimit) {
    output = quotedOutput(std::move(output), quoteLimit);
    ScriptRunnerError error(Kind::invalidJSONOutput, "Script output isn't valid JSON: " + output);
    error.text_ = std::move(output);
    return error;
}

ScriptRunnerError ScriptRunnerError::terminatedBySignal(int signal, std::string standardError,
                                                        std::size_t quoteLimit) {
    standardError = quotedOutput(std::move(standardError), quoteLimit);
    std::string head = "Script was terminated by signal " + std::to_string(signal);
    // sigabbrev_np gives the name without its SIG prefix, or null for a number it doesn't know, in
    // which case the number stands alone. Signal 9 reads "signal 9 (SIGKILL)".
    if (const char* name = sigabbrev_np(signal)) head += std::string(" (SIG") + name + ")";
    ScriptRunnerError error(Kind::terminatedBySignal, withStandardError(std::move(head), standardError));
    error.code_ = signal;
    error.text_ = std::move(standardError);
    return error;
}

ScriptRunnerError ScriptRunnerError::outputTooLarge(std::string stream, std::size_t limit) {
    ScriptRunnerError error(Kind::outputTooLarge, "Script wrote more than " + Text::byteCount(limit) + " to " + stream +
                                                      " and was stopped.");
    // text_ holds the stream's name here, not what was written to it.
    error.text_ = std::move(stream);
    error.limit_ = limit;
    return error;
}

bool operator==(const ScriptRunnerError& lhs, const ScriptRunnerError& rhs) {
    if (lhs.kind_ != rhs.kind_) return false;
    switch (lhs.kind_) {
    case ScriptRunnerError::Kind::runtimeNotFound: return lhs.runtime_ == rhs.runtime_;
    case ScriptRunnerError::Kind::timedOut: return lhs.seconds_ == rhs.seconds_;
    case ScriptRunnerError::Kind::nonZeroExitCode:
    case ScriptRunnerError::Kind::terminatedBySignal: return lhs.code_ == rhs.code_ && lhs.text_ == rhs.text_;
    case ScriptRunnerError::Kind::outputTooLarge: return lhs.limit_ == rhs.limit_ && lhs.text_ == rhs.text_;
    // Covers the kinds whose whole payload is text_. A new kind that fills another field needs its
    // own case, or two errors differing only in that field would compare equal.
    default: return lhs.text_ == rhs.text_;
    }
}

}  // namespace vantrel
