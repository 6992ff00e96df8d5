/*
 * Installs workflow packages from an archive into the application's plugin folders and removes
 * them again. An install unpacks into a temporary folder, checks paths, links, manifest and
 * checksums there, copies the result beside its final place, swaps it in and last of all records
 * the active version. A failed check throws before the plugin's folder is touched by the copy, and
 * the temporary folders clean up after themselves on return or throw. One mutex keeps installs and
 * uninstalls on the same installer from overlapping.
 */
#include "core/install/WorkflowInstaller.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <system_error>

#include "core/base/AppSupportPaths.h"
#include "core/base/FileSystem.h"
#include "core/base/Text.h"
#include "core/install/WorkflowInstallerArchive.h"
#include "core/workflow/ActivationRecord.h"
#include "core/workflow/WorkflowDocument.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

// ---- text helpers -------------------------------------------------------------------------

bool isWhitespaceOrNewline(UChar32 c) { return u_isUWhiteSpace(c); }
// Leaves out line breaks, so it suits trimming inside a line that splitLines has already cut.
bool isHorizontalWhitespace(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }
bool isNewline(UChar32 c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Cuts matching code points off both ends and returns a view into `text`. The offsets are tried on
// copies first, so the first code point that does not match, or is ill-formed, stays in the
// result.
template <class Predicate>
std::string_view trimmed(std::string_view text, Predicate matches) {
    auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(text.data(), next, length, c);
        if (c < 0 || !matches(c)) break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(text.data(), 0, previous, c);
        if (c < 0 || !matches(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// Returns views of the non-empty lines. In "a", CR, LF, "b" the CR ends "a", and the LF then finds
// nothing between `start` and itself, so a CRLF file yields no extra empty lines.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    std::int32_t offset = 0;
    while (offset < length) {
        std::int32_t here = offset;
        UChar32 c;
        U8_NEXT(text.data(), offset, length, c);
        if (c >= 0 && isNewline(c)) {
            if (here > start) lines.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(here - start)));
            start = offset;
        }
    }
    // The last line need not end in a line break.
    if (length > start) lines.push_back(text.substr(static_cast<std::size_t>(start)));
    return lines;
}

// Cuts a checksum line at its first white-space character: hash, then the rest as written.
std::optional<std::pair<std::string_view, std::string_view>> cutAtWhitespace(std::string_view line) {
    auto length = static_cast<std::int32_t>(line.size());
    std::int32_t offset = 0;
    while (offset < length) {
        std::int32_t here = offset;
        UChar32 c;
        U8_NEXT(line.data(), offset, length, c);
        if (c >= 0 && (isHorizontalWhitespace(c) || isWhitespaceOrNewline(c)))
            return std::make_pair(line.substr(0, static_cast<std::size_t>(here)), line.substr(static_cast<std::size_t>(offset)));
    }
    return std::nullopt;
}

// Common entry for the manifest, the workflow document and the checksum list: the size limit goes
// to the reader, and the encoding is checked before any parser sees the text.
std::string readUTF8File(const fs::path& file) {
    std::string text = FileSystem::readFile(file, FileSystem::workflowFileReadLimit);
    if (!Text::isValidUTF8(text))
        throw std::filesystem::filesystem_error("The file is not valid UTF-8 text", file,
                                                std::make_error_code(std::errc::illegal_byte_sequence));
    return text;
}

// ---- digests ------------------------------------------------------------------------------

std::string sha256Hex(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw fs::filesystem_error("Couldn't read the file", file, std::make_error_code(std::errc::io_error));
    // The unique_ptr frees the context on the throwing paths too.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("Couldn't start a SHA-256 digest");
    std::array<char, 64 * 1024> buffer;
    while (in) {
        in.read(buffer.data(), buffer.size());
        // The last read usually comes up short and sets the fail bit, yet gcount still tells how
        // many bytes arrived. Testing the stream instead would drop the end of the file from the
        // digest.
        if (in.gcount() > 0) EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(in.gcount()));
    }
    // Only bad() means a read error here; the fail bit is also set by an ordinary end of file.
    if (in.bad()) throw fs::filesystem_error("Couldn't read the file", file, std::make_error_code(std::errc::io_error));
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &size);
    static const char* hex = "0123456789abcdef";
    std::string text;
    // High half first, in lower case: byte 0xAF becomes "af". The 32 bytes of SHA-256 give 64
    // characters, the form validateChecksums compares with.
    for (unsigned int i = 0; i < size; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0x0f];
    }
    return text;
}

