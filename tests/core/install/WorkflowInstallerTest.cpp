/*
 * Builds workflow packages as zip files, honest and hostile, and checks what the installer puts on
 * disk, which message it refuses with, and what it leaves untouched. PackageBuilder writes
 * archives through libarchive, while RawZip assembles the bytes by hand where header and listing
 * must contradict each other. The fixture points TMPDIR at a folder of its own before each test,
 * so leftovers of an install can be looked for. HostilePackageTest first installs a good demo
 * 1.0.0 and compares a snapshot of it after each refusal. The expected messages are exact, so
 * rewording one in the installer means changing it here.
 */
#include <stdlib.h>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/FileSystem.h"
#include "core/install/WorkflowInstaller.h"
#include "core/workflow/WorkflowBundleLocator.h"
#include "core/workflow/WorkflowLoader.h"
#include "support/TempDir.h"

using namespace vantrel;
namespace fs = std::filesystem;
namespace vt = vantrel::testing;

namespace vantrel {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of the
// error type. A failed comparison then prints the message instead of raw bytes.
void PrintTo(const WorkflowInstallerError& error, std::ostream* out) { *out << error.what(); }
}  // namespace vantrel

namespace {

// A zip archive written entry by entry, so tests can say exactly what a package holds, including
// names and kinds no honest zip tool would produce.
class PackageBuilder {
public:
    // Entries are kept in call order and names are neither checked nor made unique, so a second
    // file with a name already used produces a real duplicate in the archive.
    PackageBuilder& file(std::string name, std::string data) {
        items_.push_back({std::move(name), std::move(data), AE_IFREG, {}});
        return *this;
    }
    PackageBuilder& folder(std::string name) {
        items_.push_back({std::move(name), {}, AE_IFDIR, {}});
        return *this;
    }
    PackageBuilder& link(std::string name, std::string target) {
        items_.push_back({std::move(name), {}, AE_IFLNK, std::move(target)});
        return *this;
    }

    // Leaves the builder unchanged, so one builder can be written more than once. Returning the
    // path lets a call stand directly where a package path is expected.
    fs::path write(const fs::path& path) const {
        archive* out = archive_write_new();
        archive_write_set_format_zip(out);
        EXPECT_EQ(archive_write_open_filename(out, path.c_str()), ARCHIVE_OK);
        for (const auto& item : items_) {
            archive_entry* entry = archive_entry_new();
            archive_entry_set_pathname(entry, item.name.c_str());
            archive_entry_set_filetype(entry, item.kind);
            archive_entry_set_perm(entry, item.kind == AE_IFDIR ? 0755 : 0644);
            if (item.kind == AE_IFLNK) archive_entry_set_symlink(entry, item.target.c_str());
            // The size has to be set before the header is written, because libarchive accepts no
            // more data for an entry than its header announced.
            if (item.kind == AE_IFREG) archive_entry_set_size(entry, static_cast<la_int64_t>(item.data.size()));
            EXPECT_EQ(archive_write_header(out, entry), ARCHIVE_OK) << item.name;
            if (!item.data.empty()) archive_write_data(out, item.data.data(), item.data.size());
            archive_entry_free(entry);
        }
        // Closing writes the central directory and the end record; before this the file is not a
        // complete zip.
        archive_write_close(out);
        archive_write_free(out);
        return path;
    }

private:
    // data is filled for regular files and target for links; otherwise they stay empty.
    struct Item {
        std::string name;
        std::string data;
        unsigned int kind;
        std::string target;
    };
    std::vector<Item> items_;
};

// Rewrites a written zip in place: every stored copy of `from` becomes `to` (same length).
void replaceBytes(const fs::path& zip, const std::string& from, const std::string& to) {
    std::string bytes = vt::readFile(zip);
    // A zip holds each name twice, in the entry's own header and in the central listing, and both
    // copies change here. Equal lengths keep the stored offsets valid. Checksums are not updated,
    // so changing file data this way leaves an entry whose CRC no longer fits.
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1)) bytes.replace(at, to.size(), to);
    vt::writeFile(zip, bytes);
}

// Gives the central directory entry named `name` a Unix mode (its kind and permissions).
void setUnixMode(const fs::path& zip, const std::string& name, unsigned mode) {
    std::string bytes = vt::readFile(zip);
    // Each central directory record begins with this signature. Relative to it, the name length is
    // at offset 28, the external attributes are at 38 and the name is at 46.
    for (auto at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 1)) {
        auto length = static_cast<unsigned char>(bytes[at + 28]) | static_cast<unsigned char>(bytes[at + 29]) << 8;
        if (bytes.compare(at + 46, static_cast<std::size_t>(length), name) != 0) continue;
        // Unix systems keep the mode in the upper 16 bits. For 0020644, which is 0x21A4, the
        // attributes are 0x21A40000, stored as the bytes 00 00 A4 21.
        std::uint32_t attributes = mode << 16;
        for (int i = 0; i < 4; ++i) bytes[at + 38 + static_cast<std::size_t>(i)] = static_cast<char>(attributes >> (8 * i));
        // The upper byte of the "made by" field names the host system. The mode bits carry a Unix
        // meaning only when it says Unix.
        bytes[at + 5] = 3;  // made on Unix
    }
    vt::writeFile(zip, bytes);
}

// ---- zip bytes by hand, for archives no zip library writes ----------------------------------

