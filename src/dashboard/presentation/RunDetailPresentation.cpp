/*
 * Prepares a run's details for display: step JSON is indented, long texts are cut with an
 * ellipsis, and an audit entry becomes a run record and then a variant map. displayJSON checks the
 * size and hands the text to prettyJSON, which checks the encoding before a Reindenter validates
 * and rewrites it in one pass. When any of these gives up, displayJSON falls back to the text as
 * stored, so a reader still sees it. The two cutting functions differ in their unit: wellText
 * counts grapheme clusters, helpText counts UTF-16 code units. No state outlives a call.
 */
#include "dashboard/presentation/RunDetailPresentation.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <QTextBoundaryFinder>
#include <QVariantList>

#include "dashboard/presentation/PresentationMaps.h"
#include "dashboard/presentation/QtText.h"

namespace vantrel::RunDetailPresentation {

namespace {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isUTF8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t point = 0;
        // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only begin overlong forms,
        // so these leads fall through to the rejection below, as does everything above 0xF4.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07u;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused here, before the loop reads its
        // bytes.
        if (bytes.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0u) != 0x80u) return false;
            point = (point << 6) | (next & 0x3Fu);
        }
        // Catches what the lead byte alone cannot: E0 80 80 decodes to 0, below 0x800 and so
        // overlong; ED A0 80 decodes to 0xD800, a surrogate; F4 90 80 80 decodes to 0x110000, past
        // the last code point.
        if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000) || point > 0x10FFFF ||
            (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads one JSON token at a time and writes it again, indented. Nothing recurses: the open
// containers are a stack of their own. Indentation grows with the square of the nesting, so a
// text that would grow past a few times its size (deep nesting, in practice) is given up.
class Reindenter {
public:
    // The output limit is eight times the input, but at least 1 MiB: 100,000 bytes would give
    // 800,000, so 1,048,576 applies, while 200,000 bytes give 1,600,000. The view is not copied,
    // so the text must outlive the object.
    explicit Reindenter(std::string_view text)
        : text_(text), longest_(std::max<std::size_t>(std::size_t{1} << 20, 8 * text.size())) {
        out_.reserve(text.size() + text.size() / 2);
    }

    // Works once per object, since it moves the output away and leaves the position at the end.
    // Only an object or an array is accepted at the top; a bare number or string gives nullopt.
    std::optional<std::string> run() {
        skipSpace();
        if (at_ >= text_.size() || (text_[at_] != '{' && text_[at_] != '[')) return std::nullopt;
        expect_ = Expect::value;
        while (true) {
            skipSpace();
            if (at_ >= text_.size()) return std::nullopt;
            // The limit is tested after each token, so the output can pass it by one token and its
            // indentation before the text is given up.
            if (!step() || out_.size() > longest_) return std::nullopt;
            if (open_.empty()) break;
        }
        skipSpace();
        // Anything but white space after the outermost closing bracket makes the whole text
        // invalid.
        if (at_ != text_.size()) return std::nullopt;
        return std::move(out_);
    }

private:
    // What the next token may be. The two forms that allow a value or key or an immediate close
    // hold only right after an opening bracket; close relies on this to recognise an empty
    // container. After a comma the strict forms apply, so a trailing comma as in [1,] is refused.
    enum class Expect { value, arrayValueOrClose, keyOrClose, key, colon, commaOrClose };

    bool step() {
        const char c = text_[at_];
        switch (expect_) {
        case Expect::keyOrClose:
            if (c == '}') return close('}');
            [[fallthrough]];
        case Expect::key:
            if (c != '"') return false;
            // The depth is the number of open containers, two spaces each: in {"a":[1]} the key is
            // indented by 2 and the 1 by 4.
            newLine(open_.size());
            if (!copyString()) return false;
            expect_ = Expect::colon;
            return true;
        case Expect::colon:
            if (c != ':') return false;
            ++at_;
            out_ += ": ";
            expect_ = Expect::value;
            return true;
        case Expect::commaOrClose:
            if (c == ',') {
                ++at_;
                out_ += ',';
                // open_ is never empty here, because run stops as soon as the outermost container
                // closes.
                if (open_.back() == '{') {
                    expect_ = Expect::key;
                } else {
                    // The array's line break is written now, because the value state also follows
                    // a colon, where the value stays on the key's line. An object needs none here:
                    // the key state writes its own.
                    newLine(open_.size());
                    expect_ = Expect::value;
                }
                return true;
            }
            if (c == '}' || c == ']') return close(c);
            return false;
        case Expect::arrayValueOrClose:
            if (c == ']') return close(']');
            newLine(open_.size());
            [[fallthrough]];
        case Expect::value: return value(c);
        }
        return false;
    }

    // An opening bracket only pushes itself and sets the next expectation; its contents are read
    // by later steps, so deep nesting costs heap memory, not call stack.
    bool value(char c) {
        if (c == '{' || c == '[') {
            ++at_;
            out_ += c;
            open_.push_back(c);
            expect_ = c == '{' ? Expect::keyOrClose : Expect::arrayValueOrClose;
            return true;
        }
        bool read = false;
        if (c == '"') read = copyString();
        else if (c == '-' || isDigit(c)) read = copyNumber();
        else read = copyLiteral("true") || copyLiteral("false") || copyLiteral("null");
        if (!read) return false;
        expect_ = Expect::commaOrClose;
        return true;
    }

    bool close(char c) {
        const char opening = c == '}' ? '{' : '[';
        // Refuses a bracket of the wrong kind, such as the } in [1}.
        if (open_.empty() || open_.back() != opening) return false;
        ++at_;
        // An empty container stays on its line: "{}", "[]".
        const bool empty = expect_ == Expect::keyOrClose || expect_ == Expect::arrayValueOrClose;
        open_.pop_back();
        // The container is already popped, so its closing bracket lines up with the line that
        // opened it.
        if (!empty) newLine(open_.size());
        out_ += c;
        expect_ = Expect::commaOrClose;
        return true;
    }

    // A string as written, but with every "/" escaped.
    bool copyString() {
        // Expects at_ on the opening quote. On success at_ stands just past the closing one; on
        // failure the output holds a partial string, which run discards.
        out_ += '"';
        ++at_;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '"') {
                out_ += '"';
                ++at_;
                return true;
            }
            // JSON allows control characters in a string only as escapes, so a raw line break or
            // tab ends the attempt.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c == '/') {
                // The escaped form means the same character in JSON. A slash already written as \/
                // goes through the escape branch below and is not escaped twice.
                out_ += "\\/";
                ++at_;
                continue;
            }
            if (c != '\\') {
                out_ += c;
                ++at_;
                continue;
            }
            if (at_ + 1 >= text_.size()) return false;
            const char escaped = text_[at_ + 1];
            switch (escaped) {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                out_ += '\\';
                out_ += escaped;
                at_ += 2;
                break;
            case 'u':
                // The escape takes six characters, the backslash, the u and four hex digits. They
                // are copied undecoded, so surrogate pairs are not checked for a partner.
                if (at_ + 6 > text_.size()) return false;
                for (std::size_t k = 2; k < 6; ++k) {
                    if (!isHexDigit(text_[at_ + k])) return false;
                }
                out_.append(text_.substr(at_, 6));
                at_ += 6;
                break;
            default: return false;
            }
        }
        return false;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, copied as written.
    bool copyNumber() {
        const std::size_t start = at_;
        if (peek() == '-') ++at_;
        // After a leading 0 no further digit is taken: 01 is copied as 0, and the 1 then fails
        // where a comma or a close is expected.
        if (peek() == '0') {
            ++at_;
        } else if (isDigit(peek())) {
            while (isDigit(peek())) ++at_;
        } else {
            return false;
        }
        if (peek() == '.') {
            ++at_;
            if (!isDigit(peek())) return false;
            while (isDigit(peek())) ++at_;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (peek() == '+' || peek() == '-') ++at_;
            if (!isDigit(peek())) return false;
            while (isDigit(peek())) ++at_;
        }
        out_.append(text_.substr(start, at_ - start));
        return true;
    }

    // Leaves position and output untouched on a mismatch, so value can try one word after the
    // other. Trailing letters, as in nullx, fail at the next step.
    bool copyLiteral(std::string_view literal) {
        if (text_.substr(at_, literal.size()) != literal) return false;
        out_.append(literal);
        at_ += literal.size();
        return true;
    }

    // At the end of the text it returns a NUL, which matches no digit, sign or point, so
    // copyNumber needs no bounds checks.
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    void skipSpace() {
        while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
    }
    void newLine(std::size_t depth) {
        out_ += '\n';
        out_.append(2 * depth, ' ');
    }

    std::string_view text_;
    std::size_t longest_;
    std::size_t at_ = 0;
    std::string out_;
    std::vector<char> open_;
    Expect expect_ = Expect::value;
};

