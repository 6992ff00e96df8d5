#include "core/WorkflowInstallerArchive.h"

#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "core/Text.h"
#include "core/WorkflowInstaller.h"
#include "core/WorkflowInstallerError.h"

namespace vantrel::WorkflowInstallerArchive {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMacMetadataFolder = "__MACOSX";
const char* const kListFailure = "Couldn't read plugin package file list";
const char* const kUnzipFailure = "Couldn't unzip the plugin package";

// libarchive converts entry names to the thread's character set, and turns backslashes into "/".
// Names are read under a UTF-8 locale, so that UTF-8 names survive whatever locale the process
// runs in, and the raw names are checked separately (centralDirectoryNames).
class UTF8LocaleScope {
public:
    UTF8LocaleScope() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
        if (locale_ != static_cast<locale_t>(nullptr)) previous_ = uselocale(locale_);
    }
    ~UTF8LocaleScope() {
        if (locale_ == static_cast<locale_t>(nullptr)) return;
        uselocale(previous_);
        freelocale(locale_);
    }
    UTF8LocaleScope(const UTF8LocaleScope&) = delete;
    UTF8LocaleScope& operator=(const UTF8LocaleScope&) = delete;

private:
    locale_t locale_;
    locale_t previous_ = LC_GLOBAL_LOCALE;
};

std::uint64_t little(const std::string& bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

std::optional<std::string> readRange(std::ifstream& in, std::uint64_t offset, std::uint64_t size) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
    return bytes;
}

// The entry names exactly as the zip's central directory stores them (what a zip lister shows),
// or nothing when the directory cannot be found. Needed because libarchive rewrites backslashes.
std::optional<std::vector<std::string>> centralDirectoryNames(const fs::path& package) {
    constexpr std::uint64_t kMaxDirectory = 64ull << 20;
    std::ifstream in(package, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    auto fileSize = static_cast<std::uint64_t>(in.tellg());
    std::uint64_t tailSize = std::min<std::uint64_t>(fileSize, 22 + 0xFFFF);
    auto tail = readRange(in, fileSize - tailSize, tailSize);
    if (!tail || tailSize < 22) return std::nullopt;

    // The end-of-central-directory record: the last signature whose comment ends the file.
    std::optional<std::size_t> end;
    for (std::size_t at = static_cast<std::size_t>(tailSize - 22) + 1; at-- > 0;) {
        if (tail->compare(at, 4, "PK\x05\x06") == 0 && at + 22 + little(*tail, at + 20, 2) == tailSize) {
            end = at;
            break;
        }
    }
    if (!end) return std::nullopt;
    std::uint64_t count = little(*tail, *end + 10, 2);
    std::uint64_t size = little(*tail, *end + 12, 4);
    std::uint64_t offset = little(*tail, *end + 16, 4);
    if (count == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF) {
        // Zip64: the locator sits just before the record and points at the larger record.
        std::uint64_t endAt = fileSize - tailSize + *end;
        if (endAt < 20) return std::nullopt;
        auto locator = readRange(in, endAt - 20, 20);
        if (!locator || locator->compare(0, 4, "PK\x06\x07") != 0) return std::nullopt;
        auto record = readRange(in, little(*locator, 8, 8), 56);
        if (!record || record->compare(0, 4, "PK\x06\x06") != 0) return std::nullopt;
        count = little(*record, 32, 8);
        size = little(*record, 40, 8);
        offset = little(*record, 48, 8);
    }
    if (size > kMaxDirectory || offset > fileSize || size > fileSize - offset) return std::nullopt;
    auto directory = readRange(in, offset, size);
    if (!directory) return std::nullopt;

    std::vector<std::string> names;
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (at + 46 > directory->size() || directory->compare(at, 4, "PK\x01\x02") != 0) return std::nullopt;
        auto nameLength = static_cast<std::size_t>(little(*directory, at + 28, 2));
        auto rest = static_cast<std::size_t>(little(*directory, at + 30, 2) + little(*directory, at + 32, 2));
        if (at + 46 + nameLength + rest > directory->size()) return std::nullopt;
        names.push_back(directory->substr(at + 46, nameLength));
        at += 46 + nameLength + rest;
    }
    return names;
}

