#include "app/previewhelper/EmailHTMLNesting.h"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "app/previewhelper/EmailHTMLReferences.h"
#include "app/previewhelper/EmailHTMLStyle.h"
#include "app/previewhelper/EmailTextLayoutWork.h"

namespace vantrel {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameCharacter(char c) { return isAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '-' || c == ':'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

template <std::size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

constexpr std::array<std::string_view, 14> kVoidElements = {
    "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr"};
// Start tags that end an open paragraph.
constexpr std::array<std::string_view, 22> kClosesParagraph = {
    "p",  "div", "ul", "ol", "dl", "table", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "pre", "hr", "form",
    "address", "center", "section", "article", "header", "footer"};

// Where an element with an optional end tag stops looking for an open one of its kind to end.
bool endsSearchFor(std::string_view name, std::string_view open) {
    if (name == "li") return open == "ul" || open == "ol" || open == "menu" || open == "table" || open == "td";
    if (name == "dt" || name == "dd") return open == "dl" || open == "table" || open == "td";
    if (name == "td" || name == "th") return open == "tr" || open == "table";
    if (name == "tr") return open == "table" || open == "tbody" || open == "thead" || open == "tfoot";
    if (name == "tbody" || name == "thead" || name == "tfoot") return open == "table";
    if (name == "option") return open == "select";
    return true;
}

bool closesSameKind(std::string_view name, std::string_view open) {
    if (name == "dt" || name == "dd") return open == "dt" || open == "dd";
    if (name == "td" || name == "th") return open == "td" || open == "th";
    if (name == "tbody" || name == "thead" || name == "tfoot") return open == "tbody" || open == "thead" || open == "tfoot";
    return open == name;
}

bool hasOptionalEnd(std::string_view name) {
    static constexpr std::array<std::string_view, 10> names = {"li", "dt", "dd", "td", "th", "tr",
                                                               "tbody", "thead", "tfoot", "option"};
    return isOneOf(name, names);
}

// The parts of a table, which mean nothing outside one.
bool isTablePart(std::string_view name) {
    static constexpr std::array<std::string_view, 9> names = {"tr",    "td",      "th",      "tbody", "thead",
                                                              "tfoot", "caption", "colgroup", "col"};
    return isOneOf(name, names);
}

// Text with each numeric character reference to an ASCII character, or to a line or paragraph
// separator, written as that character (in every form the layout reads, "&#+58;" and "&#x0x3a;"
// too), so that what is bounded and counted here is what the layout reads: to it, "&#49;" is a
// digit and "&#10;" a line feed. The characters that would change the markup are written as named
// references instead, and all else is kept as it is. A '&' the layout reads as itself is written
// as "&amp;" where the characters read after it would otherwise end a reference: "&#10&#59;" is
// "&#10;" as text to the layout, not a line feed.
std::string withReferencesDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Where a '&' read as itself was written, and what follows it decoded since.
    std::vector<std::size_t> mayEndReferences;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        const Ampersand ampersand = readAmpersand(text, amp);
        const bool numeric = amp + 1 < text.size() && text[amp + 1] == '#';
        const unsigned long value = ampersand.reading == AmpersandReading::Reference && numeric
                                        ? referenceNumber(text.substr(amp + 2, ampersand.semicolon - amp - 2))
                                        : 0;
        const bool separator = value == 0x2028 || value == 0x2029;
        if (value == 0 || (value >= 0x80 && !separator)) {
            if (ampersand.reading == AmpersandReading::ItselfBeforeAmpersand) mayEndReferences.push_back(out.size());
            out += '&';
            i = amp + 1;
            continue;
        }
        i = ampersand.semicolon + 1;
        switch (value) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case 0x2028: out += "\xE2\x80\xA8"; break;
        case 0x2029: out += "\xE2\x80\xA9"; break;
        default: out += static_cast<char>(value);
        }
    }
    if (mayEndReferences.empty()) return out;
    std::string escaped;
    escaped.reserve(out.size() + 4 * mayEndReferences.size());
    std::size_t copied = 0;
    for (const std::size_t at : mayEndReferences) {
        escaped.append(out, copied, at - copied);
        escaped += readAmpersand(out, at).reading == AmpersandReading::Reference ? "&amp;" : "&";
        copied = at + 1;
    }
    escaped.append(out, copied);
    return escaped;
}