// ---- folders ------------------------------------------------------------------------------

// A folder of ours made with mkdtemp (0700), removed with everything in it when we are done.
class TemporaryFolder {
public:
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer. `parent` must
    // exist already, since only the last folder is created.
    TemporaryFolder(const fs::path& parent, const std::string& prefix) {
        std::string pattern = (parent / (prefix + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw fs::filesystem_error("Couldn't create a temporary folder", parent,
                                       std::error_code(errno, std::generic_category()));
        path_ = pattern;
    }
    // Errors are dropped because a destructor that throws during unwinding would end the process.
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time, possibly while the other owner still uses
    // it.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The part after the last dot, without the dot: "a.tar.gz" gives "gz", and a name with no dot
// gives an empty string. For ".x" it gives "x", where std::filesystem's extension() gives nothing.
std::string fileExtension(const fs::path& package) {
    std::string name = package.filename().string();
    auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Every item below `root`, hidden ones included, links reported and never followed.
template <class Visit>
void walkPackage(const fs::path& root, Visit visit) {
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error), end;
    if (error) throw WorkflowInstallerError::invalidPackageContents("Couldn't read workflow plugin contents");
    for (; it != end; it.increment(error)) {
        if (error) {  // one unreadable item does not end the walk
            error.clear();
            continue;
        }
        visit(*it);
    }
}

// The item's path relative to the root, after the escape test and the safe-path rule.
std::string relativeInside(const fs::path& root, const fs::path& item) {
    std::string base = root.lexically_normal().generic_string();
    // The test below expects the separator right after `base`, so a trailing slash has to go.
    if (!base.empty() && base.back() == '/') base.pop_back();
    std::string normal = item.lexically_normal().generic_string();
    // The slash test stops a sibling with the same beginning. With base "/tmp/p", "/tmp/pq/a"
    // matches the first 6 characters but has "q" where the slash belongs. The root itself is
    // refused too, as it has no relative path.
    if (normal.size() <= base.size() + 1 || normal.compare(0, base.size(), base) != 0 || normal[base.size()] != '/')
        throw WorkflowInstallerError::pathTraversal(item.string());
    return normal.substr(base.size() + 1);
}

fs::filesystem_error copyFailure(const fs::path& file, int error) {
    return fs::filesystem_error("Couldn't copy the workflow into place", file, std::error_code(error, std::generic_category()));
}

// Copies one regular file, reporting what went wrong (a full disk says so) and where.
void copyFile(const fs::path& from, const fs::path& to) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a link.
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) throw copyFailure(from, errno);
    // O_EXCL refuses a file that is already there instead of overwriting it. The mode is 0644 less
    // the umask, so execute permission in the package is not carried over.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (out < 0) {
        // Saved before close, which may change errno.
        int error = errno;
        ::close(in);
        throw copyFailure(to, error);
    }
    // Closes both descriptors and builds the error to throw. Callers pass errno as an argument, so
    // its value is taken before the closes can change it.
    auto fail = [&](const fs::path& file, int error) {
        ::close(in);
        ::close(out);
        return copyFailure(file, error);
    };
    std::array<char, 64 * 1024> buffer;
    while (true) {
        ssize_t count = ::read(in, buffer.data(), buffer.size());
        // A signal interrupted the read before any data arrived, so it is simply repeated.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throw fail(from, errno);
        if (count == 0) break;
        // write may take less than it was offered, so the loop goes on from `done` until the whole
        // block is out.
        for (ssize_t done = 0; done < count;) {
            ssize_t written = ::write(out, buffer.data() + done, static_cast<size_t>(count - done));
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) throw fail(to, errno);
            done += written;
        }
    }
    ::close(in);
    // Some file systems report a failed write only at close, so an unchecked close could pass off
    // an incomplete copy as good.
    if (::close(out) != 0) throw copyFailure(to, errno);
}

