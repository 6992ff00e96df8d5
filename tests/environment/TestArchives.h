#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/ScopedEnvironmentVariable.h"

namespace vantrel::testing {

// One entry of an archive built by a test.
struct ArchiveItem {
    enum class Type { file, folder, symlink, hardlink, fifo };
    std::string name;
    std::string content;   // for files
    int mode = 0644;
    Type type = Type::file;
    std::string link;      // target of a symbolic or hard link

    static ArchiveItem file(std::string name, std::string content, int mode = 0644) {
        return {std::move(name), std::move(content), mode, Type::file, {}};
    }
    static ArchiveItem folder(std::string name) { return {std::move(name), {}, 0755, Type::folder, {}}; }
    static ArchiveItem symlink(std::string name, std::string target) {
        return {std::move(name), {}, 0777, Type::symlink, std::move(target)};
    }
    static ArchiveItem hardlink(std::string name, std::string target) {
        return {std::move(name), {}, 0644, Type::hardlink, std::move(target)};
    }
};

enum class ArchiveKind { tarGz, tar, zip };

// Writes the items, in order, as a tar (pax; gzip-compressed or plain) or a zip archive.
inline void writeArchive(const std::filesystem::path& file, const std::vector<ArchiveItem>& items,
                         ArchiveKind kind = ArchiveKind::tarGz) {
    struct archive* a = archive_write_new();
    if (kind == ArchiveKind::tarGz || kind == ArchiveKind::tar) {
        if (kind == ArchiveKind::tarGz) archive_write_add_filter_gzip(a);
        archive_write_set_format_pax_restricted(a);
    } else {
        archive_write_set_format_zip(a);
    }
    if (archive_write_open_filename(a, file.c_str()) != ARCHIVE_OK) {
        throw std::runtime_error(std::string("cannot write test archive: ") + archive_error_string(a));
    }
    for (const auto& item : items) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        archive_entry_set_perm(entry, static_cast<mode_t>(item.mode));
        switch (item.type) {
        case ArchiveItem::Type::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
            break;
        case ArchiveItem::Type::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case ArchiveItem::Type::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.link.c_str());
            break;
        case ArchiveItem::Type::hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, item.link.c_str());
            archive_entry_set_size(entry, 0);
            break;
        case ArchiveItem::Type::fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        }
        archive_write_header(a, entry);
        if (item.type == ArchiveItem::Type::file && !item.content.empty()) {
            archive_write_data(a, item.content.data(), item.content.size());
        }
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

}  // namespace vantrel::testing
