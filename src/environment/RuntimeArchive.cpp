/*
 * Brings a release archive onto the disk in three stages: find the expected SHA-256, download and
 * compare, unpack. expectedSHA256 takes the digest pinned with the archive or looks it up in a
 * published list; downloadVerified needs that digest and hands back a file only when it matches.
 * extract checks the compressed data and each entry's name, link and type, but compares no digest,
 * so it has to come after downloadVerified. The functions share no state: digest, file path and
 * stop token pass through the caller. A stop request ends any of the three stages with
 * InstallCancelledError.
 */
#include "environment/RuntimeArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <zlib.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "core/base/FileSystem.h"
#include "environment/InstallerProcess.h"
#include "services/HttpClient.h"

namespace vantrel {

namespace fs = std::filesystem;

RuntimeArchiveError::RuntimeArchiveError(Kind kind, const std::string& message)
    : std::runtime_error(message), kind_(kind) {}

RuntimeArchiveError RuntimeArchiveError::insecureAddress(const std::string& url) {
    return {Kind::insecureAddress, "Refusing to download over an insecure address: " + url};
}

RuntimeArchiveError RuntimeArchiveError::checksumListUnavailable(const std::string& url, const std::string& detail) {
    return {Kind::checksumListUnavailable, "Couldn't fetch the published checksums " + url + ": " + detail};
}

RuntimeArchiveError RuntimeArchiveError::checksumMissing(const std::string& fileName, const std::string& listURL) {
    return {Kind::checksumMissing,
            "The published checksums " + listURL + " list no SHA-256 for " + fileName + "; the download was refused."};
}

// The closing sentence of the message relies on downloadVerified, which deletes the file and
// throws this before the caller has a path to unpack.
RuntimeArchiveError RuntimeArchiveError::checksumMismatch(const std::string& fileName, const std::string& expected,
                                                          const std::string& actual) {
    return {Kind::checksumMismatch, "The download of " + fileName + " failed verification: its SHA-256 is " + actual +
                                        ", expected " + expected + ". Nothing was installed."};
}

RuntimeArchiveError RuntimeArchiveError::unreadableArchive(const std::string& detail) {
    return {Kind::unreadableArchive, "Couldn't unpack the downloaded archive: " + detail};
}

RuntimeArchiveError RuntimeArchiveError::unsafeEntry(const std::string& entry, const std::string& reason) {
    return {Kind::unsafeEntry, "The downloaded archive holds an unsafe entry \"" + entry + "\": " + reason};
}

namespace RuntimeArchive {

namespace {

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// libcurl allocates the text it returns, so it is copied and then released with curl_free. A part
// that the address lacks comes back as an error code and gives nothing.
std::optional<std::string> urlPart(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

std::string lowercased(std::string text) {
    // tolower is undefined for negative values, which a plain char above 0x7f can have; hence the
    // cast.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isHexDigest(std::string_view text) {
    // A SHA-256 has 32 bytes, written as two hexadecimal digits each.
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// The components of a name inside an archive, "." and empty ones dropped. Names that are absolute
// or climb with ".." give nothing.
std::optional<std::vector<std::string>> entryComponents(std::string_view name) {
    // Worked names: "./bin//ollama" gives bin and ollama; "./" gives an empty list, which extract
    // skips; "a/../b" is refused although it would end up inside, because no ".." is resolved
    // here.
    if (!name.empty() && name.front() == '/') return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        std::size_t end = slash == std::string_view::npos ? name.size() : slash;
        std::string_view part = name.substr(start, end - start);
        if (part == "..") return std::nullopt;
        // The name goes on to libarchive as a C string, which would end at the NUL and so name
        // something other than what was checked.
        if (part.find('\0') != std::string_view::npos) return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

// Appending an absolute part would throw away the base. The parts from entryComponents hold no
// "/", so the result stays below it.
fs::path joined(const fs::path& base, const std::vector<std::string>& parts) {
    fs::path result = base;
    for (const auto& part : parts) result /= part;
    return result;
}

// A symbolic link's target rewritten as a normalised path relative to the link's folder, with
// any ".." only at its start. A target that is absolute or climbs above the archive's top gives
// nothing. Because every link then climbs only through real folders of the unpacked tree, no
// chain of links can lead outside it.
std::optional<std::string> normalisedLinkTarget(const std::vector<std::string>& linkFolder, std::string_view target) {
    // Walks the target from the link's folder, then writes the way back from that folder. For a
    // link in lib/ollama with the target "../../lib/x.so" the walk ends at lib/x.so; the common
    // start is lib, so the result is "../x.so". A link in bin with the target "../../x" is
    // refused, since the second ".." finds nothing left to climb from.
    if (target.empty() || target.front() == '/') return std::nullopt;
    std::vector<std::string> resolved = linkFolder;
    std::size_t start = 0;
    while (start <= target.size()) {
        std::size_t slash = target.find('/', start);
        std::size_t end = slash == std::string_view::npos ? target.size() : slash;
        std::string_view part = target.substr(start, end - start);
        if (part == "..") {
            if (resolved.empty()) return std::nullopt;
            resolved.pop_back();
        } else if (!part.empty() && part != ".") {
            resolved.emplace_back(part);
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    std::size_t common = 0;
    while (common < linkFolder.size() && common < resolved.size() && linkFolder[common] == resolved[common]) ++common;
    std::string text;
    // One ".." for each level of the link's folder that the target does not share; the rest of the
    // target's path follows.
    for (std::size_t i = common; i < linkFolder.size(); ++i) text += text.empty() ? ".." : "/..";
    for (std::size_t i = common; i < resolved.size(); ++i) {
        if (!text.empty()) text += '/';
        text += resolved[i];
    }
    // The text is empty when the target is the link's own folder, and an empty link target would
    // be invalid.
    return text.empty() ? std::string(".") : text;
}

struct ReadArchiveDeleter {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
struct WriteArchiveDeleter {
    // Freeing a writer that is still open also closes it, but an error then goes unnoticed. That
    // is why extract closes it explicitly on the normal path; this covers the exits by exception.
    void operator()(struct archive* a) const { archive_write_free(a); }
};

std::string archiveMessage(struct archive* a, const char* fallback) {
    // libarchive gives a null pointer when it has recorded no error text.
    const char* message = archive_error_string(a);
    return message != nullptr ? message : fallback;
}

// Moves one entry's data in the blocks the reader yields. Each block carries its offset in the
// file, so holes of a sparse file are kept. The stop token is looked at before each block, so a
// large file does not hold up a cancellation.
void copyData(struct archive* reader, struct archive* writer, const std::string& name, std::stop_token& stop) {
    const void* buffer = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    while (true) {
        if (stop.stop_requested()) throw InstallCancelledError();
        int status = archive_read_data_block(reader, &buffer, &size, &offset);
        if (status == ARCHIVE_EOF) return;
        // A retry status means the data is damaged: the reader is not left in a state to go on.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            throw RuntimeArchiveError::unreadableArchive(name + ": the data is damaged (" +
                                                         archiveMessage(reader, "read failed") + ")");
        // libarchive's codes fall as severity grows, with failed and fatal below ARCHIVE_WARN, so
        // this comparison lets a mere warning pass. The other writer calls in extract are tested
        // in the same way.
        if (archive_write_data_block(writer, buffer, size, offset) < ARCHIVE_WARN) {
            throw RuntimeArchiveError::unreadableArchive(name + ": " + archiveMessage(writer, "write failed"));
        }
    }
}

bool startsWithGzipMagic(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char magic[2] = {};
    // A file that is shorter than two bytes or cannot be opened fails the read and counts as not
    // gzip; extract then reports the trouble when it reads the archive.
    return in.read(magic, 2) && static_cast<unsigned char>(magic[0]) == 0x1f && static_cast<unsigned char>(magic[1]) == 0x8b;
}

// libarchive never checks a gzip stream's CRC-32 and length trailer, and the tar reader stops at
// the end-of-archive blocks before reaching it anyway. So a gzip file is read through once with
// zlib, which checks every member's trailer, before anything is unpacked.
void verifyGzipStream(const fs::path& file, std::stop_token& stop) {
    if (!startsWithGzipMagic(file)) return;
    gzFile stream = gzopen(file.c_str(), "rb");
    if (stream == nullptr) throw RuntimeArchiveError::unreadableArchive("cannot open it");
    // Builds the exception and closes the stream, leaving the throw to the caller. The message
    // belongs to the stream, so it is copied into detail before gzclose. Z_ERRNO means that the
    // system call failed, and errno holds the reason.
    auto damaged = [&]() {
        int code = Z_OK;
        const char* message = gzerror(stream, &code);
        std::string detail = code == Z_ERRNO ? std::strerror(errno) : (message != nullptr ? message : "read failed");
        gzclose(stream);
        return RuntimeArchiveError::unreadableArchive("its compressed data is damaged (" + detail + ")");
    };
    std::vector<char> buffer(1 << 16);
    while (true) {
        if (stop.stop_requested()) {
            gzclose(stream);
            throw InstallCancelledError();
        }
        int count = gzread(stream, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (count < 0) throw damaged();
        if (count == 0) break;
    }
    // A file cut off in the middle of a stream can end with a plain count of 0; the error shows up
    // only when it is asked for here.
    int code = Z_OK;
    gzerror(stream, &code);
    if (code != Z_OK) throw damaged();
    // gzclose gives a last verdict of its own, for example when the final read ended inside a
    // stream. It frees the stream even when it reports an error, so nothing is left to release.
    if (gzclose(stream) != Z_OK) throw RuntimeArchiveError::unreadableArchive("its compressed data is truncated");
}

}  // namespace

// Accepts https for any host and plain http just for this machine, where the data does not cross a
// network. Text that libcurl cannot parse, an address without a scheme included, is refused.
bool isAcceptedDownloadURL(const std::string& url) {
    std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    auto scheme = urlPart(parsed.get(), CURLUPART_SCHEME);
    auto host = urlPart(parsed.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return false;
    std::string lowerScheme = lowercased(*scheme);
    if (lowerScheme == "https") return true;
    if (lowerScheme != "http") return false;
    std::string lowerHost = lowercased(*host);
    // The whole host is compared, so a longer name that merely begins with "localhost" does not
    // pass. The IPv6 loopback address is accepted with and without its brackets.
    return lowerHost == "127.0.0.1" || lowerHost == "localhost" || lowerHost == "[::1]" || lowerHost == "::1";
}

std::string parentURL(std::string_view url) {
    // "a/b/c" gives "a/b"; text without any slash comes back whole.
    auto slash = url.rfind('/');
    return std::string(slash == std::string_view::npos ? url : url.substr(0, slash));
}

std::string lastPathComponent(std::string_view url) {
    // Query and fragment go first, because a slash inside them would otherwise be taken for the
    // last one: "a/b.tgz?x=1/2" gives "b.tgz". An address that ends in a slash gives an empty
    // name.
    auto query = url.find_first_of("?#");
    if (query != std::string_view::npos) url = url.substr(0, query);
    auto slash = url.rfind('/');
    return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

std::string sha256Hex(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw fs::filesystem_error("Cannot read the file to check its digest", file,
                                   std::error_code(errno, std::generic_category()));
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("Couldn't start a SHA-256 digest");
    }
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually fills just part of the buffer and sets the failure flag, yet its
        // bytes count; gcount tells how many there are, and the loop ends afterwards.
        std::streamsize count = in.gcount();
        if (count > 0) EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(count));
    }
    // Reaching the end also sets the failure flag, so bad() is what tells a real read error from
    // the normal end.
    if (in.bad()) {
        throw fs::filesystem_error("Cannot read the file to check its digest", file,
                                   std::make_error_code(std::errc::io_error));
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xa5 gives "a5". The digits are lower case, which the
        // comparison in downloadVerified relies on.
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0x0f];
    }
    return text;
}

// Reads lines of the form "<digest>  <name>", as checksum tools write them. The name may carry a
// leading "*" for binary mode and a folder in front, so "*./x.tgz" matches x.tgz. Since folders
// are ignored, two entries with the same file name in different folders cannot be told apart, and
// the first one wins.
std::optional<std::string> checksumFor(std::string_view list, std::string_view fileName) {
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find('\n', start);
        if (end == std::string_view::npos) end = list.size();
        std::string_view line = list.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        std::size_t gap = line.find_first_of(" \t");
        // Blank lines and lines with a single word have no gap and are passed over.
        if (gap == std::string_view::npos) continue;
        std::string_view digest = line.substr(0, gap);
        std::string_view name = line.substr(gap);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
        if (!name.empty() && name.front() == '*') name.remove_prefix(1);
        if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
        // A line that names the file but holds a digest of another length, such as the 40 digits
        // of a SHA-1, does not end the search; a later line with 64 digits can still match.
        if (name == fileName && isHexDigest(digest)) return lowercased(std::string(digest));
    }
    return std::nullopt;
}

std::string expectedSHA256(HttpTransport& http, const PinnedArchive& archive, std::stop_token stop) {
    // A pinned digest wins and needs no network. A malformed one throws instead of falling back to
    // the list, so a typing error in the pin cannot quietly change where the digest comes from.
    if (!archive.sha256.empty()) {
        if (!isHexDigest(archive.sha256)) {
            throw std::invalid_argument("The pinned SHA-256 of " + archive.url + " is not a hexadecimal digest");
        }
        return lowercased(archive.sha256);
    }
    if (!isAcceptedDownloadURL(archive.checksumListURL)) throw RuntimeArchiveError::insecureAddress(archive.checksumListURL);
    HttpRequest request;
    request.url = archive.checksumListURL;
    // The list is held in memory as the response body, so its size is limited, here to 4 MiB.
    request.maxBodyBytes = 4 * 1024 * 1024;
    HttpResponse response;
    try {
        response = http.send(request, stop);
    } catch (const HttpError& error) {
        // Cancellation is turned into the installer's own exception, so the caller can tell it
        // from a failed fetch, which the next line reports together with the list's address.
        if (error.kind() == HttpError::Kind::Cancelled) throw InstallCancelledError();
        throw RuntimeArchiveError::checksumListUnavailable(archive.checksumListURL, error.what());
    }
    if (!response.isSuccess()) {
        throw RuntimeArchiveError::checksumListUnavailable(archive.checksumListURL,
                                                           "HTTP status " + std::to_string(response.status));
    }
    // The list is searched for the file name in the archive's address, so the two must agree,
    // apart from a query on the address.
    std::string fileName = lastPathComponent(archive.url);
    auto digest = checksumFor(response.body, fileName);
    if (!digest) throw RuntimeArchiveError::checksumMissing(fileName, archive.checksumListURL);
    return *digest;
}

// Returns nothing only when the server answers with a status other than success; a refused
// address, a transport error, a cancellation and a wrong digest all throw. On success the file
// stays in the folder, and removing it is up to the caller.
std::optional<fs::path> downloadVerified(HttpTransport& http, const std::string& url, const std::string& expected,
                                         const fs::path& folder, std::stop_token stop) {
    if (!isAcceptedDownloadURL(url)) throw RuntimeArchiveError::insecureAddress(url);
    HttpRequest request;
    request.url = url;
    HttpDownload download;
    try {
        download = http.download(request, folder, stop);
    } catch (const HttpError& error) {
        if (error.kind() == HttpError::Kind::Cancelled) throw InstallCancelledError();
        throw;
    }
    if (!download.isSuccess()) return std::nullopt;
    std::string actual;
    try {
        actual = sha256Hex(download.file);
    } catch (...) {
        // The overload with an error code does not throw, so a failed removal cannot replace the
        // exception being passed on.
        std::error_code ignored;
        fs::remove(download.file, ignored);
        throw;
    }
    // Digests from sha256Hex are in lower case, while the caller may pass either case.
    if (actual != lowercased(expected)) {
        std::error_code ignored;
        fs::remove(download.file, ignored);
        throw RuntimeArchiveError::checksumMismatch(lastPathComponent(url), lowercased(expected), actual);
    }
    return download.file;
}

// Unpacks entry by entry, with each one checked just before it is written. An exception leaves the
// entries written so far in place, so the caller has to treat the destination as incomplete after
// any failure or cancellation.
void extract(const fs::path& archivePath, const fs::path& destination, std::stop_token stop) {
    verifyGzipStream(archivePath, stop);
    std::unique_ptr<struct archive, ReadArchiveDeleter> reader(archive_read_new());
    std::unique_ptr<struct archive, WriteArchiveDeleter> writer(archive_write_disk_new());
    if (!reader || !writer) throw std::bad_alloc();
    // Any compression that libarchive knows is accepted, but just tar and zip as containers;
    // another format fails when the first header is read.
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    archive_read_support_format_zip(reader.get());
    // Owners are never restored; existing entries are replaced rather than written through.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_UNLINK);

    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 1 << 16) != ARCHIVE_OK) {
        throw RuntimeArchiveError::unreadableArchive(archiveMessage(reader.get(), "cannot open it"));
    }

    while (true) {
        if (stop.stop_requested()) throw InstallCancelledError();
        struct archive_entry* entry = nullptr;
        // The entry belongs to the reader and is filled anew by the next call, so nothing taken
        // from it may be kept beyond this round without a copy.
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        // A retry status (a damaged tar header) ends the unpacking too: reading on would report
        // the reader's internal state instead of the damage.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            throw RuntimeArchiveError::unreadableArchive("an entry header is damaged (" +
                                                         archiveMessage(reader.get(), "bad header") + ")");
        }