// The length of the line break at `at` in preformatted text, or 0: a line feed, a carriage return
// with the line feed after it or on its own, or a line or paragraph separator.
std::size_t lineBreakAt(std::string_view text, std::size_t at) {
    if (text[at] == '\n') return 1;
    if (text[at] == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    const std::string_view rest = text.substr(at, 3);
    return rest == "\xE2\x80\xA8" || rest == "\xE2\x80\xA9" ? 3 : 0;
}

struct Tag {
    std::string name;  // lower case
    bool closing = false;
    std::vector<std::pair<std::string, std::string>> attributes;

    // The first attribute `wanted`: the one the layout matches selectors against. Of any other it
    // reads the last (see lastAttribute).
    std::string_view attribute(std::string_view wanted) const {
        for (const auto& [name, value] : attributes)
            if (name == wanted) return value;
        return {};
    }
    // The last attribute `wanted`: the one the layout's sizes and spans come from.
    std::string_view lastAttribute(std::string_view wanted) const {
        for (auto it = attributes.rbegin(); it != attributes.rend(); ++it)
            if (it->first == wanted) return it->second;
        return {};
    }
    // The layout applies every style attribute, in order: written out as one.
    std::string style() const {
        EmailStyleAttributes style;
        for (const auto& [name, value] : attributes)
            if (name == "style") style.append(value);
        return style.text();
    }
    bool declaresPreformattedText() const {
        return std::any_of(attributes.begin(), attributes.end(), [](const auto& attribute) {
            return attribute.first == "style" && vantrel::declaresPreformattedText(attribute.second);
        });
    }
};

// Elements whose text keeps its line feeds whatever their style.
bool isPreformatted(std::string_view name) {
    static constexpr std::array<std::string_view, 5> names = {"pre", "xmp", "listing", "plaintext", "textarea"};
    return isOneOf(name, names);
}

// Start tags that begin a block of their own, and so a line.
bool startsLine(std::string_view name) {
    static constexpr std::array<std::string_view, 23> names = {
        "p",  "div", "li", "tr",         "pre", "h1", "h2", "h3",    "h4",      "h5",      "h6",     "blockquote",
        "ul", "ol",  "dl", "dt",         "dd",  "table", "center", "address", "caption", "listing", "xmp"};
    return isOneOf(name, names);
}

// The grid of cells the layout builds for a table: as many columns in every row as in its widest,
// each cell in the first column of its row that no cell from the rows above holds.
struct TableGrid {
    int rows = 0;
    int columns = 0;
    // The column the current row's next cell may take.
    int next = 0;
    // For each column, the first row that the cells spanning rows from above no longer hold.
    std::vector<int> heldUntil;

    // The first column from the row's next that no cell from above holds.
    int freeColumn() const {
        int column = next;
        while (column < static_cast<int>(heldUntil.size()) && heldUntil[column] >= rows) ++column;
        return column;
    }
    // Takes `span` columns from `column` for `rowSpan` rows; returns the grid's new columns.
    int take(int column, int span, int rowSpan) {
        if (rowSpan > 1) {
            if (static_cast<int>(heldUntil.size()) < column + span) heldUntil.resize(column + span, 0);
            for (int k = column; k < column + span; ++k) heldUntil[k] = std::max(heldUntil[k], rows + rowSpan - 1);
        }
        next = column + span;
        const int added = std::max(0, next - columns);
        columns += added;
        return added;
    }
};

struct OpenElement {
    std::string name;
    // Its text keeps its line feeds, and each of them starts a line.
    bool preformatted = false;
    // For a table: its grid, and whether its current row has run past the limit of columns (its
    // further cells join one more).
    TableGrid grid = {};
    bool rowFull = false;

    bool operator==(std::string_view other) const { return name == other; }
};

class Flattener {
public:
    Flattener(std::string_view html, EmailHTMLNestingLimits limits) : html_(html), limits_(limits) {
        out_.reserve(html.size() + html.size() / 8);
    }

    bool cut() const { return cut_; }

    std::string run() {
        findStyleSheetReach();
        while (at_ < html_.size() && !cut_) {
            const std::size_t lt = html_.find('<', at_);
            appendText(html_.substr(at_, lt == std::string_view::npos ? std::string_view::npos : lt - at_));
            // A cut in the text ends the body there, before the markup after it.
            if (lt == std::string_view::npos || cut_) break;
            at_ = lt;
            readMarkup();
        }
        bool ended = false;
        std::string out = boundTextLayoutWork(insertStyleSheets(),
                                              {limits_.maxWordLength, limits_.maxLayoutWork, limits_.maxLayoutExtent, limits_.layoutHeight,
                                               limits_.pageWidth, limits_.endsShort},
                                              sheets_, &ended);
        cut_ = cut_ || ended;
        return out;
    }

private:
    // A style sheet's text, to go in at `at` in the output once the elements it meets are known.
    struct StyleSheet {
        std::size_t at;
        std::string text;
    };

    // Style sheets apply to the whole body, also to what comes before them: the rules that keep
    // line feeds, float images or size text are looked for in every one before the body is read.
    // Anything that reads as a style sheet counts, even in a comment: it can only count more.
    void findStyleSheetReach() {
        for (std::size_t lt = html_.find('<'); lt != std::string_view::npos; lt = html_.find('<', lt + 1)) {
            if (!isStyleTagAt(lt + 1)) continue;
            const std::size_t gt = html_.find('>', lt);
            if (gt == std::string_view::npos) return;
            std::size_t end = gt;
            while ((end = html_.find("</", end)) != std::string_view::npos && !isStyleTagAt(end + 2)) ++end;
            // Looked for as the layout reads the sheet: an escape may spell the property's name.
            sheets_.addFrom(
                withReferencesDecoded(html_.substr(gt + 1, (end == std::string_view::npos ? html_.size() : end) - gt - 1)));
            if (end == std::string_view::npos) return;
            lt = end;
        }
    }

    bool isStyleTagAt(std::size_t at) const {
        static constexpr std::string_view name = "style";
        if (at + name.size() > html_.size()) return false;
        for (std::size_t k = 0; k < name.size(); ++k)
            if (lower(html_[at + k]) != name[k]) return false;
        return at + name.size() == html_.size() || !isNameCharacter(html_[at + name.size()]);
    }

    // The output with each style sheet in its place, bounded by the number of elements written.
    std::string insertStyleSheets() {
        if (styleSheets_.empty()) return std::move(out_);
        EmailStyleSheets bounds(elements_);
        std::string out;
        out.reserve(out_.size());
        std::size_t copied = 0;
        for (const StyleSheet& sheet : styleSheets_) {
            out.append(out_, copied, sheet.at - copied);
            out.append(bounds.bound(sheet.text));
            copied = sheet.at;
        }
        out.append(out_, copied);
        return out;
    }

    bool preformattedOpen() const {
        return std::any_of(open_.begin(), open_.end(), [](const OpenElement& element) { return element.preformatted; });
    }

    void appendText(std::string_view raw) {
        if (raw.find("&#") == std::string_view::npos) return appendDecodedText(raw);
        appendDecodedText(withReferencesDecoded(raw));
    }

    void appendDecodedText(std::string_view text) {
        if (preformattedOpen()) {
            // Cut before the whole of a line break: a carriage return left on its own would be
            // one more line when the output is read again.
            for (std::size_t i = 0; i < text.size();) {
                const std::size_t lineBreak = lineBreakAt(text, i);
                if (lineBreak > 0 && !countLine()) {
                    joinText(text.substr(0, i));
                    return;
                }
                i += std::max<std::size_t>(lineBreak, 1);
            }
        }
        joinText(text);
    }

    // Appends text to what was written. Markup left out between two texts brings them together:
    // a '&' at the end of the first, read as itself before the markup, is written as "&amp;" where
    // the second would end a reference with it ("&#1<!-- -->0;" is no line feed).
    void joinText(std::string_view text) {
        static constexpr std::size_t kLookBack = 16;
        const std::size_t from = out_.size() > kLookBack ? out_.size() - kLookBack : 0;
        const std::size_t last = std::string_view(out_).substr(from).rfind('&');
        const std::size_t amp = last == std::string_view::npos ? last : from + last;
        if (!text.empty() && amp != std::string_view::npos && readAmpersand(out_, amp).reading == AmpersandReading::Open) {
            std::string joined = out_.substr(amp);
            joined.append(text.substr(0, kLookBack));
            if (readAmpersand(joined, 0).reading == AmpersandReading::Reference) out_.replace(amp, 1, "&amp;");
        }
        out_.append(text);
    }

    // Counts a line started; false, and the body is cut, past the limit.
    bool countLine() {
        if (++lines_ <= limits_.maxLines) return true;
        cut_ = true;
        at_ = html_.size();
        return false;
    }

    // At a '<'.
    void readMarkup() {
        const std::string_view rest = html_.substr(at_);
        if (rest.starts_with("<!--")) {
            const std::size_t end = html_.find("-->", at_ + 4);
            at_ = end == std::string_view::npos ? html_.size() : end + 3;
            return;
        }
        if (rest.size() > 1 && (rest[1] == '!' || rest[1] == '?')) {
            const std::size_t end = html_.find('>', at_);
            at_ = end == std::string_view::npos ? html_.size() : end + 1;
            return;
        }
        const bool closing = rest.size() > 1 && rest[1] == '/';
        const std::size_t nameAt = at_ + (closing ? 2 : 1);
        // A body that is the start of a longer one may end inside a tag: what the tag would have
        // said is cut off with the rest, so it is left out, as is a '<' or "</" at its very end.
        if (nameAt >= html_.size() && limits_.endsShort) {
            at_ = html_.size();
            return;
        }
        if (nameAt >= html_.size() || !isAsciiAlpha(html_[nameAt])) {
            out_.append("&lt;");
            ++at_;
            return;
        }
        bool ended = false;
        Tag tag = readTag(nameAt, closing, ended);
        if (!ended && limits_.endsShort) return;
        if (tag.closing) endTag(tag.name);
        else startTag(tag);
    }

    // Counts cells the grid of a table gains; false, and the body is cut, past the limit.
    bool countCells(long long added) {
        cells_ += added;
        if (cells_ <= limits_.maxCells) return true;
        cut_ = true;
        at_ = html_.size();
        return false;
    }

    // Counts an image and the room it may take; false, and the body is cut, past the limits.
    bool countImage(const Tag& tag) {
        ++images_;
        imageArea_ += imageArea(tag);
        if (images_ <= limits_.maxImages && imageArea_ <= limits_.maxImageArea) return true;
        cut_ = true;
        at_ = html_.size();
        return false;
    }

    static long long imageArea(const Tag& tag) {
        const bool picture = std::any_of(tag.attributes.begin(), tag.attributes.end(), [](const auto& attribute) {
            return (attribute.first == "src" || attribute.first == "source") && mayGivePicture(attribute.second);
        });
        return emailImageArea(picture, tag.lastAttribute("width"), tag.lastAttribute("height"));
    }

    // Whether a cell of the innermost table is open.
    bool cellOpen() const {
        for (auto it = open_.rbegin(); it != open_.rend() && it->name != "table"; ++it)
            if (it->name == "td" || it->name == "th") return true;
        return false;
    }

    OpenElement* innermostTable() {
        const auto table = std::find(open_.rbegin(), open_.rend(), "table");
        return table == open_.rend() ? nullptr : &*table;
    }

    // The tag whose name starts at `nameAt`; `ended` says whether its '>' came before the body ended.
    Tag readTag(std::size_t nameAt, bool closing, bool& ended) {
        Tag tag;
        tag.closing = closing;
        std::size_t i = nameAt;
        while (i < html_.size() && isNameCharacter(html_[i])) tag.name += lower(html_[i++]);
        while (i < html_.size() && html_[i] != '>') {
            if (isSpace(html_[i])) {
                ++i;
                continue;
            }
            if (html_[i] == '/') {
                ++i;
                continue;
            }
            std::string name;
            while (i < html_.size() && !isSpace(html_[i]) && html_[i] != '>' && html_[i] != '=' &&
                   !(html_[i] == '/' && i + 1 < html_.size() && html_[i + 1] == '>'))
                name += lower(html_[i++]);
            if (name.empty()) name += html_[i++];  // a stray '=' reads as a name of its own
            std::size_t j = i;
            while (j < html_.size() && isSpace(html_[j])) ++j;
            std::string value;
            bool hasValue = false;
            if (j < html_.size() && html_[j] == '=') {
                hasValue = true;
                ++j;
                while (j < html_.size() && isSpace(html_[j])) ++j;
                if (j < html_.size() && (html_[j] == '"' || html_[j] == '\'')) {
                    const char quote = html_[j];
                    const std::size_t end = html_.find(quote, j + 1);
                    const std::size_t stop = end == std::string_view::npos ? html_.size() : end;
                    value = html_.substr(j + 1, stop - j - 1);
                    j = end == std::string_view::npos ? html_.size() : end + 1;
                } else {
                    while (j < html_.size() && !isSpace(html_[j]) && html_[j] != '>') value += html_[j++];
                }
                i = j;
            }
            if (!closing) tag.attributes.emplace_back(std::move(name), hasValue ? withReferencesDecoded(value) : std::string());
        }
        ended = i < html_.size();
        at_ = ended ? i + 1 : html_.size();
        return tag;
    }

    // Writes the start tag out, every length in its attributes and style within bounds.
    void writeTag(const Tag& tag) {
        ++elements_;
        out_ += '<';
        out_ += tag.name;
        bool styled = false;
        for (const auto& [name, written] : tag.attributes) {
            if (!validAttributeName(name) || (name == "style" && styled)) continue;
            styled = styled || name == "style";
            const std::string value = name == "style" ? tag.style() : boundLengthAttribute(tag.name, name, written);
            out_ += ' ';
            out_ += name;
            out_ += "=\"";
            for (const char c : value) {
                switch (c) {
                case '"': out_ += "&quot;"; break;
                case '<': out_ += "&lt;"; break;
                case '>': out_ += "&gt;"; break;
                default: out_ += c;
                }
            }
            out_ += '"';
        }
        out_ += '>';
    }

    static bool validAttributeName(std::string_view name) {
        return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return isNameCharacter(c) || c == '_'; });
    }

    void startTag(const Tag& tag) {
        if (tag.name == "script") {
            skipRawText("script");
            return;
        }
        // The rows and cells of a table left out go with it, as do the items of a list: their
        // content joins the element around.
        if (insideDroppedContainer(tag.name)) return;
        if ((tag.name == "td" || tag.name == "th") && !startCell(tag)) return;
        endImplicitly(tag.name);
        // A "/>" ends only a void element; any other stays open, as HTML has it.
        if (isOneOf(tag.name, kVoidElements)) {
            // A line break or a rule is a line, and is left out past the limit.
            if ((tag.name == "br" || tag.name == "hr") && !countLine()) return;
            if (tag.name == "img" && !countImage(tag)) return;
            writeTag(tag);
            return;
        }
        const int tables = tag.name == "table" ? tablesOpen() + 1 : 0;
        if (static_cast<int>(open_.size()) >= limits_.maxDepth || tables > limits_.maxTableDepth) {
            // Flattened: its content joins the parent. An element whose end is optional has none
            // to wait for.
            if (!hasOptionalEnd(tag.name)) ++dropped_[tag.name];
            if (tag.name == "style") skipRawText("style");
            return;
        }
        // Only what is written out counts: a flattened element starts no line of its own.
        if (startsLine(tag.name) && !countLine()) return;
        if (tag.name == "tr") {
            if (OpenElement* table = innermostTable(); table && !startRow(*table)) return;
        }
        writeTag(tag);
        if (tag.name == "style") {
            copyStyleText();
            return;
        }
        const bool preformatted = isPreformatted(tag.name) || tag.declaresPreformattedText() ||
                                  sheets_.preformatted.matches(tag.name, tag.attribute("class"), tag.attribute("id"));
        open_.push_back(OpenElement{tag.name, preformatted});
    }

    // Starts a row of `table`'s grid, as wide as the grid; false, and the body is cut, past the
    // limit of cells.
    bool startRow(OpenElement& table) {
        table.rowFull = false;
        ++table.grid.rows;
        table.grid.next = 0;
        return countCells(table.grid.columns);
    }

    // Whether the cell `tag` is written out: a cell past the row's limit of columns (those that
    // cells from the rows above hold counting) is flattened, and the row's cells up to its end
    // join one cell after the last kept. False also when the body is cut. The cells of the grid it
    // widens count, as the layout builds them all; its spans are the last the layout reads.
    bool startCell(const Tag& tag) {
        const auto spanOf = [&](std::string_view name) {
            return std::clamp(std::atoi(boundLengthAttribute(tag.name, name, tag.lastAttribute(name)).c_str()), 1,
                              limits_.maxColumns);
        };
        const int span = spanOf("colspan");
        OpenElement* table = innermostTable();
        if (!table) return countCells(span);
        if (table->grid.rows == 0 && !startRow(*table)) return false;
        TableGrid& grid = table->grid;
        const int column = grid.freeColumn();
        if (table->rowFull || column + span > limits_.maxColumns) {
            table->rowFull = true;
            // The last cell kept was ended: one more, plain, takes the rest of the row. Its first
            // content needs nothing before it, so the cell reads the same when written out again.
            if (!cellOpen() && static_cast<int>(open_.size()) < limits_.maxDepth &&
                countCells(static_cast<long long>(grid.take(column, 1, 1)) * grid.rows)) {
                writeTag(Tag{tag.name, false, {}});
                open_.push_back(OpenElement{tag.name, false});
                return false;
            }
            // Cells stay apart as words: one word as wide as thousands of cells lays out slowly.
            out_ += ' ';
            return false;
        }
        return countCells(static_cast<long long>(grid.take(column, span, spanOf("rowspan"))) * grid.rows);
    }

    void endTag(const std::string& name) {
        if (insideDroppedContainer(name)) return;
        if (const auto found = dropped_.find(name); found != dropped_.end() && found->second > 0) {
            --found->second;
            return;
        }
        const auto match = std::find(open_.rbegin(), open_.rend(), name);
        // A stray end tag ends nothing.
        if (match == open_.rend()) return;
        // The cells past a full row's limit are flattened into one more, which stays open: the end
        // of one ends only what is open in it. Whichever table is innermost: read again, the
        // output has the tables left open in that cell ended before it.
        if ((name == "td" || name == "th") && inFullRow(match)) {
            closeFrom(match.base());
            return;
        }
        closeFrom(std::next(match).base());
    }

    // Whether the open cell `cell` is in a row past its table's limit of columns.
    bool inFullRow(std::vector<OpenElement>::reverse_iterator cell) {
        const auto table = std::find(std::next(cell), open_.rend(), "table");
        return table != open_.rend() && table->rowFull;
    }

    // Ends the open elements from `first` on, innermost first, each with its end tag: the markup
    // written out nests exactly as `open_` says.
    void closeFrom(std::vector<OpenElement>::iterator first) {
        while (open_.end() != first) {
            out_ += "</";
            out_ += open_.back().name;
            out_ += '>';
            open_.pop_back();
        }
    }

    // The elements a start tag ends without their end tag, as HTML does for paragraphs, list
    // items and table cells.
    void endImplicitly(std::string_view name) {
        if (!open_.empty() && open_.back() == "p" && isOneOf(name, kClosesParagraph)) {
            closeFrom(std::prev(open_.end()));
            return;
        }
        if (!hasOptionalEnd(name)) return;
        for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
            if (closesSameKind(name, it->name)) {
                closeFrom(std::next(it).base());
                return;
            }
            if (endsSearchFor(name, it->name)) return;
        }
    }

    long droppedCount(const std::string& name) const {
        const auto found = dropped_.find(name);
        return found == dropped_.end() ? 0 : found->second;
    }

    // Whether `name` is a part of a kind of container that has been left out while still open.
    bool insideDroppedContainer(std::string_view name) const {
        if (isTablePart(name)) return droppedCount("table") > 0;
        if (name == "li") return droppedCount("ul") + droppedCount("ol") + droppedCount("menu") > 0;
        if (name == "dt" || name == "dd") return droppedCount("dl") > 0;
        if (name == "option") return droppedCount("select") > 0;
        return false;
    }

    int tablesOpen() const { return static_cast<int>(std::count(open_.begin(), open_.end(), "table")); }

    // Past the end of the element `name`, whose content is not markup.
    std::size_t rawTextEnd(std::string_view name, std::size_t* contentEnd) const {
        std::size_t i = at_;
        while (true) {
            const std::size_t lt = html_.find("</", i);
            if (lt == std::string_view::npos) {
                *contentEnd = html_.size();
                return html_.size();
            }
            bool same = lt + 2 + name.size() <= html_.size();
            for (std::size_t k = 0; same && k < name.size(); ++k) same = lower(html_[lt + 2 + k]) == name[k];
            if (same) {
                *contentEnd = lt;
                const std::size_t gt = html_.find('>', lt);
                return gt == std::string_view::npos ? html_.size() : gt + 1;
            }
            i = lt + 2;
        }
    }

    void skipRawText(std::string_view name) {
        std::size_t contentEnd = 0;
        at_ = rawTextEnd(name, &contentEnd);
    }

    // A style sheet is copied with no '<' in it, so that nothing in it reads as a tag. It goes in
    // at the end, bounded (see insertStyleSheets).
    void copyStyleText() {
        std::size_t contentEnd = 0;
        const std::size_t end = rawTextEnd("style", &contentEnd);
        std::string text = withReferencesDecoded(html_.substr(at_, contentEnd - at_));
        std::replace(text.begin(), text.end(), '<', ' ');
        styleSheets_.push_back(StyleSheet{out_.size(), std::move(text)});
        out_ += "</style>";
        at_ = end;
    }

    std::string_view html_;
    EmailHTMLNestingLimits limits_;
    std::size_t at_ = 0;
    std::string out_;
    std::vector<OpenElement> open_;
    std::map<std::string, long> dropped_;
    int lines_ = 0;
    long long cells_ = 0;
    int images_ = 0;
    long long imageArea_ = 0;
    long elements_ = 0;
    std::vector<StyleSheet> styleSheets_;
    EmailStyleSheetReach sheets_;
    bool cut_ = false;
};

}  // namespace

std::string flattenEmailHTMLNesting(std::string_view html, EmailHTMLNestingLimits limits, bool* cut) {
    Flattener flattener(html, limits);
    std::string flat = flattener.run();
    if (cut) *cut = flattener.cut();
    return flat;
}

}  // namespace vantrel
