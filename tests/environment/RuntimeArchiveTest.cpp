/*
 * Checks the three stages through which a downloaded runtime passes: finding the expected digest,
 * downloading and verifying the file, and unpacking it. Archives are built on the fly, some with
 * entries that point outside the target or with bytes changed afterwards, and unpacked into fresh
 * temporary folders. The download tests use a scripted HTTP peer. Refusals are told apart by error
 * kind, and most are followed by a check that nothing was left on disk.
 */
#include "environment/RuntimeArchive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "TestArchives.h"
#include "core/base/FileSystem.h"
#include "services/HttpClient.h"
#include "support/FakePeer.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveItem;
using testing::FakePeer;
using testing::ScriptedResponse;
using testing::TempDir;

// Uses lstat so that a link is looked at itself and not followed. The mask drops the file type but
// keeps the set-id and sticky bits, so one that survived unpacking would show up in the
// comparison.
mode_t permissionsOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// One archive holds every kind of entry that is allowed: folder, file, symbolic link and hard
// link. A name with a leading "./" must land in the same place as one without.
TEST(RuntimeArchiveExtract, KeepsFoldersFilesModesAndLinksInsideTheTarget) {
    TempDir dir;
    fs::path archive = dir / "runtime.tar.gz";
    testing::writeArchive(archive, {
        ArchiveItem::folder("node-v1/"),
        ArchiveItem::file("node-v1/bin/node", "#!/bin/sh\n", 0755),
        ArchiveItem::file("node-v1/lib/node_modules/npm/bin/npm-cli.js", "// npm\n"),
        ArchiveItem::file("./node-v1/setuid-tool", "x", 04755),
        ArchiveItem::symlink("node-v1/bin/npm", "../lib/node_modules/npm/bin/npm-cli.js"),
        // Not normal form: stored normalised so that it can never climb through a later link.
        ArchiveItem::symlink("node-v1/bin/lib", "x/../../lib"),
        ArchiveItem::hardlink("node-v1/bin/nodejs", "node-v1/bin/node"),
    });
    fs::path out = dir / "out";
    // The target folder is made by the caller before extracting.
    fs::create_directory(out);

    RuntimeArchive::extract(archive, out);

    fs::path root = out / "node-v1";
    EXPECT_EQ(testing::readFile(root / "bin/node"), "#!/bin/sh\n");
    EXPECT_EQ(permissionsOf(root / "bin/node"), 0755u);
    EXPECT_EQ(permissionsOf(root / "setuid-tool"), 0755u) << "set-id bits must be dropped";
    EXPECT_EQ(fs::read_symlink(root / "bin/npm"), "../lib/node_modules/npm/bin/npm-cli.js");
    EXPECT_EQ(testing::readFile(root / "bin/npm"), "// npm\n");
    // The stored target "x/../../lib" loses its "x/.." pair and becomes "../lib".
    EXPECT_EQ(fs::read_symlink(root / "bin/lib"), "../lib");
    // True only if both names lead to the same file, so a hard link is told apart from a copy.
    EXPECT_TRUE(fs::equivalent(root / "bin/nodejs", root / "bin/node"));
}

// The zip form must also keep the executable bit, without which the unpacked command could not be
// run.
TEST(RuntimeArchiveExtract, ReadsZipArchivesToo) {
    TempDir dir;
    fs::path archive = dir / "server.zip";
    testing::writeArchive(archive, {ArchiveItem::file("bin/ollama", "#!/bin/sh\n", 0755)}, testing::ArchiveKind::zip);
    fs::path out = dir / "out";
    fs::create_directory(out);
    RuntimeArchive::extract(archive, out);
    EXPECT_EQ(permissionsOf(out / "bin/ollama"), 0755u);
}