        const char* rawName = archive_entry_pathname(entry);
        // The plain call can give null when the name cannot be expressed in the current locale;
        // the UTF-8 form is then tried.
        if (rawName == nullptr) rawName = archive_entry_pathname_utf8(entry);
        std::string name = rawName != nullptr ? rawName : "";
        auto parts = entryComponents(name);
        if (!parts) throw RuntimeArchiveError::unsafeEntry(name, "its name leaves the target folder");
        // Such a name, "./" for example, stands for the destination itself. Skipping it also keeps
        // the archive from changing that folder's permissions and times.
        if (parts->empty()) {
            archive_read_data_skip(reader.get());
            continue;
        }
        fs::path target = joined(destination, *parts);
        // An earlier entry may have created a link where this name has a folder: first "a" as a
        // link, then "a/b". Looking at the parent is enough, because an existing link at the
        // target itself is replaced rather than followed.
        if (FileSystem::hasSymlinkBelow(destination, target.parent_path())) {
            throw RuntimeArchiveError::unsafeEntry(name, "it would be written through a link");
        }

        if (const char* hardlink = archive_entry_hardlink(entry); hardlink != nullptr) {
            // A hard link names its file from the archive's top, not from the link's folder, so it
            // goes through the same check as an entry name instead of normalisedLinkTarget.
            auto linkParts = entryComponents(hardlink);
            if (!linkParts || linkParts->empty()) {
                throw RuntimeArchiveError::unsafeEntry(name, "its hard link points outside the target folder");
            }
            fs::path linked = joined(destination, *linkParts);
            if (FileSystem::hasSymlinkBelow(destination, linked.parent_path())) {
                throw RuntimeArchiveError::unsafeEntry(name, "its hard link points through a link");
            }
            // A hard link copies whatever it names: a symbolic link's target was checked
            // against the link's own folder, not against this one's.
            struct stat linkedInfo {};
            // lstat does not follow links, so a symbolic link fails the test for a regular file. A
            // hard link that comes before its file in the archive is refused too.
            if (::lstat(linked.c_str(), &linkedInfo) != 0 || !S_ISREG(linkedInfo.st_mode)) {
                throw RuntimeArchiveError::unsafeEntry(name, "its hard link names no file unpacked before it");
            }
            // The writer needs the path on disk; the archive's own name would be looked up from
            // the process's working directory.
            archive_entry_set_hardlink(entry, linked.c_str());
        } else {
            switch (archive_entry_filetype(entry)) {
            case AE_IFREG:
            case AE_IFDIR:
                break;
            case AE_IFLNK: {
                const char* rawTarget = archive_entry_symlink(entry);
                if (rawTarget == nullptr) rawTarget = archive_entry_symlink_utf8(entry);
                // The list of parts is not empty here, as such entries were skipped above, so
                // leaving out the last one is valid. For a link at the top the folder is an empty
                // list.
                std::vector<std::string> folder(parts->begin(), parts->end() - 1);
                // A missing target is passed on as empty text, which normalisedLinkTarget refuses.
                auto normalised = normalisedLinkTarget(folder, rawTarget != nullptr ? rawTarget : "");
                if (!normalised) throw RuntimeArchiveError::unsafeEntry(name, "its link points outside the target folder");
                archive_entry_set_symlink(entry, normalised->c_str());
                break;
            }
            default:
                throw RuntimeArchiveError::unsafeEntry(name, "devices, pipes and sockets are not unpacked");
            }
        }

