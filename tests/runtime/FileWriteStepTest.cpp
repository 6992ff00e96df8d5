/*
 * Files approved rows into real folders and checks the names they get, what is left after a
 * failure, and how the step finds its rows, staged files and target in earlier outputs. FilingTest
 * provides a scratch root and calls the copying function directly; FileWriteStepTest builds on it
 * and goes through the whole step. Staged file i holds the text bytes-i, so the bytes found in the
 * target tell which row was copied there. The last test covers the choice of a run's output folder
 * from step outputs and touches no files.
 */
#include "runtime/steps/FileWriteStep.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/DecodingError.h"
#include "core/base/FileSystem.h"
#include "runtime/GenericWorkflowErrors.h"
#include "runtime/NativeStepRows.h"
#include "runtime/RunRecords.h"
#include "StepTestSupport.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::loaderErrorMessage;
using testing::makeStep;
using testing::text;

// The index joins a row to its staged file. The original name matters when no staged file has that
// index, since the error message quotes it.
ApprovalProposal approved(std::int64_t index, std::string proposedName, std::string originalName = "orig.pdf") {
    ApprovalProposal proposal;
    proposal.index = index;
    proposal.proposedName = std::move(proposedName);
    proposal.originalName = std::move(originalName);
    return proposal;
}

// Every entry of the folder by name, with its bytes ("<dir>" for folders).
std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        // The directory test follows links, so a link to a folder would show as "<dir>". A link to
        // a file or to nothing shows as "<link>" and is not read, which keeps a dangling link from
        // failing the listing.
        found[entry.path().filename().string()] =
            entry.is_directory() ? "<dir>" : (entry.is_symlink() ? "<link>" : FileSystem::readFile(entry.path()));
    }
    return found;
}

// Gives a test a scratch root with a target folder ready and a way to stage downloads. Tests look
// at the target afterwards, so files that belong elsewhere go directly under the root.
class FilingTest : public ::testing::Test {
protected:
    // Staged files 1..n, file i holding "bytes-i".
    std::vector<DownloadedFileRow> stage(int count) {
        std::vector<DownloadedFileRow> rows;
        fs::create_directories(root / "downloads");
        for (int i = 1; i <= count; ++i) {
            const fs::path file = root / "downloads" / ("00" + std::to_string(i) + ".pdf");
            testing::writeFile(file, "bytes-" + std::to_string(i));
            rows.push_back({i, "Shop", "orig.pdf", file.string()});
        }
        return rows;
    }

    // Files the rows and returns the bare names in row order, checking on the way that each path
    // lies directly in the target. Tests that expect an error from the copying itself may call
    // fileApprovedAttachments without this wrapper.
    std::vector<std::string> file(const std::vector<ApprovalProposal>& rows, const std::vector<DownloadedFileRow>& staged) {
        std::vector<std::string> names;
        for (const fs::path& path : fileApprovedAttachments(rows, staged, target)) {
            EXPECT_EQ(path.parent_path(), target);
            names.push_back(path.filename().string());
        }
        return names;
    }

    testing::TempDir root;
    // Members are initialised in the order they are declared, so root must stay above this one,
    // whose initialiser creates a folder inside it.
    fs::path target = [this] {
        fs::create_directories(root / "target");
        return root / "target";
    }();
};