// Each case is refused with the same error kind, whatever the route out. A link that stays inside
// is allowed by itself, but writing a file through it is not.
TEST(RuntimeArchiveExtract, RefusesEveryEntryThatWouldLandOutsideTheTarget) {
    struct Case {
        const char* what;
        std::vector<ArchiveItem> items;
    };
    const std::vector<Case> cases = {
        {"dot-dot name", {ArchiveItem::file("a/../../escaped", "x")}},
        {"absolute name", {ArchiveItem::file("/tmp/escaped-by-archive-test", "x")}},
        {"absolute link", {ArchiveItem::symlink("etc", "/etc")}},
        {"link above the top", {ArchiveItem::symlink("a/up", "../../escaped")}},
        {"write through a link", {ArchiveItem::folder("real/"), ArchiveItem::symlink("via", "real"),
                                  ArchiveItem::file("via/file", "x")}},
        {"hard link out", {ArchiveItem::hardlink("hard", "../escaped")}},
        // x/l points at the top folder, which is fine from x; a hard link to it at the top
        // would point above the top.
        {"hard link to a link", {ArchiveItem::folder("x/"), ArchiveItem::symlink("x/l", ".."),
                                 ArchiveItem::hardlink("l2", "x/l")}},
        {"fifo", {ArchiveItem{"pipe", {}, 0644, ArchiveItem::Type::fifo, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that nothing from an earlier one can hide or fake an
        // escape.
        TempDir dir;
        fs::path archive = dir / "bad.tar.gz";
        testing::writeArchive(archive, c.items);
        fs::path out = dir / "out";
        fs::create_directory(out);
        try {
            RuntimeArchive::extract(archive, out);
            ADD_FAILURE() << "extracted";
        } catch (const RuntimeArchiveError& error) {
            EXPECT_EQ(error.kind(), RuntimeArchiveError::Kind::unsafeEntry) << error.what();
        }
        // The dot-dot name and the link above the top both lead here: from out, "a/../../escaped"
        // climbs one level too far and ends beside it.
        EXPECT_FALSE(fs::exists(dir / "escaped"));
        EXPECT_FALSE(fs::exists(out / "real" / "file"));
        // Asks about the link itself, because a plain exists call would follow it and report on
        // its target.
        EXPECT_FALSE(fs::exists(fs::symlink_status(out / "l2")));
    }
    // Lies outside the temporary folders, so one look after the loop is enough.
    EXPECT_FALSE(fs::exists("/tmp/escaped-by-archive-test"));
}

TEST(RuntimeArchiveExtract, ReportsAFileThatIsNoArchive) {
    TempDir dir;
    testing::writeFile(dir / "junk.tar.gz", "this is not an archive at all");
    try {
        RuntimeArchive::extract(dir / "junk.tar.gz", dir.path());
        FAIL() << "extracted";
    } catch (const RuntimeArchiveError& error) {
        EXPECT_EQ(error.kind(), RuntimeArchiveError::Kind::unreadableArchive);
    }
}

TEST(RuntimeArchiveExtract, RefusesDamagedArchivesWithAPlainMessage) {
    // Two entries, so that damage met late in the archive can be told from a failure at the start.
    const std::vector<ArchiveItem> items = {
        ArchiveItem::file("bin/first", std::string(3000, 'a')),
        ArchiveItem::file("bin/second", std::string(3000, 'b')),
    };
    struct Case {
        const char* what;
        testing::ArchiveKind kind;
        std::function<void(std::string&)> damage;
        const char* message;  // the words the refusal must hold
    };
    // A gzip file ends in eight bytes, four of CRC-32 and four of length, so size - 8 changes the
    // first checksum byte and size - 1 the last length byte. A tar header opens with the name, and
    // 100 bytes on begins the mode field, which the header's checksum covers.
    const Case cases[] = {
        // The gzip trailer's CRC-32 no longer matches: every entry still inflates cleanly.
        {"gzip checksum", testing::ArchiveKind::tarGz, [](std::string& bytes) { bytes[bytes.size() - 8] ^= 0x01; },
         "compressed data is damaged"},
        {"gzip length", testing::ArchiveKind::tarGz, [](std::string& bytes) { bytes[bytes.size() - 1] ^= 0x01; },
         "compressed data is damaged"},
        // The second tar header's checksum field no longer matches its bytes.
        {"tar header", testing::ArchiveKind::tar,
         [](std::string& bytes) { bytes[bytes.find("bin/second") + 100] ^= 0x55; }, "entry header is damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The same name is used for the compressed cases, so the format has to be recognised from
        // the contents.
        fs::path archive = dir / "runtime.tar";
        testing::writeArchive(archive, items, c.kind);
        std::string bytes = testing::readFile(archive);
        c.damage(bytes);
        testing::writeFile(archive, bytes);
        fs::path out = dir / "out";
        fs::create_directory(out);
        try {
            RuntimeArchive::extract(archive, out);
            ADD_FAILURE() << "extracted";
        } catch (const RuntimeArchiveError& error) {
            EXPECT_EQ(error.kind(), RuntimeArchiveError::Kind::unreadableArchive);
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
            // The message is meant for users, so this internal wording must not appear in it.
            EXPECT_EQ(std::string(error.what()).find("INTERNAL"), std::string::npos) << error.what();
        }
        // In the gzip cases this entry inflates cleanly, and still it must not remain once the
        // trailer proves wrong.
        EXPECT_FALSE(fs::exists(out / "bin/second"));
    }
}

// Accepts Windows line ends, the "*" that marks binary mode and a path before the file name. Names
// must match in full, so "node-v24.tar" finds nothing.
TEST(RuntimeArchiveChecksums, FindsTheDigestOfOneFileInAPublishedList) {
    const std::string a(64, 'a');
    // Upper case on purpose: the digest must come back in lower case, ready for comparison.
    const std::string B(64, 'B');
    // The third line has only 63 digits, one short of a SHA-256 digest, and must be passed over.
    const std::string list = a + "  node-v24.tar.gz\r\n" + B + " *cpython.tar.gz\n" + a.substr(1) +
                             "  short.tgz\n" + std::string(64, 'c') + "  ./dist/ollama-linux-amd64.tgz\n";
    EXPECT_EQ(RuntimeArchive::checksumFor(list, "node-v24.tar.gz"), a);
    EXPECT_EQ(RuntimeArchive::checksumFor(list, "cpython.tar.gz"), std::string(64, 'b'));
    EXPECT_EQ(RuntimeArchive::checksumFor(list, "ollama-linux-amd64.tgz"), std::string(64, 'c'));
    EXPECT_EQ(RuntimeArchive::checksumFor(list, "short.tgz"), std::nullopt) << "not a whole digest";
    EXPECT_EQ(RuntimeArchive::checksumFor(list, "node-v24.tar"), std::nullopt);
}

// Plain HTTP is accepted for loopback hosts only, and the whole host name counts:
// 127.0.0.1.example.com merely starts like a loopback address.
TEST(RuntimeArchiveChecksums, AcceptsHttpsAndLoopbackHttpOnly) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://nodejs.org/dist/v1/x.tar.gz", true},  {"http://127.0.0.1:8080/x.tgz", true},
        {"http://localhost/x.tgz", true},               {"http://[::1]:9/x.tgz", true},
        {"http://nodejs.org/dist/v1/x.tar.gz", false},  {"ftp://example.com/x", false},
        {"http://127.0.0.1.example.com/x", false},      {"not a url", false},
    };
    for (const auto& [url, accepted] : cases) EXPECT_EQ(RuntimeArchive::isAcceptedDownloadURL(url), accepted) << url;
}

// Serves a small body at one path and leaves the download folder empty, so that folderIsEmpty
// shows whether a refused download was cleaned up.
class RuntimeArchiveDownloadTest : public ::testing::Test {
protected:
    FakePeer peer;
    HttpClient http;
    TempDir dir;
    const std::string archiveBytes = "pretend archive bytes";
    std::string archiveDigest;

    void SetUp() override {
        // The digest function works on files, so the bytes are written out once and removed again
        // before the test begins.
        testing::writeFile(dir / "reference", archiveBytes);
        archiveDigest = RuntimeArchive::sha256Hex(dir / "reference");
        fs::remove(dir / "reference");
        peer.on("GET", "/v1/pkg.tgz", ScriptedResponse::bytes(200, archiveBytes));
    }

    bool folderIsEmpty() { return fs::is_empty(dir.path()); }
};

// The list URL is given but has no reply scripted. A single request in total shows that the pinned
// digest was used and only the archive was fetched.
TEST_F(RuntimeArchiveDownloadTest, UsesThePinnedDigestWithoutAskingForTheList) {
    PinnedArchive pinned{peer.url("/v1/pkg.tgz"), archiveDigest, peer.url("/v1/SHASUMS256.txt")};
    std::string expected = RuntimeArchive::expectedSHA256(http, pinned);
    auto file = RuntimeArchive::downloadVerified(http, pinned.url, expected, dir.path());
    ASSERT_TRUE(file);
    EXPECT_EQ(testing::readFile(*file), archiveBytes);
    EXPECT_EQ(file->parent_path(), dir.path());
    EXPECT_EQ(peer.requestCount(), 1u);
}

TEST_F(RuntimeArchiveDownloadTest, VerifiesAgainstThePublishedList) {
    peer.on("GET", "/v1/SHASUMS256.txt", ScriptedResponse::text(200, archiveDigest + "  pkg.tgz\n"));
    PinnedArchive published{peer.url("/v1/pkg.tgz"), "", peer.url("/v1/SHASUMS256.txt")};
    std::string expected = RuntimeArchive::expectedSHA256(http, published);
    EXPECT_EQ(expected, archiveDigest);
    EXPECT_TRUE(RuntimeArchive::downloadVerified(http, published.url, expected, dir.path()));
}

// Follows the failures in order: a file that doesn't match, a list without the entry, a list that
// can't be fetched, and a list address that isn't accepted.
TEST_F(RuntimeArchiveDownloadTest, RefusesMismatchesAndMissingDigestsLeavingNothing) {
    // A wrong digest: the downloaded file is removed again.
    try {
        RuntimeArchive::downloadVerified(http, peer.url("/v1/pkg.tgz"), std::string(64, '0'), dir.path());
        ADD_FAILURE() << "accepted";
    } catch (const RuntimeArchiveError& error) {
        EXPECT_EQ(error.kind(), RuntimeArchiveError::Kind::checksumMismatch);
        // The message must name the digest that was actually found, so that it can be compared by
        // hand.
        EXPECT_NE(std::string(error.what()).find(archiveDigest), std::string::npos);
    }
    EXPECT_TRUE(folderIsEmpty());

    struct Case {
        const char* what;
        ScriptedResponse list;
        RuntimeArchiveError::Kind kind;
    };
    const std::vector<Case> cases = {
        {"no entry", ScriptedResponse::text(200, archiveDigest + "  other.tgz\n"), RuntimeArchiveError::Kind::checksumMissing},
        {"list missing", ScriptedResponse::text(404, "no"), RuntimeArchiveError::Kind::checksumListUnavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        peer.on("GET", "/v1/SHA256SUMS", c.list);
        try {
            RuntimeArchive::expectedSHA256(http, {peer.url("/v1/pkg.tgz"), "", peer.url("/v1/SHA256SUMS")});
            ADD_FAILURE() << "accepted";
        } catch (const RuntimeArchiveError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.what();
        }
    }
    // The archive address is fine here, but the list would come over plain HTTP from another host.
    // A list that could be altered on the way would make the check worthless.
    EXPECT_THROW(RuntimeArchive::expectedSHA256(http, {"https://example.invalid/a.tgz", "", "http://example.invalid/SUMS"}),
                 RuntimeArchiveError);
}

// A failed download gives an empty result, whereas a file with the wrong digest throws, so callers
// have to handle the two separately.
TEST_F(RuntimeArchiveDownloadTest, AnswersNothingForAFailedDownload) {
    EXPECT_EQ(RuntimeArchive::downloadVerified(http, peer.url("/v1/missing.tgz"), archiveDigest, dir.path()),
              std::nullopt);
    EXPECT_TRUE(folderIsEmpty());
}

}  // namespace
}  // namespace vantrel
