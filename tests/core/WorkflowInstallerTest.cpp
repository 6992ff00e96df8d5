/*
 * Builds zip packages, good and bad, and checks what the workflow installer does with them on
 * disk. PackageBuilder writes the archives, manifest() and flow() supply their YAML, and
 * byte-level helpers patch in what the builder can't express. The fixture points the data root and
 * TMPDIR at scratch folders, so a test can look for leftovers in both. A good install lands in a
 * folder such as bundles/demo/1.0.0 and is recorded in active.json beside it; a refused one must
 * throw WorkflowInstallerError and leave installed bundles as they were. The last test follows an
 * install through the locator and loader until it is uninstalled.
 */
#include <stdlib.h>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/FileSystem.h"
#include "core/WorkflowBundleLocator.h"
#include "core/WorkflowLoader.h"
#include "core/WorkflowInstaller.h"
#include "support/TempDir.h"

using namespace vantrel;
namespace fs = std::filesystem;
namespace vt = vantrel::testing;

namespace vantrel {
// GoogleTest finds this by argument-dependent lookup, so it has to sit in the error's own
// namespace. Failed comparisons then print the message instead of raw bytes.
void PrintTo(const WorkflowInstallerError& error, std::ostream* out) { *out << error.what(); }
}  // namespace vantrel

namespace {

// A zip archive written entry by entry, so tests can say exactly what a package holds, including
// names and kinds no honest zip tool would produce.
class PackageBuilder {
public:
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

    // Writes the queued entries in order and returns the path, so a call can be passed straight to
    // installPackage. It doesn't change the builder, so one builder can be written more than once.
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
            // The declared size goes into the header, so it must be set before
            // archive_write_header and match the data written after it. Folders and links have no
            // data and skip both steps.
            if (item.kind == AE_IFREG) archive_entry_set_size(entry, static_cast<la_int64_t>(item.data.size()));
            EXPECT_EQ(archive_write_header(out, entry), ARCHIVE_OK) << item.name;
            if (!item.data.empty()) archive_write_data(out, item.data.data(), item.data.size());
            archive_entry_free(entry);
        }
        archive_write_close(out);
        archive_write_free(out);
        return path;
    }

private:
    struct Item {
        std::string name;
        std::string data;
        unsigned int kind;
        std::string target;
    };
    // Duplicates are kept in call order, which lets a test add a second manifest.yaml after the
    // first.
    std::vector<Item> items_;
};

// Rewrites a written zip in place: every stored copy of `from` becomes `to` (same length).
void replaceBytes(const fs::path& zip, const std::string& from, const std::string& to) {
    std::string bytes = vt::readFile(zip);
    // A zip holds each name in its local header and again in the central directory, so stopping at
    // the first match would leave the two disagreeing. Keeping the length equal means no stored
    // size or offset has to change.
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1)) bytes.replace(at, to.size(), to);
    vt::writeFile(zip, bytes);
}

// Gives the central directory entry named `name` a Unix mode (its kind and permissions).
void setUnixMode(const fs::path& zip, const std::string& name, unsigned mode) {
    std::string bytes = vt::readFile(zip);
    // PK 01 02 marks a central directory entry. Its name length is a little-endian 16-bit number
    // at offset 28, and the name follows the 46-byte fixed part.
    for (auto at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 1)) {
        auto length = static_cast<unsigned char>(bytes[at + 28]) | static_cast<unsigned char>(bytes[at + 29]) << 8;
        if (bytes.compare(at + 46, static_cast<std::size_t>(length), name) != 0) continue;
        // The Unix mode sits in the upper half of the 32-bit external attributes at offset 38,
        // lowest byte first. For mode 0020644, which is 0x21A4, the shift gives 0x21A40000 and the
        // bytes written are 00 00 A4 21. Byte 5 must name Unix as the origin for that half to be
        // read as a mode.
        std::uint32_t attributes = mode << 16;
        for (int i = 0; i < 4; ++i) bytes[at + 38 + static_cast<std::size_t>(i)] = static_cast<char>(attributes >> (8 * i));
        bytes[at + 5] = 3;  // made on Unix
    }
    vt::writeFile(zip, bytes);
}

// Gives the digest as lower-case hex, high half of each byte first: 0xAF becomes af. The checksum
// test upper-cases one such digest to show that the list's letter case doesn't matter.
std::string sha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        static const char* digits = "0123456789abcdef";
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

