/*
 * Rewrites an email's HTML in one forward pass so that open elements, and tables within tables,
 * nest no deeper than the limits, and cuts the body once it starts too many lines. run() copies
 * text and hands each '<' to readMarkup(), whose tags go on to startTag() or endTag(). An element
 * past a limit loses its tags while its content joins the parent, save for a style sheet, which
 * goes whole. open_ lists what was written and not yet ended, dropped_ counts flattened elements
 * whose end tags are still expected, and both decide what later tags do.
 */
#include "app/preview/EmailHTMLNesting.h"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace vantrel {

namespace {

// These tests compare ASCII ranges directly, so they do not depend on the locale, and a byte of a
// multi-byte character is neither space nor letter.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The colon keeps a prefixed name such as "o:p" in one piece.
bool isNameCharacter(char c) { return isAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '-' || c == ':'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

template <std::size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements without content or end tag. They are written but never put on open_, where they would
// wait for an end that does not come.
constexpr std::array<std::string_view, 14> kVoidElements = {
    "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr"};
// Start tags that end an open paragraph.
constexpr std::array<std::string_view, 22> kClosesParagraph = {
    "p",  "div", "ul", "ol", "dl", "table", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "pre", "hr", "form",
    "address", "center", "section", "article", "header", "footer"};

// Where an element with an optional end tag stops looking for an open one of its kind to end.
bool endsSearchFor(std::string_view name, std::string_view open) {
    // The table and cell stops matter for nested content: a list item inside a table cell must not
    // end the item that holds the table.
    if (name == "li") return open == "ul" || open == "ol" || open == "menu" || open == "table" || open == "td";
    if (name == "dt" || name == "dd") return open == "dl" || open == "table" || open == "td";
    if (name == "td" || name == "th") return open == "tr" || open == "table";
    if (name == "tr") return open == "table" || open == "tbody" || open == "thead" || open == "tfoot";
    if (name == "tbody" || name == "thead" || name == "tfoot") return open == "table";
    if (name == "option") return open == "select";
    // Not reached from endImplicitly(), which asks only about names that hasOptionalEnd() accepts.
    return true;
}

// Kinds that alternate count as one: a "dd" ends an open "dt", and a "th" ends an open "td".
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

// One tag as read. Attributes keep their source order and their values are raw, with character
// references left undecoded; a closing tag carries none.
struct Tag {
    std::string name;  // lower case
    bool closing = false;
    std::vector<std::pair<std::string, std::string>> attributes;
};

// Holds the state of a single pass. It keeps only a view of the input, which must outlive it, and
// run() moves the output away, so an instance serves one call.
class Flattener {
public:
    Flattener(std::string_view html, EmailHTMLNestingLimits limits) : html_(html), limits_(limits) {
        // An eighth more than the input leaves room for added quotes, escapes and end tags before
        // the string has to grow.
        out_.reserve(html.size() + html.size() / 8);
    }

    bool cut() const { return cut_; }

    std::string run() {
        while (at_ < html_.size() && !cut_) {
            const std::size_t lt = html_.find('<', at_);
            appendText(html_.substr(at_, lt == std::string_view::npos ? std::string_view::npos : lt - at_));
            if (lt == std::string_view::npos) break;
            at_ = lt;
            readMarkup();
        }
        return std::move(out_);
    }

private:
    void appendText(std::string_view text) {
        // Line breaks in the source show as lines only inside "pre", at whatever depth, so
        // `<pre><b>` counts them too. Elsewhere the text is copied without counting.
        if (std::find(open_.begin(), open_.end(), "pre") != open_.end()) {
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '\n' && !countLine()) {
                    out_.append(text.substr(0, i));
                    return;
                }
            }
        }
        out_.append(text);
    }

    // Counts a line started; false, and the body is cut, past the limit.
    bool countLine() {
        // With maxLines at 100, the hundredth line still passes and the next one cuts the body.
        if (++lines_ <= limits_.maxLines) return true;
        cut_ = true;
        at_ = html_.size();
        return false;
    }

    // At a '<'.
    void readMarkup() {
        const std::string_view rest = html_.substr(at_);
        // Comments are left out. One that is never ended takes the rest of the input with it.
        if (rest.starts_with("<!--")) {
            const std::size_t end = html_.find("-->", at_ + 4);
            at_ = end == std::string_view::npos ? html_.size() : end + 3;
            return;
        }
        // Doctypes and processing instructions are left out as well, up to the next '>'.
        if (rest.size() > 1 && (rest[1] == '!' || rest[1] == '?')) {
            const std::size_t end = html_.find('>', at_);
            at_ = end == std::string_view::npos ? html_.size() : end + 1;
            return;
        }
        const bool closing = rest.size() > 1 && rest[1] == '/';
        const std::size_t nameAt = at_ + (closing ? 2 : 1);
        // A '<' that starts no tag becomes text: "a < b" comes out as "a &lt; b". Only that one
        // character is consumed, so what follows is read as usual.
        if (nameAt >= html_.size() || !isAsciiAlpha(html_[nameAt])) {
            out_.append("&lt;");
            ++at_;
            return;
        }
        Tag tag = readTag(nameAt, closing);
        if (tag.closing) endTag(tag.name);
        else startTag(tag);
    }

