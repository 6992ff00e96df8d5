#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

// PDFs written by hand for the preview's tests and benchmarks, most of them hostile: small files
// whose pages cost minutes or gigabytes to draw. Link zlib to use them.
namespace vantrel::testing {

// A PDF of `objects` (object i + 1 is objects[i], the first the catalog), with its xref table.
inline std::string assemblePdf(const std::vector<std::string>& objects) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    offsets.reserve(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

inline std::string streamObject(const std::string& data, const std::string& entries = "") {
    return "<< /Length " + std::to_string(data.size()) + entries + " >>\nstream\n" + data + "\nendstream";
}

// Two A4 pages: the first draws `first` (object 5) with `resources`, the second a filled block;
// `more` are objects 7 and on.
inline std::string twoPagePdf(const std::string& first, const std::string& resources = "",
                              const std::vector<std::string>& more = {}) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 5 0 R" + resources + " >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 6 0 R >>",
        first,
        streamObject("0 0 0 rg 40 700 200 100 re f\n"),
    };
    objects.insert(objects.end(), more.begin(), more.end());
    return assemblePdf(objects);
}

// A one-page PDF whose page sits `depth` levels of page-tree nodes below the catalog.
inline std::string deepPageTreePdf(int depth) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
    for (int level = 0; level < depth; ++level)
        objects.push_back("<< /Type /Pages /Kids [" + std::to_string(level + 3) + " 0 R] /Count 1 >>");
    objects.push_back("<< /Type /Page /MediaBox [0 0 595 842] >>");
    return assemblePdf(objects);
}

// `data` compressed with zlib.
inline std::string deflated(const std::string& data) {
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size(),
                  9) != Z_OK)
        throw std::runtime_error("zlib could not compress a test document");
    out.resize(size);
    return out;
}

// `mebibytes` MiB of `fill` compressed with zlib, about a kilobyte a mebibyte. One mebibyte is
// compressed after a full flush, which makes its block independent of what came before, and that
// block is repeated: gigabytes cost milliseconds to make.
inline std::string deflatedRun(char fill, std::size_t mebibytes) {
    const std::string chunk(std::size_t{1} << 20, fill);
    z_stream stream{};
    if (deflateInit(&stream, 9) != Z_OK) throw std::runtime_error("zlib could not start");
    const auto step = [&](const std::string& input, int flush) {
        std::string out(deflateBound(&stream, input.size()) + 64, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream.avail_in = static_cast<uInt>(input.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, flush);
        out.resize(out.size() - stream.avail_out);
        return out;
    };
    const std::string first = step(chunk, Z_FULL_FLUSH);
    const std::string block = step(chunk, Z_FULL_FLUSH);
    std::string tail = step({}, Z_FINISH);
    deflateEnd(&stream);
    // The stream ends with the Adler-32 of everything it holds, not only of the two chunks made.
    const uLong one = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
    uLong all = one;
    for (std::size_t i = 1; i < mebibytes; ++i) all = adler32_combine(all, one, static_cast<z_off_t>(chunk.size()));
    for (int i = 0; i < 4; ++i) tail[tail.size() - 4 + i] = static_cast<char>((all >> (24 - 8 * i)) & 0xff);

    std::string out = first;
    out.reserve(first.size() + block.size() * mebibytes + tail.size());
    for (std::size_t i = 1; i < mebibytes; ++i) out += block;
    return out + tail;
}

inline const std::string kFlate = " /Filter /FlateDecode";

// Pages that a single drawing operation makes costly (in time, memory or both), each the first of
// two pages: the way they are made keeps them under 2 MB.
struct CostlyPage {
    const char* name;
    std::function<std::string()> pdf;
};

inline const CostlyPage kCostlyPages[] = {
    {"one fill of a million path segments", [] {
         std::string path = "0 0 1 rg 300 400 m\n";
         for (int i = 0; i < 1'000'000; ++i)
             path += std::to_string(i % 500) + (i % 2 ? " 800" : " 40") + " l\n";
         return twoPagePdf(streamObject(deflated(path + "f\n"), kFlate));
     }},
    {"a gigabyte of white space before a block", [] {
         return twoPagePdf(streamObject(deflatedRun(' ', 1024), kFlate));
     }},
    {"a 30,000 x 30,000 image", [] {
         const std::string image = streamObject(deflatedRun('\x80', (900'000'000 >> 20) + 1),
                                                " /Type /XObject /Subtype /Image /Width 30000 /Height 30000"
                                                " /ColorSpace /DeviceGray /BitsPerComponent 8" + kFlate);
         return twoPagePdf(streamObject("q 595 0 0 842 0 0 cm /Im0 Do Q\n"), " /Resources << /XObject << /Im0 7 0 R >> >>",
                           {image});
     }},
};

}  // namespace vantrel::testing
