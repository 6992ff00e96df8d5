/*
 * Checks a zip package against its own structure, then unpacks it below a folder the caller names.
 * inspect parses the end record, the central directory and the local headers itself, refuses
 * entries that disagree, overlap or clash, and returns a layout with the limits, the root folder
 * and the listed sizes. extract takes that layout and reads the same package through libarchive,
 * holding what it meets to the listed names and sizes, so inspect has to run first. inspect writes
 * nothing; when extract throws, what it had already unpacked stays in the destination.
 */
#include "core/install/WorkflowInstallerArchive.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "core/base/Text.h"
#include "core/install/WorkflowInstaller.h"
#include "core/install/WorkflowInstallerError.h"

namespace vantrel::WorkflowInstallerArchive {

namespace fs = std::filesystem;

namespace {

// Compared with an entry's first component only, both when the root folder is chosen and when
// paths are mapped below it.
constexpr std::string_view kMacMetadataFolder = "__MACOSX";
// This opening marks refusals made while the listing is checked, the next one those made while
// unpacking, so a message shows which stage stopped.
constexpr std::string_view kListFailure = "Couldn't read plugin package file list";
constexpr std::string_view kUnzipFailure = "Couldn't unzip the plugin package";

// Longer names cannot be unpacked below the temporary and the data-root folders.
constexpr std::size_t kMaxNameBytes = 1024;
constexpr std::size_t kMaxComponentBytes = 255;
// A listing this large holds far more entries than the entry limit allows.
constexpr std::uint64_t kMaxDirectoryBytes = 64ull << 20;

constexpr std::uint32_t kNoValue32 = 0xFFFFFFFF;  // "the value is in the zip64 extra field"
constexpr std::uint16_t kEncryptedFlag = 0x0001;
// With this flag the checksum and sizes follow the data, so the local header's own fields cannot
// be held against the listing.
constexpr std::uint16_t kDataDescriptorFlag = 0x0008;
// Compared with the upper byte of a record's "version made by" field. Only for this value are the
// upper 16 bits of the external attributes read as a Unix mode.
constexpr unsigned kMadeOnUnix = 3;

// The name with every byte that is not UTF-8, and every control character, written as \xNN, so
// that a refusal can always show it.
std::string printable(std::string_view name) {
    std::string text;
    auto length = static_cast<std::int32_t>(name.size());
    std::int32_t offset = 0;
    while (offset < length) {
        std::int32_t start = offset;
        UChar32 c;
        // U8_NEXT moves offset past one character, or past the ill-formed bytes, and sets c
        // negative for the latter. The test below therefore sends bad UTF-8 and control characters
        // down the same escaping path; a line feed comes out as \x0A.
        U8_NEXT(name.data(), offset, length, c);
        if (c >= 0x20 && c != 0x7F) {
            text.append(name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
            continue;
        }
        for (std::int32_t i = start; i < offset; ++i) {
            static const char* hex = "0123456789ABCDEF";
            auto byte = static_cast<unsigned char>(name[static_cast<std::size_t>(i)]);
            text += "\\x";
            text += hex[byte >> 4];
            text += hex[byte & 15];
        }
    }
    return text;
}

WorkflowInstallerError refusal(std::string_view opening, std::string_view reason) {
    std::string detail(opening);
    detail += ": ";
    detail += reason;
    return WorkflowInstallerError::invalidPackageContents(std::move(detail));
}

// Gives "opening: reason: entry". The name goes through printable, so callers pass it raw.
WorkflowInstallerError refusal(std::string_view opening, std::string_view reason, std::string_view entry) {
    return refusal(opening, std::string(reason) + ": " + printable(entry));
}

// Uses the largest unit that divides the count exactly, so a limit is never shown rounded:
// 524288000 gives "500 MiB", while 1536 stays "1536 bytes". Zero matches no unit and gives "0
// bytes".
std::string byteCount(std::uint64_t bytes) {
    struct Unit {
        std::uint64_t size;
        const char* name;
    };
    for (Unit unit : {Unit{1ull << 30, " GiB"}, Unit{1ull << 20, " MiB"}, Unit{1ull << 10, " KiB"}}) {
        if (bytes >= unit.size && bytes % unit.size == 0) return std::to_string(bytes / unit.size) + unit.name;
    }
    return std::to_string(bytes) + " bytes";
}

std::string overSizeLimit(const Limits& limits) { return "the package unpacks to more than " + byteCount(limits.maxUnpackedBytes); }
std::string overEntryLimit(const Limits& limits) {
    return "the package holds more than " + std::to_string(limits.maxEntries) + " entries";
}

// libarchive converts entry names to the thread's character set. Names are read under a UTF-8
// locale, so that UTF-8 names survive whatever locale the process runs in.
class UTF8LocaleScope {
public:
    UTF8LocaleScope() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
        if (locale_ != static_cast<locale_t>(nullptr)) previous_ = uselocale(locale_);
    }
    // The previous locale is put back before ours is freed, because freeing a locale the thread
    // still uses is undefined. When newlocale failed, nothing was switched and there is nothing to
    // undo.
    ~UTF8LocaleScope() {
        if (locale_ == static_cast<locale_t>(nullptr)) return;
        uselocale(previous_);
        freelocale(locale_);
    }
    // A copy would free the same locale twice.
    UTF8LocaleScope(const UTF8LocaleScope&) = delete;
    UTF8LocaleScope& operator=(const UTF8LocaleScope&) = delete;

private:
    locale_t locale_;
    locale_t previous_ = LC_GLOBAL_LOCALE;
};

// ---- the zip structure ----------------------------------------------------------------------

std::uint64_t little(std::string_view bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// Returns exactly `size` bytes or nothing; a short read counts as a failure. The buffer is
// allocated before reading, so callers bound the size first: the archive's tail is at most 65557
// bytes, the listing 64 MiB, and a local name with its extra field 131070.
std::optional<std::string> readRange(std::ifstream& in, std::uint64_t offset, std::uint64_t size) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // A failed earlier read leaves the stream in an error state in which the seek would fail too.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
    return bytes;
}

// One entry as the listing (the central directory) describes it.
struct ListedEntry {
    std::string name;  // exactly as stored
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;  // unpacked
    std::uint64_t headerOffset = 0;
    // Zero until checkLocalHeader has run; refuseOverlaps depends on it.
    std::uint64_t dataEnd = 0;  // where its compressed data ends, from its local header
    unsigned unixType = 0;      // S_IFMT bits when made on Unix, else 0

