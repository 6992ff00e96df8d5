/*
 * Checks how a Gmail message document is turned into sender, subject, date, previews and
 * attachments, without network access. Single steps such as base64url decoding, sender clean-up
 * and tag removal are tested alone, while fixture files and messages built in memory go through
 * readMessage as a whole. Bodies built here are encoded to base64url first, since the reader
 * decodes them again. Dates depend on the process-wide TZ variable, so the tests that compare them
 * hold a ScopedTimeZone.
 */
#include "services/GmailMessageReading.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/DecodingError.h"
#include "core/base/Text.h"

namespace vantrel {
namespace {

namespace R = GmailMessageReading;

nlohmann::json loadFixture(const std::string& name) {
    std::ifstream in(std::string(VANTREL_TEST_FIXTURES) + "/" + name);
    EXPECT_TRUE(in) << name;
    std::stringstream buffer;
    buffer << in.rdbuf();
    return nlohmann::json::parse(buffer.str());
}

GmailMessageResponse loadMessage(const std::string& name) { return R::decodeMessage(loadFixture(name)); }

// Encodes without padding. Bits collect in the accumulator and leave six at a time; older bits
// fall off the top harmlessly because the type is unsigned and the mask keeps the low six. For
// "ab", 0x61 gives Y with two bits left, 0x62 completes W with four left, and those are filled up
// with zeros to I: "YWI".
std::string encodeBase64URL(std::string_view bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        accumulator = (accumulator << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += alphabet[(accumulator >> bits) & 0x3F];
        }
    }
    if (bits > 0) out += alphabet[(accumulator << (6 - bits)) & 0x3F];
    return out;
}

// Writes one to three bytes, so it is right for code points below U+10000 that aren't surrogates;
// its caller stops before U+3100. U+00A0 gives C2 A0.
std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Sets TZ for one test and restores it afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        // An unset TZ is kept apart from an empty one, so the destructor can unset it again. The
        // value is copied because setenv may invalidate the pointer from getenv.
        if (const char* old = std::getenv("TZ")) previous_ = old;
        setenv("TZ", zone, 1);
        // localtime_r need not look at TZ again by itself, so tzset has to follow each change.
        tzset();
    }
    ~ScopedTimeZone() {
        if (previous_) setenv("TZ", previous_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> previous_;
};

std::string todayInCurrentZone() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y%m%d", &local);
    return buffer;
}

TEST(GmailMessageReadingTest, Base64URLDecodesStrictly) {
    struct Case {
        std::string input;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"YWI", "ab"},                 // one "=" is added
        {"YWI=", "ab"},                // padding already there
        {"YQ", "a"},  {"YQ=", "a"}, {"YQ==", "a"},
        {"-_8", "\xFB\xFF"},           // URL-safe alphabet
        {"+/8", "\xFB\xFF"},           // standard alphabet decodes too
        {"", ""},
        {"YWJj", "abc"},
        {"YWJ\n", std::nullopt},       // a line break is outside the alphabet
        {"YWJjZ", std::nullopt},       // five characters never decode
        {"YWI==", std::nullopt},       // too much padding
        {"Y===", std::nullopt},
        {"YW=I", std::nullopt},        // "=" in the middle
        {"YW I", std::nullopt},
        {"YWJj\xC3\xA9", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(R::decodeBase64URL(c.input), c.bytes) << "input: " << c.input;
    }
    std::string everyByte;
    // Each round adds 257 bytes, which is 2 modulo 3, so over three rounds a byte value falls on
    // each of the three positions of a base64 group.
    for (int round = 0; round < 3; ++round) {
        for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
        everyByte += 'x';  // vary the length modulo three
    }
    // The string has 771 bytes, so lengths 768 to 771 leave remainders 0, 1, 2 and 0 and cover the
    // endings with and without a partial group.
    for (std::size_t length = everyByte.size() - 3; length <= everyByte.size(); ++length) {
        EXPECT_EQ(R::decodeBase64URL(encodeBase64URL(everyByte.substr(0, length))), everyByte.substr(0, length));
    }
    std::string longText = encodeBase64URL(everyByte);
    longText[longText.size() / 2] = '*';
    EXPECT_EQ(R::decodeBase64URL(longText), std::nullopt);
}

TEST(GmailMessageReadingTest, HeaderLookupIgnoresCaseAndTakesTheFirstMatch) {
    GmailMessageResponse message = loadMessage("single-part.json");
    // The lookup returns the raw value, quotes included; sender normalisation removes them. An
    // absent header gives no value and not an empty string, which lets a missing subject be told
    // from an empty one.
    EXPECT_EQ(R::headerValue("From", message.payload.headers), "\"ACME Billing\" <billing@acme.example>");
    EXPECT_EQ(R::headerValue("SUBJECT", message.payload.headers), "Your receipt #0412");
    EXPECT_EQ(R::headerValue("Date", message.payload.headers), std::nullopt);
}