// The text cut after `limit` grapheme clusters, or nothing when it has no more than that.
std::optional<QString> cutAfterGraphemes(const QString& text, qsizetype limit) {
    // Each cluster is at least one code unit: a short text needs no search.
    if (text.size() <= limit) return std::nullopt;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype counted = 0;
    while (counted < limit) {
        // A negative result means the end came before the limit was reached, so there is nothing
        // to cut.
        if (clusters.toNextBoundary() < 0) return std::nullopt;
        ++counted;
    }
    const qsizetype end = clusters.position();
    // Exactly `limit` clusters end at the text's end; such a text is left whole, without an
    // ellipsis.
    if (end >= text.size()) return std::nullopt;
    return text.left(end) + QStringLiteral("\n\u2026");
}

}  // namespace

// The encoding is checked first because the Reindenter copies bytes from 0x80 up without looking
// at them.
std::optional<std::string> prettyJSON(const std::optional<std::string>& text) {
    if (!text || !isUTF8(*text)) return std::nullopt;
    return Reindenter(*text).run();
}

// Absent text stays absent. Text over the size limit skips the formatting, and text that is not
// valid JSON comes back unchanged.
std::optional<std::string> displayJSON(const std::optional<std::string>& text) {
    if (!text || text->size() > kLargestPrettyPrintedJSON) return text;
    if (auto pretty = prettyJSON(text)) return pretty;
    return text;
}