    // Either sign is enough: a trailing "/" in the name, or the Unix folder type on a name without
    // one.
    bool isFolder() const { return (!name.empty() && name.back() == '/') || unixType == S_IFDIR; }
    bool isLink() const { return unixType == S_IFLNK; }
};

// Where the central directory lies in the file, in bytes, and how many records it claims.
// findDirectory returns it only when the range fits in the file; the count is still unchecked
// then.
struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t count = 0;
};

// Sizes and offset that a record marks with 0xFFFFFFFF are in its zip64 extra field, in this
// order: unpacked size, compressed size, header offset. False when the field is missing or short.
bool applyZip64(std::string_view extra, std::uint64_t& size, std::uint64_t& compressedSize,
                std::uint64_t* headerOffset) {
    // The marked fields are collected before any is overwritten. The extra field holds values for
    // marked fields only, so if the size and the header offset are marked but the compressed size
    // is not, bytes 0-7 are the size, bytes 8-15 the offset, and at least 16 bytes are needed.
    std::vector<std::uint64_t*> wanted;
    if (size == kNoValue32) wanted.push_back(&size);
    if (compressedSize == kNoValue32) wanted.push_back(&compressedSize);
    if (headerOffset != nullptr && *headerOffset == kNoValue32) wanted.push_back(headerOffset);
    if (wanted.empty()) return true;
    std::size_t at = 0;
    while (at + 4 <= extra.size()) {
        auto id = little(extra, at, 2);
        auto length = static_cast<std::size_t>(little(extra, at + 2, 2));
        // Each block is a 2-byte id, a 2-byte length and its data. A block that claims to run past
        // the extra field makes the whole field unusable.
        if (at + 4 + length > extra.size()) return false;
        if (id == 0x0001) {
            if (length < 8 * wanted.size()) return false;
            for (std::size_t i = 0; i < wanted.size(); ++i) *wanted[i] = little(extra, at + 4 + 8 * i, 8);
            return true;
        }
        at += 4 + length;
    }
    return false;
}

// The end-of-central-directory record (zip64 when it says so): where the listing is.
std::optional<Directory> findDirectory(std::ifstream& in, std::uint64_t fileSize) {
    // The record has 22 fixed bytes and a comment of at most 65535, so it must start within the
    // last 65557 bytes. A shorter file is read whole, and one under 22 bytes cannot be a zip
    // archive.
    std::uint64_t tailSize = std::min<std::uint64_t>(fileSize, 22 + 0xFFFF);
    if (tailSize < 22) return std::nullopt;
    auto tail = readRange(in, fileSize - tailSize, tailSize);
    if (!tail) return std::nullopt;

    // The last signature whose comment ends the file.
    std::optional<std::size_t> end;
    // Walks from the last position where a full record fits down to 0; the decrement in the
    // condition lets the unsigned index visit 0 and still stop. Since the comment must end exactly
    // at the end of the file, an archive with extra bytes after it is not recognised.
    for (std::size_t at = static_cast<std::size_t>(tailSize - 22) + 1; at-- > 0;) {
        if (tail->compare(at, 4, "PK\x05\x06") == 0 && at + 22 + little(*tail, at + 20, 2) == tailSize) {
            end = at;
            break;
        }
    }
    if (!end) return std::nullopt;
    // The record stores count, size and offset in that order, at 10, 12 and 16; the braces follow
    // the order of Directory's members instead.
    Directory directory{little(*tail, *end + 16, 4), little(*tail, *end + 12, 4), little(*tail, *end + 10, 2)};
    if (directory.count == 0xFFFF || directory.size == kNoValue32 || directory.offset == kNoValue32) {
        // Zip64: the locator sits just before the record and points at the larger record.
        std::uint64_t endAt = fileSize - tailSize + *end;
        if (endAt < 20) return std::nullopt;
        auto locator = readRange(in, endAt - 20, 20);
        if (!locator || locator->compare(0, 4, "PK\x06\x07") != 0) return std::nullopt;
        auto record = readRange(in, little(*locator, 8, 8), 56);
        if (!record || record->compare(0, 4, "PK\x06\x06") != 0) return std::nullopt;
        directory = {little(*record, 48, 8), little(*record, 40, 8), little(*record, 32, 8)};
    }
    // Written as a subtraction because offset + size could wrap round in 64 bits with zip64
    // values. The first test keeps the subtraction from going below zero.
    if (directory.offset > fileSize || directory.size > fileSize - directory.offset) return std::nullopt;
    return directory;
}

std::vector<ListedEntry> readCentralDirectory(std::ifstream& in, const Directory& directory, const Limits& limits) {
    const std::string damaged = "the archive's listing is damaged";
    // Both limits are tested before the listing is read, so a false count or size costs no memory.
    if (directory.count > limits.maxEntries) throw refusal(kListFailure, overEntryLimit(limits));
    if (directory.size > kMaxDirectoryBytes) throw refusal(kListFailure, damaged);
    auto bytes = readRange(in, directory.offset, directory.size);
    if (!bytes) throw refusal(kListFailure, damaged);

    std::vector<ListedEntry> entries;
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < directory.count; ++i) {
        // A record has 46 fixed bytes, followed by the name, the extra field and the comment. The
        // fixed part must fit before its three lengths are read, and the whole record before the
        // name is cut out.
        if (at + 46 > bytes->size() || bytes->compare(at, 4, "PK\x01\x02") != 0) throw refusal(kListFailure, damaged);
        auto nameLength = static_cast<std::size_t>(little(*bytes, at + 28, 2));
        auto extraLength = static_cast<std::size_t>(little(*bytes, at + 30, 2));
        auto commentLength = static_cast<std::size_t>(little(*bytes, at + 32, 2));
        if (at + 46 + nameLength + extraLength + commentLength > bytes->size()) throw refusal(kListFailure, damaged);

        ListedEntry entry;
        entry.name = bytes->substr(at + 46, nameLength);
        entry.flags = static_cast<std::uint16_t>(little(*bytes, at + 8, 2));
        entry.method = static_cast<std::uint16_t>(little(*bytes, at + 10, 2));
        entry.crc = static_cast<std::uint32_t>(little(*bytes, at + 16, 4));
        entry.compressedSize = little(*bytes, at + 20, 4);
        entry.size = little(*bytes, at + 24, 4);
        entry.headerOffset = little(*bytes, at + 42, 4);
        // The upper half of the external attributes is the Unix mode: 0xA1FF0000 gives 0xA1FF, and
        // masking with S_IFMT leaves 0xA000, a symbolic link. Entries made elsewhere keep type 0,
        // and then only a trailing "/" makes them folders.
        if (little(*bytes, at + 5, 1) == kMadeOnUnix) entry.unixType = (little(*bytes, at + 38, 4) >> 16) & S_IFMT;
        std::string_view extra = std::string_view(*bytes).substr(at + 46 + nameLength, extraLength);
        if (!applyZip64(extra, entry.size, entry.compressedSize, &entry.headerOffset))
            throw refusal(kListFailure, damaged, entry.name);
        entries.push_back(std::move(entry));
        at += 46 + nameLength + extraLength + commentLength;
    }
    return entries;
}

