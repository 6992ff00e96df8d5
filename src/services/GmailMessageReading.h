#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vantrel {

// One header of a MIME part, as the Gmail API lists it.
struct GmailHeader {
    std::string name;
    std::string value;
    friend bool operator==(const GmailHeader&, const GmailHeader&) = default;
};

// Where a part's content lives: inline (`data`, base64url) or as a separate attachment.
struct GmailPartBody {
    std::optional<std::string> attachmentID;  // JSON key "attachmentId"
    std::optional<std::string> data;
    friend bool operator==(const GmailPartBody&, const GmailPartBody&) = default;
};

// One node of a message's MIME tree; the message payload is the root.
struct GmailPayloadPart {
    std::string filename;
    std::string mimeType = "application/octet-stream";
    std::vector<GmailHeader> headers;
    GmailPartBody body;
    std::optional<std::vector<GmailPayloadPart>> parts;  // absent for a leaf
};

// A message fetched in the "full" format.
struct GmailMessageResponse {
    std::string id;
    std::optional<std::string> internalDate;  // milliseconds since 1970 UTC, in decimal
    std::optional<std::string> snippet;
    GmailPayloadPart payload;
};

// An attachment part found in a message tree.
struct CollectedAttachment {
    std::string filename;
    std::string mimeType;
    std::string attachmentID;
    friend bool operator==(const CollectedAttachment&, const CollectedAttachment&) = default;
};

// Everything the Gmail client shows of one message.
struct GmailMessageContent {
    std::string sender;
    std::string subject;
    std::string date;
    std::optional<std::string> emailPreviewHTML;
    std::string emailPreviewText;
    std::vector<CollectedAttachment> attachments;
};

// Reading a Gmail message: pure functions, no network, no files. Only normalizeDate reads the clock.
namespace GmailMessageReading {

// MIME trees are read to this many levels; parts below it are kept as leaves, so a hostile
// message can neither overflow the stack nor make the walks quadratic in its depth.
inline constexpr std::size_t maxPartDepth = 64;

// Decodes a message of the "full" format. Unknown keys are ignored and JSON null counts as a
// missing key. Throws DecodingError when `id` or `payload` is missing, a header lacks its name or
// value, or a member has the wrong type.
GmailMessageResponse decodeMessage(const nlohmann::json& json);

// Base64url (or standard base64) with or without padding; nullopt on any character outside the
// alphabet, a misplaced "=", or a length that cannot decode.
std::optional<std::string> decodeBase64URL(std::string_view text);

// The value of the first header whose name matches without regard to case.
std::optional<std::string> headerValue(std::string_view name, const std::vector<GmailHeader>& headers);

// "Name <address>" with the name unquoted, the bare address when there is no name, or the
// trimmed text when it holds no angle-bracketed address.
std::string normalizedSenderWithEmail(std::string_view from);

// The instant of `internalDate` (milliseconds since 1970 UTC), or now when it is absent or not a
// finite number, as "yyyyMMdd" in the local time zone, Gregorian calendar, ASCII digits.
std::string normalizeDate(const std::optional<std::string>& internalDate);

// Attachment parts (an attachment id and a file name), depth first, parents before children.
std::vector<CollectedAttachment> collectAttachments(const std::vector<GmailPayloadPart>& parts);

// The UTF-8 text of every "text/html" body, joined with "\n"; not trimmed.
std::string collectHTMLContent(const std::vector<GmailPayloadPart>& parts);

// The text of every "text/plain" and "text/html" body with tags replaced by a space and white
// space collapsed, joined with a blank line and trimmed.
std::string collectTextContent(const std::vector<GmailPayloadPart>& parts);

// Sender, subject, date, previews and attachments of a message, read from its root part.
GmailMessageContent readMessage(const GmailMessageResponse& message);

// Replaces every "<" ... ">" with at least one character between by one space, then every run
// of white space by one space, and trims. Linear in the input.
std::string plainTextFromMarkup(std::string_view text);

}  // namespace GmailMessageReading

}  // namespace vantrel