// extra is appended at the end, so text indented by two spaces becomes another key of plugin,
// which is how the checksums section is added. The listed artifact not/there.txt is in none of the
// packages, yet good ones install, so its absence must not count as an error.
std::string manifest(const std::string& id, const std::string& version, const std::string& extra = "",
                     const std::string& entrypoint = "flow.yaml") {
    return "plugin:\n  id: \"" + id + "\"\n  version: \"" + version + "\"\n  display_name: Demo\n  entrypoint: " +
           entrypoint + "\n  runtime_requirements: []\n  permissions: []\n  artifacts:\n    - path: not/there.txt\n" +
           extra;
}

std::string flow(const std::string& id, const std::string& version) {
    return "flow:\n  id: \"" + id + "\"\n  name: Demo\n  version: \"" + version +
           "\"\n  triggers: []\n  steps:\n    - id: s\n      name: S\n      type: script\n";
}

const std::string kScript = "print('hello')\n";

// The files of a good package, each with its name under `prefix`.
PackageBuilder goodPackage(const std::string& prefix = "demo/", const std::string& id = "demo",
                           const std::string& version = "1.0.0", const std::string& script = kScript) {
    PackageBuilder builder;
    // An empty prefix puts the files at the top level. The folder entry then has to be scripts/,
    // as the prefix itself would be an empty name.
    builder.folder(prefix.empty() ? "scripts/" : prefix)
        .file(prefix + "manifest.yaml", manifest(id, version))
        .file(prefix + "flow.yaml", flow(id, version))
        .file(prefix + "scripts/run.py", script);
    return builder;
}

class WorkflowInstallerTest : public ::testing::Test {
protected:
    // Runs after the members are constructed, so tmp itself is created under the old TMPDIR. The
    // installer's scratch folders then land in tmp, where temporaryFolderIsClean() looks for them.
    void SetUp() override {
        if (const char* previous = getenv("TMPDIR")) previousTmp_ = previous;
        setenv("TMPDIR", tmp.path().c_str(), 1);
    }
    // An originally unset TMPDIR is removed again, since setting it to an empty string would be a
    // different state.
    void TearDown() override {
        if (previousTmp_) setenv("TMPDIR", previousTmp_->c_str(), 1);
        else unsetenv("TMPDIR");
    }

    // Runs an install that is expected to fail and hands back the error for comparison. An
    // unexpected success is recorded as a test failure, and the missingManifest value returned
    // then merely satisfies the return type. Exceptions of other types pass through to GoogleTest.
    WorkflowInstallerError refusal(const fs::path& package) {
        try {
            installer.installPackage(package);
        } catch (const WorkflowInstallerError& error) {
            return error;
        }
        ADD_FAILURE() << "installed " << package;
        return WorkflowInstallerError::missingManifest();
    }

    // Nothing of any install is left in the temporary folder.
    bool temporaryFolderIsClean() const {
        for (const auto& entry : fs::directory_iterator(tmp.path()))
            if (entry.path().filename().string().rfind("vantrel-workflow-install-", 0) == 0) return false;
        return true;
    }

    fs::path bundles() const { return root.path() / "bundles"; }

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
    // Surrounding whitespace is trimmed before the check. Two dots are refused as a whole
    // component, so a..b passes while a/.. does not. The directory flag permits one trailing
    // slash, which is dropped: a/ gives a, but a// leaves an empty component and is refused.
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
    // The Finder's extra entries sit beside demo/ and must be ignored when the single top folder
    // is looked for, or the manifest inside demo/ would not be found.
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
    EXPECT_EQ(vt::readFile(version / "scripts/run.py"), kScript);
    EXPECT_EQ(FileSystem::walkDirectory(version).size(), 4u);  // manifest, flow, scripts, scripts/run.py
    EXPECT_FALSE(fs::exists(version / "__MACOSX"));

