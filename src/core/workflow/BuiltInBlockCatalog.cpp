/*
 * Builds the list of native block definitions from a compact table in the source. Each table row
 * is a plain Entry of string literals; definition turns it into a BlockDefinition and schemas
 * turns its field lists into maps keyed by field name. The table is expanded on the first call of
 * all, and later calls return the same vector, which BlockRegistry::builtIn copies into its index.
 */
#include "core/workflow/BuiltInBlockCatalog.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace vantrel::BuiltInBlockDefinitions {

namespace {

// A field of an input or output list. Leaving out the third value makes it not required:
// {"candidates", "array"} may be missing, {"table", "array", true} may not.
struct Field {
    const char* name;
    const char* type;
    bool required = false;
};

// The initializer_list members refer to arrays they don't own. Those arrays live as long as the
// table in build, so an Entry must not be kept after build returns; definition copies what it
// needs.
struct Entry {
    const char* id;
    const char* name;
    const char* handlerType;
    std::initializer_list<const char*> capabilities;
    const char* summary;
    std::initializer_list<Field> inputs;
    std::initializer_list<Field> outputs;
};

Text::CanonicalMap<BlockFieldSchema> schemas(std::initializer_list<Field> fields) {
    Text::CanonicalMap<BlockFieldSchema> out;
    for (const Field& field : fields) {
        BlockFieldSchema schema{};
        schema.type = field.type;
        // Set only for required fields; the others keep the value BlockFieldSchema starts with, so
        // the schema isn't given an explicit false.
        if (field.required) schema.required = true;
        out.emplace(field.name, std::move(schema));
    }
    return out;
}

BlockDefinition definition(const Entry& entry) {
    BlockDefinition block{};
    block.id = entry.id;
    block.name = entry.name;
    block.version = "0.1.0";
    block.summary = entry.summary;
    block.kind = BlockKind::Native;
    block.handlerType = entry.handlerType;
    block.capabilities.assign(entry.capabilities.begin(), entry.capabilities.end());
    block.inputs = schemas(entry.inputs);
    block.outputs = schemas(entry.outputs);
    return block;
}

std::vector<BlockDefinition> build() {
    // Rows are filled by position: id, name, handler type, capabilities, summary, inputs, outputs.
    // The first three are all plain text, so a swap still compiles. Field names recur between
    // rows: gmail.search-messages gives "messages", which gmail.list-attachments requires, and
    // human.batch-approval gives "approved_table", which both gmail.download-attachments and
    // filesystem.rename-and-file require. Renaming a field in one row breaks that correspondence.
    const Entry entries[] = {
        {"context.prepare-run", "Prepare Run Context", "context-prepare",
         {"filesystem.read.user_selected", "filesystem.write.derived"},
         "Resolve run folders, staging context, reference date, and naming examples for file-based workflows.",
         {},
         {{"naming_examples", "array"}, {"folder_context", "object"}}},
        {"context.load-examples", "Load Naming Examples", "context-load", {"filesystem.read.user_selected"},
         "Read a workflow history folder and return naming examples.",
         {},
         {{"naming_examples", "array"}, {"folder_context", "object"}}},
        {"filesystem.input-folder", "Input Folder", "filesystem-input-folder", {"filesystem.read.user_selected"},
         "Resolve an app-managed or user-selected workflow input folder and optionally list its files.",
         {},
         {{"input_folder", "string"}, {"folder", "string"}, {"files", "array"}}},
        {"filesystem.input-file", "Input File", "filesystem-input-file", {"filesystem.read.user_selected"},
         "Resolve a user-selected workflow input file and return basic file metadata.",
         {},
         {{"input_file", "string"}, {"file", "string"}, {"file_name", "string"}, {"extension", "string"},
          {"size_bytes", "number"}}},
        {"filesystem.output-folder", "Output Folder", "filesystem-output-folder", {"filesystem.write.user_selected"},
         "Resolve and create an app-managed or user-selected workflow output folder.",
         {},
         {{"output_folder", "string"}, {"folder", "string"}}},
        {"gmail.search-messages", "Gmail Search Messages", "gmail-search", {"google.gmail.readonly"},
         "Search Gmail messages using a readonly query.",
         {},
         {{"messages", "array"}}},
        {"gmail.list-attachments", "Gmail List Attachments", "gmail-list-attachments", {"google.gmail.readonly"},
         "Expand Gmail messages into attachment metadata.",
         {{"messages", "array", true}},
         {{"manifest", "array"}, {"pdf_manifest", "array"}, {"candidates", "array"}, {"preview_paths", "object"},
          {"staged_files", "array"}}},
        {"llm.generate-structured", "Generate Structured LLM Output", "llm-generate-structured", {"llm.generate"},
         "Render a bundled prompt with workflow context and ask the app LLM provider for JSON.",
         {{"context", "object", true}},
         {{"output", "object"}, {"briefing", "object"}, {"proposals", "array"}, {"llm_cost_usd", "number"}}},
        {"human.batch-approval", "Batch Approval", "batch-approval", {"approval.ui"},
         "Pause for editable batch approval.",
         {{"table", "array", true}, {"candidates", "array"}},
         {{"approved_table", "array"}, {"approved", "array"}}},
        {"gmail.download-attachments", "Gmail Download Attachments", "gmail-download-attachments",
         {"google.gmail.readonly", "filesystem.write.derived"},
         "Download approved Gmail attachments into staging.",
         {{"approved_table", "array", true}, {"candidates", "array", true}},
         {{"staged_files", "array"}}},
        {"filesystem.rename-and-file", "Rename and File", "native-file-write", {"filesystem.write.derived"},
         "Rename staged files and move them to a derived destination folder.",
         {{"staged_files", "array", true}, {"approved_table", "array", true}},
         {{"final_files", "array"}, {"output_folder", "string"}}},
        {"settings.google-oauth-gate", "Google OAuth Gate", "settings-gate", {"settings.read", "google.oauth"},
         "Require an active Google OAuth connection before continuing.",
         {},
         {{"authorized", "boolean"}}},
        {"managed-runtime.check", "Managed Runtime Check", "runtime-check", {"managed_runtime.read"},
         "Verify an Vantrel managed script runtime is installed.",
         {},
         {{"runtime", "string"}, {"installed", "boolean"}, {"workflow_id", "string"}}},
        {"managed-runtime.dependencies", "Managed Runtime Dependencies", "dependency-check",
         {"managed_runtime.dependencies"},
         "Install or verify workflow dependencies for a managed script runtime.",
         {},
         {{"runtime", "string"}, {"ready", "boolean"}, {"installed", "boolean"}}},
        {"google.workspace-read", "Google Workspace Read", "native-google-read",
         {"google.gmail.readonly", "google.drive.readonly"},
         "Read a bounded Gmail or Google Drive summary using the configured Google account.",
         {},
         {{"messages", "array"}, {"files", "array"}}},
    };
    std::vector<BlockDefinition> out;
    // Keeps the order of the table, which is the catalogue order callers see.
    for (const Entry& entry : entries) out.push_back(definition(entry));
    return out;
}

}  // namespace

// The vector is built under the once-only initialisation of a local static, and the returned
// reference stays valid after the call. Callers that want to change a definition have to copy it.
const std::vector<BlockDefinition>& all() {
    static const std::vector<BlockDefinition> catalogue = build();
    return catalogue;
}

}  // namespace vantrel::BuiltInBlockDefinitions
