/*
 * Loads workflow documents and checks that each block a step names exists and fits that step. A
 * load finds the file, decodes it, then runs validateWorkflowBlocks, and the document is returned
 * only when every check has passed. Blocks are looked for in the bundle first and then in the
 * block registry, which is the loader's only state and is not changed by these methods. Finding a
 * workflow by flow identifier goes through a WorkflowBundleLocator made for that call. Failures
 * surface as exceptions, and the first fault ends the load.
 */
#include "core/workflow/WorkflowLoader.h"

#include <set>
#include <system_error>
#include <utility>

#include "core/base/DecodingError.h"
#include "core/base/FileSystem.h"
#include "core/base/Text.h"
#include "core/workflow/WorkflowBundleLocator.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

// Follows links and treats a failed check as absent, so a dangling link does not exist for the
// callers. A folder counts as existing too.
bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

std::string readUTF8File(const fs::path& file) {
    std::string text = FileSystem::readFile(file, FileSystem::workflowFileReadLimit);
    if (!Text::isValidUTF8(text)) {
        throw DecodingError(DecodingError::Kind::DataCorrupted, "", file.string() + " is not UTF-8 text");
    }
    return text;
}

// Joins a checked relative path to the bundle folder as text.
fs::path underBundle(const fs::path& bundleDirectory, const std::string& relative) {
    return bundleDirectory / fs::path(relative);
}

}  // namespace

WorkflowLoaderError::WorkflowLoaderError(Kind kind, std::string payload, const std::string& message)
    : std::runtime_error(message), kind_(kind), payload_(std::move(payload)) {}

// The message is made before the id is moved into the payload, because both need the text.
WorkflowLoaderError WorkflowLoaderError::workflowNotFound(std::string workflowID) {
    const std::string message = "Workflow not found: " + workflowID;
    return {Kind::WorkflowNotFound, std::move(workflowID), message};
}

WorkflowLoaderError WorkflowLoaderError::invalidResourcePath(std::string text) {
    const std::string message = text;
    return {Kind::InvalidResourcePath, std::move(text), message};
}

// Only the step id becomes the payload; the flow id is found in the message alone.
WorkflowLoaderError WorkflowLoaderError::duplicateStepID(std::string flowID, std::string stepID) {
    const std::string message = "Workflow " + flowID + " has more than one step with the id " + stepID;
    return {Kind::DuplicateStepID, std::move(stepID), message};
}

WorkflowLoader::WorkflowLoader(BlockRegistry blockRegistry) : blockRegistry_(std::move(blockRegistry)) {}

// Decodes the file without looking at its blocks. Callers that need a checked workflow use one of
// the bundle loading methods.
WorkflowDocument WorkflowLoader::loadWorkflow(const fs::path& file) const {
    return WorkflowDocument::decodeYaml(readUTF8File(file));
}

fs::path WorkflowLoader::workflowURL(const WorkflowBundleReference& reference) const {
    fs::path file;
    if (reference.manifest) {
        // The entrypoint comes from a package: it must name a file inside the bundle.
        const std::string& entrypoint = reference.manifest->plugin.entrypoint;
        std::string relative;
        try {
            relative = validateRelativePackagePath(entrypoint);
        } catch (const WorkflowBlockValidationError&) {
            // The caught error carries blank step and block ids, as no step is involved here, so
            // it is replaced by a loader error that names the entrypoint.
            throw WorkflowLoaderError::invalidResourcePath("Invalid bundled path: " + entrypoint);
        }
        file = underBundle(reference.directoryURL, relative);
    } else {
        file = reference.directoryURL / "flow.yaml";
    }
    if (!pathExists(file)) throw WorkflowLoaderError::workflowNotFound(reference.flowID);
    return file;
}

WorkflowDocument WorkflowLoader::loadWorkflowBundle(const WorkflowBundleReference& reference) const {
    WorkflowDocument document = loadWorkflow(workflowURL(reference));
    // Blocks are looked up from the bundle folder, not from the folder of the document. With the
    // entrypoint flows/main.yaml they are still expected in blocks at the top of the bundle.
    validateWorkflowBlocks(document, reference.directoryURL);
    return document;
}