TEST(ProposedNames, OnlyOnePlainFileNameIsValid) {
    struct Case {
        std::string name;
        bool valid;
    };
    // The limit is 255 bytes, tried on both sides with 255 and 256. Three dots are an ordinary
    // name, unlike one or two, and a backslash is an ordinary character here. Control characters
    // are refused, including U+0085 outside ASCII. The name with a NUL needs its explicit length
    // of 3, or the string would end early and become the valid name "a".
    const std::vector<Case> cases = {
        {"a.pdf", true},       {"...", true},         {"Café 東京.pdf", true}, {std::string(255, 'a'), true},
        {" leading.pdf", true}, {"a\\b.pdf", true},
        {"", false},           {".", false},          {"..", false},         {"a/b", false},
        {"/etc/x", false},     {std::string(256, 'a'), false},
        {std::string("a\0b", 3), false},              {"a\nb", false},       {"a\x7f", false},
        {"a\u0085b", false},   {"\t", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isValidProposedName(c.name), c.valid) << c.name;
}

TEST_F(FilingTest, ABadNameFailsTheStepBeforeAnythingIsCopied) {
    const auto staged = stage(2);
    testing::writeFile(target / "keep.txt", "mine");
    std::string cjk;
    // That is 100 characters at three bytes each in UTF-8, so a limit counted in characters would
    // let this name through.
    for (int i = 0; i < 100; ++i) cjk += "領";  // 300 bytes
    for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                   std::string("/etc/x"), cjk}) {
        try {
            // The good row comes first on purpose: if names were checked one by one while copying,
            // fine.pdf would already be in the target when row 2 fails.
            fileApprovedAttachments({approved(1, "fine.pdf"), approved(2, bad)}, staged, target);
            ADD_FAILURE() << "filed " << bad;
        } catch (const GenericNativeWorkflowError& error) {
            EXPECT_EQ(error.kind(), GenericNativeWorkflowError::Kind::invalidProposedName);
            // The message names the row by its index and repeats the refused name as it was given,
            // even when that is empty.
            EXPECT_EQ(std::string(error.what()), "Invalid file name for approved row 2: " + bad);
        }
        EXPECT_EQ(contents(target), (std::map<std::string, std::string>{{"keep.txt", "mine"}}));
    }
    EXPECT_FALSE(fs::exists("/etc/x"));
}

// Three leftovers differ in age and lock. The first is old and unlocked and must go; the second is
// old but locked, and the third is unlocked but recent, so both stay.
TEST_F(FilingTest, AFilingFirstRemovesTheStaleCopiesOfKilledFilings) {
    const auto staged = stage(1);
    // Five minutes is old enough to count as stale, while the Fresh1 copy keeps the time at which
    // it was just written.
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    for (const char* name : {".vantrel-filing-aB3xY9", ".vantrel-filing-Locked", ".vantrel-filing-Fresh1"}) {
        testing::writeFile(target / name, "partial");
        if (std::string(name) != ".vantrel-filing-Fresh1") fs::last_write_time(target / name, old);
    }
    // A filing at work in the same folder holds its copy locked.
    const int lockFd = ::open((target / ".vantrel-filing-Locked").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lockFd, 0);
    // A flock lock belongs to the open file description, so another open of the same file
    // conflicts with it even within this process. That lets the test stand in for a second filing
    // at work.
    ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);

    // The lock has to be held throughout this call; closing the descriptor afterwards releases it.
    EXPECT_EQ(file({approved(1, "a.pdf")}, staged), (std::vector<std::string>{"a.pdf"}));
    ::close(lockFd);

    EXPECT_EQ(contents(target), (std::map<std::string, std::string>{{".vantrel-filing-Fresh1", "partial"},
                                                                    {".vantrel-filing-Locked", "partial"},
                                                                    {"a.pdf", "bytes-1"}}));
}

