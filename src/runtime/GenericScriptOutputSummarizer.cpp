/*
 * Reads a run's final text as a JSON object and picks from it a one-line summary and an output
 * folder. Both entry points parse the text on their own through jsonObject, then try known keys in
 * a fixed order where the first usable value wins. A key that is missing, of the wrong type or
 * empty counts as unusable, so the search moves on instead of failing.
 */
#include "runtime/GenericScriptOutputSummarizer.h"

#include "core/base/Text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

namespace vantrel::GenericScriptOutputSummarizer {

using nlohmann::json;

namespace {

// The parsed text when it is a JSON object; none for anything else (not JSON, an array, a scalar).
std::optional<json> jsonObject(std::string_view text) {
    // With exceptions off, invalid JSON yields a discarded value, which is not an object and so
    // takes the same exit as arrays and scalars.
    json parsed = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

// The value under `key` when it is a string of at least one character; values are not trimmed.
std::optional<std::string> nonEmptyString(const json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    const auto& text = found->get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    return text;
}

template <class Integer>
std::string integerText(Integer number) {
    // The longest 64-bit values take 20 characters, sign included, so to_chars cannot run out of
    // room and its error code needs no check.
    std::array<char, 24> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
    return std::string(buffer.data(), result.ptr);
}

// The count as digits when it is a JSON number with a whole value (12 and 12.0 alike).
std::optional<std::string> wholeNumberText(const json& value) {
    // Unsigned must be tested first: is_number_integer() is true for unsigned numbers too, and
    // those above the signed maximum would not survive the signed branch.
    if (value.is_number_unsigned()) return integerText(value.get<std::uint64_t>());
    if (value.is_number_integer()) return integerText(value.get<std::int64_t>());
    if (value.is_number_float()) {
        double number = value.get<double>();
        // The upper bound is exclusive because 2^63 does not fit a signed 64-bit integer, while
        // -2^63 does; casting a value outside the range is undefined. 12.0 gives "12", 12.5 gives
        // none.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0)
            return integerText(static_cast<std::int64_t>(number));
    }
    return std::nullopt;
}

std::optional<std::string> briefingSummary(const json& object) {
    auto briefing = object.find("briefing");
    if (briefing == object.end() || !briefing->is_object()) return std::nullopt;
    if (auto executive = nonEmptyString(*briefing, "executive_summary")) return executive;
    return nonEmptyString(*briefing, "headline");
}

// The folder that holds an absolute file path: its last component removed, no trailing slash.
std::optional<std::string> containingFolder(std::string path) {
    if (path.front() != '/') return std::nullopt;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // "/out/report.pdf" has its last slash at 4 and gives "/out"; "/report.pdf" has it at 0 and
    // gives the root, where substr would give an empty text.
    std::size_t slash = path.rfind('/');
    if (slash == 0) return std::string("/");
    return path.substr(0, slash);
}

}  // namespace

std::string summary(std::string_view text) {
    const std::optional<json> object = jsonObject(text);
    if (!object) {
        std::string_view trimmed = Text::trim(text);
        return trimmed.empty() ? "Run complete" : std::string(trimmed);
    }
    if (auto briefing = briefingSummary(*object)) return *briefing;
    // A contract audit's summary is preferred to its report paths; for other workflows "summary"
    // is looked at only after them.
    if (nonEmptyString(*object, "workflow") == "contract-audit-v1") {
        if (auto audit = nonEmptyString(*object, "summary")) return *audit;
    }
    if (auto pdf = nonEmptyString(*object, "pdf_path")) return "PDF report ready: " + *pdf;
    if (auto html = nonEmptyString(*object, "html_path")) return "HTML report ready: " + *html;
    if (auto docx = nonEmptyString(*object, "docx_path")) return "Word file ready: " + *docx;
    if (auto plain = nonEmptyString(*object, "summary")) return *plain;
    if (auto message = nonEmptyString(*object, "message")) return *message;
    // An empty array still counts as a result and reads "0 files".
    if (auto files = object->find("final_files"); files != object->end() && files->is_array())
        return integerText(files->size()) + " files";
    if (auto count = object->find("article_count"); count != object->end()) {
        if (auto digits = wholeNumberText(*count)) return "Done \u2014 " + *digits + " items collected";
    }
    return "Run complete";
}

std::optional<std::string> outputFolder(std::string_view text) {
    const std::optional<json> object = jsonObject(text);
    if (!object) return std::nullopt;
    if (auto folder = nonEmptyString(*object, "output_folder")) return folder;
    for (std::string_view key : {"docx_path", "pdf_path", "html_path"}) {
        if (auto path = nonEmptyString(*object, key)) return containingFolder(*path);
    }
    return std::nullopt;
}

}  // namespace vantrel::GenericScriptOutputSummarizer
