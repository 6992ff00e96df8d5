/*
 * Defines an exception that reports a refused plugin package as a kind, a text payload and a full
 * message. Instances are made through the static factories, since the constructor is private; a
 * handler can then branch on the kind and show the message or use the payload alone.
 */
#pragma once

#include <stdexcept>
#include <string>

namespace vantrel {

// Why a plugin package was refused. `what()` is the fixed English message followed by the detail.
class WorkflowInstallerError : public std::runtime_error {
public:
    enum class Kind {
        invalidPackageExtension,
        missingEntrypoint,
        invalidManifest,
        invalidPackageContents,
        checksumMismatch,
        pathTraversal,
        symlinkNotAllowed,
        missingManifest,
    };

    static WorkflowInstallerError invalidPackageExtension(std::string fileName);
    static WorkflowInstallerError missingEntrypoint(std::string entrypoint);
    static WorkflowInstallerError invalidManifest(std::string detail);
    static WorkflowInstallerError invalidPackageContents(std::string detail);
    static WorkflowInstallerError checksumMismatch(std::string path);
    static WorkflowInstallerError pathTraversal(std::string path);
    static WorkflowInstallerError symlinkNotAllowed(std::string path);
    static WorkflowInstallerError missingManifest();

    Kind kind() const noexcept { return kind_; }
    // The case's one text payload (empty for missingManifest).
    const std::string& detail() const noexcept { return detail_; }
    static const char* typeName() noexcept { return "WorkflowInstallerError"; }

    // Kind and detail are enough, because each kind has one fixed prefix and the message follows
    // from the two. The detail is compared byte by byte.
    friend bool operator==(const WorkflowInstallerError& lhs, const WorkflowInstallerError& rhs) {
        return lhs.kind_ == rhs.kind_ && lhs.detail_ == rhs.detail_;
    }

private:
    // prefix must not be null, since it is concatenated with a std::string.
    WorkflowInstallerError(Kind kind, const char* prefix, std::string detail);

    Kind kind_;
    std::string detail_;
};

}  // namespace vantrel