TEST_F(FilingTest, NothingIsLostToANameThatIsTaken) {
    const auto staged = stage(3);
    testing::writeFile(target / "same.pdf", "bytes-1");         // an earlier run's copy
    testing::writeFile(target / "other.pdf", "someone else's");  // a different file
    testing::writeFile(target / "other (2).pdf", "also theirs");
    testing::writeFile(target / "again (2).pdf", "bytes-2");

    // same.pdf already holds the bytes of row 1, so that file is reused. other.pdf and other
    // (2).pdf hold different bytes, so row 2 moves on to (3). A name given earlier in this same
    // filing is not reused even for equal bytes, so the second twice.pdf of row 3 becomes (2) and
    // row 1 gets (3). The second again.pdf finds again (2).pdf with matching bytes from before and
    // takes it over.
    EXPECT_EQ(file({approved(1, "same.pdf"), approved(2, "other.pdf"), approved(3, "twice.pdf"), approved(3, "twice.pdf"),
                    approved(1, "twice.pdf"), approved(2, "again.pdf"), approved(2, "again.pdf"), approved(1, ".hidden")},
                   staged),
              (std::vector<std::string>{"same.pdf", "other (3).pdf", "twice.pdf", "twice (2).pdf", "twice (3).pdf",
                                        "again.pdf", "again (2).pdf", ".hidden"}));
    // The whole folder is compared, so an overwritten file, an extra copy or a leftover temporary
    // file would all show up.
    EXPECT_EQ(contents(target), (std::map<std::string, std::string>{{"same.pdf", "bytes-1"},
                                                                   {"other.pdf", "someone else's"},
                                                                   {"other (2).pdf", "also theirs"},
                                                                   {"other (3).pdf", "bytes-2"},
                                                                   {"twice.pdf", "bytes-3"},
                                                                   {"twice (2).pdf", "bytes-3"},
                                                                   {"twice (3).pdf", "bytes-1"},
                                                                   {"again.pdf", "bytes-2"},
                                                                   {"again (2).pdf", "bytes-2"},
                                                                   {".hidden", "bytes-1"}}));
    // The staged files stay where they are.
    EXPECT_EQ(FileSystem::readFile(staged[0].stagedPath), "bytes-1");
}

TEST_F(FilingTest, ALongTakenNameStaysWithinTheLimit) {
    const auto staged = stage(1);
    // 251 letters and the four bytes of ".pdf" make exactly 255, so there is no room to add a
    // suffix.
    const std::string name = std::string(251, 'n') + ".pdf";
    testing::writeFile(target / name, "other");
    const auto filed = file({approved(1, name)}, staged);
    ASSERT_EQ(filed.size(), 1u);
    // The stem gives way, not the extension: 247 letters, four bytes of " (2)" and four of ".pdf"
    // make 255 again.
    EXPECT_EQ(filed[0], std::string(247, 'n') + " (2).pdf");
}

// A taken name held by a regular file gets a suffix, but a folder or a link in the way is an
// error. Going through a link could read or change a file outside the target.
TEST_F(FilingTest, FoldersAndLinksAreNeverReplaced) {
    const auto staged = stage(1);
    fs::create_directories(target / "folder.pdf" / "inside");
    testing::writeFile(root / "elsewhere.txt", "outside");
    fs::create_symlink(root / "elsewhere.txt", target / "link.pdf");
    // A check that follows links would report this name as free, and writing to it could create
    // the missing file outside the target. The test below that nowhere does not exist guards
    // against that.
    fs::create_symlink(root / "nowhere", target / "dangling.pdf");
    for (const char* name : {"folder.pdf", "link.pdf", "dangling.pdf"}) {
        EXPECT_THROW(fileApprovedAttachments({approved(1, name)}, staged, target), GenericNativeWorkflowError) << name;
    }
    EXPECT_EQ(FileSystem::readFile(root / "elsewhere.txt"), "outside");
    EXPECT_FALSE(fs::exists(root / "nowhere"));
    EXPECT_TRUE(fs::is_directory(target / "folder.pdf" / "inside"));
    EXPECT_EQ(contents(target).size(), 3u);  // no temporary file left behind
}

