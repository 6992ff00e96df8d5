#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// A path built from outside text that would leave the folder it belongs in, or an identifier
// that cannot serve as one folder or file name.
class PathError : public std::runtime_error {
public:
    enum class Kind { UnsafeComponent, EscapesBase };

    PathError(Kind kind, std::string subject, std::string message);

    Kind kind() const noexcept { return kind_; }
    // The offending text: the component, or the relative path that escaped.
    const std::string& subject() const noexcept { return subject_; }
    static const char* typeName() noexcept { return "PathError"; }

private:
    Kind kind_;
    std::string subject_;
};

// A random (version 4) UUID. Its text form is the canonical 36 characters in upper case;
// parsing accepts either case.
class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // Fresh random identifier from the system's cryptographic generator.
    static UUID random();
    // The canonical 8-4-4-4-12 hexadecimal form, either case; anything else gives no value.
    static std::optional<UUID> parse(std::string_view text);

    explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

    const Bytes& bytes() const noexcept { return bytes_; }
    std::string text() const;

    friend bool operator==(const UUID&, const UUID&) = default;
    friend auto operator<=>(const UUID&, const UUID&) = default;

private:
    Bytes bytes_;
};

namespace FileSystem {

enum class EntryKind { Directory, RegularFile, Symlink, Other };

struct DirectoryEntry {
    std::string name;             // the entry's own file name
    std::filesystem::path path;   // folder / name
    EntryKind kind;               // as the entry itself is, links not followed
};

// Entries of `folder` in code-point order of their names, hidden entries (names that begin with
// a dot) left out. Throws std::filesystem::filesystem_error when the folder cannot be listed.
std::vector<DirectoryEntry> listDirectory(const std::filesystem::path& folder);

// Every entry below `folder`, depth first and sorted at each level, hidden entries and everything
// inside them left out. Symbolic links are reported, never followed. `name` holds the path
// relative to `folder` in generic form ("a/b.txt").
std::vector<DirectoryEntry> walkDirectory(const std::filesystem::path& folder);

// Writes `contents` to a temporary file in the same folder as `file`, flushes it to disk and
// renames it over `file`, so a reader sees the old or the new content and never a mix.
// `mode` is the new file's permission bits; use 0600 for files that may hold secrets.
// Throws std::filesystem::filesystem_error; the temporary file is removed on failure. Temporary
// files of `file` left by a process that died mid-write (".<name>.tmp-XXXXXX", unlocked and a
// minute old) are removed first.
void atomicReplace(const std::filesystem::path& file, std::string_view contents, mode_t mode = 0644);

// Bounds for reading a whole file into memory, each far above any real file of its kind, so
// that a runaway or sparse file is refused at once instead of filling memory.
// Settings-like documents (app settings, library preferences, the client profile, activation
// records, the autostart entry): a few kilobytes when real.
inline constexpr std::uint64_t documentReadLimit = std::uint64_t{4} << 20;
// A workflow's own files (its document, manifests, block definitions, checksum lists, prompts,
// bundled data, dependency lists): tens of kilobytes when real.
inline constexpr std::uint64_t workflowFileReadLimit = std::uint64_t{16} << 20;

// The whole file as bytes. Anything but a regular file (a folder, a FIFO, a device) is refused
// without waiting on it, and so is a file over `maximumBytes`: measured before reading, and again
// while reading in case it grows. Throws std::filesystem::filesystem_error (file_too_large for
// the size) naming the file.
std::string readFile(const std::filesystem::path& file, std::uint64_t maximumBytes = workflowFileReadLimit);

// A regular file read piece by piece, for documents too large to hold whole. Refused like
// readFile: opening throws std::filesystem::filesystem_error for anything but a regular file and
// for a file over `maximumBytes`; a failed read, or growth past the bound, throws the same out of
// whatever reads the stream (badbit is among the stream's exceptions, so its own functions pass
// the error on too, never a quiet end of the file).
class FileReadStream : public std::istream {
public:
    FileReadStream(const std::filesystem::path& file, std::uint64_t maximumBytes);
    ~FileReadStream() override;
    FileReadStream(const FileReadStream&) = delete;
    FileReadStream& operator=(const FileReadStream&) = delete;

private:
    class Buffer;
    std::unique_ptr<Buffer> buffer_;
};

// The last `maximumBytes` of a file (all of it when smaller), refused like readFile when it is
// not a regular file. Throws std::filesystem::filesystem_error.
std::string readFileTail(const std::filesystem::path& file, std::uint64_t maximumBytes);

// Removes the temporary files "<prefix>XXXXXX" (six letters or digits, as mkstemp makes them) in
// `folder` that their writer left behind when its process died. A writer at work holds a lock on
// its temporary file, so a locked one is never touched; one younger than a minute may belong to a
// writer that has yet to take its lock and stays too. Best effort: nothing here throws.
void removeStaleTemporaryFiles(const std::filesystem::path& folder, std::string_view prefix);

// Renames a damaged file (or whatever stands in its place) to "<file>.invalid", or
// "<file>.2.invalid" and so on when that is taken, never over an earlier copy. Returns the new
// path, or nothing when nothing is there any more. Throws std::filesystem::filesystem_error.
std::optional<std::filesystem::path> moveAsideAsInvalid(const std::filesystem::path& file);

// True when the path itself (not what it points at) is a symbolic link.
bool isSymlink(const std::filesystem::path& path);

// True when any component of `path` from just below `base` down to `path` itself is a symbolic
// link. `path` must lie lexically under `base`; components that do not exist are not links.
bool hasSymlinkBelow(const std::filesystem::path& base, const std::filesystem::path& path);

// One safe file or folder name: not empty, not "." or "..", and free of "/", "\" and NUL.
bool isSafePathComponent(std::string_view component);
// Throws PathError (UnsafeComponent) naming `what` (such as "flow identifier") when unsafe.
void requireSafePathComponent(std::string_view component, std::string_view what);

// True when `path`, lexically normalised, is `base` or lies below it.
bool isLexicallyUnder(const std::filesystem::path& base, const std::filesystem::path& path);

// Joins outside text to `base` as text (a leading "/" does not replace the base) and checks that
// the normalised result stays under `base`; throws PathError (EscapesBase) otherwise.
std::filesystem::path joinUnder(const std::filesystem::path& base, std::string_view relative);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC with whole seconds.
std::string iso8601UTC(std::chrono::system_clock::time_point time);
std::string iso8601UTCNow();

}  // namespace FileSystem
}  // namespace vantrel
