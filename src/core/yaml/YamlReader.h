#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/yaml/YamlNode.h"

namespace vantrel {

// Bounds that keep a hostile document from exhausting the stack or memory.
struct YamlReaderLimits {
    // Levels of nesting, counted with every alias expanded (a scalar is one level).
    std::size_t maxDepth = 256;
    // Nodes that aliases and merge keys may bring in, summed over every alias and merge.
    std::uint64_t maxAliasExpansion = 1'000'000;
    // Bytes of scalar text (keys, values and tags) that aliases and merge keys may bring in,
    // summed the same way: a few aliases of one large scalar are as costly as many small nodes.
    std::uint64_t maxAliasExpansionBytes = 32 * 1024 * 1024;
};

// A text that is no acceptable YAML document: a syntax error, a repeated key, more than one
// document, an unknown alias, a bad merge key, or a limit exceeded.
class YamlReaderError : public std::runtime_error {
public:
    YamlReaderError(std::string problem, YamlMark mark);

    const std::string& problem() const noexcept { return problem_; }
    YamlMark mark() const noexcept { return mark_; }
    static const char* typeName() noexcept { return "YamlReaderError"; }

private:
    std::string problem_;
    YamlMark mark_;
};

// Reads exactly one YAML document from UTF-8 text into a node tree. Anchors, aliases and merge
// keys are resolved; a mapping that repeats a key is rejected. A text without any document reads
// as one empty plain scalar. Throws YamlReaderError.
YamlNodePtr readYamlDocument(std::string_view text, const YamlReaderLimits& limits = {});

// The same, with a failure reported as a data-corrupted DecodingError at the root, the form in
// which documents report a text that is not valid YAML.
YamlNodePtr parseYamlDocument(std::string_view text, const YamlReaderLimits& limits = {});

}  // namespace vantrel