// Drops one trailing "/" and keeps empty parts, so that callers can refuse them: "a/b/" gives "a"
// and "b", "a//b" gives "a", "" and "b". Even an empty name gives one (empty) part, so front() is
// valid on the result.
std::vector<std::string> splitComponents(std::string_view name) {
    std::vector<std::string> parts;
    if (!name.empty() && name.back() == '/') name.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        auto slash = name.find('/', start);
        parts.emplace_back(name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

// Called only after regular files, folders, links and entries without a type have been ruled out,
// so the default covers the remaining type bits.
const char* kindName(unsigned unixType) {
    switch (unixType) {
    case S_IFIFO: return "FIFO";
    case S_IFCHR:
    case S_IFBLK: return "device";
    case S_IFSOCK: return "socket";
    default: return "unknown";
    }
}

// Every check of one entry that needs neither the others nor its local header.
void checkListedEntry(const ListedEntry& entry) {
    if (!Text::isValidUTF8(entry.name)) throw refusal(kListFailure, "an entry name is not UTF-8", entry.name);
    // Called only for its refusal; the trimmed text it returns is not used, because the stored
    // name is the one compared and unpacked.
    WorkflowInstaller::validateRelativePackagePath(entry.name, /*allowDirectory=*/true);
    // The trimmed form passed; the name as written is what lands on disk, so it must hold no
    // empty, "." or ".." component either.
    auto components = splitComponents(entry.name);
    for (const auto& part : components) {
        if (part.empty() || part == "." || part == "..") throw WorkflowInstallerError::pathTraversal(entry.name);
        if (part.size() > kMaxComponentBytes) throw refusal(kListFailure, "an entry name is too long", entry.name);
    }
    if (entry.name.size() > kMaxNameBytes) throw refusal(kListFailure, "an entry name is too long", entry.name);
    if (entry.flags & kEncryptedFlag) throw refusal(kListFailure, "an entry is encrypted", entry.name);
    // Type 0 means the archive gave no Unix type and is accepted. Links pass here too: inspect
    // refuses them later, once the root folder is known and their path below it can be reported.
    if (entry.unixType != 0 && entry.unixType != S_IFREG && entry.unixType != S_IFDIR && entry.unixType != S_IFLNK)
        throw refusal(kListFailure, std::string("an entry is of an unsupported kind (") + kindName(entry.unixType) + ")",
                      entry.name);
}

// The entry's local header must say what the listing says; returns where its data ends.
std::uint64_t checkLocalHeader(std::ifstream& in, const ListedEntry& entry, const Directory& directory) {
    std::optional<std::string> header;
    // A header has to start before the listing. Otherwise nothing is read and the empty result
    // falls into the refusal below.
    if (entry.headerOffset < directory.offset) header = readRange(in, entry.headerOffset, 30);
    if (!header || header->compare(0, 4, "PK\x03\x04") != 0)
        throw refusal(kListFailure, "an entry header is missing or damaged", entry.name);
    auto nameLength = little(*header, 26, 2);
    auto extraLength = little(*header, 28, 2);
    auto rest = readRange(in, entry.headerOffset + 30, nameLength + extraLength);
    if (!rest) throw refusal(kListFailure, "the archive is truncated", entry.name);
    std::string_view localName = std::string_view(*rest).substr(0, nameLength);
    // The names are compared byte for byte, without trimming or normalising, so it does not matter
    // which of the two a reader uses.
    if (localName != entry.name) {
        throw refusal(kListFailure, "the listing names " + printable(entry.name) + " but its entry header names " +
                                        printable(localName));
    }
    auto flags = little(*header, 6, 2);
    if (flags & kEncryptedFlag) throw refusal(kListFailure, "an entry is encrypted", entry.name);
    if (little(*header, 8, 2) != entry.method)
        throw refusal(kListFailure, "the entry header and the listing disagree on the compression", entry.name);
    // When the values follow the data they are not compared here. extract still compares the
    // unpacked size with the listed one.
    if (!(flags & kDataDescriptorFlag)) {
        std::uint64_t compressedSize = little(*header, 18, 4);
        std::uint64_t size = little(*header, 22, 4);
        if (!applyZip64(std::string_view(*rest).substr(nameLength), size, compressedSize, nullptr))
            throw refusal(kListFailure, "an entry header is missing or damaged", entry.name);
        if (little(*header, 14, 4) != entry.crc || compressedSize != entry.compressedSize || size != entry.size)
            throw refusal(kListFailure, "the entry header and the listing disagree on the size", entry.name);
    }
    // Data begins after the 30 fixed bytes, the name and the extra field. A header at 0 with a
    // 5-byte name and no extra field puts it at 35; with 100 compressed bytes the entry ends at
    // 135, and the listing may not start before that.
    std::uint64_t dataStart = entry.headerOffset + 30 + nameLength + extraLength;
    if (dataStart > directory.offset || entry.compressedSize > directory.offset - dataStart)
        throw refusal(kListFailure, "the archive is truncated or an entry runs into the listing", entry.name);
    return dataStart + entry.compressedSize;
}

// No two entries may share bytes of the archive: a bomb reuses one compressed body many times.
void refuseOverlaps(const std::vector<ListedEntry>& entries) {
    std::vector<const ListedEntry*> byOffset;
    for (const auto& entry : entries) byOffset.push_back(&entry);
    std::sort(byOffset.begin(), byOffset.end(),
              [](const ListedEntry* a, const ListedEntry* b) { return a->headerOffset < b->headerOffset; });
    for (std::size_t i = 1; i < byOffset.size(); ++i) {
        if (byOffset[i]->headerOffset < byOffset[i - 1]->dataEnd) {
            throw refusal(kListFailure, "the entries " + printable(byOffset[i - 1]->name) + " and " +
                                            printable(byOffset[i]->name) + " overlap");
        }
    }
}

// Names that would land on one path: equal after normalisation (one would silently replace the
// other), or a file where another entry needs a folder. Repeated folder entries are harmless.
void refuseNameClashes(const std::vector<ListedEntry>& entries) {
    std::map<std::string, const ListedEntry*> byKey;  // normalised name without "/" -> first entry
    std::map<std::string, std::string> folders;       // normalised folder path -> a name needing it
    for (const auto& entry : entries) {
        auto components = splitComponents(entry.name);
        // Taking back() relies on checkListedEntry having refused empty names. Normalising makes
        // an "é" stored as one code point and an "e" with a combining accent the same key.
        std::string key = Text::nfc(entry.name.back() == '/' ? entry.name.substr(0, entry.name.size() - 1) : entry.name);
        auto [existing, inserted] = byKey.emplace(key, &entry);
        // A repeat passes only if both are folders and the stored names are identical; "docs" and
        // "docs/" are refused even when both are folders.
        if (!inserted && !(entry.isFolder() && existing->second->isFolder() && existing->second->name == entry.name)) {
            throw refusal(kListFailure, "the entries " + printable(existing->second->name) + " and " +
                                            printable(entry.name) + " have the same name");
        }
        std::string folder;
        // Records the parents without the last component: "a/b/c" needs the folders "a" and "a/b".
        // emplace keeps the first name that needed each one, for the message.
        for (std::size_t i = 0; i + 1 < components.size(); ++i) {
            folder += (i == 0 ? "" : "/") + components[i];
            folders.emplace(Text::nfc(folder), entry.name);
        }
        if (entry.isFolder()) folders.emplace(key, entry.name);
    }
    // Runs after all entries are collected, because the file may be listed before or after the
    // entry that needs the folder. With a file "a" and an entry "a/b", the key "a" is found in
    // folders.
    for (const auto& [key, entry] : byKey) {
        if (entry->isFolder()) continue;
        if (auto folder = folders.find(key); folder != folders.end()) {
            throw refusal(kListFailure, "the file " + printable(entry->name) + " has the name of a folder that " +
                                            printable(folder->second) + " needs");
        }
    }
}

// ---- reading entries with libarchive -------------------------------------------------------

struct ArchiveCloser {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// Returns a copy, since libarchive owns the message and it goes away with the handle. A missing or
// empty message gives the fallback.
std::string archiveMessage(archive* handle, const char* fallback) {
    const char* message = archive_error_string(handle);
    return message != nullptr && *message != '\0' ? message : fallback;
}

ArchivePtr openPackage(const fs::path& package) {
    ArchivePtr handle(archive_read_new());
    if (!handle) throw std::bad_alloc();
    // Only zip, read through its central directory (the listing checked by inspect).
    archive_read_support_format_zip_seekable(handle.get());
    if (archive_read_open_filename(handle.get(), package.c_str(), 64 * 1024) != ARCHIVE_OK)
        throw refusal(kUnzipFailure, archiveMessage(handle.get(), "the archive cannot be opened"));
    return handle;
}

// The entry's path below the package root, or nothing when it lies outside it (hidden top-level
// entries beside a root folder) or in the Mac metadata folder, which is never unpacked.
std::optional<fs::path> pathBelowRoot(const std::vector<std::string>& components, const std::string& rootFolder) {
    if (components.front() == kMacMetadataFolder) return std::nullopt;
    std::size_t skip = 0;
    if (!rootFolder.empty()) {
        if (components.front() != rootFolder) return std::nullopt;
        skip = 1;
    }
    fs::path relative;
    for (std::size_t i = skip; i < components.size(); ++i) relative /= components[i];
    return relative;
}

// Running totals of an extraction, held to the listing and the limits.
struct Budget {
    const Limits& limits;
    // Counts finished entries only; writeEntryData adds the current entry's own size when it tests
    // the limit.
    std::uint64_t written = 0;
    std::size_t entries = 0;
};

// Writes the current entry's data to `target`, never more than it was listed with. Returns the
// unpacked size.
std::uint64_t writeEntryData(archive* handle, const fs::path& target, const std::string& name,
                             std::uint64_t listedSize, Budget& budget) {
    // O_EXCL refuses a path that already exists, so no entry can replace another's file, even
    // where the file system treats two different names as one. The mode is fixed, and the
    // permissions stored in the archive are not applied.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw refusal(kUnzipFailure, std::strerror(errno), name);
    std::uint64_t size = 0;
    // Closes the file and builds the refusal for the caller to throw. Its argument is already a
    // string by then, so a message taken from errno cannot be changed by close.
    auto fail = [&](const std::string& reason) {
        ::close(fd);
        return refusal(kUnzipFailure, reason, name);
    };
    while (true) {
        const void* block = nullptr;
        size_t length = 0;
        la_int64_t offset = 0;
        int status = archive_read_data_block(handle, &block, &length, &offset);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK) throw fail(archiveMessage(handle, "its data is damaged"));
        if (offset < 0) throw fail("its data is damaged");
        // Blocks carry their own offsets and may leave gaps, so the size is the furthest end
        // reached, not the sum of lengths: blocks of 4 bytes at 0 and at 6 give 10, and the gap
        // reads as zeros.
        std::uint64_t end = static_cast<std::uint64_t>(offset) + length;
        if (end > listedSize) throw fail("it unpacks to more than its listed size");
        // Tested before the write, so the limit also holds on disk: with a limit of 100 and 90
        // bytes from earlier entries, a block ending at 15 is refused unwritten.
        if (end > size && budget.written + end > budget.limits.maxUnpackedBytes) throw fail(overSizeLimit(budget.limits));
        size = std::max(size, end);
        const char* bytes = static_cast<const char*>(block);
        while (length > 0) {
            // pwrite may write less than asked, so the loop moves on by what was written and
            // retries after an interrupting signal. A result of 0 is refused because it would
            // otherwise loop for ever.
            ssize_t written = ::pwrite(fd, bytes, length, offset);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) throw fail(written < 0 ? std::strerror(errno) : "nothing could be written");
            bytes += written;
            offset += written;
            length -= static_cast<size_t>(written);
        }
    }
    // Holes at the end of a sparse entry still count.
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0 || ::close(fd) != 0) {
        int error = errno;
        throw refusal(kUnzipFailure, std::strerror(error), name);
    }
    return size;
}

}  // namespace