// Returns one resolution per step that names a block, in step order; for three steps of which the
// second has no block, the result has two entries. Match entries to steps by step id, not by
// index.
std::vector<WorkflowBlockResolution> WorkflowLoader::validateWorkflowBlocks(const WorkflowDocument& document,
                                                                            const fs::path& bundleDirectory) const {
    // Step outputs and block resolutions are keyed by step id, so ids must be unique.
    std::set<std::string> seen;
    // This pass covers all steps before any block file is read, so a repeated id is reported ahead
    // of block faults. Ids are compared in NFC form, so two spellings that look the same but
    // differ in code points count as one id.
    for (const FlowStep& step : document.flow.steps) {
        if (!seen.insert(Text::nfc(step.id)).second) {
            throw WorkflowLoaderError::duplicateStepID(document.flow.id, step.id);
        }
    }

    std::vector<WorkflowBlockResolution> resolutions;
    for (const FlowStep& step : document.flow.steps) {
        if (!step.block) continue;
        BlockReference reference;
        try {
            reference = BlockReference::parse(*step.block);
        } catch (const BlockReferenceError& error) {
            throw WorkflowBlockValidationError::invalidReference(step.id, *step.block, error.what());
        }

        const fs::path candidate = bundleDirectory / "blocks" / reference.id / "block.yaml";
        if (pathExists(candidate)) {
            // A broken manifest in the bundle is an error, never a fall-back to a built-in block.
            BlockDefinition definition = loadBlockDefinition(candidate);
            validate(definition, reference, step, BlockDefinitionSource::Bundled, bundleDirectory);
            // The reference and definition are moved only after validate has used them.
            resolutions.push_back({step.id, std::move(reference), std::move(definition),
                                   BlockDefinitionSource::Bundled, candidate});
            continue;
        }

        // The registry is asked for the exact reference first. On a miss, the second query
        // separates an unknown id from a known id in another version: if 2.0.0 is wanted and only
        // 1.4.0 is registered, the error names both.
        std::optional<BlockDefinition> definition = blockRegistry_.definition(reference);
        if (!definition) {
            const auto versions = blockRegistry_.definitions(reference.id);
            if (versions.empty()) throw WorkflowBlockValidationError::missingBlock(step.id, *step.block);
            throw WorkflowBlockValidationError::blockVersionMismatch(step.id, reference.id, reference.version,
                                                                     versions.front().version);
        }
        validate(*definition, reference, step, BlockDefinitionSource::Builtin, bundleDirectory);
        resolutions.push_back({step.id, std::move(reference), std::move(*definition), BlockDefinitionSource::Builtin,
                               std::nullopt});
    }
    return resolutions;
}

// Read, encoding and decoding failures all become one invalidBlockManifest error that carries the
// absolute path, so the file can be found even when the bundle folder was given as a relative
// path.
BlockDefinition WorkflowLoader::loadBlockDefinition(const fs::path& file) const {
    try {
        return BlockDefinition::decodeYaml(readUTF8File(file));
    } catch (const std::exception& error) {
        throw WorkflowBlockValidationError::invalidBlockManifest(fs::absolute(file).string(), error.what());
    }
}

