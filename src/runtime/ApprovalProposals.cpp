/*
 * Builds the proposals an approval table shows from the gate's resolved inputs and the outputs of
 * other steps. The rows are found inside the "table" input, then each is paired with an attachment
 * manifest row and a preview path; the row's own text wins over the manifest's. A row that
 * proposes no name gets one put together from date, sender and invoice number when it looks like
 * an attachment, else "item-N". Rows are handled as pointers into the inputs, which must therefore
 * stay alive and unchanged during the call. Mail bodies go through one shared pool, so proposals
 * of the same mail need not hold copies.
 */
#include "runtime/ApprovalProposals.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include <unicode/utf8.h>

#include "core/base/DecodingError.h"
#include "core/base/FileSystem.h"
#include "core/base/Regex.h"
#include "core/base/Text.h"
#include "runtime/StepInputs.h"
#include "runtime/StepOutputOrder.h"

namespace vantrel {

namespace ApprovalProposals {

namespace {

// The order is a priority: tableRows takes the first key that leads to rows, so "approved" is used
// before "table" when both hold some.
constexpr std::array<std::string_view, 5> tableKeys = {"proposals", "approval_items", "approved_table", "approved",
                                                       "table"};
// Compared with text that isStopWord has lowercased and stripped to a-z and 0-9, so an entry with
// a capital or punctuation could never match.
constexpr std::array<std::string_view, 4> stopWords = {"invoice", "receipt", "inv", "pdf"};

// Labelled invoice numbers, most specific first. The CJK words are the Chinese labels for
// invoice and receipt numbers that show up on receipts from Taiwan and Hong Kong.
constexpr std::array<std::string_view, 3> labelledNumberPatterns = {
    R"((?i)(?:invoice|receipt|inv|發票|收據)\s*(?:no\.?|number|num|#|號碼|號)\s*[:#-]?\s*([A-Z0-9][A-Z0-9._-]{2,}))",
    R"((?i)(?:invoice|receipt|inv)\s*#\s*([A-Z0-9][A-Z0-9._-]{2,}))",
    R"((?i)(?:no\.?|number|#|號碼|號)\s*[:#-]?\s*([A-Z0-9][A-Z0-9._-]{2,}))",
};

// The row's trimmed text under `key`; only a non-blank string counts.
std::optional<std::string> rowText(const ApprovalRow& row, std::string_view key) {
    const auto found = row.find(std::string(key));
    if (found == row.end() || found->second.kind() != WorkflowValue::Kind::String) return std::nullopt;
    const std::string_view trimmed = Text::trim(found->second.asString());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// Null and empty both count as missing, which lets rowString go on to its next key instead of
// settling for an empty body.
std::optional<std::string> presentAndNotEmpty(const SharedText& text) {
    if (text && !text->empty()) return *text;
    return std::nullopt;
}

// A mail body for a proposal, chosen as rowString chooses it, but handed out through `bodies`
// so that the proposals of one mail share its body instead of each holding a copy.
SharedText sharedBody(const ApprovalRow& row, const AttachmentManifestRow* manifestRow, std::string_view snakeKey,
                      std::string_view camelKey, SharedTextPool& bodies) {
    for (std::string_view key : {snakeKey, camelKey}) {
        const auto found = row.find(std::string(key));
        if (found == row.end() || found->second.kind() != WorkflowValue::Kind::String) continue;
        const std::string_view trimmed = Text::trim(found->second.asString());
        if (!trimmed.empty()) return bodies.intern(trimmed);
    }
    if (!manifestRow) return {};
    // A snake key other than "email_preview_html" selects the plain text body, so callers must
    // pass one of the two body key pairs.
    const SharedText& field = snakeKey == "email_preview_html" ? manifestRow->emailPreviewHTML : manifestRow->emailPreviewText;
    if (field && !field->empty()) return bodies.intern(field);
    return {};
}

// The manifest field a row key stands for; none for keys without one (and for empty bodies).
std::optional<std::string> manifestField(const AttachmentManifestRow& manifest, std::string_view key) {
    // The plain fields come back even when they are empty, unlike the bodies below. A caller of
    // rowString can thus receive an empty text and has to test for it where that matters.
    if (key == "date") return manifest.date;
    if (key == "sender") return manifest.sender;
    if (key == "subject") return manifest.subject;
    if (key == "original_name" || key == "originalName") return manifest.originalName;
    if (key == "attachment_id" || key == "attachmentID") return manifest.attachmentID;
    if (key == "email_preview_html" || key == "emailPreviewHTML") return presentAndNotEmpty(manifest.emailPreviewHTML);
    if (key == "email_preview_text" || key == "emailPreviewText") return presentAndNotEmpty(manifest.emailPreviewText);
    return std::nullopt;
}

// Each code point of UTF-8 text in turn; ill-formed bytes arrive as negative values.
template <class Visit>
void forEachScalar(std::string_view text, Visit visit) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t offset = 0; offset < length;) {
        const int32_t start = offset;
        UChar32 scalar = 0;
        // U8_NEXT moves offset past the whole sequence, so the bytes from start to offset are
        // exactly what this scalar was read from, ill-formed ones included.
        U8_NEXT(bytes, offset, length, scalar);
        visit(scalar, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
    }
}

// Negative values from ill-formed bytes fail all three ranges, so they are never taken for a
// letter or digit.
bool isASCIIAlphanumeric(UChar32 scalar) {
    return (scalar >= 'a' && scalar <= 'z') || (scalar >= 'A' && scalar <= 'Z') || (scalar >= '0' && scalar <= '9');
}

// Negative values also satisfy the first test; callers that want ill-formed bytes left alone must
// check for scalar >= 0 first, as receiptExtension does.
bool isControl(UChar32 scalar) { return scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F); }

// The text after the original name's last dot ("pdf" without one), with "/" and control
// characters made "_" so that it can only ever be part of one file name.
std::string receiptExtension(const std::string& originalName) {
    const std::size_t dot = originalName.rfind('.');
    if (dot == std::string::npos) return "pdf";
    std::string extension;
    forEachScalar(std::string_view(originalName).substr(dot + 1), [&](UChar32 scalar, std::string_view bytes) {
        // Ill-formed bytes are copied as they are. "scan.p/df" gives "p_df", while "scan.tar.gz"
        // gives "gz".
        if (scalar == '/' || (scalar >= 0 && isControl(scalar))) extension += '_';
        else extension += bytes;
    });
    return extension;
}

// The HTML with every tag made one blank. No tag can start after the last ">", so the pattern
// only ever sees text up to it: otherwise every "<" of a long run without ">" would rescan the
// rest of the mail, which is quadratic in its length.
std::string withoutTags(const std::string& html) {
    // With "<b>Total</b> 5 < 6" the last ">" closes the second tag: the part up to it becomes "
    // Total " and " 5 < 6" is appended untouched. The blank left for a tag keeps the words on its
    // two sides from running together into one token.
    const std::size_t lastClose = html.rfind('>');
    if (lastClose == std::string::npos) return html;
    return Regex::replaceAll("<[^>]+>", std::string_view(html).substr(0, lastClose + 1), " ") + html.substr(lastClose + 1);
}

bool isStopWord(const std::string& candidate) {
    // Punctuation and case are ignored but the whole candidate must match: "INV." becomes "inv"
    // and is a stop word, "Invoice-2024" becomes "invoice2024" and is not.
    const std::string letters = Regex::replaceAll("[^a-z0-9]+", Text::lowercased(candidate), "");
    return std::find(stopWords.begin(), stopWords.end(), letters) != stopWords.end();
}

// The rows of a table, in place: a table may carry a mail body in every row, so the rows are
// not copied.
std::vector<const ApprovalRow*> tableRows(const WorkflowValue& value, int depth) {
    // Bounds the recursion for deeply nested values. Beyond the limit a value gives no rows
    // instead of an error, and the object that holds it then tries its next key or counts as a row
    // itself.
    if (depth > maxRowNesting) return {};
    switch (value.kind()) {
    case WorkflowValue::Kind::Object: {
        const WorkflowValueObject& object = value.asObject();
        for (std::string_view key : tableKeys) {
            const auto found = object.find(std::string(key));
            if (found == object.end()) continue;
            // A key whose value gives no rows does not end the search: with an empty "approved"
            // list and a filled "table", the rows come from "table".
            std::vector<const ApprovalRow*> rows = tableRows(found->second, depth + 1);
            if (!rows.empty()) return rows;
        }
        // No key led to rows, so the object is taken as a row: a bare {"sender": "A"} is a table
        // of one.
        return {&object};
    }
    case WorkflowValue::Kind::Array: {
        std::vector<const ApprovalRow*> rows;
        // Elements that are not objects are dropped before positions are counted, so in ["x",
        // {...}] the object is row 1. Objects in a list are rows as they stand; they are not
        // searched for the table keys.
        for (const WorkflowValue& element : value.asArray()) {
            if (element.kind() == WorkflowValue::Kind::Object) rows.push_back(&element.asObject());
        }
        return rows;
    }
    default: return {};
    }
}

std::optional<std::string> previewPath(const ApprovalRow& row, std::int64_t rowNumber,
                                       const std::map<std::string, std::string>& previewPaths,
                                       const std::filesystem::path& stagingDirectory) {
    // The row's own path is tried first, then the preview map. Only the first key with text is
    // judged.
    for (std::string_view key : {"preview_path", "previewPath"}) {
        const std::optional<std::string> own = rowText(row, key);
        if (!own) continue;
        // The table opens this file: a path from a model's answer must not reach outside the
        // run's own files.
        const std::filesystem::path path(*own);
        // An empty staging directory or a relative path such as "previews/1.png" fails this test,
        // and the path given by the row is then ignored.
        if (!stagingDirectory.empty() && path.is_absolute() && FileSystem::isLexicallyUnder(stagingDirectory, path)) {
            return own;
        }
        // A refused "preview_path" is not followed by a try of "previewPath"; the lookup by row
        // number takes over.
        break;
    }
    // The map's keys are row numbers in decimal, so a row whose "index" is 7 looks up "7" wherever
    // it stands in the table.
    const auto found = previewPaths.find(std::to_string(rowNumber));
    if (found != previewPaths.end()) return found->second;
    return std::nullopt;
}

ApprovalProposal proposal(const ApprovalRow& row, std::size_t position,
                          const std::vector<AttachmentManifestRow>& manifest,
                          const std::map<std::string, std::string>& previewPaths,
                          const std::filesystem::path& stagingDirectory, SharedTextPool& bodies) {
    // Positions count from 0 and row numbers from 1. An "index" that intValue can read replaces
    // the position, so a first row with index 7 becomes number 7 for the manifest, the preview map
    // and the "item-7" fallback alike. Repeated indexes are not made unique.
    std::int64_t rowNumber = static_cast<std::int64_t>(position) + 1;
    if (const auto index = row.find("index"); index != row.end()) {
        if (const std::optional<std::int64_t> number = intValue(index->second)) rowNumber = *number;
    }
    // manifestEntry points into this local copy, so matched has to live as long as the pointer is
    // used, down to the naming step.
    const std::optional<AttachmentManifestRow> matched = manifestRow(rowNumber, row, manifest);
    const AttachmentManifestRow* manifestEntry = matched ? &*matched : nullptr;
    const std::string item = "item-" + std::to_string(rowNumber);

    ApprovalProposal proposal;
    proposal.index = rowNumber;
    proposal.date = rowString(row, manifestEntry, {"date"}).value_or("");
    proposal.sender = rowString(row, manifestEntry, {"sender"}).value_or("");
    proposal.subject = rowString(row, manifestEntry, {"subject"}).value_or("");
    proposal.emailPreviewHTML = sharedBody(row, manifestEntry, "email_preview_html", "emailPreviewHTML", bodies);
    proposal.emailPreviewText = sharedBody(row, manifestEntry, "email_preview_text", "emailPreviewText", bodies);
    proposal.originalName = rowString(row, manifestEntry, {"original_name", "originalName"}).value_or(item);
    proposal.previewPath = previewPath(row, rowNumber, previewPaths, stagingDirectory);

    std::optional<std::string> proposedName;
    // A name given by the row wins, and the order of the keys settles which one. Otherwise a
    // manifest match or attachment keys in the row lead to a receipt name, and other rows are
    // called "item-N".
    for (std::string_view key : {"proposed_name", "proposedName", "name"}) {
        if ((proposedName = rowText(row, key))) break;
    }
    if (proposedName) proposal.proposedName = std::move(*proposedName);
    else if (manifestEntry || isAttachmentManifestRow(row))
        proposal.proposedName = deterministicReceiptFilename(row, manifestEntry, rowNumber);
    else proposal.proposedName = item;
    // Selection does not depend on the row: no key of the table is read for it.
    proposal.isSelected = true;
    return proposal;
}

}  // namespace

std::vector<ApprovalProposal> approvalItems(const WorkflowValueObject& approvalInputs,
                                            const StepOutputsByStep& stepOutputs,
                                            const std::vector<std::string>& stepOrder,
                                            const std::filesystem::path& stagingDirectory) {
    // A gate without a "table" input yields an empty list, not an error.
    const auto table = approvalInputs.find("table");
    const std::vector<const ApprovalRow*> rows =
        table == approvalInputs.end() ? std::vector<const ApprovalRow*>{} : tableRows(table->second, 0);
    const std::vector<AttachmentManifestRow> manifest = attachmentManifest(stepOutputs, stepOrder);
    const std::map<std::string, std::string> previewPaths = stringDictionaryOutput("preview_paths", stepOutputs, stepOrder);

    // Declared outside the loop on purpose: a pool per row could not share a body between
    // proposals.
    SharedTextPool bodies;
    std::vector<ApprovalProposal> proposals;
    proposals.reserve(rows.size());
    for (std::size_t position = 0; position < rows.size(); ++position) {
        proposals.push_back(proposal(*rows[position], position, manifest, previewPaths, stagingDirectory, bodies));
    }
    return proposals;
}

// Copies each row, so unlike the pointers from tableRows the result stays valid after the value is
// gone.
std::vector<ApprovalRow> approvalRows(const WorkflowValue& value) {
    std::vector<ApprovalRow> rows;
    for (const ApprovalRow* row : tableRows(value, 0)) rows.push_back(*row);
    return rows;
}

std::vector<AttachmentManifestRow> attachmentManifest(const StepOutputsByStep& stepOutputs,
                                                      const std::vector<std::string>& stepOrder) {
    // Steps are the outer loop, so a usable "manifest" of a step that comes first in this order
    // beats a "pdf_manifest" of a later one; the names rank only within one step. An empty
    // manifest does not end the search.
    for (const WorkflowValueObject* outputs : stepOutputsInOrder(stepOutputs, stepOrder)) {
        for (const char* name : {"pdf_manifest", "manifest"}) {
            const auto found = outputs->find(name);
            if (found == outputs->end()) continue;
            // Only a decoding failure means "try the next output"; other exceptions reach the
            // caller.
            try {
                SharedTextPool bodies;
                std::vector<AttachmentManifestRow> rows = attachmentManifestRows(found->second, bodies);
                if (!rows.empty()) return rows;
            } catch (const DecodingError&) {
                // Not a manifest: some other step's output of the same name.
            }
        }
    }
    return {};
}

std::map<std::string, std::string> stringDictionaryOutput(std::string_view name, const StepOutputsByStep& stepOutputs,
                                                          const std::vector<std::string>& stepOrder) {
    for (const WorkflowValueObject* outputs : stepOutputsInOrder(stepOutputs, stepOrder)) {
        const auto found = outputs->find(std::string(name));
        if (found == outputs->end() || found->second.kind() != WorkflowValue::Kind::Object) continue;
        std::map<std::string, std::string> texts;
        bool allTexts = true;
        // One value that is not a string rejects the whole object and the search goes on with the
        // next step, so a partly filled map is never returned.
        for (const auto& [key, value] : found->second.asObject()) {
            if (value.kind() != WorkflowValue::Kind::String) {
                allTexts = false;
                break;
            }
            texts.emplace(key, value.asString());
        }
        // An empty object passes as well and ends the search with an empty map.
        if (allTexts) return texts;
    }
    return {};
}

std::optional<AttachmentManifestRow> manifestRow(std::int64_t rowNumber, const ApprovalRow& row,
                                                 const std::vector<AttachmentManifestRow>& manifest) {
    // A number within the manifest decides alone, without comparing names: with three manifest
    // rows, row number 2 gives the second. The lower bound is needed because 0 would pass the size
    // test and index before the start.
    if (rowNumber >= 1 && static_cast<std::uint64_t>(rowNumber) <= manifest.size()) {
        return manifest[static_cast<std::size_t>(rowNumber - 1)];
    }
    std::optional<std::string> originalName = rowText(row, "original_name");
    if (!originalName) originalName = rowText(row, "originalName");
    const std::optional<std::string> sender = rowText(row, "sender");
    const std::optional<std::string> date = rowText(row, "date");
    // A criterion the row lacks matches each candidate, so a row that names only a sender is
    // matched by sender alone. Canonical comparison lets a composed accent equal its decomposed
    // form, which a byte comparison would miss.
    const auto matches = [](const std::optional<std::string>& criterion, const std::string& field) {
        return !criterion || Text::canonicallyEqual(*criterion, field);
    };
    // Where several manifest rows fit, the first one is taken.
    for (const AttachmentManifestRow& candidate : manifest) {
        if (matches(originalName, candidate.originalName) && matches(sender, candidate.sender) &&
            matches(date, candidate.date)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Asks for an attachment id or MIME type with text; an original name alone does not count. This
// decides between a receipt name and "item-N" for rows without a manifest match.
bool isAttachmentManifestRow(const ApprovalRow& row) {
    for (std::string_view key : {"attachment_id", "attachmentID", "mime_type", "mimeType"}) {
        if (rowText(row, key)) return true;
    }
    return false;
}

std::optional<std::string> rowString(const ApprovalRow& row, const AttachmentManifestRow* manifestRow,
                                     const std::vector<std::string_view>& keys) {
    // All spellings are tried on the row before the manifest is asked, so a camel-case key in the
    // row still beats the manifest's field. Joining the two loops would let the manifest win over
    // a later spelling.
    for (std::string_view key : keys) {
        if (std::optional<std::string> text = rowText(row, key)) return text;
    }
    if (!manifestRow) return std::nullopt;
    for (std::string_view key : keys) {
        if (std::optional<std::string> field = manifestField(*manifestRow, key)) return field;
    }
    return std::nullopt;
}

std::string deterministicReceiptFilename(const ApprovalRow& row, const AttachmentManifestRow* manifestRow,
                                         std::int64_t rowNumber) {
    const std::optional<std::string> originalName = rowString(row, manifestRow, {"original_name", "originalName"});
    // The emptiness test is needed since rowString can hand out an empty manifest field.
    if (!originalName || originalName->empty()) return "item-" + std::to_string(rowNumber);

    // Date "2024-03-05 10:20", sender "Acme Ltd", subject "Invoice AB12345678" and original name
    // "scan.pdf" give "202403051020_AcmeLtd_AB12345678.pdf". The date is sanitized even after
    // compacting, because compactTimestamp returns the raw text when it finds no letter or digit.
    const std::string date =
        sanitizeFilenameComponent(compactTimestamp(rowString(row, manifestRow, {"date"}).value_or("")), "unknown-date");
    const std::string sender =
        normalizedSenderComponent(senderDisplayName(rowString(row, manifestRow, {"sender"}).value_or("")), "Vendor");
    const std::string invoice = sanitizeFilenameComponent(invoiceNumber(row, manifestRow), "invoice");
    return date + "_" + sender + "_" + invoice + "." + receiptExtension(*originalName);
}

std::string compactTimestamp(std::string_view text) {
    std::string compact;
    for (char c : text) {
        // Works byte by byte: the bytes of a multi-byte character lie above the ASCII range and
        // are dropped, so "2024年3月5日" becomes "202435".
        if (isASCIIAlphanumeric(static_cast<unsigned char>(c))) compact += c;
    }
    // Text without a single ASCII letter or digit comes back trimmed; blank text therefore ends up
    // empty and the caller's fallback applies.
    if (compact.empty()) return std::string(Text::trim(text));
    return compact;
}

std::string senderDisplayName(std::string_view text) {
    // Without a "<" the find gives npos and the whole text is used. Trimming comes before the
    // quotes are stripped, because a blank between the closing quote and "<" would otherwise hide
    // that quote.
    std::string_view name = Text::trim(text.substr(0, text.find('<')));
    while (!name.empty() && name.front() == '"') name.remove_prefix(1);
    while (!name.empty() && name.back() == '"') name.remove_suffix(1);
    // Nothing usable stands before the "<", so the full text is returned, brackets included;
    // normalizedSenderComponent drops those when the file name is built.
    if (name.empty()) return std::string(text);
    return std::string(name);
}

std::string normalizedSenderComponent(std::string_view text, std::string_view fallback) {
    std::string kept;
    forEachScalar(text, [&](UChar32 scalar, std::string_view bytes) {
        // Keeps ASCII letters and digits and the CJK Unified Ideographs block; blanks, punctuation
        // and accented letters go. "Acme, Inc." becomes "AcmeInc" and "Café" becomes "Caf".
        if (isASCIIAlphanumeric(scalar) || (scalar >= 0x4E00 && scalar <= 0x9FFF)) kept += bytes;
    });
    if (kept.empty()) return std::string(fallback);
    return kept;
}

std::string sanitizeFilenameComponent(std::string_view text, std::string_view fallback) {
    // Inner whitespace is removed too, not just the ends: "INV 12/3" becomes "INV12_3".
    std::string cleaned = Regex::replaceAll(R"(\s+)", Text::trim(text), "");
    // Changing single bytes is fine in UTF-8 here, as the listed characters are ASCII and never
    // occur inside a multi-byte sequence.
    for (char& c : cleaned) {
        if (std::string_view("/:?%*|\"<>").find(c) != std::string_view::npos) c = '_';
    }
    if (cleaned.empty()) return std::string(fallback);
    return cleaned;
}

std::string basenameWithoutExtension(std::string_view text) {
    // The directory part goes first, so a dot in a folder name is not mistaken for the extension.
    // "a/b/scan.v2.pdf" gives "scan.v2", and ".pdf" gives an empty text.
    std::string_view last = text.substr(text.rfind('/') == std::string_view::npos ? 0 : text.rfind('/') + 1);
    if (const std::size_t dot = last.rfind('.'); dot != std::string_view::npos) last = last.substr(0, dot);
    return std::string(last);
}

// Goes from the most to the least specific clue: a code of two letters and eight digits, a
// labelled number, the longest token with a digit, the attachment id, and last the word "invoice".
std::string invoiceNumber(const ApprovalRow& row, const AttachmentManifestRow* manifestRow) {
    const std::string baseName =
        basenameWithoutExtension(rowString(row, manifestRow, {"original_name", "originalName"}).value_or(""));
    const std::string html = rowString(row, manifestRow, {"email_preview_html", "emailPreviewHTML"}).value_or("");
    // The order of the parts matters, since the first match wins: subject, file name, plain body,
    // then HTML body. The blanks between them keep the end of one part from joining the start of
    // the next.
    const std::string haystack = rowString(row, manifestRow, {"subject"}).value_or("") + " " + baseName + " " +
                                 rowString(row, manifestRow, {"email_preview_text", "emailPreviewText"}).value_or("") +
                                 " " + withoutTags(html);

    // The search runs on uppercased text, so "ab12345678" is found and returned as "AB12345678".
    // The word boundaries reject the same shape inside a longer run of letters or digits.
    if (std::optional<std::string> code = Regex::firstMatch(R"(\b[A-Z]{2}[0-9]{8}\b)", Text::uppercased(haystack))) {
        return *code;
    }
    for (std::string_view pattern : labelledNumberPatterns) {
        // Group 1 is the number without its label: "Invoice No: A-1001" gives "A-1001". If a stop
        // word was captured, as "Invoice" is from "No. Invoice", the next pattern is tried, not
        // the next match of this one.
        const std::optional<std::string> candidate = Regex::firstMatch(pattern, haystack, 1);
        if (candidate && !isStopWord(*candidate)) return *candidate;
    }
    // The file name is asked on its own first, so that a longer token in a mail body cannot
    // displace a number found there.
    std::vector<std::string> tokens = invoiceTokens(baseName);
    if (tokens.empty()) tokens = invoiceTokens(haystack);
    if (std::optional<std::string> longest = firstLongest(tokens)) return *longest;
    return rowString(row, manifestRow, {"attachment_id", "attachmentID"}).value_or("invoice");
}

std::vector<std::string> invoiceTokens(std::string_view text) {
    // A token has at least three characters and starts with a letter or digit. From "scan_0042
    // final A1" the pattern takes "scan_0042" and "final"; the filter below then drops "final"
    // because it has no digit.
    std::vector<std::string> tokens = Regex::matches("[A-Za-z0-9][A-Za-z0-9._-]{2,}", text);
    std::erase_if(tokens, [](const std::string& token) {
        return std::none_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
    });
    return tokens;
}

std::optional<std::string> firstLongest(const std::vector<std::string>& texts) {
    std::optional<std::string> longest;
    std::size_t longestCount = 0;
    for (const std::string& text : texts) {
        const std::size_t count = Text::characterCount(text);
        // The strict comparison keeps the earlier text on a tie: "A12", "B345", "C678" gives
        // "B345". The test for an empty longest lets the first text in whatever its length.
        if (!longest || count > longestCount) {
            longest = text;
            longestCount = count;
        }
    }
    return longest;
}

}  // namespace ApprovalProposals

std::vector<ApprovalProposal> approvalItems(const GenericWorkflowApprovalCheckpoint& checkpoint) {
    // Lists the steps in the workflow's order, the gate and the steps after it included, for the
    // searches through step outputs.
    std::vector<std::string> stepOrder;
    stepOrder.reserve(checkpoint.workflow.steps.size());
    for (const FlowStep& step : checkpoint.workflow.steps) stepOrder.push_back(step.id);
    return ApprovalProposals::approvalItems(checkpoint.approvalInputs, checkpoint.stepOutputs, stepOrder,
                                            checkpoint.stagingDirectory);
}

}  // namespace vantrel