TEST_F(FilingTest, AFailureMidwayKeepsTheEarlierCopies) {
    auto staged = stage(3);
    // Row 2 keeps its entry in the list but its file is gone, so the copy fails with the
    // platform's error and not with the one for a missing row.
    fs::remove(staged[1].stagedPath);
    EXPECT_THROW(file({approved(1, "one.pdf"), approved(2, "two.pdf"), approved(3, "three.pdf")}, staged),
                 fs::filesystem_error);
    // Rows are copied in turn. The first copy is kept, and three.pdf is absent because the filing
    // stopped at row 2.
    EXPECT_EQ(contents(target), (std::map<std::string, std::string>{{"one.pdf", "bytes-1"}}));

    try {
        // Index 9 was not staged. Unlike a bad name, this is found when the row's turn comes, so
        // three.pdf is filed before the error, as the count below shows.
        file({approved(3, "three.pdf"), approved(9, "nine.pdf", "Original Nine.pdf")}, staged);
        ADD_FAILURE() << "filed a row without a staged file";
    } catch (const GenericNativeWorkflowError& error) {
        EXPECT_EQ(std::string(error.what()), "Download step produced no attachment: Original Nine.pdf");
    }
    EXPECT_EQ(contents(target).count("three.pdf"), 1u);

    // Several staged rows of one index: the first one counts.
    staged.push_back({1, "Shop", "orig.pdf", staged[2].stagedPath});
    // The added row also has index 1 but points to the third staged file. Had it counted,
    // first.pdf would hold bytes-3.
    EXPECT_EQ(file({approved(1, "first.pdf")}, staged), std::vector<std::string>{"first.pdf"});
    EXPECT_EQ(FileSystem::readFile(target / "first.pdf"), "bytes-1");
}

// Two spellings that look the same but differ in bytes must clash as one name, also where the file
// system would keep them as two files.
TEST_F(FilingTest, CanonicallyEqualNamesAreOneName) {
    const auto staged = stage(3);
    const std::string composed = "caf\u00e9.pdf";          // é as one code point
    const std::string decomposed = "cafe\u0301.pdf";       // e and a combining acute accent
    testing::writeFile(target / "re\u0301sume\u0301.pdf", "theirs");
    testing::writeFile(target / "nai\u0308ve.pdf", "bytes-3");  // an earlier run's copy, other spelling

    // Row 1 takes the composed name. Row 2 asks for the decomposed one, which now counts as taken,
    // and gets (2) in its own spelling. The third row meets a different file under the other
    // spelling and gets (2) as well. The last finds its own bytes already filed, so the existing
    // file is reused and its spelling on disk is returned, not the one proposed.
    EXPECT_EQ(file({approved(1, composed), approved(2, decomposed), approved(1, "r\u00e9sum\u00e9.pdf"),
                    approved(3, "na\u00efve.pdf")},
                   staged),
              (std::vector<std::string>{composed, "cafe\u0301 (2).pdf", "r\u00e9sum\u00e9 (2).pdf", "nai\u0308ve.pdf"}));
    // Keys are compared byte by byte, so this also pins the spelling under which each file is
    // stored.
    EXPECT_EQ(contents(target), (std::map<std::string, std::string>{{composed, "bytes-1"},
                                                                   {"cafe\u0301 (2).pdf", "bytes-2"},
                                                                   {"re\u0301sume\u0301.pdf", "theirs"},
                                                                   {"r\u00e9sum\u00e9 (2).pdf", "bytes-1"},
                                                                   {"nai\u0308ve.pdf", "bytes-3"}}));

    // A folder of the other spelling is as much in the way as one of the same spelling.
    fs::create_directories(target / "fa\u00e7ade.pdf");
    EXPECT_THROW(fileApprovedAttachments({approved(1, "fac\u0327ade.pdf")}, staged, target), GenericNativeWorkflowError);
}

TEST_F(FilingTest, ManyRowsOfOneNameGetConsecutiveSuffixes) {
    const auto staged = stage(2);
    testing::writeFile(target / "r (3).pdf", "theirs");
    std::vector<ApprovalProposal> rows;
    // Even values of i use staged file 1 and odd ones staged file 2, so equal bytes come up again
    // and again without a name being shared.
    for (int i = 0; i < 40; ++i) rows.push_back(approved(1 + i % 2, "r.pdf"));
    const std::vector<std::string> names = file(rows, staged);
    std::vector<std::string> expected{"r.pdf", "r (2).pdf"};
    // The first two rows take r.pdf and (2), and the number 3 is skipped because another file
    // holds it. The other 38 rows run from 4 to 41, which makes 40 names.
    for (int n = 4; n <= 41; ++n) expected.push_back("r (" + std::to_string(n) + ").pdf");
    EXPECT_EQ(names, expected);
    EXPECT_EQ(FileSystem::readFile(target / "r (3).pdf"), "theirs");
    // The last row has i = 39, which is odd, so its bytes come from staged file 2.
    EXPECT_EQ(FileSystem::readFile(target / "r (41).pdf"), "bytes-2");
}