// Checks run from the definition itself to its fit with the step: well-formed identity, matching
// id and version, handler types, inputs, outputs and last the files. The order decides which fault
// is reported when there are several.
void WorkflowLoader::validate(const BlockDefinition& definition, const BlockReference& reference, const FlowStep& step,
                              BlockDefinitionSource source, const fs::path& bundleDirectory) const {
    // The definition's id and version are parsed like a reference, so a malformed pair is reported
    // as a broken manifest and not as a mismatch with the step.
    const std::string joined = definition.id + "@" + definition.version;
    try {
        BlockReference::parse(joined);
    } catch (const BlockReferenceError& error) {
        throw WorkflowBlockValidationError::invalidBlockManifest(joined, error.what());
    }
    if (!Text::canonicallyEqual(definition.id, reference.id)) {
        throw WorkflowBlockValidationError::blockIDMismatch(step.id, reference.id, definition.id);
    }
    if (!Text::canonicallyEqual(definition.version, reference.version)) {
        throw WorkflowBlockValidationError::blockVersionMismatch(step.id, reference.id, reference.version,
                                                                 definition.version);
    }
    const std::optional<std::string> executionHandler =
        definition.execution ? definition.execution->handlerType : std::nullopt;
    // A definition may state its handler type in two places. Both may be present only if they
    // agree; this is settled before the effective type is compared with the step's type.
    if (definition.handlerType && executionHandler && !Text::canonicallyEqual(*definition.handlerType, *executionHandler)) {
        throw WorkflowBlockValidationError::handlerTypeMismatch(step.id, definition.id, *definition.handlerType,
                                                                *executionHandler);
    }
    // A definition without an effective handler type puts no limit on the step's type.
    if (const auto effective = definition.effectiveHandlerType();
        effective && !Text::canonicallyEqual(*effective, step.type)) {
        throw WorkflowBlockValidationError::handlerTypeMismatch(step.id, definition.id, step.type, *effective);
    }
    // Reported in key order when several inputs are at fault.
    if (step.inputs) {
        for (const auto& [key, value] : *step.inputs) {
            (void)value;
            if (!definition.inputs.contains(key)) {
                throw WorkflowBlockValidationError::unknownInput(step.id, definition.id, key);
            }
        }
    }
    for (const auto& [key, schema] : definition.inputs) {
        // The key alone satisfies the requirement; its value is not examined. Inputs whose
        // required setting is anything but true may be left out.
        if (schema.required == true && !(step.inputs && step.inputs->contains(key))) {
            throw WorkflowBlockValidationError::missingRequiredInput(step.id, definition.id, key);
        }
    }
    // Only names the definition lacks are rejected. A step may declare fewer outputs than the
    // block offers: with a and b defined, declaring just a passes and declaring c fails.
    if (step.outputs) {
        for (const auto& output : *step.outputs) {
            if (!definition.outputs.contains(output.name)) {
                throw WorkflowBlockValidationError::unknownOutput(step.id, definition.id, output.name);
            }
        }
    }
    if (source == BlockDefinitionSource::Bundled) validateBundledPaths(definition, step.id, bundleDirectory);
}

void WorkflowLoader::validateBundledPaths(const BlockDefinition& definition, const std::string& stepID,
                                          const fs::path& bundleDirectory) const {
    // Syntax comes first, then existence, then links, so the file system is touched only for a
    // path that passed the textual rules. Paths start at the bundle folder, not at the block's own
    // folder: a script beside block.yaml is written as blocks/resize/run.sh.
    const auto checkPath = [&](const std::string& declared) {
        std::string relative;
        try {
            relative = validateRelativePackagePath(declared);
        } catch (const WorkflowBlockValidationError&) {
            throw WorkflowBlockValidationError::invalidBundledPath(stepID, definition.id, declared);
        }
        const fs::path joined = underBundle(bundleDirectory, relative);
        if (!pathExists(joined)) throw WorkflowBlockValidationError::missingBundledPath(stepID, definition.id, relative);
        // A link anywhere below the bundle folder could lead out of it.
        if (FileSystem::hasSymlinkBelow(bundleDirectory, joined)) {
            throw WorkflowBlockValidationError::invalidBundledPath(stepID, definition.id, relative);
        }
    };

    if (definition.execution) {
        const auto& execution = *definition.execution;
        // A script must name its entrypoint, and a blank one is reported as a manifest fault. For
        // other kinds the entrypoint may be missing, but one that is present is checked, and a
        // blank one then fails as an invalid path.
        if (execution.kind == BlockExecutionKind::Script) {
            if (!execution.entrypoint || Text::trim(*execution.entrypoint).empty()) {
                throw WorkflowBlockValidationError::invalidBlockManifest(definition.id,
                                                                         "script block is missing execution.entrypoint");
            }
            checkPath(*execution.entrypoint);
        } else if (execution.entrypoint) {
            checkPath(*execution.entrypoint);
        }
    }
    // Fixtures are checked even when the definition has no execution section.
    for (const auto& fixture : definition.fixtures) checkPath(fixture);
}