// Copies the unpacked package (folders and regular files only) to `to`, which must not exist.
void copyPackage(const fs::path& from, const fs::path& to) {
    fs::create_directory(to);
    // The iterator yields a folder before what is in it, so the parent of each target exists by
    // the time it is needed.
    for (const auto& item : fs::recursive_directory_iterator(from)) {
        fs::path target = to / item.path().lexically_relative(from);
        // Tested first because is_directory and is_regular_file follow links and would answer for
        // the link's target.
        if (item.is_symlink()) continue;  // refused earlier; never copied
        if (item.is_directory()) fs::create_directory(target);
        else if (item.is_regular_file()) copyFile(item.path(), target);
    }
}

// Puts `staged` in place of `target`, keeping the old folder until the new one is in place.
// `aside` is a free name in the same folder for file systems that cannot exchange two names.
void swapIntoPlace(const fs::path& staged, const fs::path& target, const fs::path& aside) {
    std::error_code error;
    // symlink_status looks at the name itself, so a dangling link counts as present. With nothing
    // there, as on a first install, a plain rename is enough.
    if (!fs::exists(fs::symlink_status(target, error))) {
        fs::rename(staged, target);
        return;
    }
    // Atomic exchange: readers see the old or the new version, never neither. `staged` then
    // holds the old version, which its temporary folder removes.
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return;
    // These two codes mean that the kernel or file system does not offer the exchange, so the
    // two-step rename below takes over. Other errors are real failures, and the target is still as
    // it was.
    if (errno != EINVAL && errno != ENOSYS)
        throw fs::filesystem_error("Couldn't replace the installed version", staged, target,
                                   std::error_code(errno, std::generic_category()));
    // Between this rename and the next one the target name does not exist, unlike with the
    // exchange above.
    fs::rename(target, aside);
    try {
        fs::rename(staged, target);
    } catch (...) {
        fs::rename(aside, target, error);  // put the old version back
        throw;
    }
}

}  // namespace

// Returns the trimmed path, or throws when it could lead outside the package or is ambiguous.
// "flows/a.yaml" passes; "/a", "~/a", "a//b", "a/../b" and paths with a backslash do not.
// `allowDirectory` drops one trailing slash, so "dir/" becomes "dir"; without it that slash leaves
// an empty last piece, which is refused. The error quotes the path as it was given.
std::string WorkflowInstaller::validateRelativePackagePath(std::string_view path, bool allowDirectory) {
    std::string_view text = trimmed(path, isWhitespaceOrNewline);
    if (allowDirectory && !text.empty() && text.back() == '/') text.remove_suffix(1);
    auto refuse = [&] { return WorkflowInstallerError::pathTraversal(std::string(path)); };
    if (text.empty() || text.front() == '/' || text.front() == '~' || text.find('\\') != std::string_view::npos)
        throw refuse();
    std::size_t start = 0;
    while (true) {
        auto slash = text.find('/', start);
        auto piece = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // An empty piece comes from a doubled or trailing slash.
        if (piece.empty() || piece == "." || piece == "..") throw refuse();
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return std::string(text);
}

std::vector<std::string> WorkflowInstaller::regularFilePaths(const fs::path& packageRoot) {
    std::vector<std::string> paths;
    walkPackage(packageRoot, [&](const fs::directory_entry& item) {
        // is_regular_file follows links, so a link to a file has to be excluded by name.
        if (!item.is_regular_file() || item.is_symlink()) return;
        paths.push_back(validateRelativePackagePath(relativeInside(packageRoot, item.path()), false));
    });
    // Directory order depends on the file system; sorting makes the list, and which missing
    // checksum is reported first, repeatable.
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) { return Text::less(a, b); });
    return paths;
}

// Runs right after extraction, before the manifest or checksum list is read, and throws at the
// first path or link it refuses.
void WorkflowInstaller::validateExpandedContents(const fs::path& packageRoot) {
    walkPackage(packageRoot, [&](const fs::directory_entry& item) {
        std::string relative = relativeInside(packageRoot, item.path());
        validateRelativePackagePath(relative, false);
        if (item.is_symlink()) throw WorkflowInstallerError::symlinkNotAllowed(relative);
    });
}

