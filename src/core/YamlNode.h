#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class YamlNode;

// Nodes are immutable once read and shared: an alias refers to the very node its anchor names,
// and a merged mapping refers to the merged entries' nodes. Nothing is ever deep-copied.
using YamlNodePtr = std::shared_ptr<const YamlNode>;

// How a scalar was written. The scalar rules depend on it: only plain scalars can be null,
// numbers or booleans.
enum class YamlScalarStyle { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

// Where a node starts in the text, both counted from 1.
struct YamlMark {
    std::size_t line = 0;
    std::size_t column = 0;
};

struct YamlMappingEntry {
    YamlNodePtr key;    // always a scalar
    YamlNodePtr value;
};

// The tag that marks a scalar as a string, as the reader reports "!!str".
inline constexpr std::string_view kYamlStringTag = "tag:yaml.org,2002:str";

class YamlNode {
public:
    enum class Kind { Scalar, Sequence, Mapping };

    static std::shared_ptr<YamlNode> scalar(std::string text, YamlScalarStyle style, std::string tag = {});
    static std::shared_ptr<YamlNode> sequence(std::string tag = {});
    static std::shared_ptr<YamlNode> mapping(std::string tag = {});

    Kind kind() const noexcept { return kind_; }
    bool isScalar() const noexcept { return kind_ == Kind::Scalar; }
    bool isSequence() const noexcept { return kind_ == Kind::Sequence; }
    bool isMapping() const noexcept { return kind_ == Kind::Mapping; }

    // Scalar text after unescaping and folding; empty for collections.
    const std::string& text() const noexcept { return text_; }
    YamlScalarStyle style() const noexcept { return style_; }
    // The resolved tag ("tag:yaml.org,2002:str" for "!!str"), or empty when the node has none.
    const std::string& tag() const noexcept { return tag_; }
    bool isPlain() const noexcept { return kind_ == Kind::Scalar && style_ == YamlScalarStyle::Plain; }
    bool isQuoted() const noexcept {
        return style_ == YamlScalarStyle::SingleQuoted || style_ == YamlScalarStyle::DoubleQuoted;
    }

    const std::vector<YamlNodePtr>& items() const noexcept { return items_; }
    // Mapping entries in document order, merge keys already resolved (merged entries come last).
    const std::vector<YamlMappingEntry>& entries() const noexcept { return entries_; }
    // The value under a key, matched byte for byte, or null when there is none.
    const YamlNode* find(std::string_view key) const noexcept;
    YamlNodePtr findShared(std::string_view key) const noexcept;

    YamlMark mark() const noexcept { return mark_; }
    // Nodes reachable from this one with every alias expanded, itself included.
    std::uint64_t expandedSize() const noexcept { return expandedSize_; }
    // Levels of nesting with every alias expanded: 1 for a scalar.
    std::size_t expandedDepth() const noexcept { return expandedDepth_; }

    // Used by the reader while it builds the tree.
    std::vector<YamlNodePtr>& mutableItems() noexcept { return items_; }
    std::vector<YamlMappingEntry>& mutableEntries() noexcept { return entries_; }
    void setMark(YamlMark mark) noexcept { mark_ = mark; }
    void computeExpansion() noexcept;

private:
    explicit YamlNode(Kind kind) : kind_(kind) {}

    Kind kind_;
    YamlScalarStyle style_ = YamlScalarStyle::Plain;
    std::string text_;
    std::string tag_;
    std::vector<YamlNodePtr> items_;
    std::vector<YamlMappingEntry> entries_;
    YamlMark mark_;
    std::uint64_t expandedSize_ = 1;
    std::size_t expandedDepth_ = 1;
};

const char* describeYamlNodeKind(const YamlNode& node) noexcept;

}  // namespace vantrel
