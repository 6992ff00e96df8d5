#include "runtime/steps/StepTemplates.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StepTestSupport.h"

namespace vantrel {
namespace {

using StepTemplates::Placeholder;
using testing::loaderErrorMessage;

TEST(StepTemplatesTest, PlaceholdersAreFoundLeftToRightWithoutOverlaps) {
    struct Case {
        std::string text;
        std::vector<Placeholder> expected;
    };
    const std::vector<Case> cases = {
        {"a{{ x }}b", {{1, 8, "x"}}},
        {"{{a}} {{\tb\n}}", {{0, 5, "a"}, {6, 13, "b"}}},
        {"{{}}", {}},
        {"{{ }}", {{0, 5, ""}}},          // blank content still makes a placeholder
        {"{{{a}}", {{0, 6, "{a"}}},       // "{" is content like any other character
        {"{{a}b}}", {}},                  // the first "}" must be followed by another
        {"{{ open", {}},
        {"x}} {{y}}}", {{4, 9, "y"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StepTemplates::findPlaceholders(c.text), c.expected);
    }
}

TEST(StepTemplatesTest, ProfilePlaceholdersNeedTheProfilePrefixRightAfterTheBraces) {
    struct Case {
        std::string text;
        std::vector<Placeholder> expected;
    };
    const std::vector<Case> cases = {
        {"{{profile.a.b}}", {{0, 15, "a.b"}}},
        {"{{ \u2003profile. a }}", {{0, 19, "a"}}},  // any separator counts as space
        {"{{ PROFILE.a }}", {}},
        {"{{profile.}}", {}},
        {"{{ x {{profile.a}}", {{5, 18, "a"}}},
        {"{{ steps.a.outputs.b }}", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StepTemplates::findProfilePlaceholders(c.text), c.expected);
    }
}

TEST(StepTemplatesTest, LongUnclosedTextsScanWithoutTrouble) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "{{ profile.";
    EXPECT_TRUE(StepTemplates::findPlaceholders(text).empty());
    EXPECT_TRUE(StepTemplates::findProfilePlaceholders(text).empty());
    EXPECT_EQ(StepTemplates::findPlaceholders(text + "}}").size(), 1u);
}

class RenderTemplateTest : public ::testing::Test {
protected:
    ClientProfile profile = testing::receiptsProfile();
    StepOutputsByStep outputs{
        {"pick",
         {{"folder", WorkflowValue::string("2024/Q2")},
          {"count", WorkflowValue::integer(3)},
          {"echo", WorkflowValue::string("{{ profile.client_name }}")},
          {"climb", WorkflowValue::string("a/../../etc")},
          {"dots", WorkflowValue::string("a..b/...")},
          {"root", WorkflowValue::string("/etc")},
          {"home", WorkflowValue::string("~")},
          {"homeOf", WorkflowValue::string("~root/x")},
          {"nul", WorkflowValue::string(std::string("a\0/b", 4))},
          {"newline", WorkflowValue::string("a\nb")},
          {"tilde", WorkflowValue::string("a~b/~")}}},
    };

    std::string render(const std::string& text, int year = 2024, int month = 5) {
        const auto reference = LocalCalendar().date(year, month, 1, 0, 0);
        return StepTemplates::renderTemplate(text, outputs, profile, reference.value());
    }
};

TEST_F(RenderTemplateTest, FormsRenderTheirValues) {
    struct Case {
        std::string text;
        std::string expected;
        int year = 2024;
        int month = 5;
    };
    const std::vector<Case> cases = {
        {"~/Receipts/{{ current_month | profile.paths.folder_name_template }}", "~/Receipts/2024_05_Receipts"},
        {"~/Receipts/{{ prev_month | profile.paths.folder_name_template }}", "~/Receipts/2024_04_Receipts"},
        {"{{prev_month|paths.folder_name_template}}", "2023_12_Receipts", 2024, 1},  // January wraps the year
        {"{{ current_month | paths.folder_name_template }}", "1999_11_Receipts", 1999, 11},
        {"{{ YYYY }}", "{{YYYY}}"},
        {"{{ profile.paths.folder_name_template | current_month }}",
         "{{profile.paths.folder_name_template | current_month}}"},
        {"{{ current_month | }}", "{{current_month |}}"},
        {"{{ next_month | paths.receipts_root }}", "{{next_month | paths.receipts_root}}"},
        {"{{ profile.paths.folder_name_template }}", "{{YYYY}}_{{MM}}_Receipts"},
        {"{{ profile.client_name }}/{{ steps.pick.outputs.folder }}", "Acme/2024/Q2"},
        {"{{ steps.pick.outputs }}", "{{steps.pick.outputs}}"},
        {"{{ steps.pick.outputs.echo }}", "{{ profile.client_name }}"},  // inserted text is not scanned again
        {"{{ steps.pick.outputs.dots }}", "a..b/..."},
        {"{{ steps.pick.outputs.tilde }}", "a~b/~"},  // only a leading "~" names a home folder
        {"/plain/folder", "/plain/folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(render(c.text, c.year, c.month), c.expected);
    }
}

TEST_F(RenderTemplateTest, FailuresNameTheExpression) {
    struct Case {
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"{{ profile.gmail.target_year_month }}", "Unknown profile template value: profile.gmail.target_year_month"},
        {"{{ profile.monthly_llm_budget_usd }}", "Profile template value is not a string: profile.monthly_llm_budget_usd"},
        {"{{ profile.paths }}", "Profile template value is not a string: profile.paths"},
        {"{{ current_month | paths.nowhere }}", "Unknown profile template value: paths.nowhere"},
        {"{{ steps.gone.outputs.folder }}", "Missing output steps.gone.outputs.folder"},
        {"{{ steps.pick.outputs.none }}", "Missing output steps.pick.outputs.none"},
        {"{{ steps.pick.outputs.count }}", "Step output is not a string: steps.pick.outputs.count"},
        {"{{ steps.pick.outputs.climb }}",
         "Step output steps.pick.outputs.climb must not contain a \"..\" path component: a/../../etc"},
        // Nor may it start a path of its own or hold bytes that cut or bend one.
        {"{{ steps.pick.outputs.root }}/filed",
         "Step output steps.pick.outputs.root must not contain a \"..\" path component: /etc"},
        {"{{ steps.pick.outputs.home }}/filed",
         "Step output steps.pick.outputs.home must not contain a \"..\" path component: ~"},
        {"/base/{{ steps.pick.outputs.homeOf }}",
         "Step output steps.pick.outputs.homeOf must not contain a \"..\" path component: ~root/x"},
        {"/base/{{ steps.pick.outputs.nul }}",
         "Step output steps.pick.outputs.nul must not contain a \"..\" path component: a\\u0000/b"},
        {"/base/{{ steps.pick.outputs.newline }}",
         "Step output steps.pick.outputs.newline must not contain a \"..\" path component: a\\u000Ab"},
        // Evaluated from the last placeholder to the first.
        {"{{ profile.nope }}/{{ profile.monthly_llm_budget_usd }}",
         "Profile template value is not a string: profile.monthly_llm_budget_usd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(loaderErrorMessage([&] { render(c.text); }), c.message);
    }
    // A long output is quoted in part.
    outputs["pick"]["long"] = WorkflowValue::string("../" + std::string(10000, 'a'));
    const std::string message = loaderErrorMessage([&] { render("/base/{{ steps.pick.outputs.long }}"); });
    EXPECT_TRUE(message.ends_with("../" + std::string(4093, 'a') + "\n[cut: the first 4 KiB of 10003 bytes are shown]"))
        << message.size();
}

TEST_F(RenderTemplateTest, ProfileValueWorksWithAndWithoutItsPrefix) {
    profile.gmail.targetYearMonth = "2024-05";
    EXPECT_EQ(StepTemplates::profileValue("profile.gmail.target_year_month", profile), "2024-05");
    EXPECT_EQ(StepTemplates::profileValue("gmail.target_year_month", profile), "2024-05");
    EXPECT_EQ(StepTemplates::stepOutputValue("steps.pick.outputs.folder", outputs), "2024/Q2");
    EXPECT_EQ(StepTemplates::stepOutputValue("steps.pick.folder", outputs), "{{steps.pick.folder}}");
}

TEST(StepTemplatesTest, FolderTemplatesResolveOnlyProfileKeys) {
    const ClientProfile profile = testing::receiptsProfile();
    struct Case {
        std::string text;
        std::string expected;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"{{ profile.paths.receipts_root }}/{{ YYYY }}", "~/Receipts/{{ YYYY }}", ""},
        {"{{profile.client_name}}-{{ steps.a.outputs.b }}", "Acme-{{ steps.a.outputs.b }}", ""},
        {"no templates", "no templates", ""},
        {"{{ profile.monthly_llm_budget_usd }}", "", "Profile template value is not a string: profile.monthly_llm_budget_usd"},
        {"{{ profile.paths.archive }}", "", "Unknown profile template value: profile.paths.archive"},
        {"{{ profile.client_name.first }}", "", "Unknown profile template value: profile.client_name.first"},
        {"{{ profile... }}", "", "Profile template value is not a string: profile..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.message.empty()) {
            EXPECT_EQ(StepTemplates::renderWorkflowFolderTemplate(c.text, profile), c.expected);
        } else {
            EXPECT_EQ(loaderErrorMessage([&] { StepTemplates::renderWorkflowFolderTemplate(c.text, profile); }),
                      c.message);
        }
    }
}

TEST(StepTemplatesTest, PathsExpandTheHomeFolderAndMustEndAbsolute) {
    testing::ScopedEnvironmentVariable home("HOME", "/home/ada/");
    EXPECT_EQ(StepTemplates::expandingTildeInPath("~"), "/home/ada");
    EXPECT_EQ(StepTemplates::expandingTildeInPath("~/Receipts"), "/home/ada/Receipts");
    EXPECT_EQ(StepTemplates::expandingTildeInPath("~bob/Receipts"), "~bob/Receipts");
    EXPECT_EQ(StepTemplates::expandingTildeInPath("a/~/b"), "a/~/b");

    EXPECT_EQ(StepTemplates::absolutePath("~/Receipts/", "Target folder"), "/home/ada/Receipts");
    EXPECT_EQ(StepTemplates::absolutePath("/", "Target folder"), "/");
    EXPECT_EQ(loaderErrorMessage([] { StepTemplates::absolutePath("Receipts/2024", "Target folder"); }),
              "Target folder must be an absolute path: Receipts/2024");
    EXPECT_EQ(loaderErrorMessage([] { StepTemplates::absolutePath("~bob/x", "Input file"); }),
              "Input file must be an absolute path: ~bob/x");
}

TEST(StepTemplatesTest, WithoutAHomeFolderTildePathsStayRelativeAndAreRefused) {
    testing::ScopedEnvironmentVariable home("HOME", std::nullopt);
    EXPECT_EQ(loaderErrorMessage([] { StepTemplates::absolutePath("~/x", "Read folder"); }),
              "Read folder must be an absolute path: ~/x");
}

}  // namespace
}  // namespace vantrel