    std::string active = vt::readFile(bundles() / "demo/active.json");
    auto record = nlohmann::json::parse(active);
    EXPECT_EQ(record["active_version"], "1.0.0");
    EXPECT_EQ(record["flow_id"], "demo");
    EXPECT_TRUE(std::regex_match(record["installed_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    // Key order is checked in the raw text because looking keys up in the parsed record can't show
    // it.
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

    // Two real top folders leave no single root, so the manifest is looked for at the top level,
    // where there is none; one/manifest.yaml doesn't count.
    auto twoFolders = goodPackage("one/").file("two/readme.txt", "x").write(packages / "two.vantrelflow");
    EXPECT_EQ(refusal(twoFolders), WorkflowInstallerError::missingManifest());
}

TEST_F(WorkflowInstallerTest, RefusesUnsafeArchivesBeforeWritingAnything) {
    struct Case {
        const char* label;
        PackageBuilder package;
        WorkflowInstallerError error;
    };
    // Traversal errors carry the name as stored in the archive, while link errors carry it
    // relative to the package root, without demo/. The nested slip enters two folders and climbs
    // three, ending one level above the start. A link is refused even when its target stays inside
    // the package.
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
        EXPECT_EQ(refusal(package), c.error);
        EXPECT_EQ(std::string(refusal(package).what()).rfind("Workflow plugin", 0), 0u);
        EXPECT_TRUE(temporaryFolderIsClean());
        EXPECT_FALSE(fs::exists(tmp / "evil.txt"));
        EXPECT_FALSE(fs::exists(bundles() / "demo"));
    }

    auto device = goodPackage().file("demo/console", "").write(packages / "device.vantrelflow");
    // The builder has no call for device entries, so a plain empty file is written and its kind
    // changed in the central directory afterwards.
    setUnixMode(device, "demo/console", 0020644);  // a character device
    EXPECT_EQ(refusal(device), WorkflowInstallerError::invalidPackageContents("Unsupported archive entry: demo/console"));

    auto latin1 = goodPackage().file("demo/caf#.txt", "x").write(packages / "latin1.vantrelflow");
    // The single byte 0xE9 replaces # so that the length stays the same. In UTF-8 it would have to
    // be followed by two continuation bytes, and here a full stop follows.
    replaceBytes(latin1, "caf#", "caf\xe9");  // not UTF-8
    EXPECT_EQ(refusal(latin1),
              WorkflowInstallerError::invalidPackageContents("Couldn't read plugin package file list"));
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
    int count = 0;
    // The packages are built while the case table is initialised and read later in the loop, so
    // each needs its own file name.
    auto write = [&](const PackageBuilder& builder) {
        return builder.write(packages / ("p" + std::to_string(++count) + ".vantrelflow"));
    };
    // Puts the files at the top level. The default flow text matches id demo and version 1.0.0, so
    // a case can vary the manifest alone.
    auto withManifest = [](const std::string& text, const std::string& flowText = flow("demo", "1.0.0")) {
        PackageBuilder builder;
        builder.file("manifest.yaml", text).file("flow.yaml", flowText);
        return builder;
    };
    // In the slash and dot-dot cases the flow text repeats the odd value, so the mismatch check
    // can't be what refuses them. The blank version is a backslash and an n inside a quoted YAML
    // string, which YAML reads as a newline. The spaced id isn't blank but differs from demo,
    // because the ids are compared without trimming; likewise 1.0 is not 1.0.0.
    const Case cases[] = {
        {"upper-case extension", goodPackage().write(packages / "demo.VANTRELFLOW"),
         "Not an installable workflow plugin package: demo.VANTRELFLOW"},
        {"not a zip", packages / "text.vantrelflow",
         "Invalid workflow plugin contents: Couldn't read plugin package file list"},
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
        EXPECT_TRUE(!fs::exists(bundles()) || fs::is_empty(bundles()));
    }
}

TEST_F(WorkflowInstallerTest, VerifiesTheChecksumList) {
    const std::string manifestText = manifest("demo", "1.0.0", "  checksums:\n    file: SHA256SUMS\n");
    const std::string flowText = flow("demo", "1.0.0");
    int count = 0;
    // Builds a package around the given checksum text. manifestText and flowText stay fixed, so
    // their digests can be reused; script can differ from the digest listed for it, and hidden
    // adds a .env that no list mentions.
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
    // Still a valid list, despite a leading blank line, CRLF endings, an upper-case digest, a line
    // of spaces, a tab as separator and no final newline. SHA256SUMS itself isn't listed, and that
    // must be accepted.
    const std::string good = "\r\n" + upper + "  manifest.yaml\r\n   \n" + sha256(flowText) + "\tflow.yaml\n" +
                             sha256(kScript) + " scripts/run.py";
    const std::string scriptLine = sha256(kScript) + " scripts/run.py\n";
    const std::string firstTwo = sha256(manifestText) + " manifest.yaml\n" + sha256(flowText) + " flow.yaml\n";

    struct Case {
        const char* label;
        fs::path package;
        std::string message;
    };
    // Cases that extend good add a newline first, because it ends without one. Dropping one digit
    // leaves a 63-character hash, and 64 letters g have the right length but aren't hex. The
    // repeated line is refused though both digests are correct. In the unsafe case the hash ends
    // at the first space, so the second space stays part of the path in the message.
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

    auto missingList = goodPackage();
    missingList.file("demo/manifest.yaml", manifestText);  // a later entry of the same name wins
    // The expected text is a std::string so that contents are compared; two char pointers would be
    // compared by address.
    EXPECT_EQ(refusal(missingList.write(packages / "nolist.vantrelflow")).what(),
              std::string("Invalid workflow plugin contents: Missing checksum file"));

    auto installed = installer.installPackage(package(good));
    EXPECT_TRUE(fs::exists(installed.installDirectory / "SHA256SUMS"));
}

TEST_F(WorkflowInstallerTest, VersionsAccumulateReplaceAndSurviveAFailedInstall) {
    installer.installPackage(goodPackage("demo/", "demo", "1.0.0").write(packages / "a.vantrelflow"));
    installer.installPackage(goodPackage("demo/", "demo", "1.1.0").write(packages / "b.vantrelflow"));
    EXPECT_TRUE(fs::exists(bundles() / "demo/1.0.0/flow.yaml"));
    EXPECT_TRUE(fs::exists(bundles() / "demo/1.1.0/flow.yaml"));
    EXPECT_EQ(nlohmann::json::parse(vt::readFile(bundles() / "demo/active.json"))["active_version"], "1.1.0");

    // Reinstalling 1.0.0 replaces its folder whole and makes it active again.
    vt::writeFile(bundles() / "demo/1.0.0/stale.txt", "left from before");
    installer.installPackage(goodPackage("demo/", "demo", "1.0.0", "print('new')\n").write(packages / "c.vantrelflow"));
    EXPECT_EQ(vt::readFile(bundles() / "demo/1.0.0/scripts/run.py"), "print('new')\n");
    EXPECT_FALSE(fs::exists(bundles() / "demo/1.0.0/stale.txt"));
    // Activation follows the latest install, not the highest version: 1.1.0 is still on disk here.
    EXPECT_EQ(nlohmann::json::parse(vt::readFile(bundles() / "demo/active.json"))["active_version"], "1.0.0");

    // A refused package of the same version leaves the installed one alone.
    auto broken = goodPackage("demo/", "demo", "1.0.0").link("demo/link", "flow.yaml");
    EXPECT_EQ(refusal(broken.write(packages / "d.vantrelflow")).kind(), WorkflowInstallerError::Kind::symlinkNotAllowed);
    EXPECT_EQ(vt::readFile(bundles() / "demo/1.0.0/scripts/run.py"), "print('new')\n");

    // Copying cannot create the version folder (a file is in the way of bundles/demo): the
    // activation record is untouched.
    std::string recordBefore = vt::readFile(bundles() / "demo/active.json");
    fs::remove_all(bundles() / "other");
    vt::writeFile(bundles() / "other", "a file where a folder should be");
    // The failure comes from the file system rather than from a check of the package, so it
    // surfaces as filesystem_error and refusal() can't be used.
    EXPECT_THROW(installer.installPackage(goodPackage("other/", "other").write(packages / "e.vantrelflow")),
                 std::filesystem::filesystem_error);
    EXPECT_EQ(vt::readFile(bundles() / "demo/active.json"), recordBefore);
    EXPECT_TRUE(temporaryFolderIsClean());
}

TEST_F(WorkflowInstallerTest, UninstallRemovesEverythingOfOneWorkflowOnly) {
    installer.installPackage(goodPackage().write(packages / "a.vantrelflow"));
    installer.installPackage(goodPackage("keep/", "keep").write(packages / "b.vantrelflow"));
    installer.uninstallWorkflow("demo");
    EXPECT_FALSE(fs::exists(bundles() / "demo"));
    EXPECT_TRUE(fs::exists(bundles() / "keep/1.0.0/flow.yaml"));

    // Uninstalling an unknown workflow is a quiet no-op, and must not create its folder either.
    installer.uninstallWorkflow("never-installed");
    EXPECT_FALSE(fs::exists(bundles() / "never-installed"));

    // Joined to the bundles folder, two dots would name the data root, one dot the whole bundles
    // folder, and keep/1.0.0 a single version of another workflow. Such ids have to be refused
    // before anything is deleted.
    for (const char* unsafe : {"..", ".", "keep/1.0.0", "", "a\\b"}) {
        SCOPED_TRACE(unsafe);
        EXPECT_THROW(installer.uninstallWorkflow(unsafe), PathError);
    }
    EXPECT_TRUE(fs::exists(bundles() / "keep/1.0.0/flow.yaml"));
}

TEST_F(WorkflowInstallerTest, InstalledWorkflowIsFoundByTheLocatorAndLoaderUntilUninstalled) {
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
    // The empty resource folder offers no bundled copy, so the document can come just from the
    // installed bundles.
    vt::TempDir noResources;
    EXPECT_EQ(loader.loadAvailableWorkflow("demo", ResourceBundle::at(noResources.path())).flow.version, "1.1.0");

    installer.uninstallWorkflow("demo");
    // The same locator object sees the removal, so it can't be answering from its earlier result.
    EXPECT_FALSE(locator.activeInstalledWorkflowReference("demo").has_value());
    EXPECT_TRUE(locator.installedWorkflowReferences().empty());
}