    // Reads from the name to the closing '>' and leaves at_ just past it, or at the end of the
    // input if the tag is never closed. Attributes of a closing tag are parsed but not kept, so
    // that a '>' inside a quoted value still does not end the tag.
    Tag readTag(std::size_t nameAt, bool closing) {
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
            // A '/' ends the name only when '>' follows directly; elsewhere it becomes part of the
            // name, which validAttributeName() then refuses.
            while (i < html_.size() && !isSpace(html_[i]) && html_[i] != '>' && html_[i] != '=' &&
                   !(html_[i] == '/' && i + 1 < html_.size() && html_[i + 1] == '>'))
                name += lower(html_[i++]);
            // Taking at least one character here also guarantees that the loop advances.
            if (name.empty()) name += html_[i++];  // a stray '=' reads as a name of its own
            // Looks ahead with j, so that spaces before '=' are allowed. Without a '=' i stays
            // put, and the next word starts an attribute of its own.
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
                    // A quote that is never closed makes the value run to the end of the input.
                    const std::size_t stop = end == std::string_view::npos ? html_.size() : end;
                    value = html_.substr(j + 1, stop - j - 1);
                    j = end == std::string_view::npos ? html_.size() : end + 1;
                } else {
                    while (j < html_.size() && !isSpace(html_[j]) && html_[j] != '>') value += html_[j++];
                }
                i = j;
            }
            if (!closing) tag.attributes.emplace_back(std::move(name), hasValue ? std::move(value) : std::string());
        }
        at_ = i < html_.size() ? i + 1 : html_.size();
        return tag;
    }

    void writeTag(const Tag& tag) {
        out_ += '<';
        if (tag.closing) out_ += '/';
        out_ += tag.name;
        for (const auto& [name, value] : tag.attributes) {
            // An attribute with an odd name is dropped whole, since quoting can protect a value
            // but not a name.
            if (!validAttributeName(name)) continue;
            out_ += ' ';
            out_ += name;
            out_ += "=\"";
            // Values are written in double quotes whatever the source used, so `title='a "b"'`
            // becomes `title="a &quot;b&quot;"`. A '&' is copied as it stands, because the value
            // was never decoded and escaping it would encode existing references twice.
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
        // Comes before everything else, so a script leaves no trace in the output or in open_ and
        // dropped_.
        if (tag.name == "script") {
            skipRawText("script");
            return;
        }
        // The rows and cells of a table left out go with it, as do the items of a list: their
        // content joins the element around.
        if (insideDroppedContainer(tag.name)) return;
        // Must follow the check above: the "tr" of a flattened inner table would otherwise end the
        // row of the outer table that holds it.
        endImplicitly(tag.name);
        // A "/>" ends only a void element; any other stays open, as HTML has it.
        if (isOneOf(tag.name, kVoidElements)) {
            writeTag(tag);
            if (tag.name == "br") countLine();
            return;
        }
        // Counts this table itself, so with maxTableDepth at 2 a third table inside two open ones
        // is flattened. Other elements get 0 and face only the depth limit.
        const int tables = tag.name == "table" ? tablesOpen() + 1 : 0;
        // Testing with >= before anything is pushed keeps open_ at maxDepth entries at most.
        if (static_cast<int>(open_.size()) >= limits_.maxDepth || tables > limits_.maxTableDepth) {
            // Flattened: its content joins the parent. An element whose end is optional has none
            // to wait for.
            if (!hasOptionalEnd(tag.name)) ++dropped_[tag.name];
            if (tag.name == "style") skipRawText("style");
            return;
        }
        writeTag(tag);
        // Only what is written out counts: a flattened element starts no line of its own.
        static constexpr std::array<std::string_view, 5> startsLine = {"p", "div", "li", "tr", "pre"};
        if (isOneOf(std::string_view(tag.name), startsLine)) countLine();
        // A style element never goes on open_: copyStyleText() consumes its content and writes its
        // end tag at once.
        if (tag.name == "style") {
            copyStyleText();
            return;
        }
        open_.push_back(tag.name);
    }

    void endTag(const std::string& name) {
        // The end tags of a flattened table's rows and cells are ignored as their start tags were;
        // otherwise they would end cells of the table around it.
        if (insideDroppedContainer(name)) return;
        // Flattened elements are the innermost of their name, so they claim end tags first. With
        // two divs flattened inside a written one, the first two "</div>" only lower the count and
        // the third ends the written div.
        if (const auto found = dropped_.find(name); found != dropped_.end() && found->second > 0) {
            --found->second;
            return;
        }
        const auto match = std::find(open_.rbegin(), open_.rend(), name);
        // A stray end tag ends nothing.
        if (match == open_.rend()) return;
        // The base of the next reverse iterator points at the matched element itself, so it is
        // closed too. With table, tr, td, b open, "</tr>" writes "</b></td></tr>".
        closeFrom(std::next(match).base());
    }

    // Ends the open elements from `first` on, innermost first, each with its end tag: the markup
    // written out nests exactly as `open_` says.
    void closeFrom(std::vector<std::string>::iterator first) {
        while (open_.end() != first) {
            out_ += "</";
            out_ += open_.back();
            out_ += '>';
            open_.pop_back();
        }
    }

    // The elements a start tag ends without their end tag, as HTML does for paragraphs, list
    // items and table cells.
    void endImplicitly(std::string_view name) {
        // Only a paragraph that is the innermost open element ends here: "<p>a<p>b" gives
        // "<p>a</p><p>b", while in "<p><b><div>" the paragraph stays open. No name in this list
        // has an optional end, so returning skips nothing below.
        if (!open_.empty() && open_.back() == "p" && isOneOf(name, kClosesParagraph)) {
            closeFrom(std::prev(open_.end()));
            return;
        }
        if (!hasOptionalEnd(name)) return;
        // Searches outwards for the nearest element of the same kind and stops at its container.
        // With table, tr, td, b open, a new "td" ends b and td; with ul, li, ul open, a new "li"
        // meets the inner list first and ends nothing.
        for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
            if (closesSameKind(name, *it)) {
                closeFrom(std::next(it).base());
                return;
            }
            if (endsSearchFor(name, *it)) return;
        }
    }

    // Uses find, as a lookup with [] would insert an entry and could not be const.
    long droppedCount(const std::string& name) const {
        const auto found = dropped_.find(name);
        return found == dropped_.end() ? 0 : found->second;
    }

    // Whether `name` is a part of a kind of container that has been left out while still open.
    bool insideDroppedContainer(std::string_view name) const {
        if (isTablePart(name)) return droppedCount("table") > 0;
        // Any of the three list kinds may hold the item, so their counts are added up.
        if (name == "li") return droppedCount("ul") + droppedCount("ol") + droppedCount("menu") > 0;
        if (name == "dt" || name == "dd") return droppedCount("dl") > 0;
        if (name == "option") return droppedCount("select") > 0;
        return false;
    }

    int tablesOpen() const { return static_cast<int>(std::count(open_.begin(), open_.end(), "table")); }

    // Past the end of the element `name`, whose content is not markup.
    std::size_t rawTextEnd(std::string_view name, std::size_t* contentEnd) const {
        // Starts at at_, which readTag() has left at the first character of the content. `name`
        // must be lower case, since only the input is lowered for the comparison.
        std::size_t i = at_;
        while (true) {
            const std::size_t lt = html_.find("</", i);
            if (lt == std::string_view::npos) {
                *contentEnd = html_.size();
                return html_.size();
            }
            // Checking the length first keeps the comparison below within the input.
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

    // A style sheet is copied with no '<' in it, so that nothing in it reads as a tag.
    void copyStyleText() {
        std::size_t contentEnd = 0;
        const std::size_t end = rawTextEnd("style", &contentEnd);
        // A space stands in for each '<', so "a<b" becomes "a b".
        for (std::size_t k = at_; k < contentEnd; ++k) out_ += html_[k] == '<' ? ' ' : html_[k];
        // Written here even when the source has no end tag, so the element is complete in the
        // output.
        out_ += "</style>";
        at_ = end;
    }

    std::string_view html_;
    EmailHTMLNestingLimits limits_;
    // The next unread character of html_.
    std::size_t at_ = 0;
    std::string out_;
    // Names of elements whose start tag is written and end tag is not, outermost first. Void and
    // style elements never appear.
    std::vector<std::string> open_;
    // By name, the flattened elements whose end tag is still expected. Those with an optional end
    // are not counted, as a count that is never lowered would swallow a later end tag.
    std::map<std::string, long> dropped_;
    int lines_ = 0;
    bool cut_ = false;
};

}  // namespace

std::string flattenEmailHTMLNesting(std::string_view html, EmailHTMLNestingLimits limits, bool* cut) {
    Flattener flattener(html, limits);
    std::string flat = flattener.run();
    // Read after run(), which is what sets the flag. `cut` may be null; otherwise it is written in
    // either case.
    if (cut) *cut = flattener.cut();
    return flat;
}

}  // namespace vantrel