// The order matters: names are checked before they are split or compared, local headers supply the
// data ends for the overlap test, and the root folder is chosen only from names that passed.
PackageLayout inspect(const fs::path& package, const Limits& limits) {
    std::ifstream in(package, std::ios::binary);
    if (!in) throw refusal(kListFailure, std::strerror(errno));
    in.seekg(0, std::ios::end);
    auto fileSize = static_cast<std::uint64_t>(in.tellg());
    auto directory = findDirectory(in, fileSize);
    if (!directory) throw refusal(kListFailure, "not a zip archive, or a damaged or truncated one");

    auto entries = readCentralDirectory(in, *directory, limits);
    std::uint64_t total = 0;
    for (auto& entry : entries) {
        checkListedEntry(entry);
        total += entry.size;
        // The entry's own size is tested as well as the total, because a size near 2^64 would wrap
        // the sum to a small number.
        if (entry.size > limits.maxUnpackedBytes || total > limits.maxUnpackedBytes)
            throw refusal(kListFailure, overSizeLimit(limits));
        entry.dataEnd = checkLocalHeader(in, entry, *directory);
    }
    refuseOverlaps(entries);
    refuseNameClashes(entries);

    // The top-level items that decide the package root.
    std::map<std::string, bool> topLevel;  // name -> is a folder
    for (const auto& entry : entries) {
        auto components = splitComponents(entry.name);
        const std::string& first = components.front();
        // Hidden items and Mac metadata have no say in the root: "flow/a.json" beside ".DS_Store"
        // still gives the root "flow".
        if (first.front() == '.' || first == kMacMetadataFolder) continue;
        bool folder = components.size() > 1 || entry.isFolder();
        // Once a name is known as a folder it stays one, whichever entry came first; a new name
        // starts as false.
        topLevel[first] = topLevel[first] || folder;
    }
    PackageLayout layout;
    layout.limits = limits;
    // A single top-level file is no root, and neither are two or more items; rootFolder then stays
    // empty and the names are used from the top.
    if (topLevel.size() == 1 && topLevel.begin()->second) layout.rootFolder = topLevel.begin()->first;

    for (const auto& entry : entries) {
        layout.listedSizes.emplace(entry.name, entry.size);
        if (!entry.isLink()) continue;
        // A link outside the root or in the metadata folder is not refused, because extract skips
        // it.
        if (auto relative = pathBelowRoot(splitComponents(entry.name), layout.rootFolder))
            throw WorkflowInstallerError::symlinkNotAllowed(relative->generic_string());
    }
    return layout;
}

