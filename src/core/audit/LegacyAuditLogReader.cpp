#include "core/audit/LegacyAuditLogReader.h"

#include "core/base/DecodingError.h"

#include <nlohmann/json.hpp>

#include <istream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantrel {

using nlohmann::json;

namespace {

// The whole-document decoder's own error for a document of this shape, so that both readers
// refuse a misshapen document in the same words. Only the kinds of the values matter to it.
DecodingError wholeDocumentError(const json& standIn) {
    try {
        auditLogDocumentFromJSON(standIn);
    } catch (const DecodingError& error) {
        return error;
    }
    return DecodingError(DecodingError::Kind::DataCorrupted, "", "Unexpected shape of the legacy audit log");
}

// The parser's events over the legacy document. Only the current element of the "runs" list is
// built as a JSON value (and decoded as soon as it is complete); everything else is looked at
// one event at a time and left behind.
class LegacyLogEvents {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    explicit LegacyLogEvents(const LegacyAuditLogSink& sink) : sink_(sink) {}

    bool null() { return scalar(json(nullptr)); }
    bool boolean(bool value) { return scalar(json(value)); }
    bool number_integer(number_integer_t value) { return scalar(json(value)); }
    bool number_unsigned(number_unsigned_t value) { return scalar(json(value)); }
    bool number_float(number_float_t value, const string_t&) { return scalar(json(value)); }
    bool string(string_t& value) { return scalar(json(std::move(value))); }
    bool binary(binary_t& value) { return scalar(json(std::move(value))); }
    bool start_object(std::size_t) { return start(json::value_t::object); }
    bool start_array(std::size_t) { return start(json::value_t::array); }
    bool end_object() { return end(); }
    bool end_array() { return end(); }

    bool key(string_t& name) {
        if (skipping_ > 0) return true;
        if (!building_.empty()) key_ = std::move(name);
        else atRuns_ = name == "runs";  // a key of the top-level object
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const json::exception& error) {
        malformed_.emplace(DecodingError::Kind::DataCorrupted, "", std::string("Malformed JSON: ") + error.what());
        return false;
    }

    // After the parser has stopped: the first fault in the order the whole-document decoder finds it.
    void finish() const {
        if (malformed_) throw *malformed_;
        if (notAnObject_) throw *notAnObject_;
        if (!sawRuns_) throw wholeDocumentError(json::object());
        if (runsProblem_) throw *runsProblem_;
    }

private:
    // Where the parser is, outside values being skipped or built.
    enum class Place { document, topLevel, runs };

    bool scalar(json value) {
        if (skipping_ > 0) return true;
        if (!building_.empty()) {
            insert(std::move(value));
            return true;
        }
        switch (place_) {
            case Place::document: notAnObject_ = wholeDocumentError(json(value.type())); break;
            case Place::topLevel:
                if (atRuns_) beginRuns(value.type());
                break;
            case Place::runs: decodeRun(std::move(value)); break;
        }
        return true;
    }

    bool start(json::value_t type) {
        if (skipping_ > 0) {
            ++skipping_;
            return true;
        }
        if (!building_.empty()) {
            building_.push_back(&insert(json(type)));
            return true;
        }
        switch (place_) {
            case Place::document:
                if (type == json::value_t::object) {
                    place_ = Place::topLevel;
                    return true;
                }
                notAnObject_ = wholeDocumentError(json(type));
                break;
            case Place::topLevel:
                if (!atRuns_) break;
                beginRuns(type);
                if (type == json::value_t::array) {
                    place_ = Place::runs;
                    return true;
                }
                break;
            case Place::runs:
                // Once a run has failed, later ones are only parsed.
                if (runsProblem_) break;
                run_ = json(type);
                building_.push_back(&run_);
                return true;
        }
        skipping_ = 1;
        return true;
    }

    bool end() {
        if (skipping_ > 0) {
            --skipping_;
            return true;
        }
        if (!building_.empty()) {
            building_.pop_back();
            if (building_.empty()) decodeRun(std::exchange(run_, json()));
            return true;
        }
        // The runs list closes, or the top-level object does (the parser allows nothing after it).
        place_ = Place::topLevel;
        return true;
    }

    // A value inside the run being built, placed as the whole-document parser places it: a key
    // met twice keeps its last value. Containers of the run keep their address while it is built.
    json& insert(json value) {
        json& parent = *building_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return parent.back();
        }
        json& slot = parent[key_];
        slot = std::move(value);
        return slot;
    }

    // The value of a top-level "runs" key; a later one replaces what an earlier one gave.
    void beginRuns(json::value_t type) {
        if (sawRuns_) sink_.restart();
        sawRuns_ = true;
        index_ = 0;
        runsProblem_.reset();
        if (type != json::value_t::array) {
            json standIn = json::object();
            standIn["runs"] = json(type);
            runsProblem_ = wholeDocumentError(standIn);
        }
    }

    void decodeRun(json value) {
        const std::size_t index = index_++;
        if (runsProblem_) return;
        std::optional<AuditRun> run;
        try {
            run.emplace(auditRunFromJSON(value, "runs[" + std::to_string(index) + "]"));
        } catch (const DecodingError& error) {
            runsProblem_ = error;
            return;
        }
        value = nullptr;
        sink_.run(std::move(*run));
    }

    const LegacyAuditLogSink& sink_;
    Place place_ = Place::document;
    // Depth inside a value that is parsed only, 0 when none is.
    std::size_t skipping_ = 0;
    // The run being built and its open containers, innermost last; empty when none is built.
    json run_;
    std::vector<json*> building_;
    std::string key_;
    bool atRuns_ = false;
    bool sawRuns_ = false;
    std::size_t index_ = 0;
    std::optional<DecodingError> malformed_;
    std::optional<DecodingError> notAnObject_;
    std::optional<DecodingError> runsProblem_;
};

}  // namespace

void readLegacyAuditLog(std::istream& input, const LegacyAuditLogSink& sink) {
    LegacyLogEvents events(sink);
    json::sax_parse(input, &events);
    events.finish();
}

}  // namespace vantrel
