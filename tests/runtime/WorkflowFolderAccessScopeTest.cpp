/*
 * Checks how stored bookmark texts become folder access scopes. A bookmark here is the Base64 form
 * of a path; make() decodes one and gives a scope if the path is absolute and present, or null
 * otherwise. makeFolderAccessScopes applies the same rule to a list and drops what can't be used.
 */
#include "runtime/WorkflowFolderAccessScope.h"

#include "runtime/RunContext.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(WorkflowFolderAccessScopeTest, PresentFolderOrFileGivesAScopeOnItsPath) {
    TempDir dir;
    // Spaces and non-ASCII letters check that the path comes back from the bookmark unchanged.
    const fs::path folder = dir / "Receipts 2026 · März";
    fs::create_directories(folder);
    const fs::path file = folder / "statement.pdf";
    testing::writeFile(file, "%PDF");

    for (const fs::path& target : {folder, file}) {
        SCOPED_TRACE(target.string());
        const auto scope = WorkflowFolderAccessScope::make(bookmarkText(target));
        ASSERT_NE(scope, nullptr);
        EXPECT_EQ(scope->url(), target);
        EXPECT_TRUE(scope->didStartAccessing());
    }
}

TEST(WorkflowFolderAccessScopeTest, BookmarkTextIsStandardPaddedBase64OfThePath) {
    EXPECT_EQ(bookmarkText("/tmp/a"), "L3RtcC9h");
    // Seven bytes are two groups of three and one left over, hence the two padding characters; the
    // six bytes above need none.
    EXPECT_EQ(bookmarkText("/tmp/ab"), "L3RtcC9hYg==");
    EXPECT_EQ(bookmarkText("/tmp/a?>"), "L3RtcC9hPz4=");  // '+' and '/' of the standard alphabet
}

TEST(WorkflowFolderAccessScopeTest, UnusableBookmarksGiveNoScope) {
    TempDir dir;
    const fs::path removed = dir / "gone";
    fs::create_directories(removed);
    const std::string staleBookmark = bookmarkText(removed);
    // The bookmark was made while the folder existed, so the text is well formed and just its
    // target is missing.
    fs::remove(removed);
    const fs::path dangling = dir / "dangling";
    // The link itself exists, so the presence check has to follow it to notice that its target
    // doesn't.
    fs::create_symlink(dir / "nowhere", dangling);
    const std::string presentDir = bookmarkText(dir.path());

    struct Case {
        const char* name;
        std::string bookmark;
    };
    // The first six texts break the Base64 rules; the other four decode but lead to no usable
    // path. The NUL case passes the length 7 because a string built from the bare literal would
    // end at "/tmp".
    const Case cases[] = {
        {"not Base64 at all", "not base64!"},
        {"length not a multiple of four", presentDir + "x"},
        {"padding in the middle", "QU=D"},
        {"only padding", "===="},
        {"line break inside", presentDir.substr(0, 4) + "\n" + presentDir.substr(4)},
        {"URL-safe alphabet", "L3RtcC9hPz4-"},
        {"relative path", bookmarkText("Documents/Receipts")},
        {"NUL inside the path", bookmarkText(std::string("/tmp\0/x", 7))},
        {"folder removed since (stale)", staleBookmark},
        {"link to nothing", bookmarkText(dangling)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WorkflowFolderAccessScope::make(c.bookmark), nullptr);
    }
}

TEST(WorkflowFolderAccessScopeTest, StoredBookmarksBecomeScopesInTheirOrderSkippingUnusableOnes) {
    TempDir dir;
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "out");
    const auto scopes = makeFolderAccessScopes({
        "  " + bookmarkText(dir / "out") + "\n",  // stored texts are trimmed
        "",
        " \t ",
        bookmarkText(dir / "missing"),
        "not base64!",
        bookmarkText(dir / "in"),
    });
    // Six texts give two scopes: blank, missing and malformed entries are skipped without failing
    // the rest, and "out" stays ahead of "in".
    ASSERT_EQ(scopes.size(), 2u);
    EXPECT_EQ(scopes[0]->url(), dir / "out");
    EXPECT_EQ(scopes[1]->url(), dir / "in");
}

}  // namespace
}  // namespace vantrel
