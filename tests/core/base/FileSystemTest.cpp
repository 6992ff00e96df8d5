/*
 * Checks file replacement, bounded reading, listing, path rules, UUIDs and time text against a
 * real file system. A test that touches the disk builds its files in its own TempDir, calls
 * FileSystem, and then looks at what is left in that folder as well as at the result. Small
 * helpers turn outcomes into values that can be compared: permissions, entry names, or the text of
 * a thrown error. Several cases read /proc/self/status, so the tests need a Linux-style /proc.
 */
#include "core/base/FileSystem.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <thread>

using namespace vantrel;
using vantrel::testing::TempDir;
using vantrel::testing::readFile;
using vantrel::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// Masks away the file-kind bits and keeps the permission bits with setuid, setgid and sticky. When
// stat fails, the failure is recorded and the zeroed struct yields 0.
mode_t permissionsOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

// Keeps the order of the entries, so comparing the result with a fixed vector checks the sorting
// as well as the names.
std::vector<std::string> names(const std::vector<FileSystem::DirectoryEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) out.push_back(entry.name);
    return out;
}

}  // namespace

TEST(FileSystemTest, AtomicReplaceWritesWholeContentWithModeAndLeavesNoTemporaryFile) {
    TempDir dir;
    fs::path file = dir / "settings.json";
    // The old text is longer on purpose: overwriting in place without truncating would leave its
    // tail behind, and the exact comparison below would fail.
    writeFile(file, "old content that is longer than the new one");

    FileSystem::atomicReplace(file, "new", 0600);

    EXPECT_EQ(readFile(file), "new");
    EXPECT_EQ(permissionsOf(file), 0600u);
    // One entry means settings.json alone. A temporary file left beside it would make the count 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // The file now has mode 0600, so getting 0644 shows that the mode comes from the argument and
    // not from the file being replaced.
    FileSystem::atomicReplace(file, "public", 0644);
    EXPECT_EQ(permissionsOf(file), 0644u);
}

TEST(FileSystemTest, AtomicReplaceFailureKeepsOldFileAndReportsThePath) {
    TempDir dir;
    // A folder standing where the file should go makes the rename fail after the write.
    fs::create_directories(dir / "target" / "child");
    try {
        FileSystem::atomicReplace(dir / "target", "data");
        FAIL() << "expected a failure";
    } catch (const fs::filesystem_error& error) {
        // The caller has to see the path it asked for, not the name of a temporary file.
        EXPECT_EQ(error.path1(), dir / "target");
    }
    EXPECT_TRUE(fs::is_directory(dir / "target" / "child"));
    // The one entry is the target folder, so the temporary file is also removed when the rename
    // fails.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // Here the parent folder does not exist, so the failure comes before anything can be written.
    EXPECT_THROW(FileSystem::atomicReplace(dir / "missing" / "file", "x"), fs::filesystem_error);
}

TEST(FileSystemTest, AtomicReplaceRemovesOnlyStaleLeftoversOfItsOwnNaming) {
    TempDir dir;
    const fs::path file = dir / "settings.json";
    // Backdating must follow the write, because writing sets the modification time to now. An age
    // of one hour counts as stale here, and a file just written does not.
    auto leftover = [&](const std::string& name, bool old) {
        writeFile(dir / name, "partial");
        if (old) fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
    };
    leftover(".settings.json.tmp-aB3xY9", true);    // a writer that was killed: goes
    leftover(".settings.json.tmp-Q7w2Er", true);    // likewise
    leftover(".settings.json.tmp-Fresh1", false);   // may be a writer that has yet to lock it
    leftover(".settings.json.tmp-Locked", true);    // a writer still at work
    // The suffix has eight characters, while the names treated as leftovers have six, as in
    // aB3xY9.
    leftover(".settings.json.tmp-toolong1", true);  // not our naming
    leftover(".other.json.tmp-aB3xY9", true);       // another file's: left for its own writes
    leftover("settings.json.tmp-aB3xY9", true);     // not hidden, so not ours
    int lockFd = ::open((dir / ".settings.json.tmp-Locked").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lockFd, 0);
    // A flock lock belongs to the open file description, so it also conflicts with a descriptor
    // opened elsewhere in this same process. It must be held until atomicReplace has returned,
    // which is why the descriptor is closed only afterwards.
    ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);

    FileSystem::atomicReplace(file, "new");
    ::close(lockFd);

    EXPECT_EQ(readFile(file), "new");
    std::vector<std::string> remaining;
    for (const auto& entry : fs::directory_iterator(dir.path())) remaining.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared
    // with the list.
    std::sort(remaining.begin(), remaining.end());
    EXPECT_EQ(remaining, (std::vector<std::string>{".other.json.tmp-aB3xY9", ".settings.json.tmp-Fresh1",
                                                   ".settings.json.tmp-Locked", ".settings.json.tmp-toolong1",
                                                   "settings.json", "settings.json.tmp-aB3xY9"}));
}

