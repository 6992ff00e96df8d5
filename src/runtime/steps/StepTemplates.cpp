#include "runtime/steps/StepTemplates.h"

#include "core/base/Text.h"
#include "core/workflow/WorkflowLoader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vantrel::StepTemplates {

namespace {

constexpr std::string_view profilePrefix = "profile.";

[[noreturn]] void fail(std::string message) {
    throw WorkflowLoaderError::invalidResourcePath(std::move(message));
}

// White space as a regular expression's "\s" sees it: tab, line feed, form feed, carriage
// return and the separators (general category Z).
bool isPatternSpace(UChar32 c) {
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r') return true;
    const auto type = static_cast<UCharCategory>(u_charType(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// The position after the run of pattern space that starts at `position`.
std::size_t skipPatternSpace(std::string_view text, std::size_t position) {
    const auto length = static_cast<int32_t>(text.size());
    auto offset = static_cast<int32_t>(position);
    while (offset < length) {
        int32_t next = offset;
        UChar32 c = 0;
        U8_NEXT(text.data(), next, length, c);
        if (c < 0 || !isPatternSpace(c)) break;
        offset = next;
    }
    return static_cast<std::size_t>(offset);
}

// Finds "{{", then (for the profile form) optional space and "profile.", then at least one
// character before the first "}", which must be followed by a second "}". The content may hold
// anything but "}", so the first "}" after the opening decides; it is looked up once per
// stretch of text, which keeps the scan linear.
std::vector<Placeholder> scan(std::string_view text, bool profileOnly) {
    std::vector<Placeholder> found;
    std::size_t searchFrom = 0;
    std::size_t close = std::string_view::npos;
    bool closeKnown = false;
    while (true) {
        const std::size_t open = text.find("{{", searchFrom);
        if (open == std::string_view::npos) break;
        std::size_t contentStart = open + 2;
        if (profileOnly) {
            const std::size_t afterSpace = skipPatternSpace(text, contentStart);
            if (text.substr(afterSpace, profilePrefix.size()) != profilePrefix) {
                searchFrom = open + 1;
                continue;
            }
            contentStart = afterSpace + profilePrefix.size();
        }
        if (!closeKnown || (close != std::string_view::npos && close < contentStart)) {
            close = text.find('}', contentStart);
            closeKnown = true;
        }
        if (close == std::string_view::npos) break;
        const bool matches = close > contentStart && close + 1 < text.size() && text[close + 1] == '}';
        if (!matches) {
            // Every opening before this "}" would stop at the same "}".
            searchFrom = profileOnly ? open + 1 : close + 1;
            continue;
        }
        found.push_back(Placeholder{open, close + 2,
                                    std::string(Text::trim(text.substr(contentStart, close - contentStart)))});
        searchFrom = close + 2;
        closeKnown = false;
    }
    return found;
}

std::string braced(std::string_view expression) {
    std::string text = "{{";
    text.append(expression).append("}}");
    return text;
}

std::vector<std::string_view> dottedSegments(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t dot = path.find('.', start);
        if (dot == std::string_view::npos) dot = path.size();
        if (dot > start) segments.push_back(path.substr(start, dot - start));
        start = dot + 1;
    }
    return segments;
}

// Walks the profile value along a dotted path. `subject` is what the errors name.
std::string profileText(const WorkflowValue& root, std::string_view path, const std::string& subject) {
    const WorkflowValue* current = &root;
    for (std::string_view segment : dottedSegments(path)) {
        if (current->kind() != WorkflowValue::Kind::Object) fail("Unknown profile template value: " + subject);
        const auto& members = current->asObject();
        const auto member = members.find(std::string(segment));
        if (member == members.end()) fail("Unknown profile template value: " + subject);
        current = &member->second;
    }
    if (current->kind() != WorkflowValue::Kind::String) fail("Profile template value is not a string: " + subject);
    return current->asString();
}

std::string replacingAll(std::string text, std::string_view target, std::string_view replacement) {
    std::size_t position = 0;
    while ((position = text.find(target, position)) != std::string::npos) {
        text.replace(position, target.size(), replacement);
        position += replacement.size();
    }
    return text;
}

std::string zeroPadded(int value, std::size_t width) {
    std::array<char, 16> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string digits(buffer.data(), error == std::errc() ? end : buffer.data());
    const bool negative = !digits.empty() && digits.front() == '-';
    if (negative) digits.erase(0, 1);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return negative ? "-" + digits : digits;
}

// The month form: the profile text with {{YYYY}} and {{MM}} of the reference month, or of the
// month before it. Year and month come from the Gregorian local calendar, never the locale.
std::string monthValue(std::string_view word, std::string_view path, const ClientProfile& profile,
                       TimePoint referenceDate) {
    std::string value = profileValue(path, profile);
    const std::optional<LocalDateTime> local = LocalCalendar().components(referenceDate);
    if (!local) return value;
    int year = local->year;
    int month = local->month;
    if (word == "prev_month") {
        month -= 1;
        if (month == 0) {
            month = 12;
            year -= 1;
        }
    }
    value = replacingAll(std::move(value), "{{YYYY}}", zeroPadded(year, 4));
    return replacingAll(std::move(value), "{{MM}}", zeroPadded(month, 2));
}

// The step output of a "steps.<id>.outputs.<name>" expression, or nothing for another shape.
std::optional<std::string> lookupStepOutput(std::string_view expression, const StepOutputsByStep& stepOutputs) {
    const auto segments = dottedSegments(expression);
    if (segments.size() != 4 || segments[0] != "steps" || segments[2] != "outputs") return std::nullopt;
    const auto step = stepOutputs.find(std::string(segments[1]));
    if (step == stepOutputs.end()) fail("Missing output " + std::string(expression));
    const auto output = step->second.find(std::string(segments[3]));
    if (output == step->second.end()) fail("Missing output " + std::string(expression));
    if (output->second.kind() != WorkflowValue::Kind::String) {
        fail("Step output is not a string: " + std::string(expression));
    }
    return output->second.asString();
}

bool hasParentComponent(std::string_view path);

// Text from a step output names a folder inside the one the template leads to: it may not climb
// out (".."), start a path of its own ("/…", "~…") or hold bytes that end or bend a path (NUL
// and the other control characters).
bool escapesTemplateFolder(std::string_view value) {
    if (value.starts_with('/') || value.starts_with('~')) return true;
    if (std::any_of(value.begin(), value.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte == 0x7F;
        }))
        return true;
    return hasParentComponent(value);
}

// The value as it may appear in a message: control characters written as "\u00XX", and a long
// value cut after its first few KiB.
std::string printable(std::string_view value) {
    std::string shown;
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            static constexpr char hex[] = "0123456789ABCDEF";
            shown += "\\u00";
            shown += hex[byte >> 4];
            shown += hex[byte & 0x0F];
        } else {
            shown += c;
        }
    }
    return Text::quotedExcerpt(std::move(shown));
}