std::string littleEndian(std::uint64_t value, int width) {
    // Emits the lowest byte first, as zip fields require: 0x0314 with width 2 becomes 14 03. Bits
    // beyond the width are dropped without notice.
    std::string bytes;
    for (int i = 0; i < width; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

std::uint32_t crc32Of(const std::string& bytes) {
    // The usual zip CRC-32, computed bit by bit: start from all ones, shift right, and invert at
    // the end.
    std::uint32_t crc = 0xFFFFFFFF;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Bit 0 of an entry's flags marks its data as encrypted. The builder sets just the flag and leaves
// the data plain, since the refusal is expected from the flag.
constexpr std::uint16_t kEncrypted = 0x0001;
// With bit 3 set, the local header carries zeros for the CRC and both sizes, and the real values
// follow the data.
constexpr std::uint16_t kSizesAfterData = 0x0008;

// A local header of a stored (uncompressed) entry.
std::string localHeader(const std::string& name, const std::string& data, std::uint16_t flags = 0,
                        std::uint64_t size = std::string::npos) {
    bool sizesAfter = flags & kSizesAfterData;
    // npos stands for "not given", so the true size is used unless a test asks for a false one.
    // The packed size is not adjustable, so a reader can still find the end of the data.
    std::uint64_t stated = size == std::string::npos ? data.size() : size;
    // Signature, version, flags, method 0 (stored), time and date, CRC, packed size, unpacked
    // size, name length and extra length come to 30 bytes before the name. The overlapping-entries
    // test counts on that number.
    return "PK\x03\x04" + littleEndian(20, 2) + littleEndian(flags, 2) + littleEndian(0, 2) + littleEndian(0, 4) +
           littleEndian(sizesAfter ? 0 : crc32Of(data), 4) + littleEndian(sizesAfter ? 0 : data.size(), 4) +
           littleEndian(sizesAfter ? 0 : stated, 4) + littleEndian(name.size(), 2) + littleEndian(0, 2) + name;
}

// How a hand-built entry departs from an honest one.
struct RawOptions {
    std::string headerName;                        // the name in the local header, when it differs
    std::uint16_t flags = 0;
    std::uint64_t listedSize = std::string::npos;  // the unpacked size the listing states
    std::uint64_t headerSize = std::string::npos;  // the unpacked size the local header states

    // The setters return a reference to the same object, so they can be chained on a temporary.
    // That temporary lives until the end of the full expression, long enough for a call that takes
    // it by const reference.
    RawOptions& namedInHeader(std::string name) { headerName = std::move(name); return *this; }
    RawOptions& withFlags(std::uint16_t value) { flags = value; return *this; }
    RawOptions& listedAs(std::uint64_t size) { listedSize = size; return *this; }
    RawOptions& statedInHeaderAs(std::uint64_t size) { headerSize = size; return *this; }
};

// Stored entries, each a local header and its data, then the listing that names them.
class RawZip {
public:
    using Options = RawOptions;

    // The empty default works because RawOptions is defined outside this class; a nested type's
    // member initialisers could not be used in a default argument here.
    RawZip& entry(const std::string& name, const std::string& data, const Options& options = {}) {
        // Taken before anything is appended, this is the position of the entry's local header,
        // which the listing has to point to.
        std::uint64_t offset = body_.size();
        body_ += localHeader(options.headerName.empty() ? name : options.headerName, data, options.flags,
                             options.headerSize) + data;
        // The record after the data holds the true CRC and sizes, even when listedAs makes the
        // listing state something else.
        if (options.flags & kSizesAfterData)
            body_ += "PK\x07\x08" + littleEndian(crc32Of(data), 4) + littleEndian(data.size(), 4) + littleEndian(data.size(), 4);
        return list(offset, name, data, options);
    }
    // Lists an entry whose header is wherever `offset` says, inside other entries' data or not.
    RawZip& list(std::uint64_t offset, const std::string& name, const std::string& data, const Options& options = {}) {
        // Only the listing is affected by this size; the local header has its own override in
        // headerSize.
        std::uint64_t size = options.listedSize == std::string::npos ? data.size() : options.listedSize;
        // The value 0x0314 means version 2.0, made on Unix, so the mode further down is taken as a
        // Unix one. A name ending in a slash is listed as a folder, another as a regular file.
        // name must not be empty, because back() is called on it.
        listing_ += "PK\x01\x02" + littleEndian(0x0314, 2) + littleEndian(20, 2) + littleEndian(options.flags, 2) +
                    littleEndian(0, 2) + littleEndian(0, 4) + littleEndian(crc32Of(data), 4) +
                    littleEndian(data.size(), 4) + littleEndian(size, 4) + littleEndian(name.size(), 2) +
                    littleEndian(0, 2) + littleEndian(0, 2) + littleEndian(0, 2) + littleEndian(0, 2) +
                    littleEndian((name.back() == '/' ? 0040755u : 0100644u) << 16, 4) + littleEndian(offset, 4) + name;
        ++count_;
        return *this;
    }
    // The position at which the next entry's header will start, for tests that compute offsets
    // themselves.
    std::uint64_t bodySize() const { return body_.size(); }
    fs::path write(const fs::path& path) const {
        // The listing directly follows the bodies, so its offset is the body size. The count is
        // stated twice, once for this disk and once for the whole archive, and the two have to
        // agree in a single-file zip.
        vt::writeFile(path, body_ + listing_ + "PK\x05\x06" + littleEndian(0, 4) + littleEndian(count_, 2) +
                                littleEndian(count_, 2) + littleEndian(listing_.size(), 4) +
                                littleEndian(body_.size(), 4) + littleEndian(0, 2));
        return path;
    }

private:
    std::string body_;
    std::string listing_;
    std::size_t count_ = 0;
};

// Every file below `folder` with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    // Keys are paths relative to the folder, and the map sorts them, so two snapshots compare
    // equal whatever order the iteration had. Folders are not recorded themselves, just the
    // regular files in them.
    std::map<std::string, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.is_regular_file()) files[item.path().lexically_relative(folder).string()] = vt::readFile(item.path());
    return files;
}

std::string sha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        static const char* digits = "0123456789abcdef";
        // The high half of the byte comes first, so 0xAB gives "ab". The digits are lower case; a
        // test that needs capitals converts the result.
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

// id and version stand inside double quotes, so YAML escapes in them are interpreted. extra is
// appended below the plugin key and must bring its own two-space indent. The artifact path exists
// in none of the packages, so the successful installs also show that a missing artifact is no
// reason to refuse.
std::string manifest(const std::string& id, const std::string& version, const std::string& extra = "",
                     const std::string& entrypoint = "flow.yaml") {
    return "plugin:\n  id: \"" + id + "\"\n  version: \"" + version + "\"\n  display_name: Demo\n  entrypoint: " +
           entrypoint + "\n  runtime_requirements: []\n  permissions: []\n  artifacts:\n    - path: not/there.txt\n" +
           extra;
}

// id and version have to repeat those of the manifest for a package to be accepted; the mismatch
// cases pass different ones.
std::string flow(const std::string& id, const std::string& version) {
    return "flow:\n  id: \"" + id + "\"\n  name: Demo\n  version: \"" + version +
           "\"\n  triggers: []\n  steps:\n    - id: s\n      name: S\n      type: script\n";
}

const std::string kScript = "print('hello')\n";

// The files of a good package, each with its name under `prefix`.
PackageBuilder goodPackage(const std::string& prefix = "demo/", const std::string& id = "demo",
                           const std::string& version = "1.0.0", const std::string& script = kScript) {
    PackageBuilder builder;
    // An empty prefix cannot be an entry name, so the flat variant lists scripts/ instead. Either
    // way the package holds four entries, which the entry-limit test counts on.
    builder.folder(prefix.empty() ? "scripts/" : prefix)
        .file(prefix + "manifest.yaml", manifest(id, version))
        .file(prefix + "flow.yaml", flow(id, version))
        .file(prefix + "scripts/run.py", script);
    return builder;
}

// Gives each test its own data root, temporary folder and package folder. These members are
// constructed before SetUp runs, so they exist by the time TMPDIR is redirected. The variable
// belongs to the whole process, so TearDown must put it back for the tests that follow.
class WorkflowInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied before setenv, which may invalidate the pointer from getenv. The
        // optional keeps "not set" apart from "set to nothing", so TearDown can restore either
        // state.
        if (const char* previous = getenv("TMPDIR")) previousTmp_ = previous;
        setenv("TMPDIR", tmp.path().c_str(), 1);
    }
    void TearDown() override {
        if (previousTmp_) setenv("TMPDIR", previousTmp_->c_str(), 1);
        else unsetenv("TMPDIR");
    }

    // Returns the refusal for the test to examine. Other exceptions escape and fail the test by
    // themselves.
    WorkflowInstallerError refusal(const fs::path& package) {
        try {
            installer.installPackage(package);
        } catch (const WorkflowInstallerError& error) {
            return error;
        }
        ADD_FAILURE() << "installed " << package;
        // Reached only after an unexpected install. The value merely satisfies the return type;
        // the failure recorded above stands even in a test that expects this very error.
        return WorkflowInstallerError::missingManifest();
    }

    // Nothing of any install is left in the temporary folder.
    bool temporaryFolderIsClean() const {
        // Looks for entries whose name starts with the installer's prefix; rfind with position 0
        // tests the start alone. Other files in the folder do not count.
        for (const auto& entry : fs::directory_iterator(tmp.path()))
            if (entry.path().filename().string().rfind("vantrel-workflow-install-", 0) == 0) return false;
        return true;
    }

    fs::path bundles() const { return root.path() / "bundles"; }

    // The installer below is given no path, yet its bundles are expected under this root.
    vt::ScopedDataRoot root;
    vt::TempDir tmp;       // the system's temporary folder during the test
    vt::TempDir packages;  // where the tests write their packages
    WorkflowInstaller installer;