// Runs the step as a workflow would, from the outputs of earlier steps, and reuses the staging and
// target folder of the filing tests.
class FileWriteStepTest : public FilingTest {
protected:
    // Builds what the setup, gate and download steps would have left behind, under the names that
    // the inputs below refer to. Passing nullopt leaves out the setup step entirely, which differs
    // from a context whose target folder is blank.
    StepOutputsByStep outputs(const std::vector<ApprovalProposal>& rows, const std::vector<DownloadedFileRow>& staged,
                              std::optional<std::string> targetFolder) {
        StepOutputsByStep result;
        if (targetFolder) {
            result["setup"]["folder_context"] =
                stepOutputValue(FolderWorkflowContext{*targetFolder, (root / "previews").string(), {}, "2024-05-01 00:00"});
        }
        result["gate"]["approved_table"] = WorkflowValue::fromJSON(approvalProposalsToJSON(rows));
        result["download"]["staged_files"] = stepOutputValue(staged);
        return result;
    }

    FlowStep step = [] {
        FlowStep s = makeStep("native-file-write", "file", "File");
        // The two tables arrive through these references. The folder context is not among the
        // inputs; the step looks it up in the earlier outputs itself.
        s.inputs = WorkflowValueObject{{"approved_table", text("{{ steps.gate.outputs.approved_table }}")},
                                       {"staged_files", text("{{ steps.download.outputs.staged_files }}")}};
        return s;
    }();
    EngineServices services = testing::servicesWithClock();
};

TEST_F(FileWriteStepTest, FilesIntoTheContextsTargetFolder) {
    const auto staged = stage(2);
    const fs::path month = root / "Receipts" / "2024_05";
    // The month folder does not exist yet, so the step must create it. The path is passed with a
    // trailing slash, which must be gone from the reported folder.
    const auto result = runNativeFileWriteStep(
        step, outputs({approved(2, "b.pdf"), approved(1, "a.txt")}, staged, month.string() + "/"), services);
    // Paths follow the order of the approved table, row 2 before row 1, and not the order of the
    // indexes.
    EXPECT_EQ(result.outputs.at("final_files"),
              WorkflowValue::array({text((month / "b.pdf").string()), text((month / "a.txt").string())}));
    EXPECT_EQ(result.outputs.at("output_folder"), text(month.string()));
    EXPECT_EQ(json::parse(*result.inputJSON), (json{{"target_folder", month.string()}, {"approved_count", 2}}));
    EXPECT_EQ(FileSystem::readFile(month / "a.txt"), "bytes-1");
    EXPECT_EQ(json::parse(result.stdout).at("final_files").size(), 2u);

    // An empty table still makes the folder.
    const fs::path empty = root / "Empty" / "2024_06";
    const auto none = runNativeFileWriteStep(step, outputs({}, staged, empty.string()), services);
    EXPECT_TRUE(fs::is_directory(empty));
    EXPECT_EQ(none.outputs.at("final_files"), WorkflowValue::array());
    EXPECT_EQ(json::parse(*none.inputJSON).at("approved_count"), 0);
}

