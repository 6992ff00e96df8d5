/*
 * Reads, lists and replaces files under fixed rules, and turns outside text into paths that stay
 * inside their folder; UUIDs and UTC timestamps sit beside that. Bounded reads start in
 * openRegularFile, which returns the descriptor together with its measured status; readFile and
 * readFileTail continue in readAtMost, while the stream's Buffer keeps its own count.
 * atomicReplace and removeStaleTemporaryFiles share a protocol, the temporary name pattern plus a
 * lock held by the writer, so a change to one must be matched in the other. The path checks
 * compare normalised components, and of these only the symlink tests consult the disk. Nothing is
 * remembered between calls.
 */
#include "core/base/FileSystem.h"

#include "core/base/Text.h"
#include "core/base/UniqueFd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>

namespace vantrel {

namespace fs = std::filesystem;

PathError::PathError(Kind kind, std::string subject, std::string message)
    : std::runtime_error(std::move(message)), kind_(kind), subject_(std::move(subject)) {}

// ---------------------------------------------------------------------------------------------
// UUID

UUID UUID::random() {
    Bytes bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error("The system's random generator failed to produce an identifier");
    }
    // The upper four bits become 0100 and the lower four stay random: 0xAB turns into 0x4B, so the
    // third group of the text starts with 4.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    // The top two bits become 10 and six stay random: 0xFF turns into 0xBF, so the fourth group
    // starts with 8, 9, A or B.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return UUID(bytes);
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isDashPosition(std::size_t index) {
    return index == 8 || index == 13 || index == 18 || index == 23;
}

}  // namespace

// Walks the text with a step of one over a dash and two over a digit pair. The groups have 8, 4,
// 4, 4 and 12 digits, all even, so a pair never straddles a dash, and the 32 digits fill exactly
// the 16 bytes.
std::optional<UUID> UUID::parse(std::string_view text) {
    // Checked first because the loop relies on it: with 36 characters, text[i + 1] stays in range
    // and byteIndex cannot pass 15.
    if (text.size() != 36) return std::nullopt;
    Bytes bytes{};
    std::size_t byteIndex = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isDashPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int high = hexValue(text[i]);
        int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0 || isDashPosition(i + 1)) return std::nullopt;
        bytes[byteIndex++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::text() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // These are byte indexes, not text positions: 4, 6, 8 and 10 bytes written put the dashes
        // at characters 8, 13, 18 and 23, where parse expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[bytes_[i] >> 4]);
        out.push_back(digits[bytes_[i] & 0x0F]);
    }
    return out;
}