TEST(FileSystemTest, ReadingRefusesWhatIsNotARegularFileWithoutWaitingOnIt) {
    TempDir dir;
    fs::create_directories(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // no writer: a blocking open would hang
    for (const char* name : {"folder", "fifo"}) {
        try {
            FileSystem::readFile(dir / name);
            ADD_FAILURE() << name << " was read";
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.path1(), dir / name);
            // Opening a folder for reading can succeed on POSIX, so the text is checked to show
            // that the refusal is about the kind of file.
            EXPECT_NE(std::string(error.what()).find("not a regular file"), std::string::npos) << error.what();
        }
    }
    EXPECT_THROW(FileSystem::readFile(dir / "missing"), fs::filesystem_error);
}

// The size error's text, or nothing when reading succeeded or failed otherwise.
std::optional<std::string> tooLargeError(const fs::path& file, std::uint64_t maximumBytes) {
    try {
        FileSystem::readFile(file, maximumBytes);
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.path1(), file);
        // Comparing with std::errc goes through the generic error condition, so a system error
        // code for the same cause matches too. Another filesystem_error is recorded as a test
        // failure and gives nullopt.
        if (error.code() == std::errc::file_too_large) return std::string(error.what());
        ADD_FAILURE() << error.what();
    }
    return std::nullopt;
}

TEST(FileSystemTest, ReadingRefusesAFileOverItsBoundAtOnce) {
    TempDir dir;
    const fs::path exact = dir / "exact.json";
    writeFile(exact, std::string(1024, 'x'));
    // The bound is inclusive: 1024 bytes pass a limit of 1024 and are refused at 1023.
    EXPECT_EQ(FileSystem::readFile(exact, 1024).size(), 1024u);
    EXPECT_TRUE(tooLargeError(exact, 1023));

    // Four gigabytes that cost no disk: refused by their size, before a byte is read.
    const fs::path sparse = dir / "sparse.json";
    {
        const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // off_t{4} makes the shift happen in the wide type, since 4 << 30 does not fit a 32-bit
        // int. The result is 4294967296, the number expected in the message below.
        ASSERT_EQ(::ftruncate(fd, off_t{4} << 30), 0);
        ::close(fd);
    }
    // The message names both the limit and the measured size, so 4 MiB is tied to
    // documentReadLimit here; changing that constant means changing this text.
    const auto error = tooLargeError(sparse, FileSystem::documentReadLimit);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("Cannot read a file over 4 MiB (it has 4294967296 bytes)"), std::string::npos) << *error;
    EXPECT_NE(error->find(sparse.string()), std::string::npos) << *error;
    EXPECT_TRUE(tooLargeError(sparse, FileSystem::workflowFileReadLimit));

    // A file that holds more than its measured size (as those of /proc do, measured at 0 bytes)
    // is cut off by the read itself.
    const auto grown = tooLargeError("/proc/self/status", 64);
    ASSERT_TRUE(grown);
    EXPECT_NE(grown->find("it grew while being read"), std::string::npos) << *grown;
    // Without an explicit bound the same file is read to its end, so a measured size of 0 must not
    // be taken as an empty file.
    EXPECT_FALSE(FileSystem::readFile("/proc/self/status").empty());
}