private:
    std::optional<std::string> previousTmp_;
};

}  // namespace

TEST(WorkflowInstallerPaths, SafePathRule) {
    struct Case {
        const char* path;
        bool directory;
        const char* result;  // nullptr: refused
    };
    // A single trailing slash is accepted for directories and removed. "a//" still has an empty
    // component after that and is refused. Dots matter only as a whole component, so "a..b" and
    // ".hidden" pass while "a/.." does not. Surrounding white space is trimmed before the rule
    // applies, which leaves nothing of "  ".
    const Case cases[] = {
        {"a/b.txt", false, "a/b.txt"},   {" a/b \n", false, "a/b"},  {".hidden", false, ".hidden"},
        {"a..b", false, "a..b"},         {"a/", true, "a"},          {"a/", false, nullptr},
        {"a//", true, nullptr},          {"a//b", false, nullptr},   {"a/./b", false, nullptr},
        {"../x", false, nullptr},        {"a/..", false, nullptr},   {"a\\b", false, nullptr},
        {"/etc/x", false, nullptr},      {"~/x", false, nullptr},    {"", false, nullptr},
        {"  ", true, nullptr},           {"/", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.result) {
            EXPECT_EQ(WorkflowInstaller::validateRelativePackagePath(c.path, c.directory), c.result);
        } else {
            try {
                WorkflowInstaller::validateRelativePackagePath(c.path, c.directory);
                ADD_FAILURE() << "accepted";
            } catch (const WorkflowInstallerError& error) {
                EXPECT_EQ(error, WorkflowInstallerError::pathTraversal(c.path));  // untrimmed payload
            }
        }
    }
}

