/*
 * Turns the JSON of a Gmail message into a tree of MIME parts, and that tree into a sender,
 * subject, date, previews and attachment list. decodeMessage builds the tree and throws on a wrong
 * structure; readMessage then walks it from the payload down for HTML, for text and for
 * attachments. Body data that does not decode is skipped instead of failing the message. Decoder
 * and walkers count levels against the same limit, with the first level numbered 1. No state is
 * shared beyond a constant base64 table.
 */
#include "services/GmailMessageReading.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <span>

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/base/DecodingError.h"
#include "core/base/Text.h"

namespace vantrel::GmailMessageReading {

namespace {

// ---- JSON decoding ------------------------------------------------------------------------

[[noreturn]] void typeMismatch(const std::string& path, const char* expected) {
    throw DecodingError(DecodingError::Kind::TypeMismatch, path,
                        std::string("Expected ") + expected + " at " + path + ".");
}

[[noreturn]] void keyNotFound(const std::string& path) {
    throw DecodingError(DecodingError::Kind::KeyNotFound, path, "Missing key " + path + ".");
}

// The member `key` of `object`, or nullptr when it is missing or JSON null.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    // On a value that is not an object, find returns end(), so a wrong container would look like a
    // missing key; callers run requireObject first to get a type error instead.
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

std::optional<std::string> optionalString(const nlohmann::json& object, const char* key,
                                          const std::string& path) {
    const nlohmann::json* value = member(object, key);
    if (!value) return std::nullopt;
    // A wrong type is an error, unlike a missing or null member: a number under "filename" of the
    // payload throws with the path "message.payload.filename".
    if (!value->is_string()) typeMismatch(path + "." + key, "a string");
    return value->get<std::string>();
}

std::string requiredString(const nlohmann::json& object, const char* key, const std::string& path) {
    auto value = optionalString(object, key, path);
    if (!value) keyNotFound(path + "." + key);
    return std::move(*value);
}

const nlohmann::json& requireObject(const nlohmann::json& json, const std::string& path) {
    if (!json.is_object()) typeMismatch(path, "an object");
    return json;
}

// Decodes one part and, depth first, its children: `level` is 1 for the payload and grows by one
// per nesting step, while `path` grows along, as in "message.payload.parts[0].body", so an error
// names the exact place.
GmailPayloadPart decodePart(const nlohmann::json& json, const std::string& path, std::size_t level) {
    requireObject(json, path);
    GmailPayloadPart part;
    // An absent name or type leaves the struct defaults: an empty file name, which keeps the part
    // out of the attachment list, and "application/octet-stream", which keeps it out of both
    // previews.
    if (auto filename = optionalString(json, "filename", path)) part.filename = std::move(*filename);
    if (auto mimeType = optionalString(json, "mimeType", path)) part.mimeType = std::move(*mimeType);

    if (const nlohmann::json* headers = member(json, "headers")) {
        if (!headers->is_array()) typeMismatch(path + ".headers", "an array");
        part.headers.reserve(headers->size());
        for (std::size_t i = 0; i < headers->size(); ++i) {
            std::string headerPath = path + ".headers[" + std::to_string(i) + "]";
            const nlohmann::json& header = requireObject((*headers)[i], headerPath);
            part.headers.push_back({requiredString(header, "name", headerPath),
                                    requiredString(header, "value", headerPath)});
        }
    }

    if (const nlohmann::json* body = member(json, "body")) {
        std::string bodyPath = path + ".body";
        requireObject(*body, bodyPath);
        part.body.attachmentID = optionalString(*body, "attachmentId", bodyPath);
        part.body.data = optionalString(*body, "data", bodyPath);
    }

    if (const nlohmann::json* parts = member(json, "parts")) {
        if (!parts->is_array()) typeMismatch(path + ".parts", "an array");
        // Below the last level a part is kept as a leaf and its children are not read.
        if (level < maxPartDepth) {
            std::vector<GmailPayloadPart> children;
            children.reserve(parts->size());
            for (std::size_t i = 0; i < parts->size(); ++i) {
                children.push_back(
                    decodePart((*parts)[i], path + ".parts[" + std::to_string(i) + "]", level + 1));
            }
            // An empty array yields an engaged but empty list, whereas a cut-off level leaves
            // `parts` unset like a leaf.
            part.parts = std::move(children);
        }
    }
    return part;
}

// ---- White space --------------------------------------------------------------------------

// White space as mail text collapses it: tab to carriage return, NEL, the space separators and
// the line and paragraph separators (the trim set of Text). Byte length of the one starting at
// `i`, or 0. Matching bytes is enough because the text has been checked to be UTF-8.
std::size_t whiteSpaceAt(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 == 0x20 || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
    // No multi-byte white space starts below 0xC2; this also dismisses continuation bytes, so a
    // scan may call in here in the middle of a character.
    if (b0 < 0xC2) return 0;
    std::size_t left = s.size() - i;
    if (b0 == 0xC2 && left >= 2) return (byte(i + 1) == 0x85 || byte(i + 1) == 0xA0) ? 2 : 0;
    if (left < 3) return 0;
    unsigned char b1 = byte(i + 1), b2 = byte(i + 2);
    if (b0 == 0xE1) return (b1 == 0x9A && b2 == 0x80) ? 3 : 0;  // U+1680
    if (b0 == 0xE2 && b1 == 0x80) {
        // U+2000-200A, U+2028, U+2029, U+202F
        return ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) ? 3 : 0;
    }
    if (b0 == 0xE2 && b1 == 0x81) return b2 == 0x9F ? 3 : 0;  // U+205F
    if (b0 == 0xE3) return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;  // U+3000
    return 0;
}

// ---- Base64 -------------------------------------------------------------------------------

constexpr std::array<signed char, 256> base64Table() {
    std::array<signed char, 256> table{};
    for (auto& entry : table) entry = -1;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    table['-'] = 62;  // the URL-safe spellings of '+' and '/'
    table['_'] = 63;
    return table;
}

constexpr auto kBase64 = base64Table();

bool isASCII(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

bool namesEqualIgnoringCase(std::string_view a, std::string_view b) {
    if (isASCII(a) && isASCII(b)) {
        // Length decides only for ASCII. Case folding can pair characters of different byte
        // length: the Kelvin sign, three bytes in UTF-8, folds to "k".
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            char x = a[i], y = b[i];
            if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
            if (x != y) return false;
        }
        return true;
    }
    auto unicode = [](std::string_view s) {
        return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    };
    return unicode(a).caseCompare(unicode(b), U_FOLD_CASE_DEFAULT) == 0;
}

// Decodes the body of a part into UTF-8 text, or nullopt when it does not decode or is not UTF-8.
std::optional<std::string> bodyText(const GmailPartBody& body) {
    if (!body.data) return std::nullopt;
    std::optional<std::string> bytes = decodeBase64URL(*body.data);
    if (!bytes || !Text::isValidUTF8(*bytes)) return std::nullopt;
    return bytes;
}

// `first` is a flag rather than a test of `out`, because an empty piece counts: "" and "b" joined
// with "\n" give "\nb".
void appendJoined(std::string& out, std::string_view piece, std::string_view separator, bool& first) {
    if (!first) out += separator;
    out += piece;
    first = false;
}

void collectAttachmentsAt(std::span<const GmailPayloadPart> parts, std::size_t level,
                          std::vector<CollectedAttachment>& out) {
    for (const GmailPayloadPart& part : parts) {
        // Both are needed: a body part without a file name and a named part with inline data alone
        // are passed over.
        if (part.body.attachmentID && !part.filename.empty()) {
            out.push_back({part.filename, part.mimeType, *part.body.attachmentID});
        }
        if (part.parts && level < maxPartDepth) collectAttachmentsAt(*part.parts, level + 1, out);
    }
}

std::string collectHTMLAt(std::span<const GmailPayloadPart> parts, std::size_t level) {
    std::string out;
    bool first = true;
    for (const GmailPayloadPart& part : parts) {
        if (part.mimeType == "text/html") {
            if (auto text = bodyText(part.body)) appendJoined(out, *text, "\n", first);
        }
        if (part.parts && level < maxPartDepth) {
            std::string nested = collectHTMLAt(*part.parts, level + 1);
            if (!nested.empty()) appendJoined(out, nested, "\n", first);
        }
    }
    return out;
}

std::string collectTextAt(std::span<const GmailPayloadPart> parts, std::size_t level) {
    std::string out;
    bool first = true;
    for (const GmailPayloadPart& part : parts) {
        // Both kinds count, so a message that offers the same text as plain and as HTML yields
        // both versions, a blank line apart.
        if (part.mimeType == "text/plain" || part.mimeType == "text/html") {
            if (auto text = bodyText(part.body)) appendJoined(out, plainTextFromMarkup(*text), "\n\n", first);
        }
        if (part.parts && level < maxPartDepth) {
            std::string nested = collectTextAt(*part.parts, level + 1);
            if (!nested.empty()) appendJoined(out, nested, "\n\n", first);
        }
    }
    // Trimming at every level means that a nested result made of separators alone comes back empty
    // and is dropped by the caller.
    return std::string(Text::trimWhitespaceAndNewlines(out));
}

// Reads the whole text as a finite decimal number (sign, digits, fraction, exponent).
std::optional<double> parseNumber(std::string_view text) {
    // from_chars takes a leading "-" but no "+", so one "+" is removed by hand; a second one fails
    // the next test.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    double value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    // `ptr != end` rejects trailing text such as "12ab", and isfinite rejects "inf" and "nan",
    // which from_chars accepts.
    if (error != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

void appendDigits(std::string& out, long value, int width) {
    char buffer[24];
    auto [ptr, error] = std::to_chars(buffer, buffer + sizeof buffer, value < 0 ? -value : value);
    (void)error;
    if (value < 0) out += '-';
    for (int pad = width - static_cast<int>(ptr - buffer); pad > 0; --pad) out += '0';
    out.append(buffer, ptr);
}

std::optional<std::string> formatLocalDate(std::time_t seconds) {
    std::tm local{};
    // localtime_r fills the caller's struct, so concurrent calls do not share a buffer; it returns
    // null when the year does not fit `tm_year`.
    if (!localtime_r(&seconds, &local)) return std::nullopt;
    std::string out;
    // tm_year counts from 1900 and tm_mon from 0, so 124, 11 and 5 give "20241205". The cast comes
    // before the addition so that the sum is computed in long.
    appendDigits(out, static_cast<long>(local.tm_year) + 1900, 4);
    appendDigits(out, local.tm_mon + 1, 2);
    appendDigits(out, local.tm_mday, 2);
    return out;
}

}  // namespace

GmailMessageResponse decodeMessage(const nlohmann::json& json) {
    const std::string root = "message";
    requireObject(json, root);
    GmailMessageResponse message;
    message.id = requiredString(json, "id", root);
    message.internalDate = optionalString(json, "internalDate", root);
    message.snippet = optionalString(json, "snippet", root);
    const nlohmann::json* payload = member(json, "payload");
    if (!payload) keyNotFound(root + ".payload");
    message.payload = decodePart(*payload, root + ".payload", 1);
    return message;
}

std::optional<std::string> decodeBase64URL(std::string_view text) {
    // As if the missing "=" were appended to reach a multiple of four and the result decoded
    // strictly: at most two "=" in all, and only at the very end.
    std::size_t padding = 0;
    while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    // Characters needed to reach a multiple of four: 2 for "QUJDRA", 1 for "QUJDRA=" and 0 for
    // "QUJDRA==", which all decode to "ABCD"; a length of 5 needs 3 and is refused.
    std::size_t missing = (4 - text.size() % 4) % 4;
    if (padding + missing > 2) return std::nullopt;
    // The check above leaves a digit count of 0, 2 or 3 modulo four; a remainder of 1 cannot
    // occur, and the size formula relies on that. Six digits give 3 + 1 = 4 bytes.
    std::string_view digits = text.substr(0, text.size() - padding);

    // Whole groups of four digits give three bytes; a final group of two or three gives one or two.
    std::string out(digits.size() / 4 * 3 + (digits.size() % 4 == 0 ? 0 : digits.size() % 4 - 1), '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(digits.data());
    std::size_t written = 0;
    std::size_t full = digits.size() / 4 * 4;
    for (std::size_t k = 0; k < full; k += 4) {
        int a = kBase64[in[k]], b = kBase64[in[k + 1]], c = kBase64[in[k + 2]], d = kBase64[in[k + 3]];
        // Valid values are 0 to 63, so the OR is negative exactly when at least one of the four is
        // -1. A "=" inside a full group is caught here as well.
        if ((a | b | c | d) < 0) return std::nullopt;
        // "QUJD" has the values 16, 20, 9 and 3, which pack into 0x414243, the bytes "ABC".
        std::uint32_t group = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) |
                              std::uint32_t(d);
        out[written++] = static_cast<char>(group >> 16);
        out[written++] = static_cast<char>((group >> 8) & 0xFF);
        out[written++] = static_cast<char>(group & 0xFF);
    }
    // Takes the last two or three digits: for "RA" the values 17 and 0 make 12 bits, of which the
    // upper 8 are "D" and the lower 4 are dropped.
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (std::size_t k = full; k < digits.size(); ++k) {
        int value = kBase64[in[k]];
        if (value < 0) return std::nullopt;
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out[written++] = static_cast<char>((accumulator >> bits) & 0xFF);
        }
    }
    return out;
}

std::optional<std::string> headerValue(std::string_view name, const std::vector<GmailHeader>& headers) {
    for (const GmailHeader& header : headers) {
        // A header that is present but empty returns an empty string, not nullopt, so readMessage
        // keeps an empty subject rather than writing "(no subject)".
        if (namesEqualIgnoringCase(header.name, name)) return header.value;
    }
    return std::nullopt;
}

std::string normalizedSenderWithEmail(std::string_view from) {
    std::string_view trimmed = Text::trimWhitespaceAndNewlines(from);
    std::size_t open = trimmed.find('<');
    if (open == std::string_view::npos) return std::string(trimmed);
    std::size_t close = trimmed.find('>', open + 1);
    if (close == std::string_view::npos) return std::string(trimmed);

    std::string name;
    // Every quote character goes, not just an enclosing pair: `"Sales" Team <x>` becomes `Sales
    // Team <x>`. White space is trimmed before that, so blanks just inside the quotes stay.
    for (char c : Text::trimWhitespaceAndNewlines(trimmed.substr(0, open))) {
        if (c != '"') name += c;
    }
    std::string_view address = Text::trimWhitespaceAndNewlines(trimmed.substr(open + 1, close - open - 1));
    if (name.empty()) return std::string(address);
    return name + " <" + std::string(address) + ">";
}

std::string normalizeDate(const std::optional<std::string>& internalDate) {
    using namespace std::chrono;
    if (internalDate) {
        if (auto milliseconds = parseNumber(*internalDate)) {
            // floor rather than truncation, so instants before 1970 stay in their own second: -1
            // ms gives -1, not 0.
            double seconds = std::floor(*milliseconds / 1000.0);
            // Instants that time_t or the calendar cannot hold count as unusable dates.
            constexpr double limit = 1e15;
            // Must come before the cast, since converting a double that time_t cannot hold is
            // undefined.
            if (seconds > -limit && seconds < limit) {
                if (auto text = formatLocalDate(static_cast<std::time_t>(seconds))) return *text;
            }
        }
    }
    std::time_t now = system_clock::to_time_t(system_clock::now());
    return formatLocalDate(now).value_or("19700101");
}

std::vector<CollectedAttachment> collectAttachments(const std::vector<GmailPayloadPart>& parts) {
    std::vector<CollectedAttachment> out;
    collectAttachmentsAt(parts, 1, out);
    return out;
}

std::string collectHTMLContent(const std::vector<GmailPayloadPart>& parts) {
    return collectHTMLAt(parts, 1);
}

std::string collectTextContent(const std::vector<GmailPayloadPart>& parts) {
    return collectTextAt(parts, 1);
}

GmailMessageContent readMessage(const GmailMessageResponse& message) {
    GmailMessageContent content;
    // The payload itself is walked as a list of one, because a message without nested parts holds
    // its body there; the span avoids copying the tree.
    const std::span<const GmailPayloadPart> root(&message.payload, 1);
    const std::vector<GmailHeader>& headers = message.payload.headers;

    auto from = headerValue("From", headers);
    content.sender = from ? normalizedSenderWithEmail(*from) : "Unknown";
    content.subject = headerValue("Subject", headers).value_or("(no subject)");
    content.date = normalizeDate(message.internalDate);

    std::string html = collectHTMLAt(root, 1);
    std::string_view trimmedHTML = Text::trimWhitespaceAndNewlines(html);
    // `trimmedHTML` is a view into `html`, so the preview takes a copy. HTML of white space alone
    // leaves the preview unset.
    if (!trimmedHTML.empty()) content.emailPreviewHTML = std::string(trimmedHTML);

    content.emailPreviewText = collectTextAt(root, 1);
    if (content.emailPreviewText.empty() && message.snippet) {
        content.emailPreviewText = std::string(Text::trimWhitespaceAndNewlines(*message.snippet));
    }
    collectAttachmentsAt(root, 1, content.attachments);
    return content;
}

std::string plainTextFromMarkup(std::string_view text) {
    // Pass 1: each "<", one or more characters other than ">", and ">" becomes one space. The
    // first ">" at or after the scan position is remembered and searched again only once it has
    // been passed, so every byte is looked at a bounded number of times (no regex, no backtracking).
    std::string untagged;
    untagged.reserve(text.size());
    std::size_t i = 0;
    std::size_t nextClose = text.find('>');
    while (i < text.size()) {
        std::size_t open = nextClose == std::string_view::npos ? nextClose : text.find('<', i);
        if (open == std::string_view::npos) {  // no tag can start or close any more
            untagged.append(text.substr(i));
            break;
        }
        untagged.append(text.substr(i, open - i));
        i = open;
        if (nextClose != std::string_view::npos && nextClose < i) nextClose = text.find('>', i + 1);
        // At least one character must lie between: in "<><b>x" the first pair stays as text and
        // the second becomes a space, giving "<> x".
        if (nextClose != std::string_view::npos && nextClose > i + 1) {
            untagged += ' ';
            i = nextClose + 1;
            nextClose = text.find('>', i);
            continue;
        }
        untagged += '<';
        ++i;
    }

    // Pass 2: every run of white space becomes one space; the ends are trimmed.
    std::string out;
    out.reserve(untagged.size());
    std::string_view source(untagged);
    // A space is noted here and written only in front of later text, so leading and trailing white
    // space vanish: " a \n b " gives "a b".
    bool pendingSpace = false;
    for (std::size_t k = 0; k < source.size();) {
        auto isPlain = [&](std::size_t at) {
            auto b = static_cast<unsigned char>(source[at]);
            return b > 0x20 && b < 0x80;
        };
        // ASCII above the space is copied as one run; the slower white space test is made only
        // when that run is empty.
        std::size_t run = k;
        while (run < source.size() && isPlain(run)) ++run;
        std::size_t length = run > k ? 0 : whiteSpaceAt(source, k);
        if (length > 0) {
            pendingSpace = true;
            k += length;
            continue;
        }
        if (pendingSpace && !out.empty()) out += ' ';
        pendingSpace = false;
        // The remaining bytes of a multi-byte character arrive one by one, and with `pendingSpace`
        // cleared no space can fall between them.
        if (run == k) run = k + 1;  // a non-ASCII byte that starts no white space
        out.append(source.substr(k, run - k));
        k = run;
    }
    return out;
}

}  // namespace vantrel::GmailMessageReading
