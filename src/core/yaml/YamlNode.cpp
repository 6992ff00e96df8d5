#include "core/yaml/YamlNode.h"

#include <algorithm>

#include "core/base/Text.h"

namespace vantrel {

YamlNode& YamlNodeStore::make(YamlNode::Kind kind) {
    if (chunks_.empty() || chunks_.back().size() == kChunkSize) {
        chunks_.emplace_back();
        chunks_.back().reserve(kChunkSize);  // never grown past this, so nodes never move
    }
    return chunks_.back().emplace_back(YamlNode::Token{}, kind);
}

const YamlNode* YamlNode::find(std::string_view key) const {
    // The reader refuses two spellings of one key, so at most one entry matches.
    for (const auto& entry : entries_)
        if (Text::canonicallyEqual(entry.key->text_, key)) return entry.value;
    return nullptr;
}

void YamlNode::computeExpansion() noexcept {
    // Sizes only grow through aliases, which the reader bounds, so plain sums cannot overflow.
    std::uint64_t size = 1;
    std::uint64_t bytes = tag_.size();
    std::size_t depth = 0;
    for (const auto& item : items_) {
        size += item->expandedSize_;
        bytes += item->expandedBytes_;
        depth = std::max(depth, item->expandedDepth_);
    }
    for (const auto& entry : entries_) {
        size += entry.key->expandedSize_ + entry.value->expandedSize_;
        bytes += entry.key->expandedBytes_ + entry.value->expandedBytes_;
        depth = std::max({depth, entry.key->expandedDepth_, entry.value->expandedDepth_});
    }
    expandedSize_ = size;
    expandedBytes_ = bytes;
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