fs::path extract(const fs::path& package, const fs::path& destination, const PackageLayout& layout) {
    // Declared before the archive handle, so the locale stays in force until the handle has been
    // freed.
    UTF8LocaleScope utf8;
    ArchivePtr handle = openPackage(package);
    fs::path root = layout.rootFolder.empty() ? destination : destination / layout.rootFolder;
    std::error_code error;
    fs::create_directories(root, error);
    if (error) throw refusal(kUnzipFailure, error.message());

    Budget budget{layout.limits};
    // Holds the names of skipped entries too, so that the final check can ask for the whole
    // listing.
    std::set<std::string> met;
    while (true) {
        archive_entry* header = nullptr;
        int status = archive_read_next_header(handle.get(), &header);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            throw refusal(kUnzipFailure, archiveMessage(handle.get(), "an entry header is damaged"));

        // Only the entries of the checked listing, each once, are unpacked.
        const char* utf8Name = archive_entry_pathname_utf8(header);
        // A name that cannot be given as UTF-8 becomes empty. No listed name is empty, so the
        // lookup below refuses it.
        std::string name = utf8Name != nullptr ? utf8Name : "";
        auto listed = layout.listedSizes.find(name);
        if (listed == layout.listedSizes.end()) throw refusal(kUnzipFailure, "an entry is not in the listing", name);
        auto kind = archive_entry_filetype(header);
        // Only a folder may be listed twice (inspect refuses every other repeat).
        if (!met.insert(name).second && kind != AE_IFDIR) throw refusal(kUnzipFailure, "an entry appears twice", name);
        // Counts each entry met, including repeated folders and those skipped further down.
        if (++budget.entries > layout.limits.maxEntries) throw refusal(kUnzipFailure, overEntryLimit(layout.limits));

        auto components = splitComponents(name);
        auto relative = pathBelowRoot(components, layout.rootFolder);
        if (archive_entry_hardlink(header) != nullptr || (kind != AE_IFREG && kind != AE_IFDIR && kind != AE_IFLNK))
            throw refusal(kUnzipFailure, "an entry is of an unsupported kind", name);
        if (kind == AE_IFLNK && relative) throw WorkflowInstallerError::symlinkNotAllowed(relative->generic_string());
        if (!relative || kind == AE_IFLNK) {
            // Skipped data is not written, so it adds nothing to the budget and its size is not
            // compared.
            archive_read_data_skip(handle.get());
            continue;
        }

        fs::path target = root / *relative;
        // Stays 0 for a folder, so a folder listed with a size is refused by the comparison below.
        std::uint64_t size = 0;
        if (kind == AE_IFDIR) {
            fs::create_directories(target, error);
            // An error does not matter if the folder is there, as when an earlier entry already
            // created it as a parent.
            if (error && !fs::is_directory(target)) throw refusal(kUnzipFailure, error.message(), name);
        } else {
            // Archives need not list folders, or may list them after their files, so the parents
            // are created here.
            fs::create_directories(target.parent_path(), error);
            if (error) throw refusal(kUnzipFailure, error.message(), name);
            size = writeEntryData(handle.get(), target, name, listed->second, budget);
        }
        // writeEntryData already refuses more than the listed size; this also catches data that
        // ends early.
        if (size != listed->second) throw refusal(kUnzipFailure, "it unpacks to a different size than listed", name);
        budget.written += size;
    }
    // Without this, a package of which libarchive reports only some entries would pass as
    // complete.
    for (const auto& [name, size] : layout.listedSizes) {
        if (!met.count(name)) throw refusal(kUnzipFailure, "a listed entry is missing", name);
    }
    return root;
}

}  // namespace vantrel::WorkflowInstallerArchive