struct ArchiveCloser {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

ArchivePtr openPackage(const fs::path& package, const char* failure) {
    ArchivePtr handle(archive_read_new());
    if (!handle) throw WorkflowInstallerError::invalidPackageContents(failure);
    // Only zip, read through its central directory (the names a zip tool would show).
    archive_read_support_format_zip_seekable(handle.get());
    if (archive_read_open_filename(handle.get(), package.c_str(), 64 * 1024) != ARCHIVE_OK)
        throw WorkflowInstallerError::invalidPackageContents(failure);
    return handle;
}

enum class EntryKind { File, Folder, Link };

struct Entry {
    std::string name;                   // as the archive spells it
    std::vector<std::string> components; // name split at "/", trailing "/" dropped
    EntryKind kind;
};

std::vector<std::string> splitComponents(const std::string& name) {
    std::vector<std::string> parts;
    std::string_view rest(name);
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        auto slash = rest.find('/', start);
        parts.emplace_back(rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

// The name and kind of the entry just read; every check that needs no other entry.
Entry describe(archive_entry* entry, const char* failure) {
    const char* utf8 = archive_entry_pathname_utf8(entry);
    const char* raw = utf8 != nullptr ? utf8 : archive_entry_pathname(entry);
    if (raw == nullptr || !Text::isValidUTF8(raw)) throw WorkflowInstallerError::invalidPackageContents(failure);

    Entry described{raw, {}, EntryKind::File};
    WorkflowInstaller::validateRelativePackagePath(described.name, /*allowDirectory=*/true);
    // The trimmed form passed; the name as written is what lands on disk, so it must hold no
    // empty, "." or ".." component either.
    described.components = splitComponents(described.name);
    for (const auto& part : described.components) {
        if (part.empty() || part == "." || part == "..")
            throw WorkflowInstallerError::pathTraversal(described.name);
    }

    if (archive_entry_hardlink(entry) != nullptr)
        throw WorkflowInstallerError::invalidPackageContents("Unsupported archive entry: " + described.name);
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG: described.kind = EntryKind::File; break;
    case AE_IFDIR: described.kind = EntryKind::Folder; break;
    case AE_IFLNK: described.kind = EntryKind::Link; break;
    default: throw WorkflowInstallerError::invalidPackageContents("Unsupported archive entry: " + described.name);
    }
    return described;
}

// The entry's path below the package root, or nothing when it lies outside it (hidden top-level
// entries beside a root folder) or in the Mac metadata folder, which is never unpacked.
std::optional<fs::path> pathBelowRoot(const Entry& entry, const PackageLayout& layout) {
    if (entry.components.front() == kMacMetadataFolder) return std::nullopt;
    std::size_t skip = 0;
    if (!layout.rootFolder.empty()) {
        if (entry.components.front() != layout.rootFolder) return std::nullopt;
        skip = 1;
    }
    fs::path relative;
    for (std::size_t i = skip; i < entry.components.size(); ++i) relative /= entry.components[i];
    return relative;
}

template <class Visit>
void forEachEntry(archive* handle, const char* failure, Visit visit) {
    while (true) {
        archive_entry* header = nullptr;
        int status = archive_read_next_header(handle, &header);
        if (status == ARCHIVE_EOF) return;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            throw WorkflowInstallerError::invalidPackageContents(failure);
        visit(describe(header, failure));
    }
}

void writeEntryData(archive* handle, const fs::path& target) {
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw WorkflowInstallerError::invalidPackageContents(kUnzipFailure);
    bool ok = true;
    while (ok) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int status = archive_read_data_block(handle, &block, &size, &offset);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK || ::lseek(fd, offset, SEEK_SET) < 0) {
            ok = false;
            break;
        }
        const char* bytes = static_cast<const char*>(block);
        while (size > 0) {
            ssize_t written = ::write(fd, bytes, size);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                ok = false;
                break;
            }
            bytes += written;
            size -= static_cast<size_t>(written);
        }
    }
    if (::close(fd) != 0) ok = false;
    if (!ok) throw WorkflowInstallerError::invalidPackageContents(kUnzipFailure);
}

}  // namespace

PackageLayout inspect(const fs::path& package) {
    // The names as stored, in order, each a safe relative path: the check a zip lister's output
    // would get, before libarchive has had a chance to rewrite any of them.
    auto names = centralDirectoryNames(package);
    if (!names) throw WorkflowInstallerError::invalidPackageContents(kListFailure);
    for (const auto& name : *names) {
        if (!Text::isValidUTF8(name)) throw WorkflowInstallerError::invalidPackageContents(kListFailure);
        WorkflowInstaller::validateRelativePackagePath(name, /*allowDirectory=*/true);
    }

    UTF8LocaleScope utf8;
    ArchivePtr handle = openPackage(package, kListFailure);
    std::vector<Entry> entries;
    forEachEntry(handle.get(), kListFailure, [&](Entry entry) {
        archive_read_data_skip(handle.get());
        entries.push_back(std::move(entry));
    });

    // The top-level items that decide the package root.
    std::map<std::string, bool> topLevel;  // name -> is a folder
    for (const auto& entry : entries) {
        const std::string& first = entry.components.front();
        if (first.front() == '.' || first == kMacMetadataFolder) continue;
        bool folder = entry.components.size() > 1 || entry.kind == EntryKind::Folder;
        topLevel[first] = topLevel[first] || folder;
    }
    PackageLayout layout;
    if (topLevel.size() == 1 && topLevel.begin()->second) layout.rootFolder = topLevel.begin()->first;

    for (const auto& entry : entries) {
        if (entry.kind != EntryKind::Link) continue;
        if (auto relative = pathBelowRoot(entry, layout))
            throw WorkflowInstallerError::symlinkNotAllowed(relative->generic_string());
    }
    return layout;
}

fs::path extract(const fs::path& package, const fs::path& destination, const PackageLayout& layout) {
    UTF8LocaleScope utf8;
    ArchivePtr handle = openPackage(package, kUnzipFailure);
    fs::path root = layout.rootFolder.empty() ? destination : destination / layout.rootFolder;
    std::error_code error;
    fs::create_directories(root, error);
    if (error) throw WorkflowInstallerError::invalidPackageContents(kUnzipFailure);

    forEachEntry(handle.get(), kUnzipFailure, [&](const Entry& entry) {
        auto relative = pathBelowRoot(entry, layout);
        if (!relative || entry.kind == EntryKind::Link) {
            archive_read_data_skip(handle.get());
            return;
        }
        fs::path target = root / *relative;
        if (entry.kind == EntryKind::Folder) {
            fs::create_directories(target, error);
            if (error && !fs::is_directory(target)) throw WorkflowInstallerError::invalidPackageContents(kUnzipFailure);
            return;
        }
        fs::create_directories(target.parent_path(), error);
        if (error) throw WorkflowInstallerError::invalidPackageContents(kUnzipFailure);
        writeEntryData(handle.get(), target);
    });
    return root;
}

}  // namespace vantrel::WorkflowInstallerArchive