        // Set-id and sticky bits are dropped; folders stay usable by their owner.
        mode_t permissions = archive_entry_perm(entry) & 0777;
        // Without write and search rights for the owner, later entries could not be created in the
        // folder. A folder of mode 0555 becomes 0755.
        if (archive_entry_filetype(entry) == AE_IFDIR) permissions |= 0700;
        archive_entry_set_perm(entry, permissions);
        // Set after the checks above: from here on the entry carries its place on disk, while name
        // keeps the archive's spelling for messages.
        archive_entry_set_pathname(entry, target.c_str());

        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
            throw RuntimeArchiveError::unreadableArchive(name + ": " + archiveMessage(writer.get(), "cannot write it"));
        }
        if (archive_entry_size(entry) > 0) copyData(reader.get(), writer.get(), name, stop);
        // Finishing here ties a late write error to the entry it belongs to, so the message can
        // name it.
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            throw RuntimeArchiveError::unreadableArchive(name + ": " + archiveMessage(writer.get(), "cannot finish it"));
        }
    }
    // libarchive puts off the final permissions and times of folders until the close, since
    // writing files into them would change the times again. An error at this point therefore still
    // means an incomplete result.
    if (archive_write_close(writer.get()) < ARCHIVE_WARN) {
        throw RuntimeArchiveError::unreadableArchive(archiveMessage(writer.get(), "cannot finish unpacking"));
    }
}

}  // namespace RuntimeArchive
}  // namespace vantrel