void WorkflowInstaller::validateManifest(const WorkflowPluginManifest& manifest, const fs::path& packageRoot) {
    const auto& plugin = manifest.plugin;
    // Blank values get their own message, ahead of the folder-name rule.
    if (trimmed(plugin.id, isWhitespaceOrNewline).empty())
        throw WorkflowInstallerError::invalidManifest("plugin.id cannot be empty");
    if (trimmed(plugin.version, isWhitespaceOrNewline).empty())
        throw WorkflowInstallerError::invalidManifest("plugin.version cannot be empty");
    // Both become folder names under bundles/ exactly as written.
    if (!FileSystem::isSafePathComponent(plugin.id))
        throw WorkflowInstallerError::invalidManifest("plugin.id must be a single folder name");
    if (!FileSystem::isSafePathComponent(plugin.version))
        throw WorkflowInstallerError::invalidManifest("plugin.version must be a single folder name");

    // Checked before it is joined to the root, because std::filesystem's / operator drops the left
    // side when the right side is absolute.
    std::string entrypoint = validateRelativePackagePath(plugin.entrypoint, false);
    if (plugin.checksums) validateRelativePackagePath(plugin.checksums->file, false);
    for (const auto& artifact : plugin.artifacts) validateRelativePackagePath(artifact.path, false);

    fs::path document = packageRoot / entrypoint;
    std::error_code error;
    // With the error_code form, a failed lookup also returns false and so counts as a missing
    // entrypoint.
    if (!fs::exists(document, error)) throw WorkflowInstallerError::missingEntrypoint(plugin.entrypoint);
    auto workflow = WorkflowDocument::decodeYaml(readUTF8File(document));
    // Canonical equality accepts an id spelled with a composed "é" on one side and "e" plus U+0301
    // on the other.
    if (!Text::canonicallyEqual(workflow.flow.id, plugin.id))
        throw WorkflowInstallerError::invalidManifest("plugin.id must match flow.id");
    if (!Text::canonicallyEqual(workflow.flow.version, plugin.version))
        throw WorkflowInstallerError::invalidManifest("plugin.version must match flow.version");
}

// Requires the list and the package to name exactly the same files, then compares the digests. A
// manifest that declares no checksums skips all of this.
void WorkflowInstaller::validateChecksums(const WorkflowPluginManifest& manifest, const fs::path& packageRoot) {
    if (!manifest.plugin.checksums) return;
    std::string listPath = validateRelativePackagePath(manifest.plugin.checksums->file, false);
    std::error_code error;
    if (!fs::exists(packageRoot / listPath, error))
        throw WorkflowInstallerError::invalidPackageContents("Missing checksum file");
    std::string text = readUTF8File(packageRoot / listPath);

    std::map<std::string, std::string> expected;  // key -> lower-case hash
    for (std::string_view raw : splitLines(text)) {
        std::string_view line = trimmed(raw, isHorizontalWhitespace);
        if (line.empty()) continue;
        // Only the first white-space character is cut away. In the usual two-space form the path
        // keeps one leading space, which validateRelativePackagePath trims below.
        auto parts = cutAtWhitespace(line);
        if (!parts) throw WorkflowInstallerError::invalidPackageContents("Malformed checksum entry");
        std::string hash(parts->first);
        // Lists may write hashes in upper case, while sha256Hex produces lower case and the final
        // comparison is exact.
        std::transform(hash.begin(), hash.end(), hash.begin(), [](unsigned char c) { return std::tolower(c); });
        if (hash.size() != 64 || !std::all_of(hash.begin(), hash.end(), [](unsigned char c) { return std::isxdigit(c); }))
            throw WorkflowInstallerError::invalidPackageContents("Malformed checksum hash");
        std::string key = validateRelativePackagePath(parts->second, false);
        // emplace leaves an existing key alone and returns false, so a second entry is refused
        // even if its hash is the same.
        if (!expected.emplace(key, hash).second)
            throw WorkflowInstallerError::invalidPackageContents("Checksum file listed twice: " + key);
    }

    std::vector<std::string> toCover = regularFilePaths(packageRoot);
    // The list cannot hold its own digest, so it needs no entry. The manifest gets no such
    // exemption and must be listed.
    toCover.erase(std::remove(toCover.begin(), toCover.end(), listPath), toCover.end());
    for (const auto& path : toCover) {
        if (!expected.count(path))
            throw WorkflowInstallerError::invalidPackageContents("Checksum is missing entry for: " + path);
    }
    // The reverse direction: an entry for a file that is not in the package is refused, and so is
    // one for the list itself, which was taken out above.
    std::set<std::string> covered(toCover.begin(), toCover.end());
    for (const auto& [key, hash] : expected) {
        if (!covered.count(key))
            throw WorkflowInstallerError::invalidPackageContents("Checksum references a missing file: " + key);
    }
    // Hashing reads whole files, so it waits until both comparisons of names have passed.
    for (const auto& [key, hash] : expected) {
        fs::path file = packageRoot / key;
        if (!fs::exists(file, error))
            throw WorkflowInstallerError::invalidPackageContents("Checksum references a missing file: " + key);
        if (sha256Hex(file) != hash) throw WorkflowInstallerError::checksumMismatch(key);
    }
}

