/*
 * Checks the rules that turn workflow sections, live run sessions and the current selection into
 * the flat list of sidebar rows. A workflow's session decides both its tag and its target: while
 * the run is live the row leads to the run page, otherwise to the workflow's own page. A row is
 * highlighted when its target equals the selection, so the same session also affects the
 * highlighting.
 */
#include <gtest/gtest.h>

#include "app/shell/SidebarModel.h"

namespace vantrel {
namespace {

FlowRunSession session(const std::string& flowID, RunStage stage, std::vector<LiveStep> steps = {}) {
    FlowRunSession result;
    result.flowID = flowID;
    result.flowName = flowID;
    result.stage = stage;
    result.liveSteps = std::move(steps);
    return result;
}

// The id doubles as the second field, so a step named like an approval carries that word in both.
LiveStep waitingStep(const std::string& id, StepAccent accent) {
    return LiveStep{id, id, "", accent, LiveStepState::waiting()};
}

// The name differs from the id, so a row that showed the id by mistake would fail the comparison.
FlowSummary summary(const std::string& id) {
    FlowSummary flow;
    flow.id = id;
    flow.name = id + " name";
    flow.symbol = "doc.text";
    return flow;
}

TEST(SidebarRules, TheTagNamesWhatALiveRunWaitsFor) {
    struct Case {
        const char* what;
        std::vector<FlowRunSession> sessions;
        std::optional<std::string> tag;
        SidebarSelection target;
    };
    const std::string id = "receipts";
    // A running session is tagged as awaiting approval when its waiting step has the human accent
    // or is named like an approval; "Approval-1" has the llm accent and a capital letter, and
    // still counts. The approval stage needs no step at all. Failed and complete runs are no
    // longer live, so they give no tag and lead back to the workflow.
    const Case cases[] = {
        {"no sessions", {}, std::nullopt, SidebarSelection::flow(id)},
        {"another workflow's run", {session("other", RunStage::running)}, std::nullopt, SidebarSelection::flow(id)},
        {"failed", {session(id, RunStage::failed)}, std::nullopt, SidebarSelection::flow(id)},
        {"complete", {session(id, RunStage::complete)}, std::nullopt, SidebarSelection::flow(id)},
        {"running", {session(id, RunStage::running, {waitingStep("fetch", StepAccent::deterministic)})}, "Running",
         SidebarSelection::run(id)},
        {"running at a human gate", {session(id, RunStage::running, {waitingStep("review", StepAccent::human)})},
         "Awaiting approval", SidebarSelection::run(id)},
        {"running at an approval step", {session(id, RunStage::running, {waitingStep("Approval-1", StepAccent::llm)})},
         "Awaiting approval", SidebarSelection::run(id)},
        {"approval", {session(id, RunStage::approval)}, "Awaiting approval", SidebarSelection::run(id)},
        {"filing", {session(id, RunStage::filing)}, "Running", SidebarSelection::run(id)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pendingApprovalTag(c.sessions, id), c.tag) << c.what;
        EXPECT_EQ(sidebarTarget(c.sessions, id), c.target) << c.what;
    }
}

TEST(SidebarRules, RowsListThePagesThenEachSectionWithItsWorkflowsOrANote) {
    // The first section has a folder's UUID and no workflows; the second has no UUID and holds
    // both.
    FlowFolderSection empty{"f1", UUID::random(), "Empty folder", {}, false};
    FlowFolderSection uncategorized{"uncategorized", std::nullopt, "Uncategorized", {summary("a"), summary("b")}, true};
    const auto rows = sidebarRows({empty, uncategorized}, {session("b", RunStage::approval)}, SidebarSelection::run("b"));

    std::vector<std::string> lines;
    // Each row is flattened to one line, with its tag in brackets and a star when selected, so a
    // single comparison covers order, titles, tags and highlighting.
    for (const auto& row : rows) lines.push_back(row.title + (row.tag ? " [" + *row.tag + "]" : "") +
                                                 (row.isSelected ? " *" : ""));
    EXPECT_EQ(lines, (std::vector<std::string>{"Home", "Flows", "Audit Log", "Settings", "Installed Flows",
                                               "Empty folder", "No flows yet", "Uncategorized", "a name",
                                               "b name [Awaiting approval] *"}));
    // Rows 0 to 3 are the pages, 4 is the heading, 5 and 7 are the section headers, 6 is the note
    // and 8 and 9 are the workflows.
    EXPECT_EQ(rows[5].symbol, "folder");
    EXPECT_EQ(rows[5].count, 0);
    EXPECT_EQ(rows[7].symbol, "tray");
    EXPECT_EQ(rows[7].count, 2);
    // The heading, the section header and the note have no target, so they lead nowhere.
    EXPECT_FALSE(rows[4].target || rows[5].target || rows[6].target);
    EXPECT_EQ(rows[8].target, SidebarSelection::flow("a"));
    EXPECT_EQ(rows[9].target, SidebarSelection::run("b"));

    // While b's run is live its row stands for the run page, so its detail page highlights nothing.
    for (const auto& row : sidebarRows({uncategorized}, {session("b", RunStage::running)}, SidebarSelection::flow("b")))
        EXPECT_FALSE(row.isSelected) << row.title;
    // An empty selection must not match the rows that have no target either.
    for (const auto& row : sidebarRows({uncategorized}, {}, SidebarSelection()))
        EXPECT_FALSE(row.isSelected) << row.title;
}

}  // namespace
}  // namespace vantrel
