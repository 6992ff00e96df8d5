#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

namespace vantrel {

class HttpTransport;

// Why a downloaded runtime or server archive was refused or could not be unpacked.
class RuntimeArchiveError : public std::runtime_error {
public:
    enum class Kind {
        insecureAddress,          // not HTTPS (plain HTTP is allowed to loopback hosts only)
        checksumListUnavailable,  // the publisher's checksum list could not be fetched
        checksumMissing,          // the list names no digest for the archive
        checksumMismatch,         // the downloaded bytes are not the published ones
        unreadableArchive,        // not an archive libarchive can read, or a damaged one
        unsafeEntry,              // an entry or link that would land outside the target folder
    };

    static RuntimeArchiveError insecureAddress(const std::string& url);
    static RuntimeArchiveError checksumListUnavailable(const std::string& url, const std::string& detail);
    static RuntimeArchiveError checksumMissing(const std::string& fileName, const std::string& listURL);
    static RuntimeArchiveError checksumMismatch(const std::string& fileName, const std::string& expected,
                                                const std::string& actual);
    static RuntimeArchiveError unreadableArchive(const std::string& detail);
    static RuntimeArchiveError unsafeEntry(const std::string& entry, const std::string& reason);

    Kind kind() const noexcept { return kind_; }
    static const char* typeName() noexcept { return "RuntimeArchiveError"; }

private:
    RuntimeArchiveError(Kind kind, const std::string& message);
    Kind kind_;
};

// Where a pinned archive comes from and how its bytes are checked before anything is unpacked.
struct PinnedArchive {
    std::string url;              // the archive itself
    std::string sha256;           // lower-case hex digest we carry, or empty
    std::string checksumListURL;  // the publisher's list for the same release, used when sha256 is empty
};

// Downloading, verifying and unpacking the archives of the managed runtimes and the local LLM
// server. Nothing here runs a process: the archives are read in-process by libarchive. A stop
// token that fires ends the work with InstallCancelledError.
namespace RuntimeArchive {

// HTTPS addresses, and plain HTTP to 127.0.0.1, ::1 or localhost (local test servers).
bool isAcceptedDownloadURL(const std::string& url);

// The address without its last path component: "https://h/a/b.tgz" gives "https://h/a".
std::string parentURL(std::string_view url);
// The last path component of an address, without any query.
std::string lastPathComponent(std::string_view url);

// Lower-case hexadecimal SHA-256 of a file's bytes. Throws std::filesystem::filesystem_error.
std::string sha256Hex(const std::filesystem::path& file);

// The digest that a checksum list ("<hex>  <name>" per line, as sha256sum writes it; the name may
// carry a leading "*" or a folder such as "./dist/") gives for `fileName`, in lower case.
std::optional<std::string> checksumFor(std::string_view list, std::string_view fileName);

// The digest the archive must have: its pinned one, else the entry for the archive's file name in
// the publisher's list, fetched now. Throws RuntimeArchiveError or HttpError.
std::string expectedSHA256(HttpTransport& http, const PinnedArchive& archive, std::stop_token stop = {});

// Downloads the archive into `folder` (as a hidden file) and checks it against `expectedSHA256`.
// Returns the file, which the caller removes, or nothing when the server answered outside 2xx.
// A file that fails the check is removed before RuntimeArchiveError is thrown.
std::optional<std::filesystem::path> downloadVerified(HttpTransport& http, const std::string& url,
                                                      const std::string& expectedSHA256,
                                                      const std::filesystem::path& folder,
                                                      std::stop_token stop = {});

// Unpacks a tar archive (plain, gzip, xz, bzip2 or zstd) or a zip archive into the existing folder
// `destination`, keeping folders, files with their permission bits (set-id bits dropped), symbolic
// and hard links. Every entry must land inside the folder: absolute names, "..", entries written
// through a link and links pointing outside the folder are refused. Link targets are stored in
// their normalised form. Throws RuntimeArchiveError; what was unpacked before a failure stays for
// the caller to remove.
void extract(const std::filesystem::path& archive, const std::filesystem::path& destination,
             std::stop_token stop = {});

}  // namespace RuntimeArchive
}  // namespace vantrel