WorkflowInstallResult WorkflowInstaller::installPackage(const fs::path& package) {
    std::lock_guard lock(mutex_);
    // An exact comparison, so the same extension in other letter case is refused.
    if (fileExtension(package) != packageExtension)
        throw WorkflowInstallerError::invalidPackageExtension(package.filename().string());

    // Lives until the function returns, since the package is read from it up to the copy below. It
    // may be on another file system than the plugin folder, which is why the files are copied and
    // not renamed.
    TemporaryFolder unpacked(fs::temp_directory_path(), "vantrel-workflow-install-");
    // The archive is inspected against the limits before anything is extracted, and the layout
    // found there guides the extraction.
    auto layout = WorkflowInstallerArchive::inspect(package, limits_);
    fs::path packageRoot = WorkflowInstallerArchive::extract(package, unpacked.path(), layout);
    validateExpandedContents(packageRoot);

    fs::path manifestFile = packageRoot / "manifest.yaml";
    std::error_code error;
    if (!fs::exists(manifestFile, error)) throw WorkflowInstallerError::missingManifest();
    auto manifest = WorkflowPluginManifest::parse(readUTF8File(manifestFile));
    // Must precede the use of plugin.id and plugin.version as folder names below.
    validateManifest(manifest, packageRoot);
    validateChecksums(manifest, packageRoot);

    const auto& plugin = manifest.plugin;
    fs::path pluginFolder = AppSupportPaths::workflowPluginRootDirectory(plugin.id);
    fs::path versionFolder = pluginFolder / plugin.version;
    {
        // Staged beside its final place (same file system, hidden from listings), then swapped in.
        TemporaryFolder staging(pluginFolder, ".installing-");
        fs::path staged = staging.path() / "version";
        copyPackage(packageRoot, staged);
        // After an exchange `staged` holds the old version, and after the fallback "previous"
        // does. Both lie inside `staging`, so the old version is removed when this block ends.
        swapIntoPlace(staged, versionFolder, staging.path() / "previous");
    }

    // Written once the new folder is in place, so a failure during the copy or swap leaves the
    // earlier record as it was.
    WorkflowActivationRecord record{plugin.id, plugin.version, FileSystem::iso8601UTCNow()};
    record.write(pluginFolder / "active.json");
    return WorkflowInstallResult{plugin.id, plugin.version, versionFolder, manifest};
}

// Takes the whole plugin folder: the installed versions under it and active.json go together.
// remove_all does not treat a folder that is already gone as an error.
void WorkflowInstaller::uninstallWorkflow(std::string_view flowID) {
    std::lock_guard lock(mutex_);
    fs::path pluginFolder = AppSupportPaths::workflowPluginRootDirectory(flowID);  // refuses unsafe ids
    fs::remove_all(pluginFolder);
}

}  // namespace vantrel