bool hasParentComponent(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (path.substr(start, slash - start) == "..") return true;
        start = slash + 1;
    }
    return false;
}

template <typename Evaluate>
std::string replacePlaceholders(std::string_view text, const std::vector<Placeholder>& placeholders,
                                Evaluate evaluate) {
    // Evaluated from the last to the first, so the last failing placeholder is the one reported.
    std::vector<std::string> values(placeholders.size());
    for (std::size_t index = placeholders.size(); index-- > 0;) values[index] = evaluate(placeholders[index]);

    std::string rendered;
    std::size_t copied = 0;
    for (std::size_t index = 0; index < placeholders.size(); ++index) {
        rendered.append(text.substr(copied, placeholders[index].begin - copied));
        rendered.append(values[index]);
        copied = placeholders[index].end;
    }
    rendered.append(text.substr(copied));
    return rendered;
}

}  // namespace

std::vector<Placeholder> findPlaceholders(std::string_view text) { return scan(text, false); }

std::vector<Placeholder> findProfilePlaceholders(std::string_view text) { return scan(text, true); }

std::string renderTemplate(std::string_view text, const StepOutputsByStep& stepOutputs, const ClientProfile& profile,
                           TimePoint referenceDate) {
    return replacePlaceholders(text, findPlaceholders(text), [&](const Placeholder& placeholder) {
        return renderTemplateExpression(placeholder.expression, stepOutputs, profile, referenceDate);
    });
}

std::string renderTemplateExpression(std::string_view expression, const StepOutputsByStep& stepOutputs,
                                     const ClientProfile& profile, TimePoint referenceDate) {
    if (const std::size_t bar = expression.find('|'); bar != std::string_view::npos) {
        std::vector<std::string_view> parts;
        for (std::string_view part : {expression.substr(0, bar), expression.substr(bar + 1)}) {
            if (!part.empty()) parts.push_back(Text::trim(part));
        }
        if (parts.size() == 2 && (parts[0] == "current_month" || parts[0] == "prev_month")) {
            return monthValue(parts[0], parts[1], profile, referenceDate);
        }
        return braced(expression);
    }
    if (expression.starts_with(profilePrefix)) return profileValue(expression, profile);
    if (expression.starts_with("steps.")) {
        std::optional<std::string> value = lookupStepOutput(expression, stepOutputs);
        if (!value) return braced(expression);
        if (escapesTemplateFolder(*value)) {
            fail("Step output " + std::string(expression) + " must not contain a \"..\" path component: " +
                 printable(*value));
        }
        return *value;
    }
    return braced(expression);
}

std::string profileValue(std::string_view expression, const ClientProfile& profile) {
    std::string_view path = Text::trim(expression);
    if (path.starts_with(profilePrefix)) path.remove_prefix(profilePrefix.size());
    return profileText(clientProfileValue(profile), path, std::string(expression));
}

std::string stepOutputValue(std::string_view expression, const StepOutputsByStep& stepOutputs) {
    std::optional<std::string> value = lookupStepOutput(expression, stepOutputs);
    return value ? *value : braced(expression);
}

std::string renderWorkflowFolderTemplate(std::string_view text, const ClientProfile& profile) {
    const std::vector<Placeholder> placeholders = findProfilePlaceholders(text);
    if (placeholders.empty()) return std::string(text);
    const WorkflowValue profileTree = clientProfileValue(profile);
    return replacePlaceholders(text, placeholders,
                               [&](const Placeholder& placeholder) { return stringValue(placeholder.expression, profileTree); });
}

std::string stringValue(std::string_view keyPath, const WorkflowValue& profile) {
    return profileText(profile, keyPath, std::string(profilePrefix) + std::string(keyPath));
}

std::string expandingTildeInPath(std::string_view path) {
    if (path != "~" && !path.starts_with("~/")) return std::string(path);
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return std::string(path);
    std::string expanded(home);
    while (expanded.size() > 1 && expanded.back() == '/') expanded.pop_back();
    if (expanded == "/" && path.size() > 1) expanded.clear();
    expanded.append(path.substr(1));
    return expanded;
}

std::string absolutePath(std::string_view rendered, std::string_view what) {
    std::string path = expandingTildeInPath(rendered);
    if (!path.starts_with('/')) fail(std::string(what) + " must be an absolute path: " + path);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace vantrel::StepTemplates
