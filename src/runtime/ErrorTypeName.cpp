/*
 * Turns a caught error into the fixed type name that the audit log stores. The error is rethrown
 * to recover its dynamic type, which is first looked up in a table of the application's own
 * classes. A miss falls through to a chain of casts over standard and JSON library classes,
 * ordered from derived to base. What does not derive from std::exception ends as "UnknownError".
 */
#include "runtime/ErrorTypeName.h"

#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/audit/AuditLogStore.h"
#include "core/base/DecodingError.h"
#include "core/base/FileSystem.h"
#include "core/install/WorkflowInstallerError.h"
#include "core/profile/ClientProfile.h"
#include "core/profile/ClientProfileStore.h"
#include "core/scripts/ScriptRunnerError.h"
#include "core/workflow/BlockReference.h"
#include "core/workflow/BlockRegistry.h"
#include "core/workflow/StepHandler.h"
#include "core/workflow/WorkflowBundleLocator.h"
#include "core/workflow/WorkflowLoader.h"
#include "core/yaml/YamlEmitter.h"
#include "core/yaml/YamlReader.h"
#include "environment/InstallerProcess.h"
#include "environment/LocalDataResetService.h"
#include "environment/LocalLLMInstaller.h"
#include "environment/LoginItem.h"
#include "environment/RuntimeArchive.h"
#include "environment/ScriptDependencyInstaller.h"
#include "runtime/EngineResults.h"
#include "runtime/GenericWorkflowErrors.h"
#include "services/AnthropicClient.h"
#include "services/DriveClient.h"
#include "services/GmailClient.h"
#include "services/GoogleOAuthError.h"
#include "services/HttpClient.h"
#include "services/KeychainStore.h"
#include "services/OllamaClient.h"

namespace vantrel {
namespace {

// Expands to one map entry per class in the list, so a class joins the table by being listed and
// having a static typeName().
template <class... Errors>
std::unordered_map<std::type_index, const char*> typeNameTable() {
    return {{std::type_index(typeid(Errors)), Errors::typeName()}...};
}

// Every error class of the application, looked up by exact dynamic type.
const std::unordered_map<std::type_index, const char*>& ownTypeNames() {
    // Built on the first call and kept for the life of the process; initialising a local static is
    // thread-safe, and the table is only read afterwards.
    static const auto table = typeNameTable<
        AuditLogStoreError, BlockReferenceError, WorkflowBlockValidationError, LLMRoutingError,
        ClientProfileStoreError, DecodingError, PathError, ScriptRunnerError, ExecutionEngineError,
        WorkflowBundleLocatorError, WorkflowInstallerError, WorkflowLoaderError, YamlEmitterError, YamlReaderError,
        InstallCancelledError, LocalDataResetError, LocalLLMInstallerError, LoginItemError, RuntimeArchiveError,
        ScriptDependencyInstallerError, AnthropicClientError, DriveClientError, GmailClientError, GoogleOAuthError,
        HttpError, KeychainStoreError, OllamaClientError, GenericScriptWorkflowFailure, GenericNativeWorkflowError,
        GenericWorkflowStepError, RunCancelled>();
    return table;
}

}  // namespace

std::string errorTypeName(std::exception_ptr error) {
    if (!error) return "UnknownError";
    try {
        // Rethrowing is the standard way to look inside an exception_ptr, and it brings back the
        // dynamic type.
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        const auto& table = ownTypeNames();
        // The match is exact: a class derived from a listed one is not found here and gets the
        // name of its standard base below.
        if (const auto found = table.find(std::type_index(typeid(caught))); found != table.end()) {
            return found->second;
        }
        // Standard errors by the nearest common base: the mangled names of the library's own
        // classes (inline namespaces and all) are no stable text for a log.
        if (dynamic_cast<const std::filesystem::filesystem_error*>(&caught)) return "std::filesystem::filesystem_error";
        // This test must follow filesystem_error, which derives from system_error, and precede
        // runtime_error, the base of both.
        if (dynamic_cast<const std::system_error*>(&caught)) return "std::system_error";
        if (dynamic_cast<const nlohmann::json::exception*>(&caught)) return "nlohmann::json::exception";
        if (dynamic_cast<const std::bad_variant_access*>(&caught)) return "std::bad_variant_access";
        if (dynamic_cast<const std::bad_alloc*>(&caught)) return "std::bad_alloc";
        if (dynamic_cast<const std::invalid_argument*>(&caught)) return "std::invalid_argument";
        if (dynamic_cast<const std::out_of_range*>(&caught)) return "std::out_of_range";
        if (dynamic_cast<const std::range_error*>(&caught)) return "std::range_error";
        if (dynamic_cast<const std::overflow_error*>(&caught)) return "std::overflow_error";
        // The two broad bases come last, or they would hide the classes above. A std::length_error
        // has no line of its own and becomes "std::logic_error"; a std::underflow_error becomes
        // "std::runtime_error".
        if (dynamic_cast<const std::logic_error*>(&caught)) return "std::logic_error";
        if (dynamic_cast<const std::runtime_error*>(&caught)) return "std::runtime_error";
        return "std::exception";
    } catch (...) {
        return "UnknownError";
    }
}

}  // namespace vantrel
