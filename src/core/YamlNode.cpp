/*
 * Creates YAML tree nodes, looks up mapping values and measures alias expansion. The factories set
 * only a node's own data; children are added afterwards through the mutable accessors, and
 * computeExpansion must then run on children before parents.
 */
#include "core/YamlNode.h"

#include <algorithm>

namespace vantrel {

std::shared_ptr<YamlNode> YamlNode::scalar(std::string text, YamlScalarStyle style, std::string tag) {
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<YamlNode> node(new YamlNode(Kind::Scalar));
    node->text_ = std::move(text);
    node->style_ = style;
    node->tag_ = std::move(tag);
    return node;
}

std::shared_ptr<YamlNode> YamlNode::sequence(std::string tag) {
    std::shared_ptr<YamlNode> node(new YamlNode(Kind::Sequence));
    node->tag_ = std::move(tag);
    return node;
}

std::shared_ptr<YamlNode> YamlNode::mapping(std::string tag) {
    std::shared_ptr<YamlNode> node(new YamlNode(Kind::Mapping));
    node->tag_ = std::move(tag);
    return node;
}

// Linear scan: the first of duplicate keys wins, and quoting and tags are ignored. The pointer is
// valid only while something owns the value.
const YamlNode* YamlNode::find(std::string_view key) const noexcept {
    for (const auto& entry : entries_)
        if (entry.key->text_ == key) return entry.value.get();
    return nullptr;
}

// Shares ownership, so the value can outlive this mapping.
YamlNodePtr YamlNode::findShared(std::string_view key) const noexcept {
    for (const auto& entry : entries_)
        if (entry.key->text_ == key) return entry.value;
    return nullptr;
}

void YamlNode::computeExpansion() noexcept {
    // Sizes only grow through aliases, which the reader bounds, so plain sums cannot overflow.
    std::uint64_t size = 1;
    std::size_t depth = 0;
    for (const auto& item : items_) {
        // Uses the child's stored total, without recursing, so a shared child counts once per
        // reference: a sequence holding one scalar twice gets size 3, depth 2.
        size += item->expandedSize_;
        depth = std::max(depth, item->expandedDepth_);
    }
    for (const auto& entry : entries_) {
        size += entry.key->expandedSize_ + entry.value->expandedSize_;
        depth = std::max({depth, entry.key->expandedDepth_, entry.value->expandedDepth_});
    }
    expandedSize_ = size;
    expandedDepth_ = depth + 1;
}

const char* describeYamlNodeKind(const YamlNode& node) noexcept {
    switch (node.kind()) {
    case YamlNode::Kind::Scalar: return "a scalar";
    case YamlNode::Kind::Sequence: return "a sequence";
    case YamlNode::Kind::Mapping: return "a mapping";
    }
    return "a node";
}

}  // namespace vantrel