TEST_F(FileWriteStepTest, Failures) {
    const auto staged = stage(1);
    // No earlier step gives a context here, while the next check has one whose target is a single
    // space. Blank counts as missing, with a message of its own.
    EXPECT_EQ(loaderErrorMessage([&] { runNativeFileWriteStep(step, outputs({}, staged, std::nullopt), services); }),
              "Missing folder context");
    EXPECT_EQ(loaderErrorMessage([&] { runNativeFileWriteStep(step, outputs({}, staged, " "), services); }),
              "Missing target folder in the folder context");

    FlowStep noStaged = step;
    noStaged.inputs->erase("staged_files");
    // The approved table is empty, so no staged file would be needed, yet the input is still
    // required.
    EXPECT_EQ(loaderErrorMessage([&] { runNativeFileWriteStep(noStaged, outputs({}, staged, target.string()), services); }),
              "Missing input staged_files");
    FlowStep noInputs = step;
    noInputs.inputs.reset();
    // With both inputs gone, the approved table is the one reported, so it is looked up first.
    EXPECT_EQ(loaderErrorMessage([&] { runNativeFileWriteStep(noInputs, outputs({}, staged, target.string()), services); }),
              "Missing input approved_table");

    StepOutputsByStep badRows = outputs({}, staged, target.string());
    // The index is text instead of a number. The staged rows are decoded strictly, and a bad one
    // fails the step even though no approved row refers to it.
    badRows["download"]["staged_files"] = WorkflowValue::parseJSON(R"([{"index":"1","sender":"s","original_name":"o","staged_path":"/x"}])");
    EXPECT_THROW(runNativeFileWriteStep(step, badRows, services), DecodingError);

    // The target is a file: the platform's error.
    testing::writeFile(root / "plain-file", "x");
    // A folder cannot be created below a regular file, and that error reaches the caller without
    // being turned into a workflow error.
    EXPECT_THROW(runNativeFileWriteStep(step, outputs({}, staged, (root / "plain-file" / "sub").string()), services),
                 fs::filesystem_error);
}

TEST(OutputFolder, TheLastStepInWorkflowOrderThatNamesAFolderWins) {
    const auto context = [](std::string targetFolder) {
        return stepOutputValue(FolderWorkflowContext{std::move(targetFolder), "/p", {}, "2024-05-01 00:00"});
    };
    struct Case {
        StepOutputsByStep outputs;
        std::vector<std::string> order;
        std::optional<std::string> folder;
    };
    // Within one step a non-empty output_folder text beats the folder context, while an empty text
    // or a number falls through to it. The value " /out " comes back with its spaces. A context
    // with an empty target, or one that lacks its other fields, names no folder. The same two
    // steps appear in both orders, giving /filed when file is last and /ctx when setup is last.
    const std::vector<Case> cases = {
        {{}, {}, std::nullopt},
        {{{"setup", {{"folder_context", context("/ctx")}}}}, {"setup"}, "/ctx"},
        {{{"s", {{"output_folder", text("")}, {"folder_context", context("/ctx")}}}}, {"s"}, "/ctx"},
        {{{"s", {{"output_folder", WorkflowValue::integer(3)}, {"folder_context", context("/ctx")}}}}, {"s"}, "/ctx"},
        {{{"s", {{"output_folder", text(" /out ")}, {"folder_context", context("/ctx")}}}}, {"s"}, " /out "},
        {{{"s", {{"folder_context", context("")}}}}, {"s"}, std::nullopt},
        {{{"s", {{"folder_context", WorkflowValue::parseJSON(R"({"target_folder":"/t"})")}}}}, {"s"}, std::nullopt},
        {{{"setup", {{"folder_context", context("/ctx")}}}, {"file", {{"output_folder", text("/filed")}}}},
         {"setup", "file"},
         "/filed"},
        {{{"setup", {{"folder_context", context("/ctx")}}}, {"file", {{"output_folder", text("/filed")}}}},
         {"file", "setup"},
         "/ctx"},
        // Steps the order does not name come after it.
        {{{"a-unlisted", {{"output_folder", text("/unlisted")}}}, {"setup", {{"folder_context", context("/ctx")}}}},
         {"setup"},
         "/unlisted"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::optional<fs::path> folder = outputFolder(cases[i].outputs, cases[i].order);
        // Comparing optionals keeps "no folder" apart from an empty path, and the index in the
        // message tells which case failed.
        EXPECT_EQ(folder ? std::optional<std::string>(folder->string()) : std::nullopt, cases[i].folder) << "case " << i;
    }
}

}  // namespace
}  // namespace vantrel
