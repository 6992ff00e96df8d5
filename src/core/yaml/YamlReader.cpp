/*
 * Turns libyaml's events into a tree of YamlNode objects owned by one shared store. EventStream
 * hands out one event at a time, and TreeBuilder keeps a stack of the collections still open. A
 * scalar goes through complete() at once and a collection when its end event arrives; both then
 * reach attach(), as does an alias, which places the node under the innermost open collection or
 * makes it the root. Closing a mapping also checks its keys and merges the "<<" sources, so a node
 * that an alias can name is already finished.
 */
#include "core/yaml/YamlReader.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <yaml.h>

#include "core/base/DecodingError.h"
#include "core/base/Text.h"

namespace vantrel {

namespace {

// The full form of the tag written "!!merge", which libyaml reports in resolved form.
constexpr std::string_view kMergeTag = "tag:yaml.org,2002:merge";

std::string composeReaderMessage(const std::string& problem, YamlMark mark) {
    if (mark.line == 0) return problem;
    return problem + " (line " + std::to_string(mark.line) + ", column " + std::to_string(mark.column) + ")";
}

// libyaml counts lines and columns from 0, so its 0:0 becomes 1:1.
YamlMark markOf(const yaml_mark_t& mark) { return YamlMark{mark.line + 1, mark.column + 1}; }

// The default branch takes plain scalars. A value left out, as in "key:", also arrives as an empty
// plain scalar, which is what lets it read as null.
YamlScalarStyle styleOf(yaml_scalar_style_t style) {
    switch (style) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE: return YamlScalarStyle::SingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE: return YamlScalarStyle::DoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE: return YamlScalarStyle::Literal;
    case YAML_FOLDED_SCALAR_STYLE: return YamlScalarStyle::Folded;
    default: return YamlScalarStyle::Plain;
    }
}

// A null pointer, libyaml's way of saying "no anchor" or "no tag", becomes an empty string, which
// complete() takes as no anchor. The copy stops at the first NUL byte, so scalar contents are
// copied by length in read() instead.
std::string textOf(const yaml_char_t* text) {
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// Owns a libyaml parser over one text and hands out its events one at a time.
class EventStream {
public:
    // The parser reads straight from the caller's text without copying it, so the text must
    // outlive the stream. If initialization fails, the throw leaves the constructor and the
    // destructor does not run.
    explicit EventStream(std::string_view text) {
        if (!yaml_parser_initialize(&parser_)) throw YamlReaderError("Out of memory while reading YAML", {});
        yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
    }
    // Reading can stop with an event still held, by a return at the stream's end or by an
    // exception from the builder, so the last event is freed here.
    ~EventStream() {
        release();
        yaml_parser_delete(&parser_);
    }
    // A copy would hold the same libyaml buffers and free them a second time.
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // The next event, valid until the following call.
    const yaml_event_t& next() {
        // The parse call overwrites event_, so the previous event has to be freed first or its
        // strings would leak.
        release();
        if (!yaml_parser_parse(&parser_, &event_)) {
            std::string problem = parser_.problem ? parser_.problem : "malformed YAML";
            // The context says what was being parsed, giving for instance "while parsing a block
            // mapping, did not find expected key".
            if (parser_.context) problem = std::string(parser_.context) + ", " + problem;
            throw YamlReaderError("Invalid YAML: " + problem, markOf(parser_.problem_mark));
        }
        // Set only after a successful parse; after a failed one, release() finds nothing to free.
        hasEvent_ = true;
        return event_;
    }

private:
    void release() {
        if (hasEvent_) yaml_event_delete(&event_);
        hasEvent_ = false;
    }

    yaml_parser_t parser_{};
    yaml_event_t event_{};
    bool hasEvent_ = false;
};

bool isASCII(std::string_view text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
    // the cast.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Keys are told apart as Unicode text: canonically equivalent spellings are one key. ASCII keys,
// nearly all of them, are their own normal form.
std::string_view keyIdentity(const YamlNode& key, std::deque<std::string>& normalized) {
    // The view returned points into the key's own text or into `normalized`, so both must outlive
    // it. A deque fits because push_back leaves its existing strings in place; a growing vector
    // would move them and break the earlier views. For example, "é" as one code point and "e"
    // followed by a combining accent give the same identity.
    if (isASCII(key.text())) return key.text();
    normalized.push_back(Text::nfc(key.text()));
    return normalized.back();
}

// A quoted "<<", or one tagged "!!str", is an ordinary key.
bool isMergeKey(const YamlNode& key) {
    return key.isPlain() && key.text() == "<<" && (key.tag().empty() || key.tag() == kMergeTag);
}

// Builds the node tree from the event stream without recursion, so deep nesting costs heap,
// never stack, and is cut off at the depth limit.
class TreeBuilder {
public:
    explicit TreeBuilder(const YamlReaderLimits& limits)
        : limits_(limits), store_(std::make_shared<YamlNodeStore>()) {}

    // Good for one call per builder, because the root, the anchors and the expansion totals are
    // not reset.
    YamlNodePtr read(std::string_view text) {
        EventStream events(text);
        bool sawDocument = false;
        for (;;) {
            // The event is a reference into the stream's single slot, so whatever the tree keeps
            // from it is copied before the next call.
            const yaml_event_t& event = events.next();
            YamlMark mark = markOf(event.start_mark);
            switch (event.type) {
            case YAML_STREAM_START_EVENT: break;
            case YAML_DOCUMENT_START_EVENT:
                if (sawDocument) throw YamlReaderError("Expected a single YAML document, found more than one", mark);
                sawDocument = true;
                anchors_.clear();
                break;
            case YAML_STREAM_END_EVENT:
                // Text with no document yields just the stream's start and end events. The node
                // made here keeps the mark 0:0.
                if (!root_) root_ = &store_->make(YamlNode::Kind::Scalar);
                // The root shares ownership of the whole store.
                return YamlNodePtr(store_, root_);
            case YAML_ALIAS_EVENT: alias(textOf(event.data.alias.anchor), mark); break;
            case YAML_SCALAR_EVENT: {
                const auto& scalar = event.data.scalar;
                YamlNode& node = makeNode(YamlNode::Kind::Scalar, scalar.tag, mark);
                // Copied by length because a double-quoted scalar can contain a NUL byte through
                // an escape.
                node.setScalar(std::string(reinterpret_cast<const char*>(scalar.value), scalar.length),
                               styleOf(scalar.style));
                complete(node, textOf(scalar.anchor));
                break;
            }
            case YAML_SEQUENCE_START_EVENT:
                open(makeNode(YamlNode::Kind::Sequence, event.data.sequence_start.tag, mark),
                     textOf(event.data.sequence_start.anchor));
                break;
            case YAML_MAPPING_START_EVENT:
                open(makeNode(YamlNode::Kind::Mapping, event.data.mapping_start.tag, mark),
                     textOf(event.data.mapping_start.anchor));
                break;
            case YAML_SEQUENCE_END_EVENT:
            // libyaml balances start and end events, so a frame is on the stack whenever close()
            // runs.
            case YAML_MAPPING_END_EVENT: close(); break;
            default: break;
            }
        }
    }

private:
    // A collection whose start event has been read and whose end event has not.
    struct Frame {
        YamlNode* node;
        std::string anchor;
        const YamlNode* pendingKey;                  // mappings: the key read, waiting for its value
        std::vector<const YamlNode*> mergeSources;  // mappings: values of "<<", in order
        std::size_t mergeKeys = 0;
        std::size_t firstChild = 0;             // where its children start in the pending lists
    };

    YamlNode& makeNode(YamlNode::Kind kind, const yaml_char_t* tag, YamlMark mark) {
        YamlNode& node = store_->make(kind);
        node.setMark(mark);
        if (tag) node.setTag(textOf(tag));
        return node;
    }

    void open(YamlNode& node, std::string anchor) {
        // Leaves a level for the contents. With maxDepth 256, 255 collections can be open and a
        // scalar in the innermost is level 256; opening one more is refused here, even if it would
        // stay empty.
        if (stack_.size() + 1 >= limits_.maxDepth)
            throw YamlReaderError("The document nests deeper than " + std::to_string(limits_.maxDepth) + " levels",
                                  node.mark());
        std::size_t firstChild = node.isSequence() ? pendingItems_.size() : pendingEntries_.size();
        stack_.push_back(Frame{&node, std::move(anchor), nullptr, {}, 0, firstChild});
    }

    void close() {
        // The frame comes off the stack before complete() runs, so attach() sees the enclosing
        // collection on top and not the one being closed.
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        // Children wait in shared lists and move into an exactly sized vector at the end, which
        // spares the repeated growth of every collection's own vector.
        if (frame.node->isSequence()) {
            takeChildren(pendingItems_, frame.firstChild, frame.node->mutableItems());
        } else {
            takeChildren(pendingEntries_, frame.firstChild, frame.node->mutableEntries());
            finishMapping(frame);
        }
        // Has to follow finishMapping(), so that merged entries count towards the node's size,
        // bytes and depth.
        frame.node->computeExpansion();
        complete(*frame.node, std::move(frame.anchor));
    }

    template <typename Child>
    static void takeChildren(std::vector<Child>& pending, std::size_t first, std::vector<Child>& into) {
        // The children of the innermost collection are the tail of the shared list. For [a, [b,
        // c]], the inner frame starts at index 1 and takes b and c; the list shrinks back to a,
        // and the inner node is then added at index 1 as the outer sequence's second item.
        into.reserve(pending.size() - first);
        std::move(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end(), std::back_inserter(into));
        pending.resize(first);
    }

    void alias(const std::string& name, YamlMark mark) {
        // An anchor is registered when its node is complete, so "&a [*a]" finds no "a" unless an
        // earlier node had that name. This keeps cycles out of the tree.
        auto found = anchors_.find(name);
        if (found == anchors_.end()) throw YamlReaderError("Unknown alias *" + name, mark);
        // The full expanded size is paid at each use: three aliases of a ten-node sequence add 30.
        charge(found->second->expandedSize(), found->second->expandedBytes(), mark);
        attach(found->second, mark);
    }

    // Adds to the totals for the whole document. Reaching a limit exactly is allowed; passing it
    // throws.
    void charge(std::uint64_t nodes, std::uint64_t bytes, YamlMark mark) {
        aliasExpansion_ += nodes;
        if (aliasExpansion_ > limits_.maxAliasExpansion)
            throw YamlReaderError("Aliases and merge keys expand the document beyond " +
                                      std::to_string(limits_.maxAliasExpansion) + " nodes",
                                  mark);
        aliasExpansionBytes_ += bytes;
        if (aliasExpansionBytes_ > limits_.maxAliasExpansionBytes)
            throw YamlReaderError("Aliases and merge keys expand the document beyond " +
                                      std::to_string(limits_.maxAliasExpansionBytes) + " bytes",
                                  mark);
    }

    // What merging `source` may bring in: every one of its entries, keys and values expanded.
    void chargeMerge(const YamlNode& source) {
        std::uint64_t bytes = 0;
        for (const auto& entry : source.entries()) bytes += entry.key->expandedBytes() + entry.value->expandedBytes();
        // Counts one node per entry, including entries that the mapping overrides. A source named
        // by an alias has already been charged its full size in alias(), so this comes on top.
        charge(source.entries().size(), bytes, source.mark());
    }

    void complete(const YamlNode& node, std::string anchor) {
        // open() sees only the nesting as written. An alias can hang a deep node under a shallow
        // one, which shows up here in the expanded depth.
        if (node.expandedDepth() > limits_.maxDepth)
            throw YamlReaderError("The document nests deeper than " + std::to_string(limits_.maxDepth) + " levels",
                                  node.mark());
        // A name used again replaces the earlier node, so later aliases get the newest one.
        if (!anchor.empty()) anchors_[std::move(anchor)] = &node;
        attach(&node, node.mark());
    }

    // The mark is passed separately so that an error about an alias points at the alias and not at
    // the node it refers to.
    void attach(const YamlNode* node, YamlMark mark) {
        if (stack_.empty()) {
            root_ = node;
            return;
        }
        Frame& parent = stack_.back();
        if (parent.node->isSequence()) {
            pendingItems_.push_back(node);
            return;
        }
        // Nodes in a mapping alternate between key and value, and a null pendingKey means that a
        // key comes next.
        if (!parent.pendingKey) {
            if (!node->isScalar()) throw YamlReaderError("Mapping keys must be scalars", mark);
            parent.pendingKey = node;
            return;
        }
        const YamlNode* key = parent.pendingKey;
        parent.pendingKey = nullptr;
        // The merge key itself never becomes an entry; its value waits in the frame until the
        // mapping closes.
        if (isMergeKey(*key)) {
            ++parent.mergeKeys;
            parent.mergeSources.push_back(node);
        } else {
            pendingEntries_.push_back(YamlMappingEntry{key, node});
        }
    }

    void finishMapping(Frame& frame) {
        auto& entries = frame.node->mutableEntries();
        if (frame.mergeKeys > 1) throw YamlReaderError("Repeated mapping key <<", frame.node->mark());
        // Runs before merging, because only keys written in the mapping itself can clash; a merged
        // key that is already present is skipped silently.
        rejectRepeatedKeys(entries);
        if (frame.mergeSources.empty()) return;

        std::vector<const YamlNode*> sources;
        for (const auto& source : frame.mergeSources) {
            // Accepts "<<: *a" and "<<: [*a, *b]". An empty sequence merges nothing, and a
            // sequence inside the sequence is rejected. Sources are finished nodes whose own
            // merges are already in their entries, so one level is enough.
            if (source->isMapping()) {
                sources.push_back(source);
            } else if (source->isSequence()) {
                for (const auto& item : source->items()) {
                    if (!item->isMapping())
                        throw YamlReaderError("A merge key takes a mapping or a sequence of mappings", item->mark());
                    sources.push_back(item);
                }
            } else {
                throw YamlReaderError("A merge key takes a mapping or a sequence of mappings", source->mark());
            }
        }
        // Keys written in the mapping win over merged ones; among merged mappings the first wins.
        std::size_t total = entries.size();
        // Plain text comparison is valid only if the keys of the mapping and of its sources are
        // all ASCII. The total counts duplicates too, so it is an upper bound on the merged size.
        bool ascii = allKeysASCII(entries);
        for (const auto* source : sources) {
            total += source->entries().size();
            ascii = ascii && allKeysASCII(source->entries());
        }
        if (ascii && total <= kSmallMapping) {
            for (const auto* source : sources) {
                chargeMerge(*source);
                for (const auto& entry : source->entries()) {
                    // Searches the growing list, which gives the precedence: {a: 1} merging {a: 2,
                    // b: 3} and then {b: 4} ends as a: 1, b: 3.
                    bool present = std::any_of(entries.begin(), entries.end(), [&](const YamlMappingEntry& mine) {
                        return mine.key->text() == entry.key->text();
                    });
                    if (!present) entries.push_back(entry);
                }
            }
            return;
        }
        std::deque<std::string> normalized;
        std::unordered_set<std::string_view> present;
        // Starting with the mapping's own keys makes them win; each insert below then both tests a
        // merged key and records it for later sources.
        for (const auto& entry : entries) present.insert(keyIdentity(*entry.key, normalized));
        for (const auto* source : sources) {
            chargeMerge(*source);
            for (const auto& entry : source->entries())
                if (present.insert(keyIdentity(*entry.key, normalized)).second) entries.push_back(entry);
        }
    }

    void rejectRepeatedKeys(const std::vector<YamlMappingEntry>& entries) {
        if (entries.size() < 2) return;
        if (entries.size() <= kSmallMapping && allKeysASCII(entries)) {
            for (std::size_t i = 1; i < entries.size(); ++i)
                for (std::size_t j = 0; j < i; ++j)
                    if (entries[i].key->text() == entries[j].key->text())
                        throw YamlReaderError("Repeated mapping key " + entries[i].key->text(), entries[i].key->mark());
            return;
        }
        std::deque<std::string> normalized;
        std::vector<std::pair<std::string_view, std::size_t>> keys;
        keys.reserve(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) keys.emplace_back(keyIdentity(*entries[i].key, normalized), i);
        // Equal keys become neighbours, ordered by position. For the keys a, b, a the order is
        // (a,0), (a,2), (b,1), so the error names the one at index 2. If several keys repeat, this
        // path reports the lowest in byte order, while the pairwise loop reports the earliest
        // repeat in the document.
        std::sort(keys.begin(), keys.end());
        for (std::size_t i = 1; i < keys.size(); ++i)
            if (keys[i].first == keys[i - 1].first) {
                const auto& repeated = entries[keys[i].second].key;
                throw YamlReaderError("Repeated mapping key " + repeated->text(), repeated->mark());
            }
    }

    // Below this many keys, all ASCII, comparing every pair beats hashing or sorting.
    static constexpr std::size_t kSmallMapping = 16;

    static bool allKeysASCII(const std::vector<YamlMappingEntry>& entries) {
        return std::all_of(entries.begin(), entries.end(),
                           [](const YamlMappingEntry& entry) { return isASCII(entry.key->text()); });
    }

    // Held by reference, so the limits must outlive the builder.
    const YamlReaderLimits& limits_;
    std::vector<Frame> stack_;
    // Shared by the open collections; each frame's firstChild marks where its own part begins.
    std::vector<const YamlNode*> pendingItems_;
    std::vector<YamlMappingEntry> pendingEntries_;
    // Owns the nodes that the raw pointers in this class refer to. If reading throws, the partial
    // tree goes with it.
    std::shared_ptr<YamlNodeStore> store_;
    std::unordered_map<std::string, const YamlNode*> anchors_;
    const YamlNode* root_ = nullptr;
    std::uint64_t aliasExpansion_ = 0;
    std::uint64_t aliasExpansionBytes_ = 0;
};

}  // namespace

// The base class is initialized first, so the message is composed before `problem` is moved from.
YamlReaderError::YamlReaderError(std::string problem, YamlMark mark)
    : std::runtime_error(composeReaderMessage(problem, mark)), problem_(std::move(problem)), mark_(mark) {}

YamlNodePtr readYamlDocument(std::string_view text, const YamlReaderLimits& limits) {
    // The builder is a temporary, but the returned pointer shares the store and keeps the tree
    // alive.
    return TreeBuilder(limits).read(text);
}

YamlNodePtr parseYamlDocument(std::string_view text, const YamlReaderLimits& limits) {
    try {
        return readYamlDocument(text, limits);
    } catch (const YamlReaderError& error) {
        // Only reader errors are translated, with their position kept in the message; others, such
        // as std::bad_alloc, pass through.
        throw DecodingError(DecodingError::Kind::DataCorrupted, "",
                            std::string("The given data was not valid YAML. ") + error.what());
    }
}

}  // namespace vantrel
