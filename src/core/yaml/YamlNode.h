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
// All nodes of one document live in one YamlNodeStore; a YamlNodePtr to any of them keeps the
// whole document alive (an aliasing pointer that shares the store's ownership).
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
    const YamlNode* key;  // always a scalar
    const YamlNode* value;
};

// The tag that marks a scalar as a string, as the reader reports "!!str".
inline constexpr std::string_view kYamlStringTag = "tag:yaml.org,2002:str";

class YamlNode {
    friend class YamlNodeStore;
    struct Token {};  // only the store makes nodes

public:
    enum class Kind { Scalar, Sequence, Mapping };

    YamlNode(Token, Kind kind) : kind_(kind) {}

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

    const std::vector<const YamlNode*>& items() const noexcept { return items_; }
    // Mapping entries in document order, merge keys already resolved (merged entries come last).
    const std::vector<YamlMappingEntry>& entries() const noexcept { return entries_; }
    // The value under a key (any canonically equivalent spelling), or null when there is none.
    const YamlNode* find(std::string_view key) const;

    YamlMark mark() const noexcept { return mark_; }
    // Nodes reachable from this one with every alias expanded, itself included.
    std::uint64_t expandedSize() const noexcept { return expandedSize_; }
    // Bytes of scalar text and tags reachable from this one with every alias expanded.
    std::uint64_t expandedBytes() const noexcept { return expandedBytes_; }
    // Levels of nesting with every alias expanded: 1 for a scalar.
    std::size_t expandedDepth() const noexcept { return expandedDepth_; }

    // Used by the reader while it builds the tree.
    void setScalar(std::string text, YamlScalarStyle style) {
        text_ = std::move(text);
        style_ = style;
        expandedBytes_ = text_.size() + tag_.size();
    }
    void setTag(std::string tag) {
        tag_ = std::move(tag);
        expandedBytes_ = text_.size() + tag_.size();
    }
    std::vector<const YamlNode*>& mutableItems() noexcept { return items_; }
    std::vector<YamlMappingEntry>& mutableEntries() noexcept { return entries_; }
    void setMark(YamlMark mark) noexcept { mark_ = mark; }
    void computeExpansion() noexcept;

private:
    Kind kind_;
    YamlScalarStyle style_ = YamlScalarStyle::Plain;
    std::string text_;
    std::string tag_;
    std::vector<const YamlNode*> items_;
    std::vector<YamlMappingEntry> entries_;
    YamlMark mark_;
    std::uint64_t expandedSize_ = 1;
    std::uint64_t expandedBytes_ = 0;
    std::size_t expandedDepth_ = 1;
};

// Owns every node of one document, allocated in chunks that never move.
class YamlNodeStore {
public:
    YamlNode& make(YamlNode::Kind kind);

private:
    static constexpr std::size_t kChunkSize = 256;
    std::vector<std::vector<YamlNode>> chunks_;
};

const char* describeYamlNodeKind(const YamlNode& node) noexcept;

}  // namespace vantrel