QString wellText(const QString& text) { return cutAfterGraphemes(text, kWellCharacters).value_or(text); }

QString helpText(const QString& text) {
    if (text.size() <= kLongestHelpText) return text;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    // The limit can fall inside a cluster, for instance between the two code units of an emoji.
    clusters.setPosition(kLongestHelpText);
    // Never split a cluster: step back to the boundary at or before the limit.
    if (!clusters.isAtBoundary()) clusters.toPreviousBoundary();
    return text.left(clusters.position()) + QStringLiteral("\n\u2026");
}

// The noun is appended as given, so the caller picks singular or plural: 3 and "steps" give "3
// steps". Zero drops the noun.
std::string countSubtitle(std::size_t count, std::string_view noun) {
    if (count == 0) return "No data";
    std::string text = std::to_string(count);
    text += ' ';
    text += noun;
    return text;
}

// Copies field by field; the entry's `output` becomes `outputSummary`. Designated initializers
// must keep the order in which RunRecord declares its fields.
RunRecord runRecord(const AuditEntry& entry) {
    return RunRecord{
        .id = entry.id,
        .timestamp = entry.timestamp,
        .status = entry.status,
        .trigger = entry.trigger,
        .outputSummary = entry.output,
        .minutesSaved = entry.minutesSaved,
        .llmCost = entry.llmCost,
        .duration = entry.duration,
        .outputFolder = entry.outputFolder,
        .stepTimings = entry.stepTimings,
        .stepRecords = entry.stepRecords,
    };
}

// Adds to the shared map of a run instead of building its own, so fields added there appear here
// too. That call must keep its vantrel:: qualifier, since the bare name would find this function
// and recurse without end. Absent step JSON keeps its key with an invalid QVariant, and the JSON
// is passed on as stored, not indented.
QVariantMap runRecordMap(const RunRecord& run) {
    QVariantList records;
    records.reserve(static_cast<qsizetype>(run.stepRecords.size()));
    for (const AuditStepRecord& record : run.stepRecords) {
        records.append(QVariantMap{
            {"stepID", qtText(record.stepID)},
            {"title", qtText(record.title)},
            {"inputJSON", qtOptionalText(record.inputJSON)},
            {"outputJSON", qtOptionalText(record.outputJSON)},
            {"errorJSON", qtOptionalText(record.errorJSON)},
        });
    }
    // The list's map of the run, with the step records the list leaves out.
    QVariantMap map = vantrel::runRecordMap(run);
    map.insert("stepRecords", records);
    return map;
}

}  // namespace vantrel::RunDetailPresentation