TEST_F(WorkflowInstallerTest, InstallsFromTheSingleTopFolderAndActivatesIt) {
    // The two extra entries are what macOS tools add. Counted as contents, they would stop demo/
    // from being the single top folder, and the manifest would not be found.
    auto package = goodPackage()
                       .file("__MACOSX/demo/._flow.yaml", "resource fork")
                       .file(".DS_Store", "finder")
                       .write(packages / "demo.vantrelflow");
    auto result = installer.installPackage(package);

    fs::path version = bundles() / "demo/1.0.0";
    EXPECT_EQ(result.flowID, "demo");
    EXPECT_EQ(result.version, "1.0.0");
    EXPECT_EQ(result.installDirectory, version);
    EXPECT_EQ(result.manifest.plugin.displayName, "Demo");
    // Installed paths lose the demo/ prefix of the archive: the single top folder becomes the
    // version folder.
    EXPECT_EQ(vt::readFile(version / "scripts/run.py"), kScript);
    EXPECT_EQ(FileSystem::walkDirectory(version).size(), 4u);  // manifest, flow, scripts, scripts/run.py
    EXPECT_FALSE(fs::exists(version / "__MACOSX"));

    std::string active = vt::readFile(bundles() / "demo/active.json");
    // The parsed record checks the values, while the raw text is needed for the order of the keys,
    // because nlohmann::json does not keep the order of the file.
    auto record = nlohmann::json::parse(active);
    EXPECT_EQ(record["active_version"], "1.0.0");
    EXPECT_EQ(record["flow_id"], "demo");
    EXPECT_TRUE(std::regex_match(record["installed_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    EXPECT_LT(active.find("active_version"), active.find("flow_id"));
    EXPECT_LT(active.find("flow_id"), active.find("installed_at"));
    EXPECT_TRUE(temporaryFolderIsClean());
    // Only the installed bundle and its record are in the flow folder: no staging leftovers.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(bundles() / "demo")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"1.0.0", "active.json"}));
}

TEST_F(WorkflowInstallerTest, InstallsFromTheTopLevelWhenThereIsNoSingleFolder) {
    installer.installPackage(goodPackage("").write(packages / "flat.vantrelflow"));
    EXPECT_TRUE(fs::exists(bundles() / "demo/1.0.0/manifest.yaml"));

    // With two top folders neither is chosen, so the manifest is looked for at the top level. It
    // lies in one/, and the package counts as having none.
    auto twoFolders = goodPackage("one/").file("two/readme.txt", "x").write(packages / "two.vantrelflow");
    EXPECT_EQ(refusal(twoFolders), WorkflowInstallerError::missingManifest());
}

TEST_F(WorkflowInstallerTest, RefusesUnsafeArchivesBeforeWritingAnything) {
    struct Case {
        const char* label;
        PackageBuilder package;
        WorkflowInstallerError error;
    };
    // A traversal error carries the name exactly as the archive has it. A link error carries the
    // path inside the package root, without demo/. The harmless link shows that links are refused
    // for their kind, not for where they lead.
    const Case cases[] = {
        {"zip slip", goodPackage().file("../evil.txt", "x"), WorkflowInstallerError::pathTraversal("../evil.txt")},
        {"nested slip", goodPackage().file("demo/a/../../../evil.txt", "x"),
         WorkflowInstallerError::pathTraversal("demo/a/../../../evil.txt")},
        {"absolute", goodPackage().file("/tmp/evil.txt", "x"), WorkflowInstallerError::pathTraversal("/tmp/evil.txt")},
        {"home", goodPackage().file("~evil.txt", "x"), WorkflowInstallerError::pathTraversal("~evil.txt")},
        {"backslash", goodPackage().file("demo\\..\\evil.txt", "x"),
         WorkflowInstallerError::pathTraversal("demo\\..\\evil.txt")},
        {"double slash folder", goodPackage().folder("demo/sub//"), WorkflowInstallerError::pathTraversal("demo/sub//")},
        {"link in the root", goodPackage().link("demo/scripts/up", "../../../../etc"),
         WorkflowInstallerError::symlinkNotAllowed("scripts/up")},
        {"harmless link", goodPackage().link("demo/alias.yaml", "flow.yaml"),
         WorkflowInstallerError::symlinkNotAllowed("alias.yaml")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto package = c.package.write(packages / "bad.vantrelflow");
        // The same package is refused twice in this loop, here and for the message prefix, so the
        // second attempt also shows that the first left nothing in its way.
        EXPECT_EQ(refusal(package), c.error);
        EXPECT_EQ(std::string(refusal(package).what()).rfind("Workflow plugin", 0), 0u);
        EXPECT_TRUE(temporaryFolderIsClean());
        // An unpack folder directly inside tmp would let ../evil.txt land exactly here.
        EXPECT_FALSE(fs::exists(tmp / "evil.txt"));
        EXPECT_FALSE(fs::exists(bundles() / "demo"));
    }

    auto device = goodPackage().file("demo/console", "").write(packages / "device.vantrelflow");
    // The builder writes an ordinary empty file, and patching the mode in the listing afterwards
    // turns it into a device.
    setUnixMode(device, "demo/console", 0020644);  // a character device
    EXPECT_EQ(refusal(device).what(), std::string("Invalid workflow plugin contents: Couldn't read plugin package "
                                                  "file list: an entry is of an unsupported kind (device): demo/console"));
    EXPECT_TRUE(temporaryFolderIsClean());
    EXPECT_FALSE(fs::exists(bundles() / "demo"));

    // UTF-8 names unpack as they are, whatever the process locale.
    installer.installPackage(goodPackage().file("demo/caf\u00e9.txt", "x").write(packages / "utf8.vantrelflow"));
    EXPECT_TRUE(fs::exists(bundles() / "demo/1.0.0/caf\u00e9.txt"));
}

TEST_F(WorkflowInstallerTest, RefusesBadPackagesWithTheirMessages) {
    vt::writeFile(packages / "text.vantrelflow", "not a zip");
    struct Case {
        const char* label;
        fs::path package;
        std::string message;
    };
    // The counter gives each package its own file name. The packages are written while the table
    // is being built, before the first one is installed, so a shared name would leave only the
    // last of them.
    int count = 0;
    auto write = [&](const PackageBuilder& builder) {
        return builder.write(packages / ("p" + std::to_string(++count) + ".vantrelflow"));
    };
    // The flow defaults to demo 1.0.0, so a case that changes the manifest alone departs from a
    // good package in one respect.
    auto withManifest = [](const std::string& text, const std::string& flowText = flow("demo", "1.0.0")) {
        PackageBuilder builder;
        builder.file("manifest.yaml", text).file("flow.yaml", flowText);
        return builder;
    };
    // In the blank version, YAML turns \n inside the quotes into a line break, which trims to
    // nothing. The ids and versions that are no folder name are given to manifest and flow alike,
    // so the mismatch check cannot be what refuses them. " demo " passes the blank check but is
    // compared untrimmed, and so differs from the flow's "demo".
    const Case cases[] = {
        {"upper-case extension", goodPackage().write(packages / "demo.VANTRELFLOW"),
         "Not an installable workflow plugin package: demo.VANTRELFLOW"},
        {"not a zip", packages / "text.vantrelflow",
         "Invalid workflow plugin contents: Couldn't read plugin package file list: not a zip archive, or a damaged "
         "or truncated one"},
        {"no manifest", write(PackageBuilder().file("flow.yaml", flow("demo", "1.0.0"))),
         "Plugin package is missing manifest.yaml"},
        {"blank id", write(withManifest(manifest("  ", "1.0.0"))), "Invalid workflow manifest: plugin.id cannot be empty"},
        {"blank version", write(withManifest(manifest("demo", "\\n"))),
         "Invalid workflow manifest: plugin.version cannot be empty"},
        {"id with a slash", write(withManifest(manifest("../demo", "1.0.0"), flow("../demo", "1.0.0"))),
         "Invalid workflow manifest: plugin.id must be a single folder name"},
        {"dot-dot version", write(withManifest(manifest("demo", ".."), flow("demo", ".."))),
         "Invalid workflow manifest: plugin.version must be a single folder name"},
        {"unsafe entrypoint", write(withManifest(manifest("demo", "1.0.0", "", "../flow.yaml"))),
         "Workflow plugin contains an unsafe path: ../flow.yaml"},
        {"unsafe artifact",
         write(withManifest(manifest("demo", "1.0.0") + "  checksums:\n    file: /etc/sums\n")),
         "Workflow plugin contains an unsafe path: /etc/sums"},
        {"missing entrypoint", write(withManifest(manifest("demo", "1.0.0", "", "flows/main.yaml"))),
         "Plugin package is missing the workflow entrypoint: flows/main.yaml"},
        {"id mismatch", write(withManifest(manifest("demo", "1.0.0"), flow("other", "1.0.0"))),
         "Invalid workflow manifest: plugin.id must match flow.id"},
        {"spaced id", write(withManifest(manifest(" demo ", "1.0.0"))),
         "Invalid workflow manifest: plugin.id must match flow.id"},
        {"version mismatch", write(withManifest(manifest("demo", "1.0.0"), flow("demo", "1.0"))),
         "Invalid workflow manifest: plugin.version must match flow.version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(refusal(c.package).what(), c.message);
        EXPECT_TRUE(temporaryFolderIsClean());
        // Whether the bundles folder itself has been created does not matter; it must hold no
        // workflow.
        EXPECT_TRUE(!fs::exists(bundles()) || fs::is_empty(bundles()));
    }
}

TEST_F(WorkflowInstallerTest, VerifiesTheChecksumList) {
    const std::string manifestText = manifest("demo", "1.0.0", "  checksums:\n    file: SHA256SUMS\n");
    const std::string flowText = flow("demo", "1.0.0");
    int count = 0;
    // The script can be changed apart from the sums, which gives a file that no longer fits its
    // hash. hidden adds a file that the list does not mention.
    auto package = [&](const std::string& sums, const std::string& script = kScript, bool hidden = false) {
        PackageBuilder builder;
        builder.file("demo/manifest.yaml", manifestText)
            .file("demo/flow.yaml", flowText)
            .file("demo/scripts/run.py", script)
            .file("demo/SHA256SUMS", sums);
        if (hidden) builder.file("demo/.env", "X=1\n");
        return builder.write(packages / ("sums" + std::to_string(++count) + ".vantrelflow"));
    };
    std::string upper = sha256(manifestText);
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    // One list gathers the variations that are accepted: an upper-case hash, CRLF endings, empty
    // and blank lines, two spaces, a tab or one space as separator, and no line break at the end.
    // The install at the end of the test uses it as it is.
    const std::string good = "\r\n" + upper + "  manifest.yaml\r\n   \n" + sha256(flowText) + "\tflow.yaml\n" +
                             sha256(kScript) + " scripts/run.py";
    const std::string scriptLine = sha256(kScript) + " scripts/run.py\n";
    const std::string firstTwo = sha256(manifestText) + " manifest.yaml\n" + sha256(flowText) + " flow.yaml\n";

    struct Case {
        const char* label;
        fs::path package;
        std::string message;
    };
    // The list must match the package both ways: an entry without a file and a file without an
    // entry are each refused, hidden files included. The list itself is outside the comparison, so
    // naming it counts as a missing file. Dropping one digit leaves 63, while the row of g has the
    // right length but no hex digits. In the unsafe path the first space separates and the second
    // stays in the reported path.
    const Case cases[] = {
        {"changed file", package(good, "print('tampered')\n"),
         "Workflow plugin checksum verification failed: scripts/run.py"},
        {"names itself", package(good + "\n" + sha256("x") + " SHA256SUMS\n"),
         "Invalid workflow plugin contents: Checksum references a missing file: SHA256SUMS"},
        {"unlisted hidden file", package(good, kScript, /*hidden=*/true),
         "Invalid workflow plugin contents: Checksum is missing entry for: .env"},
        {"extra entry", package(good + "\n" + sha256("x") + " gone.txt\n"),
         "Invalid workflow plugin contents: Checksum references a missing file: gone.txt"},
        {"short hash", package(firstTwo + sha256(kScript).substr(1) + " scripts/run.py\n"),
         "Invalid workflow plugin contents: Malformed checksum hash"},
        {"not hex", package(firstTwo + std::string(64, 'g') + " scripts/run.py\n"),
         "Invalid workflow plugin contents: Malformed checksum hash"},
        {"no path", package(firstTwo + sha256(kScript) + "\n"), "Invalid workflow plugin contents: Malformed checksum entry"},
        {"twice", package(firstTwo + scriptLine + scriptLine),
         "Invalid workflow plugin contents: Checksum file listed twice: scripts/run.py"},
        {"unsafe path", package(firstTwo + sha256(kScript) + "  ../run.py\n"),
         "Workflow plugin contains an unsafe path:  ../run.py"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(refusal(c.package).what(), c.message);
        EXPECT_FALSE(fs::exists(bundles() / "demo"));
    }

    auto missingList = PackageBuilder()
                           .file("demo/manifest.yaml", manifestText)
                           .file("demo/flow.yaml", flowText)
                           .file("demo/scripts/run.py", kScript);
    // The manifest names a list that the package does not hold. Without this refusal, leaving the
    // list out would skip the verification.
    EXPECT_EQ(refusal(missingList.write(packages / "nolist.vantrelflow")).what(),
              std::string("Invalid workflow plugin contents: Missing checksum file"));

    auto installed = installer.installPackage(package(good));
    // The list is installed along with the files it covers.
    EXPECT_TRUE(fs::exists(installed.installDirectory / "SHA256SUMS"));
}

TEST_F(WorkflowInstallerTest, VersionsAccumulateReplaceAndSurviveAFailedInstall) {
    installer.installPackage(goodPackage("demo/", "demo", "1.0.0").write(packages / "a.vantrelflow"));
    installer.installPackage(goodPackage("demo/", "demo", "1.1.0").write(packages / "b.vantrelflow"));
    EXPECT_TRUE(fs::exists(bundles() / "demo/1.0.0/flow.yaml"));
    EXPECT_TRUE(fs::exists(bundles() / "demo/1.1.0/flow.yaml"));
    // The version installed last becomes the active one, and the earlier one stays on disk beside
    // it.
    EXPECT_EQ(nlohmann::json::parse(vt::readFile(bundles() / "demo/active.json"))["active_version"], "1.1.0");

    // Reinstalling 1.0.0 replaces its folder whole and makes it active again.
    vt::writeFile(bundles() / "demo/1.0.0/stale.txt", "left from before");
    installer.installPackage(goodPackage("demo/", "demo", "1.0.0", "print('new')\n").write(packages / "c.vantrelflow"));
    EXPECT_EQ(vt::readFile(bundles() / "demo/1.0.0/scripts/run.py"), "print('new')\n");
    // The added file would survive if the new package were merely copied over the old folder.
    EXPECT_FALSE(fs::exists(bundles() / "demo/1.0.0/stale.txt"));
    EXPECT_EQ(nlohmann::json::parse(vt::readFile(bundles() / "demo/active.json"))["active_version"], "1.0.0");

    // A refused package of the same version leaves the installed one alone.
    auto broken = goodPackage("demo/", "demo", "1.0.0").link("demo/link", "flow.yaml");
    EXPECT_EQ(refusal(broken.write(packages / "d.vantrelflow")).kind(), WorkflowInstallerError::Kind::symlinkNotAllowed);
    // Still the script from the reinstall: the refusal came before the installed folder was
    // touched.
    EXPECT_EQ(vt::readFile(bundles() / "demo/1.0.0/scripts/run.py"), "print('new')\n");

    // Copying cannot create the version folder (a file is in the way of bundles/demo): the
    // activation record is untouched.
    std::string recordBefore = vt::readFile(bundles() / "demo/active.json");
    fs::remove_all(bundles() / "other");
    vt::writeFile(bundles() / "other", "a file where a folder should be");
    // This is a plain file system error and not a WorkflowInstallerError, so the refusal helper
    // would not catch it.
    EXPECT_THROW(installer.installPackage(goodPackage("other/", "other").write(packages / "e.vantrelflow")),
                 std::filesystem::filesystem_error);
    // The whole text is compared, so even a rewritten installation time would show.
    EXPECT_EQ(vt::readFile(bundles() / "demo/active.json"), recordBefore);
    EXPECT_TRUE(temporaryFolderIsClean());
}

TEST_F(WorkflowInstallerTest, UninstallRemovesEverythingOfOneWorkflowOnly) {
    installer.installPackage(goodPackage().write(packages / "a.vantrelflow"));
    installer.installPackage(goodPackage("keep/", "keep").write(packages / "b.vantrelflow"));
    installer.uninstallWorkflow("demo");
    EXPECT_FALSE(fs::exists(bundles() / "demo"));
    EXPECT_TRUE(fs::exists(bundles() / "keep/1.0.0/flow.yaml"));

    // Uninstalling something that was never there is no error and creates no folder.
    installer.uninstallWorkflow("never-installed");
    EXPECT_FALSE(fs::exists(bundles() / "never-installed"));

    // Joined to the bundles folder, ".." would name its parent, "." and "" the folder itself, and
    // keep/1.0.0 a single version of another workflow. Since uninstalling deletes a whole tree,
    // these must be refused before anything is removed.
    for (const char* unsafe : {"..", ".", "keep/1.0.0", "", "a\\b"}) {
        SCOPED_TRACE(unsafe);
        EXPECT_THROW(installer.uninstallWorkflow(unsafe), PathError);
    }
    EXPECT_TRUE(fs::exists(bundles() / "keep/1.0.0/flow.yaml"));
}

TEST_F(WorkflowInstallerTest, InstalledWorkflowIsFoundByTheLocatorAndLoaderUntilUninstalled) {
    // Made before the first install and used until after the uninstall, so its answers must follow
    // the disk and not what was there when it was constructed.
    WorkflowBundleLocator locator;
    installer.installPackage(goodPackage("demo/", "demo", "1.0.0").write(packages / "a.vantrelflow"));
    auto installed = installer.installPackage(goodPackage("demo/", "demo", "1.1.0").write(packages / "b.vantrelflow"));

    auto active = locator.activeInstalledWorkflowReference("demo");
    ASSERT_TRUE(active.has_value());
    EXPECT_EQ(active->directoryURL, installed.installDirectory);
    EXPECT_EQ(active->version, "1.1.0");
    ASSERT_TRUE(active->manifest.has_value());
    EXPECT_EQ(active->manifest->plugin.entrypoint, "flow.yaml");
    EXPECT_EQ(locator.installedWorkflowReferences().size(), 2u);  // both versions, one active

    WorkflowLoader loader;
    auto document = loader.loadWorkflowBundle(*active);
    EXPECT_EQ(document.flow.id, "demo");
    EXPECT_EQ(document.flow.version, "1.1.0");
    // An empty resource folder means that the workflow found can only be the installed one.
    vt::TempDir noResources;
    EXPECT_EQ(loader.loadAvailableWorkflow("demo", ResourceBundle::at(noResources.path())).flow.version, "1.1.0");

    installer.uninstallWorkflow("demo");
    EXPECT_FALSE(locator.activeInstalledWorkflowReference("demo").has_value());
    EXPECT_TRUE(locator.installedWorkflowReferences().empty());
}

namespace {

// Every hostile package below claims to be demo 1.0.0, which is installed beforehand and must
// come through each refusal untouched.
class HostilePackageTest : public WorkflowInstallerTest {
protected:
    void SetUp() override {
        // The base part has to run first: it redirects TMPDIR, which the install on the next line
        // should already use.
        WorkflowInstallerTest::SetUp();
        installer.installPackage(goodPackage().write(packages / "installed.vantrelflow"));
        installed_ = snapshot(bundles() / "demo");
    }

    // Refuses the package with exactly `message`, leaving the installed version as it was.
    void expectRefused(WorkflowInstaller& with, const fs::path& package, const std::string& message) {
        try {
            with.installPackage(package);
            ADD_FAILURE() << "installed " << package;
        } catch (const WorkflowInstallerError& error) {
            // The comparison covers the whole message. The state of the installed version is
            // checked whether the package was refused or not.
            EXPECT_EQ(error.what(), message);
        }
        expectInstalledUntouched();
    }
    void expectInstalledUntouched() {
        // The snapshot starts at the workflow folder, so it covers active.json as well as the
        // version's files.
        EXPECT_EQ(snapshot(bundles() / "demo"), installed_);
        EXPECT_TRUE(temporaryFolderIsClean());
    }
    void expectRefused(const fs::path& package, const std::string& message) { expectRefused(installer, package, message); }

    // A new name on each call, so packages written while a table is being built do not overwrite
    // one another.
    fs::path next() { return packages / ("hostile" + std::to_string(++count_) + ".vantrelflow"); }

    // The two prefixes tell at which stage a package was refused: while its listing was examined,
    // or later while entries were being unpacked.
    static inline const std::string kList = "Invalid workflow plugin contents: Couldn't read plugin package file list: ";
    static inline const std::string kUnzip = "Invalid workflow plugin contents: Couldn't unzip the plugin package: ";

private:
    std::map<std::string, std::string> installed_;
    int count_ = 0;
};

}  // namespace

TEST_F(HostilePackageTest, RefusesEntriesThatWouldLandOnOnePath) {
    // The first name has é as one code point, the second as e with a combining accent. Their bytes
    // differ, but they are canonically equal, and some file systems treat them as one name, so the
    // second could replace the first.
    const std::string precomposed = "demo/caf\u00e9.txt";
    const std::string decomposed = "demo/cafe\u0301.txt";
    struct Case {
        const char* label;
        PackageBuilder package;
        std::string message;
    };
    // goodPackage already contains demo/flow.yaml and demo/scripts/run.py, so the extra entries
    // collide with those. The messages name the two entries in the order in which they were added.
    const Case cases[] = {
        {"canonically equal names", goodPackage().file(precomposed, "first").file(decomposed, "second"),
         kList + "the entries " + precomposed + " and " + decomposed + " have the same name"},
        {"one name twice", goodPackage().file("demo/flow.yaml", "flow: replaced\n"),
         kList + "the entries demo/flow.yaml and demo/flow.yaml have the same name"},
        {"a file where a folder is needed", goodPackage().file("demo/scripts", "x"),
         kList + "the file demo/scripts has the name of a folder that demo/scripts/run.py needs"},
        {"a file and a folder entry", goodPackage().folder("demo/notes/").file("demo/notes", "x"),
         kList + "the entries demo/notes/ and demo/notes have the same name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        expectRefused(c.package.write(next()), c.message);
    }

    // A folder listed twice is harmless.
    installer.installPackage(goodPackage().folder("demo/").write(next()));
}

TEST_F(HostilePackageTest, RefusesAListingThatDisagreesWithTheEntries) {
    const std::string flowText = flow("demo", "1.0.0");
    // A fresh archive for each case, with the two files a package needs, so the added entry is
    // what gets it refused.
    auto base = [&] {
        RawZip zip;
        zip.entry("demo/manifest.yaml", manifest("demo", "1.0.0")).entry("demo/flow.yaml", flowText);
        return zip;
    };
    // A bomb's trick: the body of one entry holds the complete header and data of a second one.
    auto overlapping = [&] {
        const std::string data(64, 'b');
        RawZip zip = base();
        // The outer data begins after the 30 fixed header bytes and the 10 characters of
        // demo/a.txt, that is 40 bytes past the current end. A complete inner header stands there,
        // so the listing can point to it as an entry of its own.
        std::uint64_t inner = zip.bodySize() + 30 + std::string("demo/a.txt").size();
        return zip.entry("demo/a.txt", localHeader("demo/b.txt", data) + data).list(inner, "demo/b.txt", data);
    };

    struct Case {
        const char* label;
        RawZip package;
        std::string message;
    };
    // "hello\n" has 6 bytes while its header says 5. Offset 1u << 20 lies far beyond the end of
    // this small file, so no header can be there. In the last case the local header states zeros,
    // so the excess over 10 bytes appears only during unpacking, which is why it alone has the
    // kUnzip prefix.
    const Case cases[] = {
        // Checked by the name it is listed under, unpacked under the name in its header.
        {"header names another entry", base().entry("demo/readme.txt", "flow: evil\n", RawOptions().namedInHeader("demo/flow.yaml")),
         kList + "the listing names demo/readme.txt but its entry header names demo/flow.yaml"},
        {"header states another size", base().entry("demo/readme.txt", "hello\n", RawOptions().statedInHeaderAs(5)),
         kList + "the entry header and the listing disagree on the size: demo/readme.txt"},
        {"entries overlap", overlapping(),
         kList + "the entries demo/a.txt and demo/b.txt overlap"},
        {"header nowhere", base().list(1u << 20, "demo/ghost.txt", "boo"),
         kList + "an entry header is missing or damaged: demo/ghost.txt"},
        // Sizes after the data leave only the listing to say how large the entry is.
        {"more data than listed",
         base().entry("demo/readme.txt", std::string(100, 'r'), RawOptions().withFlags(kSizesAfterData).listedAs(10)),
         kUnzip + "it unpacks to more than its listed size: demo/readme.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        expectRefused(c.package.write(next()), c.message);
    }

    // The same construction, told the truth, installs.
    installer.installPackage(base().entry("demo/readme.txt", "hello\n", RawOptions().withFlags(kSizesAfterData)).write(next()));
    // Sizes after the data are not refused in themselves; the entry is accepted when the listing
    // agrees with what it unpacks to.
    EXPECT_EQ(vt::readFile(bundles() / "demo/1.0.0/readme.txt"), "hello\n");
}

TEST_F(HostilePackageTest, RefusesPackagesOverTheSizeAndEntryLimits) {
    // The limits are 4096 bytes unpacked and 8 entries. The 5000-byte file breaks the first. Five
    // more files on top of the four entries of goodPackage make 9 and break the second.
    WorkflowInstaller small(WorkflowInstaller::PackageLimits{4096, 8});
    auto manyFiles = goodPackage();
    for (int i = 0; i < 5; ++i) manyFiles.file("demo/data/" + std::to_string(i) + ".txt", "x");

    expectRefused(small, goodPackage().file("demo/big.bin", std::string(5000, 'z')).write(next()),
                  kList + "the package unpacks to more than 4 KiB");
    expectRefused(small, manyFiles.write(next()), kList + "the package holds more than 8 entries");

    // Within both, a package installs as usual.
    small.installPackage(goodPackage("demo/", "demo", "1.1.0").file("demo/data.bin", std::string(3000, 'z')).write(next()));
    // 3000 bytes of data plus the small text files stay below 4096, and five entries below 8. The
    // test uses version 1.1.0, so the new bundle lands beside the one installed beforehand.
    EXPECT_TRUE(fs::exists(bundles() / "demo/1.1.0/data.bin"));
}

TEST_F(HostilePackageTest, RefusalsSayWhyAndWhichEntry) {
    // Without its folder the name has 304 bytes, more than the 255 that common Linux file systems
    // allow for one component.
    const std::string longName = "demo/" + std::string(300, 'n') + ".txt";
    auto fifo = goodPackage().file("demo/pipe", "").write(next());
    setUnixMode(fifo, "demo/pipe", 0010644);
    auto latin1 = goodPackage().file("demo/caf#.txt", "x").write(next());
    // The # holds the place of one byte. 0xE9 is é in Latin-1, but before a dot it is no valid
    // UTF-8 sequence. The expected message shows the byte as the text \xE9 and so stays valid
    // UTF-8 itself.
    replaceBytes(latin1, "caf#", "caf\xe9");
    auto truncated = goodPackage().write(next());
    std::string bytes = vt::readFile(truncated);
    // A zip is found through the end record in its last bytes, so the first half alone has no
    // readable listing.
    vt::writeFile(truncated, bytes.substr(0, bytes.size() / 2));

    struct Case {
        const char* label;
        fs::path package;
        std::string message;
    };
    const Case cases[] = {
        {"FIFO", fifo, kList + "an entry is of an unsupported kind (FIFO): demo/pipe"},
        {"encrypted", RawZip().entry("demo/secret.txt", "xxxx", RawOptions().withFlags(kEncrypted)).write(next()),
         kList + "an entry is encrypted: demo/secret.txt"},
        {"not UTF-8", latin1, kList + "an entry name is not UTF-8: demo/caf\\xE9.txt"},
        {"overlong name", goodPackage().file(longName, "x").write(next()), kList + "an entry name is too long: " + longName},
        {"truncated", truncated, kList + "not a zip archive, or a damaged or truncated one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        expectRefused(c.package, c.message);
    }

    // Damaged data: the unpacker's own reason, then the entry.
    fs::path stored = RawZip()
                          .entry("demo/manifest.yaml", manifest("demo", "1.0.0"))
                          .entry("demo/flow.yaml", flow("demo", "1.0.0"))
                          .entry("demo/notes.txt", "original notes")
                          .write(next());
    // The replacement has the same 14 characters, so sizes and offsets still fit and the stored
    // CRC is the one thing that does not. Finding the text in the file works because RawZip stores
    // its data uncompressed.
    replaceBytes(stored, "original notes", "tampered notes");
    try {
        installer.installPackage(stored);
        ADD_FAILURE() << "installed";
    } catch (const WorkflowInstallerError& error) {
        std::string message = error.what();
        EXPECT_EQ(message.rfind(kUnzip, 0), 0u) << message;
        // Only this word is required from the middle of the message, because the rest of the
        // wording there belongs to the unpacker.
        EXPECT_NE(message.find("CRC"), std::string::npos) << message;
        // The last 16 characters are the colon, the space and the 14 of demo/notes.txt.
        EXPECT_EQ(message.substr(message.size() - 16), ": demo/notes.txt") << message;
    }
    expectInstalledUntouched();
}

TEST_F(HostilePackageTest, AWriteFailureNamesItsCauseAndTheEntry) {
    // Written before the limit is lowered, so the limit affects the install and not the making of
    // the package.
    auto package = goodPackage().file("demo/big.bin", std::string(256 * 1024, 'x')).write(next());
    // The file-size limit stands in for a full disk: writes past it fail with EFBIG.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write return EFBIG, so this must come before the limit is set.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. Keeping the hard one lets an unprivileged process raise the
    // soft limit again afterwards. At 64 KiB the 256 KiB file fails while the small files before
    // it fit.
    rlimit limited{64 * 1024, previous.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::string message;
    // Catching std::exception keeps an error of another kind from leaving the test with the limit
    // still in place. If nothing is thrown, message stays empty and the comparison below fails.
    try {
        installer.installPackage(package);
    } catch (const std::exception& error) {
        message = error.what();
    }
    // The limit is lifted before the signal handler is put back, so no write can meet the limit
    // with the default action in force. The checks follow only after both.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(message, kUnzip + std::strerror(EFBIG) + ": demo/big.bin");
    expectInstalledUntouched();
}
