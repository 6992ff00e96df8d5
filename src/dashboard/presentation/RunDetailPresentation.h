#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <QString>
#include <QVariantMap>

#include "dashboard/store/RunRecord.h"

// What the run detail sheet shows of one recorded run: its JSON texts re-indented, the cut of a
// long text, the counts of its cards, and the record handed to the sheet.
namespace vantrel::RunDetailPresentation {

// The JSON text indented over several lines, or nothing when it is absent or not a JSON object or
// array (a bare scalar, an empty text, anything malformed, bytes that are not UTF-8). Keys stay in
// the order they were written, numbers and escapes stay as written, and every "/" in a string is
// written "\/". Nesting is tracked on the heap, so any depth is fine.
std::optional<std::string> prettyJSON(const std::optional<std::string>& text);

// Larger JSON texts are shown as recorded: re-indenting them would only lengthen what the well cuts.
inline constexpr std::size_t kLargestPrettyPrintedJSON = 256 * 1024;
// How much of a text its hover help shows, in UTF-16 code units.
inline constexpr qsizetype kLongestHelpText = 64 * 1024;
// How many user-perceived characters a JSON well shows.
inline constexpr qsizetype kWellCharacters = 900;

// The text a JSON block shows for a recorded text: its pretty form when it has one (and is not
// larger than kLargestPrettyPrintedJSON), else the text unchanged; absent stays absent.
std::optional<std::string> displayJSON(const std::optional<std::string>& text);

// The first kWellCharacters grapheme clusters followed by "\n…" when the text has more; otherwise
// the text unchanged.
QString wellText(const QString& text);
// The whole text as hover help, cut at a grapheme boundary with "\n…" past kLongestHelpText.
QString helpText(const QString& text);

// "<n> <noun>" ("3 steps", "1 records"), or "No data" for none.
std::string countSubtitle(std::size_t count, std::string_view noun);

// The record the audit log page hands the sheet: every field of the entry, copied as it is.
RunRecord runRecord(const AuditEntry& entry);

// The record as the sheet reads it: its fields by name, the step lists as lists of maps, absent
// texts as undefined values.
QVariantMap runRecordMap(const RunRecord& run);

}  // namespace vantrel::RunDetailPresentation