TEST(GmailMessageReadingTest, SenderNormalisation) {
    // Name and address are trimmed separately, with no-break spaces counted as white space, and an
    // address without a name stands alone. In the via-list case the ">" before "<" doesn't count
    // and the text behind the closing ">" is dropped. Without a closing ">" the text is just
    // trimmed.
    const std::pair<std::string, std::string> cases[] = {
        {"\"ACME Billing\" <billing@acme.example>", "ACME Billing <billing@acme.example>"},
        {"<billing@acme.example>", "billing@acme.example"},
        {"  billing@acme.example \n", "billing@acme.example"},
        {"  Shop <orders@shop.example", "Shop <orders@shop.example"},  // no ">" after "<"
        {"<>", ""},
        {"Ann > Bob <a@b.example> (via list)", "Ann > Bob <a@b.example>"},
        {"Ann <\"odd\"@b.example>", "Ann <\"odd\"@b.example>"},  // quotes inside the address stay
        {"\xC2\xA0 M\xC3\xBCller\t< m@example.de >", "M\xC3\xBCller <m@example.de>"},
    };
    for (const auto& [from, expected] : cases) {
        EXPECT_EQ(R::normalizedSenderWithEmail(from), expected) << "from: " << from;
    }
}

TEST(GmailMessageReadingTest, DateIsTheLocalCalendarDayOfTheInstant) {
    const std::string lateEvening = "1717193580000";  // 2024-05-31 22:13:00 UTC
    {
        ScopedTimeZone utc("UTC0");
        EXPECT_EQ(R::normalizeDate(lateEvening), "20240531");
        EXPECT_EQ(R::normalizeDate("1717193580000.9"), "20240531");
        EXPECT_EQ(R::normalizeDate("1.71719358e12"), "20240531");
        // One millisecond before the epoch is 23:59:59.999 on the last day of 1969. Rounding the
        // seconds toward zero would land on the epoch itself and give 19700101.
        EXPECT_EQ(R::normalizeDate("-1"), "19691231");  // just before the epoch
    }
    {
        // POSIX zone strings count westward, so "-2" lies two hours ahead of UTC: 22:13 becomes
        // 00:13 on the next day.
        ScopedTimeZone twoHoursAhead("XYZ-2");
        EXPECT_EQ(R::normalizeDate(lateEvening), "20240601");
    }
    ScopedTimeZone utc("UTC0");
    // Values that can't be used fall back to the current day instead of failing. A leading space
    // counts as unusable, as do nan, inf and a number too large for a time.
    for (const std::optional<std::string>& unusable :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("soon"),
          std::optional<std::string>(" 1717193580000"), std::optional<std::string>("nan"),
          std::optional<std::string>("inf"), std::optional<std::string>("1e300")}) {
        EXPECT_EQ(R::normalizeDate(unusable), todayInCurrentZone()) << unusable.value_or("<absent>");
    }
}

TEST(GmailMessageReadingTest, AttachmentWalkIsDepthFirstInDocumentOrder) {
    using A = CollectedAttachment;
    EXPECT_EQ(R::collectAttachments({loadMessage("single-part.json").payload}),
              (std::vector<A>{{"receipt-0412.pdf", "application/pdf", "ANGjdJ-single_1"}}));
    // A nameless part is skipped but its children are walked; an empty id still counts.
    EXPECT_EQ(R::collectAttachments({loadMessage("nested-multipart.json").payload}),
              (std::vector<A>{{"deep.pdf", "application/pdf", "att-deep"},
                              {"child-of-nameless.pdf", "application/pdf", "att-child"},
                              {"invoice.pdf", "application/pdf", "att-invoice"},
                              {"note.txt", "text/plain", ""},
                              {"lines.csv", "text/csv", "att-csv"}}));
    // Inline images with an attachment id are listed; inline data never is.
    EXPECT_EQ(R::collectAttachments({loadMessage("inline-images.json").payload}),
              (std::vector<A>{{"logo.png", "image/png", "att-logo"}}));
    EXPECT_TRUE(R::collectAttachments({loadMessage("missing-headers.json").payload}).empty());
}

// A chain of nested parts, `levels` deep, whose innermost part is a named attachment. Built as
// text: a deep JSON tree would be copied recursively.
nlohmann::json nestedChain(std::size_t levels) {
    std::string text = R"({"id":"deep","payload":)";
    // The payload is level 1, so both loops run levels - 1 times and wrap the attachment in that
    // many multiparts; with levels 1 the payload is the attachment itself.
    for (std::size_t level = 1; level < levels; ++level) text += R"({"mimeType":"multipart/mixed","parts":[)";
    text += R"({"mimeType":"application/pdf","filename":"deep.pdf","body":{"attachmentId":"deep"}})";
    for (std::size_t level = 1; level < levels; ++level) text += "]}";
    text += "}";
    return nlohmann::json::parse(text);
}