// Returns the path with surrounding white space removed, so callers must use the result and not
// their input: " scripts/run.sh " gives "scripts/run.sh". The test is purely textual. The error
// has blank step and block ids, and the callers in this class catch it and throw one with their
// own details.
std::string WorkflowLoader::validateRelativePackagePath(std::string_view path) {
    const std::string trimmed(Text::trim(path));
    const auto reject = [&] { return WorkflowBlockValidationError::invalidBundledPath("", "", std::string(path)); };
    // A leading slash would make the path absolute, and joining an absolute path replaces the
    // bundle folder. The backslash is refused because it separates folders on Windows, where the
    // split below would miss it.
    if (trimmed.empty() || trimmed.front() == '/' || trimmed.front() == '~' ||
        trimmed.find('\\') != std::string::npos) {
        throw reject();
    }
    // Walks the pieces between slashes. For "a/b", start 0 and end 1 give "a", then start 2 with
    // no further slash gives "b" and ends the loop. "a//b" and "a/" each yield an empty piece and
    // are rejected, as is "a/../b".
    size_t start = 0;
    while (true) {
        const size_t end = trimmed.find('/', start);
        const std::string_view piece = std::string_view(trimmed).substr(start, end == std::string::npos ? end : end - start);
        if (piece.empty() || piece == "." || piece == "..") throw reject();
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return trimmed;
}

// The id is matched against the folder name under Workflows, and neither the manifest nor the flow
// id in the document is consulted. availableWorkflowReference matches the bundle's own identifier
// instead, so the two can disagree when a folder is named differently from its flow.
fs::path WorkflowLoader::bundledWorkflowURL(std::string_view workflowID, const ResourceBundle& bundle) const {
    if (!bundle.resourcesDirectory) throw WorkflowLoaderError::invalidResourcePath("Bundle has no resource URL");
    // The id becomes one folder name; one that cannot name a folder inside Workflows names no workflow.
    if (!FileSystem::isSafePathComponent(workflowID)) throw WorkflowLoaderError::workflowNotFound(std::string(workflowID));
    const fs::path file = *bundle.resourcesDirectory / "Workflows" / fs::path(std::string(workflowID)) / "flow.yaml";
    if (!pathExists(file)) throw WorkflowLoaderError::workflowNotFound(std::string(workflowID));
    return file;
}

WorkflowDocument WorkflowLoader::loadBundledWorkflow(std::string_view workflowID, const ResourceBundle& bundle) const {
    const fs::path file = bundledWorkflowURL(workflowID, bundle);
    WorkflowDocument document = loadWorkflow(file);
    // The file lies directly in the bundle folder, so its parent is the folder in which blocks are
    // looked up.
    validateWorkflowBlocks(document, file.parent_path());
    return document;
}

WorkflowBundleReference WorkflowLoader::availableWorkflowReference(std::string_view workflowID,
                                                                   const ResourceBundle& bundle) const {
    const WorkflowBundleLocator locator;
    // An active installed bundle wins before the built-ins are listed. It is therefore found even
    // if the resource bundle has no resources folder; without one, the listing below throws a
    // WorkflowBundleLocatorError and not workflowNotFound.
    if (auto installed = locator.activeInstalledWorkflowReference(workflowID)) return std::move(*installed);
    for (auto& reference : locator.bundledWorkflowReferences(bundle)) {
        if (Text::canonicallyEqual(reference.flowID, workflowID)) return std::move(reference);
    }
    throw WorkflowLoaderError::workflowNotFound(std::string(workflowID));
}

WorkflowDocument WorkflowLoader::loadAvailableWorkflow(std::string_view workflowID, const ResourceBundle& bundle) const {
    return loadWorkflowBundle(availableWorkflowReference(workflowID, bundle));
}

// Considers installed bundles only; a built-in with the same identifier does not stand in for a
// missing one.
fs::path WorkflowLoader::installedWorkflowURL(std::string_view flowID) const {
    const WorkflowBundleLocator locator;
    auto installed = locator.activeInstalledWorkflowReference(flowID);
    if (!installed) throw WorkflowLoaderError::workflowNotFound(std::string(flowID));
    return workflowURL(*installed);
}

// Works from the reference and not from installedWorkflowURL, because block validation needs the
// bundle folder as well as the document's path.
WorkflowDocument WorkflowLoader::loadInstalledWorkflow(std::string_view flowID) const {
    const WorkflowBundleLocator locator;
    auto installed = locator.activeInstalledWorkflowReference(flowID);
    if (!installed) throw WorkflowLoaderError::workflowNotFound(std::string(flowID));
    return loadWorkflowBundle(*installed);
}

}  // namespace vantrel
