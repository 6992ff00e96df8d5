// Feeds arbitrary bytes to the YAML reader and every decoder built on it. Any outcome other than
// a value or one of the documented errors (a crash, a sanitizer report, a stray exception type,
// a timeout from unbounded expansion) is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/DecodingError.h"
#include "core/base/Text.h"
#include "core/workflow/BlockManifest.h"
#include "core/workflow/BlockReference.h"
#include "core/workflow/WorkflowDocument.h"
#include "core/workflow/WorkflowValue.h"
#include "core/yaml/YamlReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        auto root = vantrel::readYamlDocument(text);
        auto value = vantrel::WorkflowValue::fromYaml(*root);
        try {
            (void)value.dumpJSON();
        } catch (const std::invalid_argument&) {
            // a non-finite double has no JSON form
        }
        (void)(value == value);
    } catch (const vantrel::YamlReaderError&) {
    }
    try {
        (void)vantrel::WorkflowDocument::decodeYaml(text);
    } catch (const vantrel::DecodingError&) {
    }
    try {
        (void)vantrel::BlockDefinition::decodeYaml(text);
    } catch (const vantrel::DecodingError&) {
    }
    try {
        (void)vantrel::BlockReference::parse(text);
    } catch (const vantrel::BlockReferenceError&) {
    }
    (void)vantrel::Text::trim(text);
    (void)vantrel::Text::graphemeClusters(text);
    return 0;
}
