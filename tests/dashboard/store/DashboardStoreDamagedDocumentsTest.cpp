#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include <QSignalSpy>
#include <QtTest/QtTest>

#include "StoreFixture.h"
#include "core/audit/AuditLogStore.h"
#include "core/profile/ClientProfileStore.h"
#include "dashboard/store/DashboardStoreRecords.h"
#include "environment/FlowLibraryPreferencesStore.h"
#include "support/StateTimeout.h"
#include "support/TempDir.h"

using namespace vantrel;
using vantrel::testing::StoreFixture;
using vantrel::testing::kStateTimeoutMs;

namespace {

namespace fs = std::filesystem;

enum class Document { settings, profile, library };
enum class Damage { garbage, truncated, empty, wrongTypes, folder, fifo, oversized };

const std::map<Document, std::string> kFileNames = {{Document::settings, "app-settings.json"},
                                                    {Document::profile, "client_profile.yml"},
                                                    {Document::library, "flow-library-preferences.json"}};

// Documents whose stored form loads and saves back to the same bytes.
AppSettings intactSettings() {
    AppSettings settings = AppSettings::defaults(BuiltInGoogleClient{});
    settings.launchAtLogin = false;
    return settings;
}

ClientProfileDocument intactProfile() {
    ClientProfileDocument profile = builtInDefaultClientProfile();
    profile.clientProfile.clientName = "Intact Company";
    return profile;
}

FlowLibraryPreferencesDocument intactLibrary() {
    FlowLibraryPreferencesDocument library = FlowLibraryPreferencesDocument::defaults();
    library.folders.push_back({UUID::random(), "Kept folder", {"alpha"}});
    return library;
}

void writeIntactDocuments(StoreFixture& fixture) {
    fixture.writeSettings(intactSettings());
    ClientProfileStore().save(intactProfile());
    FlowLibraryPreferencesStore().save(intactLibrary());
}

void damage(const fs::path& file, Document document, Damage kind) {
    const std::string intact = testing::readFile(file);
    fs::remove(file);
    switch (kind) {
    case Damage::garbage: {
        static constexpr char kGarbage[] = "\xff\xfe\x00 not a document {{";
        testing::writeFile(file, std::string(kGarbage, sizeof kGarbage - 1));
        break;
    }
    case Damage::truncated:
        // Cut inside a key, so no reader can take what is left for a whole document.
        testing::writeFile(file, intact.substr(0, document == Document::profile ? intact.find("approvers") + 4
                                                                                : intact.size() / 2));
        break;
    case Damage::empty: testing::writeFile(file, ""); break;
    case Damage::wrongTypes: {
        const std::map<Document, std::string> mistyped = {{Document::settings, "{\"launchAtLogin\": \"yes\"}"},
                                                          {Document::profile, "client_profile: just a line\n"},
                                                          {Document::library, "{\"folders\": \"none\"}"}};
        testing::writeFile(file, mistyped.at(document));
        break;
    }
    case Damage::folder: fs::create_directories(file / "inside"); break;
    case Damage::fifo: QVERIFY(::mkfifo(file.c_str(), 0600) == 0); break;
    case Damage::oversized: {
        // Four gigabytes that cost no disk: whatever reads them whole never ends.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        QVERIFY(::ftruncate(fd, off_t{4} << 30) == 0);
        ::close(fd);
        break;
    }
    }
}

// What stands at a path, compared by kind and, for a regular file, by its bytes (for an oversized
// one, by its size and identity, which a rename keeps).
std::string snapshot(const fs::path& path) {
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_directory(status)) return "<folder>";
    if (fs::is_fifo(status)) return "<fifo>";
    if (!fs::exists(status)) return "<missing>";
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && info.st_size > (off_t{1} << 20)) {
        return "<" + std::to_string(info.st_size) + " bytes, inode " + std::to_string(info.st_ino) + ">";
    }
    return testing::readFile(path);
}