// What reading a whole file throws, or nothing when it succeeded.
template <typename Read>
std::optional<std::string> readingError(Read read) {
    // Exceptions of other types pass through and fail the calling test instead of being mistaken
    // for a refusal.
    try {
        read();
    } catch (const fs::filesystem_error& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

std::string readAsStream(const fs::path& file, std::uint64_t maximumBytes) {
    FileSystem::FileReadStream stream(file, maximumBytes);
    std::string out;
    // A short last read sets the fail state but still reports its bytes through gcount, hence the
    // second half of the loop condition. With 2500 bytes the pieces are 1000, 1000 and 500; the
    // next read gets 0 and ends the loop.
    char piece[1000];
    // The stream's own functions, so that a failure must come out of them as the error it was.
    while (stream.read(piece, sizeof piece) || stream.gcount() > 0) out.append(piece, stream.gcount());
    return out;
}

TEST(FileSystemTest, AFileReadAsAStreamGivesItsBytesAndIsRefusedLikeOneReadWhole) {
    TempDir dir;
    std::string bytes;
    // As 7 and 256 share no factor, the pattern passes through all 256 byte values, among them
    // zero and line breaks, so a text-mode conversion or a stop at NUL would show.
    for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
    writeFile(dir / "data.bin", bytes);
    EXPECT_EQ(readAsStream(dir / "data.bin", bytes.size()), bytes);

    fs::create_directories(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Between them the pairs cover a wrong kind, a missing file, a size known to be one byte over
    // the bound, and a size that turns out too large only during the read.
    const std::vector<std::pair<fs::path, std::uint64_t>> refused = {
        {dir / "folder", 1024},   {dir / "fifo", 1024}, {dir / "missing", 1024},
        {dir / "data.bin", bytes.size() - 1},
        {"/proc/self/status", 64},  // measured at 0 bytes, cut off while reading
    };
    for (const auto& [file, maximumBytes] : refused) {
        const auto whole = readingError([&] { FileSystem::readFile(file, maximumBytes); });
        const auto streamed = readingError([&] { readAsStream(file, maximumBytes); });
        // Two empty results would compare equal, so the whole-file read must first be shown to
        // have failed.
        ASSERT_TRUE(whole) << file;
        EXPECT_EQ(streamed, whole) << file;
    }
}

TEST(FileSystemTest, ReadingATailTakesOnlyTheEnd) {
    TempDir dir;
    const fs::path log = dir / "server.log";
    writeFile(log, "first line\nsecond line\nlast line\n");
    // "last line\n" is exactly 10 bytes, so the tail here begins at a line start by arithmetic.
    EXPECT_EQ(FileSystem::readFileTail(log, 10), "last line\n");
    EXPECT_EQ(FileSystem::readFileTail(log, 1000), "first line\nsecond line\nlast line\n");
    // The file is measured at 0 bytes, so its tail cannot be found by subtracting 16 from the
    // size.
    EXPECT_EQ(FileSystem::readFileTail("/proc/self/status", 16).size(), 16u);
    fs::create_directories(dir / "folder");
    EXPECT_THROW(FileSystem::readFileTail(dir / "folder", 10), fs::filesystem_error);
}

TEST(FileSystemTest, DamagedFilesAreMovedAsideNeverOverAnEarlierCopy) {
    TempDir dir;
    const fs::path file = dir / "settings.json";
    writeFile(file, "first damage");
    EXPECT_EQ(FileSystem::moveAsideAsInvalid(file), fs::path(file.string() + ".invalid"));
    fs::create_directories(file / "inside");  // a folder in the file's place goes aside as it is
    // The plain .invalid name is taken by the first copy, so the second gets a number. A rename
    // onto the taken name could have destroyed that copy.
    EXPECT_EQ(FileSystem::moveAsideAsInvalid(file), fs::path(file.string() + ".2.invalid"));

    EXPECT_EQ(readFile(file.string() + ".invalid"), "first damage");
    EXPECT_TRUE(fs::is_directory(file.string() + ".2.invalid/inside"));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(FileSystem::moveAsideAsInvalid(file), std::nullopt);  // nothing left to move
}

TEST(FileSystemTest, ListingIsSortedByCodePointSkipsHiddenAndReportsLinksUnfollowed) {
    TempDir dir;
    writeFile(dir / "beta", "");
    writeFile(dir / "Alpha", "");
    writeFile(dir / ".hidden", "");
    fs::create_directories(dir / "zeta");
    fs::create_directories(dir / ".git");
    fs::create_directory_symlink(dir / "zeta", dir / "link");

    auto entries = FileSystem::listDirectory(dir.path());
    EXPECT_EQ(names(entries), (std::vector<std::string>{"Alpha", "beta", "link", "zeta"}));
    EXPECT_EQ(entries[0].kind, FileSystem::EntryKind::RegularFile);
    // The link points to a folder but is reported as a link, so a caller can decide not to follow
    // it.
    EXPECT_EQ(entries[2].kind, FileSystem::EntryKind::Symlink);
    EXPECT_EQ(entries[3].kind, FileSystem::EntryKind::Directory);

    EXPECT_THROW(FileSystem::listDirectory(dir / "nope"), fs::filesystem_error);
    EXPECT_THROW(FileSystem::listDirectory(dir / "beta"), fs::filesystem_error);
}

TEST(FileSystemTest, WalkDescendsRealFoldersOnlyAndSkipsHiddenTrees) {
    TempDir dir;
    writeFile(dir / "a" / "b.txt", "");
    writeFile(dir / "a" / ".secret" / "c.txt", "");
    writeFile(dir / "outside" / "d.txt", "");
    fs::create_directory_symlink(dir / "outside", dir / "a" / "link");

    auto entries = FileSystem::walkDirectory(dir / "a");
    // The link itself is listed, but d.txt behind it is not, and .secret is left out together with
    // its contents.
    EXPECT_EQ(names(entries), (std::vector<std::string>{"b.txt", "link"}));
    EXPECT_EQ(entries[1].kind, FileSystem::EntryKind::Symlink);

    auto all = FileSystem::walkDirectory(dir.path());
    // Names are relative to the walked folder, with a parent before its children. d.txt appears
    // once, under its real folder, and not again through a/link.
    EXPECT_EQ(names(all), (std::vector<std::string>{"a", "a/b.txt", "a/link", "outside", "outside/d.txt"}));
}

TEST(FileSystemTest, SafePathComponents) {
    for (const char* good : {"receipts-to-folder-v1", "1.0.0", "...", "a b", "Größe"}) {
        EXPECT_TRUE(FileSystem::isSafePathComponent(good)) << good;
    }
    // std::string with a length is needed for the embedded NUL: as a C string, "a\0b" would end
    // after "a" and be an acceptable name.
    for (std::string bad : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                            std::string("a\\b"), std::string("a\0b", 3), std::string("/")}) {
        EXPECT_FALSE(FileSystem::isSafePathComponent(bad)) << bad;
    }
    try {
        FileSystem::requireSafePathComponent("../x", "flow identifier");
        FAIL();
    } catch (const PathError& error) {
        EXPECT_EQ(error.kind(), PathError::Kind::UnsafeComponent);
        EXPECT_STREQ(error.what(), "Invalid flow identifier for a folder name: \"../x\"");
    }
}

TEST(FileSystemTest, JoinUnderKeepsTextBelowTheBase) {
    fs::path base = "/data/bundle";
    struct Case { std::string relative; std::optional<std::string> expected; };
    // An inner ".." is fine while the path stays at or below the base: scripts/../flow.yaml climbs
    // back to it. a/../../x goes one level above and is refused. ../bundle2/x would give
    // /data/bundle2/x, which begins with the same characters as the base, so comparing string
    // prefixes would not be enough.
    std::vector<Case> cases = {
        {"flow.yaml", "/data/bundle/flow.yaml"},
        {"scripts/../flow.yaml", "/data/bundle/flow.yaml"},
        {"/etc/passwd", "/data/bundle/etc/passwd"},  // joined as text, never replacing the base
        {"./a//b", "/data/bundle/a/b"},
        {"../bundle2/x", std::nullopt},
        {"a/../../x", std::nullopt},
        {"..", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
    };
    for (const Case& c : cases) {
        if (c.expected) {
            EXPECT_EQ(FileSystem::joinUnder(base, c.relative), fs::path(*c.expected)) << c.relative;
        } else {
            EXPECT_THROW(FileSystem::joinUnder(base, c.relative), PathError) << c.relative;
        }
    }
    // The base counts as under itself and a trailing slash makes no difference. The next two lines
    // require whole components to match and dots to be resolved first: a/../../b becomes ../b.
    EXPECT_TRUE(FileSystem::isLexicallyUnder("/a/b/", "/a/b"));
    EXPECT_FALSE(FileSystem::isLexicallyUnder("/a/b", "/a/bc"));
    EXPECT_FALSE(FileSystem::isLexicallyUnder("a", "a/../../b"));
}

TEST(FileSystemTest, SymlinkChecksLookAtEveryComponentBelowTheBase) {
    TempDir dir;
    writeFile(dir / "real" / "file.txt", "");
    writeFile(dir / "elsewhere" / "file.txt", "");
    fs::create_directory_symlink(dir / "elsewhere", dir / "real" / "jump");
    fs::create_symlink(dir / "elsewhere" / "file.txt", dir / "real" / "alias.txt");

    EXPECT_TRUE(FileSystem::isSymlink(dir / "real" / "alias.txt"));
    EXPECT_FALSE(FileSystem::isSymlink(dir / "real" / "file.txt"));
    EXPECT_FALSE(FileSystem::hasSymlinkBelow(dir / "real", dir / "real" / "file.txt"));
    // The last component is a regular file; the link is the folder on the way to it.
    EXPECT_TRUE(FileSystem::hasSymlinkBelow(dir / "real", dir / "real" / "jump" / "file.txt"));
    EXPECT_TRUE(FileSystem::hasSymlinkBelow(dir / "real", dir / "real" / "alias.txt"));
    // Components that do not exist are no links, so a path about to be created gives false and no
    // error.
    EXPECT_FALSE(FileSystem::hasSymlinkBelow(dir / "real", dir / "real" / "not" / "there"));
    // A path outside the base has no components below it to check, so it is an error and not a
    // plain false.
    EXPECT_THROW(FileSystem::hasSymlinkBelow(dir / "real", dir / "elsewhere"), PathError);
}

TEST(FileSystemTest, RandomUUIDsAreVersion4UpperCaseAndRoundTrip) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        UUID id = UUID::random();
        std::string text = id.text();
        ASSERT_EQ(text.size(), 36u);
        // In the 8-4-4-4-12 layout the hyphens stand at 8, 13, 18 and 23. Index 14 is therefore
        // the version digit, and index 19 carries the variant, whose leading bits 10 allow 8, 9, A
        // or B.
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
        EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);
        EXPECT_EQ(UUID::parse(text), id);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(FileSystemTest, UUIDParsingAcceptsEitherCaseAndRejectsOtherShapes) {
    auto lower = UUID::parse("0f8e2a9c-1b3d-4e5f-8a7b-6c5d4e3f2a1b");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->text(), "0F8E2A9C-1B3D-4E5F-8A7B-6C5D4E3F2A1B");
    EXPECT_EQ(UUID::parse("0F8E2A9C-1B3D-4E5F-8A7B-6C5D4E3F2A1B"), lower);
    // In turn: empty, no hyphens, a digit short, a digit too many, a plus for a hyphen, a non-hex
    // letter, and a hyphen one place early with the total length still 36.
    for (const char* bad : {"", "0f8e2a9c1b3d4e5f8a7b6c5d4e3f2a1b", "0f8e2a9c-1b3d-4e5f-8a7b-6c5d4e3f2a1",
                            "0f8e2a9c-1b3d-4e5f-8a7b-6c5d4e3f2a1bb", "0f8e2a9c-1b3d-4e5f-8a7b+6c5d4e3f2a1b",
                            "0g8e2a9c-1b3d-4e5f-8a7b-6c5d4e3f2a1b", "0f8e2a9-c1b3d-4e5f-8a7b-6c5d4e3f2a1b"}) {
        EXPECT_FALSE(UUID::parse(bad)) << bad;
    }
}

TEST(FileSystemTest, ISO8601UsesUTCWithWholeSeconds) {
    // This is the last second of 2025 plus 999 ms. Rounding to the nearest second would carry into
    // 2026, so the fraction has to be cut off.
    auto time = std::chrono::system_clock::from_time_t(1767225599) + std::chrono::milliseconds(999);
    EXPECT_EQ(FileSystem::iso8601UTC(time), "2025-12-31T23:59:59Z");
    EXPECT_EQ(FileSystem::iso8601UTC(std::chrono::system_clock::from_time_t(0)), "1970-01-01T00:00:00Z");
    // The current time cannot be predicted, so just the length of the YYYY-MM-DDTHH:MM:SSZ form is
    // checked.
    EXPECT_EQ(FileSystem::iso8601UTCNow().size(), 20u);
}