TEST(GmailMessageReadingTest, PartsBelowTheDepthLimitAreLeaves) {
    // An attachment on the last permitted level is found, and one level further down it is dropped
    // without an error, because the part at the limit is read without its children.
    EXPECT_EQ(R::collectAttachments({R::decodeMessage(nestedChain(R::maxPartDepth)).payload}).size(), 1u);
    EXPECT_TRUE(R::collectAttachments({R::decodeMessage(nestedChain(R::maxPartDepth + 1)).payload}).empty());

    // A hostile depth neither overflows the stack nor fails the message.
    GmailMessageResponse hostile = R::decodeMessage(nestedChain(50000));
    EXPECT_TRUE(R::readMessage(hostile).attachments.empty());
}

TEST(GmailMessageReadingTest, MessageContentOfFixtures) {
    // Must precede the table, whose last row works out the current day in this zone.
    ScopedTimeZone utc("UTC0");
    struct Case {
        std::string fixture;
        std::string sender;
        std::string subject;
        std::string date;
        std::optional<std::string> html;
        std::string text;
    };
    const Case cases[] = {
        // A lower-case "from" before "From": the first wins. The root part holds no body text,
        // so the trimmed snippet is the text preview.
        {"single-part.json", "ACME Billing <billing@acme.example>", "Your receipt #0412", "20240531",
         std::nullopt, "Your receipt is attached."},
        // Both alternatives enter the text preview; an empty Subject stays empty.
        {"nested-multipart.json", "orders@shop.example", "", "20231114", "<p>Hello</p>", "Hello\n\nHello"},
        {"inline-images.json", "Shop", "Your order", "20231114",
         "<html><body><h1>Total:</h1>\n<p>42</p><img src=\"cid:logo\"></body></html>", "Total: 42"},
        // Bodies that are not UTF-8 or not base64 are skipped; the snippet stands in.
        {"non-utf8.json", "M\xC3\xBCller <m@example.de>", "Gr\xC3\xBC\xC3\x9F" "e", "20231114", std::nullopt,
         "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln"},
        {"missing-headers.json", "Unknown", "(no subject)", todayInCurrentZone(), std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        GmailMessageContent content = R::readMessage(loadMessage(c.fixture));
        EXPECT_EQ(content.sender, c.sender);
        EXPECT_EQ(content.subject, c.subject);
        EXPECT_EQ(content.date, c.date);
        EXPECT_EQ(content.emailPreviewHTML, c.html);
        EXPECT_EQ(content.emailPreviewText, c.text);
    }
}

GmailPayloadPart bodyPart(const std::string& mimeType, const std::string& text) {
    GmailPayloadPart part;
    part.mimeType = mimeType;
    part.body.data = encodeBase64URL(text);
    return part;
}

TEST(GmailMessageReadingTest, EmptyBodiesStillAddPieces) {
    // The empty middle body counts as a piece. Text pieces are joined by two line breaks, so A,
    // nothing and B give four in a row; in the HTML the two breaks are one on each side of the
    // empty piece.
    std::vector<GmailPayloadPart> parts = {bodyPart("text/html", "A"), bodyPart("text/html", ""),
                                           bodyPart("text/html", "B")};
    EXPECT_EQ(R::collectHTMLContent(parts), "A\n\nB");
    EXPECT_EQ(R::collectTextContent(parts), "A\n\n\n\nB");
    // MIME types match exactly; a parent's own body comes before its children's.
    GmailPayloadPart parent = bodyPart("text/plain", " first ");
    parent.parts = std::vector<GmailPayloadPart>{bodyPart("Text/HTML", "<b>x</b>"), bodyPart("text/html", "<i>y</i>")};
    EXPECT_EQ(R::collectTextContent({parent}), "first\n\ny");
    EXPECT_EQ(R::collectHTMLContent({parent}), "<i>y</i>");
}

TEST(GmailMessageReadingTest, MarkupBecomesCollapsedText) {
    // A tag is replaced by a space, runs of white space shrink to one space and the ends are
    // trimmed. The first case thus goes from " Total: ", a line break and " 42 " to "Total: 42".
    // In "<<b>x" the tag starts at the first "<", so nothing of it is left.
    const std::pair<std::string, std::string> cases[] = {
        {"<div>Total:</div>\n<div>42</div>", "Total: 42"},
        {"a<b>c", "a c"},
        {"a <> b", "a <> b"},            // a tag needs at least one character
        {"1 < 2 and 3", "1 < 2 and 3"},  // never closed
        {"<<b>x", "x"},                 // "<" is allowed inside a tag
        {"x<a\nhref=y>z", "x z"},
        {"2 > 1 <br/> ok", "2 > 1 ok"},
        {"a\xC2\xA0\xE2\x80\x83\r\n\tb\xE3\x80\x80", "a b"},  // Unicode white space
        {"caf\xC3\xA9 \xE2\x80\x8B x", "caf\xC3\xA9 \xE2\x80\x8B x"},  // zero-width space is not white space
        {"  \n ", ""},
    };
    for (const auto& [markup, text] : cases) {
        EXPECT_EQ(R::plainTextFromMarkup(markup), text) << "markup: " << markup;
    }
    // Runs collapse exactly the code points that trimming removes (all of them lie below U+3100).
    for (char32_t c = 1; c < 0x3100; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string encoded = utf8(c);
        // Placed between two letters, a character gives "a b" just when it was treated as white
        // space, which ties the collapsing to the definition in Text.
        bool collapsed = R::plainTextFromMarkup("a" + encoded + "b") == "a b";
        EXPECT_EQ(collapsed, Text::isWhitespaceOrNewline(c)) << "U+" << std::hex << static_cast<unsigned>(c);
    }
}

TEST(GmailMessageReadingTest, PathologicalMarkupStaysLinear) {
    // Unclosed "<" everywhere, then one ">" at the very end: a scanner that searches forward from
    // every "<" would take minutes here.
    std::string manyOpen(400 * 1024, '<');
    // Without a ">" there is no tag and the text comes back unchanged. One ">" at the end makes
    // the whole input a single tag, which becomes a space and is trimmed away.
    EXPECT_EQ(R::plainTextFromMarkup(manyOpen), manyOpen);
    EXPECT_EQ(R::plainTextFromMarkup(manyOpen + ">"), "");
    std::string alternating;
    for (int i = 0; i < 100000; ++i) alternating += "<>";
    EXPECT_EQ(R::plainTextFromMarkup(alternating), alternating);
}

TEST(GmailMessageReadingTest, LargeHTMLMailReadsInFull) {
    std::string html = "<html><body>";
    // Rows with four-digit numbers take 63 bytes, so 400 KiB needs more than 6000 rows and Item
    // 4000 lies well inside the text. Finding it below shows that the preview goes on past the
    // early rows.
    for (int row = 0; html.size() < 400 * 1024; ++row) {
        html += "<tr><td class=\"item\">Item " + std::to_string(row) + "</td>\n  <td>&euro; 9.99</td></tr>";
    }
    html += "</body></html>";
    GmailMessageResponse message;
    message.id = "large";
    message.payload.mimeType = "multipart/alternative";
    message.payload.parts = std::vector<GmailPayloadPart>{bodyPart("text/html", html)};

    GmailMessageContent content = R::readMessage(message);
    EXPECT_EQ(content.emailPreviewHTML, html);
    EXPECT_EQ(content.emailPreviewText.find('<'), std::string::npos);
    EXPECT_EQ(content.emailPreviewText.rfind("Item 0 &euro; 9.99 Item 1 ", 0), 0u);
    EXPECT_NE(content.emailPreviewText.find("&euro; 9.99 Item 4000 &euro;"), std::string::npos);
}

TEST(GmailMessageReadingTest, DecodingRejectsMalformedMessages) {
    // A header needs both name and value, even in a nested part. Wrong types are refused and not
    // converted, as with the number 7 for filename or id.
    const char* bad[] = {
        R"({"payload":{}})",                                              // no id
        R"({"id":"m"})",                                                  // no payload
        R"({"id":"m","payload":null})",
        R"({"id":"m","payload":{"headers":[{"name":"From"}]}})",          // header without value
        R"({"id":"m","payload":{"parts":[{"headers":[{"value":"x"}]}]}})",  // nested header without name
        R"({"id":"m","payload":{"filename":7}})",
        R"({"id":7,"payload":{}})",
        R"({"id":"m","payload":{"parts":{}}})",
        R"([])",
    };
    for (const char* text : bad) {
        EXPECT_THROW(R::decodeMessage(nlohmann::json::parse(text)), DecodingError) << text;
    }

    // Null counts as missing; unknown keys are ignored.
    GmailMessageResponse message = R::decodeMessage(nlohmann::json::parse(
        R"({"id":"m","threadId":"t","snippet":null,"payload":{"filename":null,"mimeType":null,
            "headers":null,"body":{"attachmentId":null,"size":3},"parts":null,"partId":""}})"));
    EXPECT_EQ(message.snippet, std::nullopt);
    EXPECT_EQ(message.payload.filename, "");
    EXPECT_EQ(message.payload.mimeType, "application/octet-stream");
    // Equal to an empty body because the null attachmentId counts as missing and size isn't kept.
    EXPECT_EQ(message.payload.body, GmailPartBody{});
    EXPECT_FALSE(message.payload.parts.has_value());
}

}  // namespace
}  // namespace vantrel