bool saveSettings(DashboardStore& store) {
    QSignalSpy finished(&store, &DashboardStore::appSettingsSaveFinished);
    store.saveAppSettings();
    if (finished.isEmpty() && !finished.wait(kStateTimeoutMs)) qFatal("The settings save did not finish");
    return finished.front().front().toBool();
}

bool saveProfile(DashboardStore& store) {
    QSignalSpy finished(&store, &DashboardStore::clientProfileSaveFinished);
    store.saveClientProfile();
    if (finished.isEmpty() && !finished.wait(kStateTimeoutMs)) qFatal("The profile save did not finish");
    return finished.front().front().toBool();
}

// The saves the screens make of the documents other than `damaged`: "Save settings" (which saves
// the settings and the profile, so the damaged one too when it is one of them, unchanged) and the
// library's own save.
void saveTheOthers(StoreFixture& fixture, Document damaged) {
    DashboardStore& store = *fixture.store;
    QCOMPARE(saveSettings(store), damaged != Document::settings);
    QCOMPARE(saveProfile(store), damaged != Document::profile);
    if (damaged != Document::library) {
        store.persistFlowLibraryPreferences();
        store.libraryPreferencesSaver().waitUntilIdle();
    }
    fixture.settle();
}

// The user changes the damaged document and saves it.
void actOn(StoreFixture& fixture, Document document) {
    DashboardStore& store = *fixture.store;
    switch (document) {
    case Document::settings: {
        AppSettings settings = store.appSettings();
        settings.showMenuBar = !settings.showMenuBar;
        store.setAppSettings(settings);
        QVERIFY(saveSettings(store));
        break;
    }
    case Document::profile: {
        ClientProfileDocument profile = store.clientProfile();
        profile.clientProfile.clientName = "New Company";
        store.setClientProfile(profile);
        QVERIFY(saveProfile(store));
        break;
    }
    case Document::library:
        store.createFlowFolder("New folder");
        store.libraryPreferencesSaver().waitUntilIdle();
        break;
    }
    fixture.settle();
}

}  // namespace

Q_DECLARE_METATYPE(Document)
Q_DECLARE_METATYPE(Damage)

class DashboardStoreDamagedDocumentsTest : public QObject {
    Q_OBJECT

private slots:
    void aDamagedDocumentCostsNoIntactOne_data() {
        QTest::addColumn<Document>("document");
        QTest::addColumn<Damage>("kind");
        const std::pair<const char*, Document> documents[] = {
            {"settings", Document::settings}, {"profile", Document::profile}, {"library", Document::library}};
        const std::pair<const char*, Damage> kinds[] = {{"garbage", Damage::garbage},   {"truncated", Damage::truncated},
                                                        {"empty", Damage::empty},       {"wrong types", Damage::wrongTypes},
                                                        {"a folder", Damage::folder},   {"a FIFO", Damage::fifo},
                                                        {"oversized", Damage::oversized}};
        for (const auto& [documentName, document] : documents) {
            for (const auto& [kindName, kind] : kinds) {
                QTest::addRow("%s, %s", documentName, kindName) << document << kind;
            }
        }
    }

