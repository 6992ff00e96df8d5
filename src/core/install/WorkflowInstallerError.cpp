/*
 * Builds the refusals for plugin packages. Each named factory pairs one kind with a fixed English
 * prefix and hands both, with the caller's text, to the private constructor, which joins them into
 * the message and also keeps the text by itself.
 */
#include "core/install/WorkflowInstallerError.h"

namespace vantrel {

// The base class is initialised before the members, so the message is built while detail still
// holds its text; only then is detail moved into detail_. checksumMismatch("a.yaml") gives a
// message ending in ": a.yaml" and the detail "a.yaml".
WorkflowInstallerError::WorkflowInstallerError(Kind kind, const char* prefix, std::string detail)
    : std::runtime_error(prefix + detail), kind_(kind), detail_(std::move(detail)) {}

WorkflowInstallerError WorkflowInstallerError::invalidPackageExtension(std::string fileName) {
    return {Kind::invalidPackageExtension, "Not an installable workflow plugin package: ", std::move(fileName)};
}
WorkflowInstallerError WorkflowInstallerError::missingEntrypoint(std::string entrypoint) {
    return {Kind::missingEntrypoint, "Plugin package is missing the workflow entrypoint: ", std::move(entrypoint)};
}
WorkflowInstallerError WorkflowInstallerError::invalidManifest(std::string detail) {
    return {Kind::invalidManifest, "Invalid workflow manifest: ", std::move(detail)};
}
WorkflowInstallerError WorkflowInstallerError::invalidPackageContents(std::string detail) {
    return {Kind::invalidPackageContents, "Invalid workflow plugin contents: ", std::move(detail)};
}
WorkflowInstallerError WorkflowInstallerError::checksumMismatch(std::string path) {
    return {Kind::checksumMismatch, "Workflow plugin checksum verification failed: ", std::move(path)};
}
WorkflowInstallerError WorkflowInstallerError::pathTraversal(std::string path) {
    return {Kind::pathTraversal, "Workflow plugin contains an unsafe path: ", std::move(path)};
}
WorkflowInstallerError WorkflowInstallerError::symlinkNotAllowed(std::string path) {
    return {Kind::symlinkNotAllowed, "Workflow plugin must not contain a symbolic link: ", std::move(path)};
}
WorkflowInstallerError WorkflowInstallerError::missingManifest() {
    return {Kind::missingManifest, "Plugin package is missing manifest.yaml", {}};
}

}  // namespace vantrel