namespace FileSystem {

namespace {

// The generic category lets callers compare the code with std::errc, for example EFBIG with
// file_too_large.
[[noreturn]] void throwErrno(const std::string& what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

bool isHidden(const std::string& name) { return !name.empty() && name.front() == '.'; }

// Looks at the entry itself, so a link to a folder is a Symlink and not a Directory. An entry that
// cannot be examined, such as one removed since it was listed, counts as Other instead of failing
// the listing.
EntryKind kindOf(const fs::path& path) {
    std::error_code error;
    fs::file_status status = fs::symlink_status(path, error);
    if (error) return EntryKind::Other;
    switch (status.type()) {
        case fs::file_type::directory: return EntryKind::Directory;
        case fs::file_type::regular: return EntryKind::RegularFile;
        case fs::file_type::symlink: return EntryKind::Symlink;
        default: return EntryKind::Other;
    }
}

bool nameLess(const std::string& lhs, const std::string& rhs) {
    int order = Text::compare(lhs, rhs);
    // Names that Text::compare ranks equal are ordered by their bytes, so different names keep a
    // fixed order.
    return order != 0 ? order < 0 : lhs < rhs;
}

// Appends each entry before its contents, so "a" comes ahead of "a/b.txt". The relative path grows
// with each level while `folder` stays the real location to list. A subfolder that cannot be
// listed throws out of the whole walk.
void walkInto(const fs::path& folder, const fs::path& relative, std::vector<DirectoryEntry>& out) {
    for (DirectoryEntry& entry : listDirectory(folder)) {
        fs::path entryRelative = relative / entry.name;
        // Only real folders are entered; since kindOf reports links as Symlink, a link pointing
        // back up the tree cannot make the recursion endless.
        bool descend = entry.kind == EntryKind::Directory;
        fs::path entryPath = entry.path;
        out.push_back({entryRelative.generic_string(), entry.path, entry.kind});
        if (descend) walkInto(entryPath, entryRelative, out);
    }
}

// Components of a normalised path without the empty one that a trailing separator leaves.
std::vector<fs::path> componentsOf(const fs::path& path) {
    std::vector<fs::path> parts;
    for (const fs::path& part : path.lexically_normal()) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

}  // namespace

std::vector<DirectoryEntry> listDirectory(const fs::path& folder) {
    std::vector<DirectoryEntry> entries;
    for (const fs::directory_entry& item : fs::directory_iterator(folder)) {
        std::string name = item.path().filename().string();
        // Skipping a hidden folder here also keeps walkInto out of everything below it.
        if (isHidden(name)) continue;
        entries.push_back({name, item.path(), kindOf(item.path())});
    }
    // directory_iterator gives entries in no specified order, so the order callers see comes from
    // this sort.
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return nameLess(a.name, b.name); });
    return entries;
}

std::vector<DirectoryEntry> walkDirectory(const fs::path& folder) {
    std::vector<DirectoryEntry> out;
    walkInto(folder, fs::path(), out);
    return out;
}

namespace {

// A temporary file is only taken for a leftover once it is this old and nobody holds its lock.
constexpr std::chrono::seconds kStaleTemporaryAge{60};

bool isTemporaryNameOf(const std::string& candidate, const std::string& prefix) {
    constexpr std::size_t kRandomPart = 6;  // the XXXXXX of mkstemp
    // The length must match exactly: with prefix ".a.json.tmp-", the name ".a.json.tmp-Xy12Zq"
    // passes, and one with a seventh trailing character does not.
    if (candidate.size() != prefix.size() + kRandomPart || !candidate.starts_with(prefix)) return false;
    return std::all_of(candidate.begin() + static_cast<std::ptrdiff_t>(prefix.size()), candidate.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

void removeStaleTemporaryFiles(const fs::path& folder, std::string_view prefixText) {
    const std::string prefix(prefixText);
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return;
    const auto now = std::chrono::system_clock::now();
    for (const fs::directory_entry& entry : entries) {
        if (!isTemporaryNameOf(entry.path().filename().string(), prefix)) continue;
        // O_NOFOLLOW refuses a symbolic link under a matching name, and O_NONBLOCK keeps a FIFO
        // there from blocking the sweep.
        int fd = open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat status {};
        // The tests run in this order on the open descriptor: regular file, old enough, then the
        // lock. The lock comes last so that it is tried only on a file that already looks
        // abandoned; LOCK_NB makes a live writer's lock a plain "no" instead of a wait.
        bool stale = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                     now - std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec) >= kStaleTemporaryAge &&
                     flock(fd, LOCK_EX | LOCK_NB) == 0;
        // Removed while the lock is still held; closing the descriptor afterwards releases it.
        if (stale) unlink(entry.path().c_str());
        close(fd);
    }
}

std::optional<fs::path> moveAsideAsInvalid(const fs::path& file) {
    const std::string original = file.string();
    // For "x.json" the names tried are "x.json.invalid", "x.json.2.invalid" and so on up to
    // "x.json.100.invalid". RENAME_NOREPLACE makes the test for a free name and the rename a
    // single step, so no other process can take the name in between.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        std::string target = original;
        if (attempt > 1) target.append(".").append(std::to_string(attempt));
        target.append(".invalid");
        // Never over an earlier set-aside copy.
        if (renameat2(AT_FDCWD, original.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno == ENOENT) return std::nullopt;
        // Only a taken name moves on to the next attempt; any other error would repeat for every
        // name, so it is thrown at once.
        if (errno != EEXIST) throwErrno("Cannot move the damaged file aside", file, errno);
    }
    throwErrno("Cannot move the damaged file aside: too many earlier copies beside", file, EEXIST);
}

void atomicReplace(const fs::path& file, std::string_view contents, mode_t mode) {
    // A bare file name has no parent path, so the current folder stands in. The temporary must
    // share the target's folder because rename cannot cross file systems.
    fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    // Leftovers of replacements whose process died between creating and renaming the temporary.
    removeStaleTemporaryFiles(folder, "." + file.filename().string() + ".tmp-");
    std::string temporaryName = ".";
    temporaryName.append(file.filename().string()).append(".tmp-XXXXXX");
    std::string pattern = (folder / temporaryName).string();
    // mkstemp replaces the X characters in `pattern` with the name it chose, and creates the file
    // readable and writable by its owner alone, so the content is not open to others before fchmod
    // applies `mode`.
    int fd = mkstemp(pattern.data());
    if (fd < 0) throwErrno("Cannot create a temporary file beside", file, errno);
    fs::path temporary = pattern;
    // Held until the rename: tells a later sweep that this file is still being written.
    flock(fd, LOCK_EX | LOCK_NB);

    auto fail = [&](const char* what) {
        // Saved before close and unlink, either of which may overwrite errno.
        int error = errno;
        if (fd >= 0) close(fd);
        unlink(temporary.c_str());
        throwErrno(what, file, error);
    };

    const char* data = contents.data();
    std::size_t remaining = contents.size();
    while (remaining > 0) {
        // write may accept fewer bytes than asked, so the loop advances by what was taken. Empty
        // contents skip the loop and produce an empty file.
        ssize_t written = write(fd, data, remaining);
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("Cannot write the new content of");
        }
        data += written;
        remaining -= static_cast<std::size_t>(written);
    }
    // Set on the descriptor before the rename, so the file never appears under its final name with
    // the temporary's permissions. Unlike a mode given to open, this one is not reduced by the
    // umask.
    if (fchmod(fd, mode) != 0) fail("Cannot set the permissions of");
    // Must come before the rename; otherwise a crash could leave the new name pointing at content
    // that never reached the disk.
    if (fsync(fd) != 0) fail("Cannot flush the new content of");
    if (rename(temporary.c_str(), file.c_str()) != 0) fail("Cannot replace");
    // Closed only now, keeping the lock to the end; the content is on disk already, so a failing
    // close loses nothing.
    close(fd);

    // Make the rename itself durable; a folder that cannot be synced leaves the file in place.
    int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
}

namespace {

// Opens `file` for reading without waiting on it: non-blocking, so that a FIFO put in a file's
// place returns at once instead of waiting for a writer; anything but a regular file is refused.
UniqueFd openRegularFile(const fs::path& file, struct stat& status) {
    UniqueFd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) throwErrno("Cannot open", file, errno);
    // Examines the opened descriptor, not the path, so the type and size describe the very file
    // that will be read even if the path is replaced meanwhile. Callers take the size from
    // `status`.
    if (fstat(fd.get(), &status) != 0) throwErrno("Cannot read", file, errno);
    if (!S_ISREG(status.st_mode)) {
        throwErrno("Cannot read what is not a regular file", file, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    }
    return fd;
}

// "16 MiB", "64 KiB" or "100 bytes": the size as people read it, exact.
std::string sizeText(std::uint64_t bytes) {
    // A unit is used only when it divides evenly: 16777216 gives "16 MiB", but 1536 stays "1536
    // bytes". Zero divides by everything, so it is excluded to read "0 bytes".
    if (bytes != 0 && bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes != 0 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

[[noreturn]] void throwTooLarge(const fs::path& file, std::uint64_t maximumBytes, const std::string& detail) {
    throwErrno("Cannot read a file over " + sizeText(maximumBytes) + " (" + detail + ")", file, EFBIG);
}

// Appends what is left of `fd`, up to `maximumBytes`, to `out`; returns false when more was there.
bool readAtMost(int fd, const fs::path& file, std::uint64_t maximumBytes, std::string& out) {
    char buffer[65536];
    std::uint64_t taken = 0;
    while (true) {
        // One byte past the bound tells a file that has grown since it was measured.
        const std::uint64_t room = maximumBytes - taken + 1;
        ssize_t count = read(fd, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(room, sizeof buffer)));
        if (count < 0) {
            if (errno == EINTR) continue;
            throwErrno("Cannot read", file, errno);
        }
        if (count == 0) return true;
        const auto kept = std::min<std::uint64_t>(static_cast<std::uint64_t>(count), maximumBytes - taken);
        out.append(buffer, static_cast<std::size_t>(kept));
        taken += static_cast<std::uint64_t>(count);
        if (taken > maximumBytes) return false;
    }
}

}  // namespace

std::string readFile(const fs::path& file, std::uint64_t maximumBytes) {
    struct stat status {};
    UniqueFd fd = openRegularFile(file, status);
    // Measured before anything is read, so that an oversized file (a sparse one costs no disk)
    // is refused at once rather than after gigabytes.
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size > maximumBytes) throwTooLarge(file, maximumBytes, "it has " + std::to_string(size) + " bytes");
    std::string out;
    // The size is already known to be within the bound, so this reservation is limited too.
    out.reserve(static_cast<std::size_t>(size));
    if (!readAtMost(fd.get(), file, maximumBytes, out)) throwTooLarge(file, maximumBytes, "it grew while being read");
    return out;
}

// Feeds the stream from one fixed piece of 64 KiB, refilled by underflow, so memory use does not
// grow with the file. The constructor makes the same checks as readFile, which means a refused
// file throws before any stream exists.
class FileReadStream::Buffer : public std::streambuf {
public:
    Buffer(const fs::path& file, std::uint64_t maximumBytes) : file_(file), maximumBytes_(maximumBytes) {
        struct stat status {};
        fd_ = openRegularFile(file, status);
        const auto size = static_cast<std::uint64_t>(status.st_size);
        if (size > maximumBytes) throwTooLarge(file, maximumBytes, "it has " + std::to_string(size) + " bytes");
    }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        // One byte past the bound tells a file that has grown since it was measured.
        std::size_t want = piece_.size();
        // The one extra byte is added only when the allowance is smaller than the piece: with 10
        // bytes left, 11 are requested. Here taken_ is at most maximumBytes_, so the subtraction
        // does not wrap.
        if (maximumBytes_ - taken_ < want) want = static_cast<std::size_t>(maximumBytes_ - taken_) + 1;
        ssize_t count = 0;
        do {
            count = ::read(fd_.get(), piece_.data(), want);
        } while (count < 0 && errno == EINTR);
        if (count < 0) throwErrno("Cannot read", file_, errno);
        if (count == 0) return traits_type::eof();
        taken_ += static_cast<std::uint64_t>(count);
        if (taken_ > maximumBytes_) throwTooLarge(file_, maximumBytes_, "it grew while being read");
        // Points the get area at just the bytes received; the next underflow comes once they are
        // consumed.
        setg(piece_.data(), piece_.data(), piece_.data() + count);
        return traits_type::to_int_type(*gptr());
    }

private:
    fs::path file_;
    UniqueFd fd_;
    std::uint64_t maximumBytes_;
    std::uint64_t taken_ = 0;
    std::array<char, 65536> piece_{};
};

// The base class is built before buffer_ exists, hence the null buffer, which sets badbit. rdbuf
// then clears that state, and only afterwards may exceptions be enabled: with badbit still set,
// that call would throw by itself.
FileReadStream::FileReadStream(const fs::path& file, std::uint64_t maximumBytes)
    : std::istream(nullptr), buffer_(std::make_unique<Buffer>(file, maximumBytes)) {
    rdbuf(buffer_.get());
    exceptions(std::ios::badbit);
}

// Defined here because destroying the unique_ptr needs the complete Buffer type, which the header
// only declares.
FileReadStream::~FileReadStream() = default;

std::string readFileTail(const fs::path& file, std::uint64_t maximumBytes) {
    struct stat status {};
    UniqueFd fd = openRegularFile(file, status);
    const auto size = static_cast<std::uint64_t>(status.st_size);
    std::string out;
    // For a file of 100 bytes and a bound of 30, reading starts at offset 70. The cut is by bytes,
    // so the result can begin in the middle of a line or of a multi-byte character.
    if (size > maximumBytes && lseek(fd.get(), static_cast<off_t>(size - maximumBytes), SEEK_SET) < 0) {
        throwErrno("Cannot read", file, errno);
    }
    // Whatever is appended while this reads may be cut short; the bound holds either way.
    readAtMost(fd.get(), file, maximumBytes, out);
    return out;
}

bool isSymlink(const fs::path& path) {
    std::error_code error;
    // On an error the status carries no symlink type, so a missing path gives false.
    return fs::is_symlink(fs::symlink_status(path, error));
}

bool hasSymlinkBelow(const fs::path& base, const fs::path& path) {
    if (!isLexicallyUnder(base, path)) {
        throw PathError(PathError::Kind::EscapesBase, path.string(),
                        "Path is outside its base folder: " + path.string());
    }
    std::vector<fs::path> baseParts = componentsOf(base);
    std::vector<fs::path> parts = componentsOf(path);
    fs::path current = base.lexically_normal();
    // Starts after the base's own components, so links in the base itself do not count. For base
    // "/data" and path "/data/a/b", "/data/a" and then "/data/a/b" are tested; a path equal to the
    // base gives false.
    for (std::size_t i = baseParts.size(); i < parts.size(); ++i) {
        current /= parts[i];
        if (isSymlink(current)) return true;
    }
    return false;
}

bool isSafePathComponent(std::string_view component) {
    if (component.empty() || component == "." || component == "..") return false;
    // The explicit length 3 keeps the NUL in the set; built from the literal alone, the view would
    // end before it.
    return component.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

void requireSafePathComponent(std::string_view component, std::string_view what) {
    if (isSafePathComponent(component)) return;
    // NUL cannot travel inside an exception text meant for people.
    std::string shown(component);
    std::replace(shown.begin(), shown.end(), '\0', '?');
    throw PathError(PathError::Kind::UnsafeComponent, std::string(component),
                    "Invalid " + std::string(what) + " for a folder name: \"" + shown + "\"");
}

// Compares whole components, not text, so "/data-old/x" is not under "/data". Normalising first
// turns "/data/../x" into "/x", which fails as well.
bool isLexicallyUnder(const fs::path& base, const fs::path& path) {
    std::vector<fs::path> baseParts = componentsOf(base);
    std::vector<fs::path> parts = componentsOf(path);
    if (parts.size() < baseParts.size()) return false;
    if (!std::equal(baseParts.begin(), baseParts.end(), parts.begin())) return false;
    // A relative base cannot vouch for a path that climbs out of it again.
    return std::none_of(parts.begin() + static_cast<std::ptrdiff_t>(baseParts.size()), parts.end(),
                        [](const fs::path& part) { return part == ".."; });
}

fs::path joinUnder(const fs::path& base, std::string_view relative) {
    std::string shown(relative);
    if (relative.find('\0') != std::string_view::npos) {
        std::replace(shown.begin(), shown.end(), '\0', '?');
        throw PathError(PathError::Kind::EscapesBase, std::string(relative),
                        "Path holds a NUL character: " + shown);
    }
    // With base "/data", the text "/etc" becomes "/data/etc", whereas path's own "/" operator
    // would return "/etc". The text "../x" normalises to "/x" and is refused below, while "a/../b"
    // stays inside and gives "/data/b".
    fs::path joined = fs::path(base.string() + "/" + std::string(relative)).lexically_normal();
    if (!isLexicallyUnder(base, joined)) {
        throw PathError(PathError::Kind::EscapesBase, shown,
                        "Path leaves its folder: " + shown);
    }
    return joined;
}

std::string iso8601UTC(std::chrono::system_clock::time_point time) {
    // Fractions of a second are dropped, not rounded: 12:00:00.900 prints as 12:00:00Z.
    std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::seconds>(time));
    std::tm parts{};
    // gmtime_r fills the local `parts` instead of a buffer shared by the process, so threads can
    // format times at once.
    gmtime_r(&seconds, &parts);
    char buffer[32];
    std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(buffer, length);
}

std::string iso8601UTCNow() { return iso8601UTC(std::chrono::system_clock::now()); }

}  // namespace FileSystem
}  // namespace vantrel
