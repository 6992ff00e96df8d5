#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/GenericScriptOutputSummarizer.h"

namespace Summarizer = vantrel::GenericScriptOutputSummarizer;

namespace {

struct Case {
    const char* name;
    std::string text;
    std::string summary;
    std::optional<std::string> folder;
};

}  // namespace

TEST(GenericScriptOutputSummarizer, SummaryAndFolderLadder) {
    const std::vector<Case> cases = {
        {"empty", "", "Run complete", std::nullopt},
        {"blanks and line breaks", " \n\t\r\n ", "Run complete", std::nullopt},
        {"plain text over lines", "\n  first line\nsecond line  \n", "first line\nsecond line", std::nullopt},
        {"top-level array", " [1, 2] ", "[1, 2]", std::nullopt},
        {"ill-formed UTF-8", "\xFF done ", "\xFF done", std::nullopt},
        {"briefing summary", R"({"briefing":{"executive_summary":"Markets up","headline":"H"},"pdf_path":"/r/a.pdf"})",
         "Markets up", "/r"},
        {"briefing headline", R"({"briefing":{"executive_summary":"","headline":"Quiet day"}})", "Quiet day",
         std::nullopt},
        {"empty briefing falls through", R"({"briefing":{"headline":""},"message":"ok"})", "ok", std::nullopt},
        {"briefing not an object", R"({"briefing":"text","summary":"s"})", "s", std::nullopt},
        {"contract audit", R"({"workflow":"contract-audit-v1","summary":"3 risks","pdf_path":"/r/a.pdf"})", "3 risks",
         "/r"},
        {"other workflow's summary loses to pdf", R"({"workflow":"news-v1","summary":"s","pdf_path":"/r/a.pdf"})",
         "PDF report ready: /r/a.pdf", "/r"},
        {"pdf over docx, folder from docx", R"({"docx_path":"/w/b.docx","pdf_path":"/p/a.pdf"})",
         "PDF report ready: /p/a.pdf", "/w"},
        {"html over docx, folder from docx", R"({"html_path":"/h/a.html","docx_path":"/w/b.docx"})",
         "HTML report ready: /h/a.html", "/w"},
        {"pdf over html both ways", R"({"html_path":"/h/a.html","pdf_path":"/p/a.pdf"})",
         "PDF report ready: /p/a.pdf", "/p"},
        {"docx alone", R"({"docx_path":"/w/sub/b.docx"})", "Word file ready: /w/sub/b.docx", "/w/sub"},
        {"relative report path names no folder", R"({"pdf_path":"out/a.pdf"})", "PDF report ready: out/a.pdf",
         std::nullopt},
        {"report at the root", R"({"pdf_path":"/a.pdf"})", "PDF report ready: /a.pdf", "/"},
        {"empty output_folder skipped for a report's folder", R"({"output_folder":"","html_path":"/h/x.html"})",
         "HTML report ready: /h/x.html", "/h"},
        {"output_folder as written", R"({"output_folder":"out/../x ","summary":"done","pdf_path":"/p/a.pdf"})",
         "PDF report ready: /p/a.pdf", "out/../x "},
        {"empty pdf_path skipped", R"({"pdf_path":"","summary":"Filed 4 receipts"})", "Filed 4 receipts",
         std::nullopt},
        {"message of one blank", R"({"message":" "})", " ", std::nullopt},
        {"message of another type", R"({"message":3,"final_files":["a","b",1]})", "3 files", std::nullopt},
        {"empty final_files", R"({"final_files":[]})", "0 files", std::nullopt},
        {"article count", R"({"article_count":12})", "Done \u2014 12 items collected", std::nullopt},
        {"article count written 12.0", R"({"article_count":12.0})", "Done \u2014 12 items collected", std::nullopt},
        {"fractional article count", R"({"article_count":12.5})", "Run complete", std::nullopt},
        {"article count as text", R"({"article_count":"12"})", "Run complete", std::nullopt},
        {"object with nothing known", R"({"status":"ok"})", "Run complete", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Summarizer::summary(c.text), c.summary) << c.name;
        EXPECT_EQ(Summarizer::outputFolder(c.text), c.folder) << c.name;
    }
}
