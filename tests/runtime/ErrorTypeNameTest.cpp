/*
 * Checks the name that errorTypeName gives for the program's own errors, for standard and JSON
 * library exceptions, and for values that are no exception at all. Each case holds an exception
 * pointer and the expected text.
 */
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/workflow/StepHandler.h"
#include "core/workflow/WorkflowLoader.h"
#include "runtime/EngineResults.h"
#include "runtime/ErrorTypeName.h"
#include "runtime/GenericWorkflowErrors.h"
#include "services/HttpClient.h"

using namespace vantrel;

namespace {

// A type with no name of its own in the table; it must be reported under its nearest listed base,
// std::out_of_range.
struct LocalError : std::out_of_range {
    LocalError() : std::out_of_range("local") {}
};

// The parameter type is deduced from the argument, so the pointer holds the concrete error and not
// a slice of its base.
template <class Error>
std::exception_ptr thrown(Error error) {
    return std::make_exception_ptr(std::move(error));
}

}  // namespace

TEST(ErrorTypeName, OwnNamesAndFixedPlatformNames) {
    struct Case {
        std::exception_ptr error;
        std::string name;
    };
    // A real parse of broken text supplies this error. The library throws a class derived from
    // nlohmann::json::exception, and the expected name is that of the base.
    std::exception_ptr jsonError;
    try {
        const nlohmann::json parsed = nlohmann::json::parse("{");
    } catch (...) {
        jsonError = std::current_exception();
    }
    // Related types make the order of the checks matter: filesystem_error derives from
    // system_error, which derives from runtime_error, and the most specific name has to win. The
    // int shows that a thrown value need not be a std::exception, and the null pointer must be
    // handled before a rethrow, which is undefined for null.
    const std::vector<Case> cases = {
        {thrown(GenericNativeWorkflowError::noMessagesFound()), "GenericNativeWorkflowError"},
        {thrown(GenericWorkflowStepError::approvalRequired("gate")), "GenericWorkflowStepError"},
        {thrown(RunCancelled()), "RunCancelled"},
        {thrown(WorkflowLoaderError::invalidResourcePath("x")), "WorkflowLoaderError"},
        {thrown(ExecutionEngineError::missingHandler("x")), "ExecutionEngineError"},
        {thrown(HttpError(HttpError::Kind::Timeout, "h", "d")), "HttpError"},
        {thrown(GenericScriptWorkflowFailure("f", "F", {}, 0, std::nullopt, {}, {}, "m")), "GenericScriptWorkflowFailure"},
        {thrown(std::filesystem::filesystem_error("x", std::make_error_code(std::errc::io_error))),
         "std::filesystem::filesystem_error"},
        {thrown(std::system_error(std::make_error_code(std::errc::io_error))), "std::system_error"},
        {jsonError, "nlohmann::json::exception"},
        {thrown(std::invalid_argument("x")), "std::invalid_argument"},
        {thrown(LocalError()), "std::out_of_range"},
        {thrown(std::runtime_error("x")), "std::runtime_error"},
        {thrown(std::bad_alloc()), "std::bad_alloc"},
        {thrown(42), "UnknownError"},
        {nullptr, "UnknownError"},
    };
    for (const Case& c : cases) EXPECT_EQ(errorTypeName(c.error), c.name);
}