    void aDamagedDocumentCostsNoIntactOne() {
        QFETCH(Document, document);
        QFETCH(Damage, kind);
        StoreFixture fixture;
        fixture.environment.addBuiltInWorkflow("alpha");
        writeIntactDocuments(fixture);
        const fs::path root = fixture.environment.dataRoot();
        const fs::path damaged = root / kFileNames.at(document);
        damage(damaged, document, kind);
        std::map<Document, std::string> before;
        for (const auto& [each, name] : kFileNames) before[each] = snapshot(root / name);

        std::optional<bool> loaded;
        fixture.created = [&](DashboardStore& store) {
            QObject::connect(&store, &DashboardStore::bootstrapFinished, [&](bool ok) { loaded = ok; });
        };
        DashboardStore& store = fixture.makeStore();

        // The app starts, says which file is damaged, and shows every intact document.
        QCOMPARE(loaded, std::optional<bool>(true));
        QVERIFY(store.lastErrorMessage());
        QVERIFY2(store.lastErrorMessage()->find(damaged.string()) != std::string::npos,
                 store.lastErrorMessage()->c_str());
        if (kind == Damage::oversized) {
            QVERIFY2(store.lastErrorMessage()->find("Cannot read a file over") != std::string::npos,
                     store.lastErrorMessage()->c_str());
        }
        QCOMPARE(store.flows().size(), std::size_t{1});
        if (document != Document::settings) QCOMPARE(store.appSettings().launchAtLogin, false);
        if (document != Document::profile) QCOMPARE(store.clientProfile(), intactProfile());
        if (document != Document::library) QCOMPARE(store.flowLibraryPreferences().folders.front().name, std::string("Kept folder"));

        // Saving leaves every file as it was: the intact ones as they were written, the damaged one
        // untouched, since the user has not changed it.
        saveTheOthers(fixture, document);
        for (const auto& [each, name] : kFileNames) QCOMPARE(snapshot(root / name), before[each]);
        QVERIFY(!fs::exists(damaged.string() + ".invalid"));

        // Once the user changes it, it is saved, and the damaged copy is kept beside it.
        actOn(fixture, document);
        QCOMPARE(snapshot(damaged.string() + ".invalid"), before[document]);
        if (document == Document::settings) {
            QCOMPARE(AppSettingsStore(fixture.environment.secrets, BuiltInGoogleClient{}).load(), *store.savedAppSettings());
        } else if (document == Document::profile) {
            QCOMPARE(ClientProfileStore().load(damaged).clientProfile.clientName, std::string("New Company"));
        } else {
            QCOMPARE(FlowLibraryPreferencesStore().load().folders.back().name, std::string("New folder"));
        }
        for (const auto& [each, name] : kFileNames) {
            if (each != document) QCOMPARE(snapshot(root / name), before[each]);
        }
    }

    void leftoversOfKilledRunsAreSweptAtStart() {
        StoreFixture fixture;
        fixture.environment.addBuiltInWorkflow("alpha");
        const fs::path generic = fixture.environment.dataRoot() / "staging" / "generic" / "alpha";
        // A run killed while it downloaded, and an earlier run whose results stayed in its staging folder.
        const fs::path killed = generic / UUID::random().text();
        testing::writeFile(killed / "attachments" / "invoice.pdf", "%PDF-1.4");
        const fs::path recorded = generic / UUID::random().text();
        testing::writeFile(recorded / "outputs" / "summary.csv", "a,b\n");
        AuditLogStore().append(AuditRun(UUID::random(), "alpha", "Alpha", "2024-05-01 09:00", "Manual", "Success", "",
                                        1, 0, 1, {}, {}, (recorded / "outputs").string()));
        // A filing killed between copying and renaming, in a folder a recorded run filed into.
        testing::TempDir destination;
        AuditLogStore().append(AuditRun(UUID::random(), "alpha", "Alpha", "2024-05-02 09:00", "Manual", "Success", "",
                                        1, 0, 1, {}, {}, destination.path().string()));
        const fs::path staleCopy = destination.path() / ".vantrel-filing-Ab12Cd";
        const fs::path freshCopy = destination.path() / ".vantrel-filing-Zz99Yy";
        const fs::path usersOwn = destination.path() / ".vantrel-filing-notes.txt";
        for (const fs::path& file : {staleCopy, freshCopy, usersOwn}) testing::writeFile(file, "copy");
        const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
        fs::last_write_time(staleCopy, old);
        fs::last_write_time(usersOwn, old);

        fixture.makeStore();

        QVERIFY(!fs::exists(killed));
        QVERIFY(fs::exists(recorded / "outputs" / "summary.csv"));
        QVERIFY(!fs::exists(staleCopy));
        QVERIFY(fs::exists(freshCopy));  // may belong to a filing under way
        QVERIFY(fs::exists(usersOwn));
    }
};

QTEST_GUILESS_MAIN(DashboardStoreDamagedDocumentsTest)
#include "DashboardStoreDamagedDocumentsTest.moc"
