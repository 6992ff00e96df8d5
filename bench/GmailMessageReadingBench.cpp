// Reading a large HTML mail into its previews: the HTML preview, the text preview (tags out,
// white space collapsed) and the attachment walk. Should stay linear in the size of the body.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "services/GmailMessageReading.h"

namespace {

using namespace vantrel;

// Collects the bytes in an accumulator and emits a character for every six bits, without "="
// padding at the end. The single byte "M" (01001101) gives 010011, which is "T", then the
// left-over 01 filled up to 010000, which is "Q": "TQ".
std::string encodeBase64URL(std::string_view bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve(bytes.size() / 3 * 4 + 4);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        // Used bits are not cleared: the mask below picks out six at a time, and older ones shift
        // off the top of the unsigned value. At most 5 bits wait here before a byte is added, so
        // 13 are live at most.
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

// A receipt-like newsletter: tables, inline styles, entities and line breaks, `size` bytes long.
std::string htmlMail(std::size_t size) {
    std::string html = "<!DOCTYPE html><html><head><style>td { padding: 4px; }</style></head><body>\n<table>";
    // The size is checked before each row, so the body passes `size` by up to one row, plus the
    // closing tags.
    for (int row = 0; html.size() < size; ++row) {
        html += "<tr>\n  <td style=\"font-family: Helvetica, Arial\">Item " + std::to_string(row) +
                "</td>\n  <td align=\"right\">&euro;&nbsp;9.99</td>\n</tr>\n";
    }
    html += "</table></body></html>";
    return html;
}

// Nests the text and HTML parts in an alternative part, beside a PDF that has an attachment id but
// no data. BM_DecodeAndReadMessage reaches the HTML by position, as parts[0].parts[1], and
// dereferences internalDate, so keep that order and keep the date set.
GmailMessageResponse largeMessage(std::size_t size) {
    GmailPayloadPart plain;
    plain.mimeType = "text/plain";
    plain.body.data = encodeBase64URL("Your order is confirmed.\r\n");
    GmailPayloadPart html;
    html.mimeType = "text/html";
    html.body.data = encodeBase64URL(htmlMail(size));
    GmailPayloadPart alternative;
    alternative.mimeType = "multipart/alternative";
    // The parts are copied into the list, so their bodies must be filled in before this.
    alternative.parts = std::vector<GmailPayloadPart>{plain, html};
    GmailPayloadPart pdf;
    pdf.mimeType = "application/pdf";
    pdf.filename = "receipt.pdf";
    pdf.body.attachmentID = "att-1";

    GmailMessageResponse message;
    message.id = "bench";
    message.internalDate = "1717193580000";
    message.payload.mimeType = "multipart/mixed";
    message.payload.headers = {{"From", "\"Shop\" <orders@shop.example>"}, {"Subject", "Your order"}};
    message.payload.parts = std::vector<GmailPayloadPart>{alternative, pdf};
    return message;
}

void BM_ReadMessage(benchmark::State& state) {
    GmailMessageResponse message = largeMessage(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        GmailMessageContent content = GmailMessageReading::readMessage(message);
        benchmark::DoNotOptimize(content);
    }
    // N is the HTML size asked for, not the base64 text, which is about a third longer.
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ReadMessage)->Arg(100 * 1024)->Arg(400 * 1024)->Arg(1600 * 1024)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The same mail as the client receives it: JSON text parsed and decoded first.
void BM_DecodeAndReadMessage(benchmark::State& state) {
    GmailMessageResponse message = largeMessage(400 * 1024);
    // The extra braces around the header and the part make arrays of one object each; without them
    // both would become plain objects.
    nlohmann::json json = {{"id", message.id},
                           {"internalDate", *message.internalDate},
                           {"payload",
                            {{"mimeType", "multipart/alternative"},
                             {"headers", {{{"name", "From"}, {"value", "Shop <orders@shop.example>"}}}},
                             {"parts",
                              {{{"mimeType", "text/html"},
                                {"body", {{"data", *(*(*message.payload.parts)[0].parts)[1].body.data}}}}}}}}};
    // Serialised once, outside the loop, so only parsing, decoding and reading are timed.
    std::string text = json.dump();
    for (auto _ : state) {
        GmailMessageContent content = GmailMessageReading::readMessage(
            GmailMessageReading::decodeMessage(nlohmann::json::parse(text)));
        benchmark::DoNotOptimize(content);
    }
}
BENCHMARK(BM_DecodeAndReadMessage)->Unit(benchmark::kMillisecond);

// Hostile markup: "<" everywhere, never closed.
void BM_PlainTextFromUnclosedMarkup(benchmark::State& state) {
    // A scan to the end for ">" from each "<" would be quadratic: about 5 billion steps at 100
    // KiB.
    std::string markup(static_cast<std::size_t>(state.range(0)), '<');
    for (auto _ : state) benchmark::DoNotOptimize(GmailMessageReading::plainTextFromMarkup(markup));
    state.SetComplexityN(state.range(0));
}
// The fit is fixed to a line, so steeper growth shows as a large RMS, not as a failed run.
BENCHMARK(BM_PlainTextFromUnclosedMarkup)->Arg(100 * 1024)->Arg(400 * 1024)->Arg(1600 * 1024)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
