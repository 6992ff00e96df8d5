/*
 * Runs the system's file and folder pickers, the folder opener and the home-folder expansion, and
 * checks that QML reaches the desktop services the shell holds. A picker call blocks in a modal
 * dialog, so each picker test first queues an answer with whenDialogOpens and then makes the call;
 * the answer runs inside the dialog's event loop and has to close it. Answers may capture the
 * test's locals by reference, since those are still alive while the picker blocks. URL opening is
 * observed through Qt's URL handlers, and the QML path through a double that logs its calls as
 * strings.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <QUrl>

#include <QQmlComponent>

#include "FileDialogChecks.h"
#include "app/design/QuarixFonts.h"
#include "app/shell/AppShell.h"
#include "app/shell/DashboardShellStore.h"
#include "app/shell/DesktopServices.h"
#include "main/RecordingDesktopServices.h"
#include "main/ScreenTestSupport.h"
#include "support/DashboardTestServices.h"
#include "support/ScopedCurrentFolder.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

using testing::TempDir;
using testing::writeFile;

QString text(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// Answers the modal dialog once its event loop runs.
void whenDialogOpens(std::function<void(QFileDialog&)> answer) {
    // A zero timer fires only once an event loop runs, so it has to be queued before the picker is
    // called. The lambda copies `answer` because this function has returned by the time it fires.
    QTimer::singleShot(0, [answer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        answer(*dialog);
    });
}

TEST(DesktopServices, APackagePickerOffersThatExtensionAndReturnsTheFile) {
    TempDir folder;
    writeFile(folder / "flow.zip", "PK");
    SystemDesktopServices desktop;
    whenDialogOpens([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(dialog.nameFilters(), QStringList{"Workflow packages (*.zip)"});
        // A bare file name is looked up in the dialog's current folder, so the folder is set
        // before the name is selected.
        dialog.setDirectory(text(folder.path()));
        dialog.selectFile("flow.zip");
        // QFileDialog makes accept() protected, while QDialog has it as a public virtual slot. The
        // cast lets the call compile and still runs the file dialog's override.
        static_cast<QDialog&>(dialog).accept();
    });
    // Both sides are made canonical, so a temporary folder reached through a symbolic link still
    // compares equal.
    EXPECT_EQ(QDir(desktop.pickPackageFile("zip")).canonicalPath(), QDir(text(folder / "flow.zip")).canonicalPath());

    whenDialogOpens([](QFileDialog& dialog) { dialog.reject(); });
    // An empty string is how the caller learns that the dialog was cancelled.
    EXPECT_EQ(desktop.pickPackageFile("zip"), "");
}

// The Install chooser and the folder chooser list their folder in the application's face with
// every column whole.
TEST(DesktopServices, PickersListAFolderInTheApplicationsFaceWithEveryColumnWhole) {
    // widgetsNotSetIn compares the family that is drawn as well as the one asked for, so the face
    // has to be registered before a dialog is built.
    testing::registerApplicationFonts();
    TempDir folder;
    // The file has content so that the size column has an entry to measure, and the long names
    // make a name column that is too narrow show up as cut.
    writeFile(folder / "Receipts to Folder, household edition.zip", std::string(598, 'x'));
    std::filesystem::create_directories(folder / "Statements from the bank, 2025");
    SystemDesktopServices desktop;
    // Builds the answer for one picker. The two strings are copied into the inner lambda because
    // it runs after `check` has returned; `folder` can stay a reference, as it outlives both
    // picker calls.
    const auto check = [&](const QString& listed, const QString& screenshot) {
        return [&, listed, screenshot](QFileDialog& dialog) {
            dialog.setDirectory(text(folder.path()));
            // A failed check still closes the dialog, or the picker would wait for ever.
            if (testing::waitForListedFile(dialog, listed)) {
                // Column widths can still change after the row has appeared, so the check polls
                // until no fault is left.
                EXPECT_TRUE(testing::waitUntil([&] { return testing::cutFileDialogColumns(dialog).isEmpty(); }))
                    << testing::cutFileDialogColumns(dialog).join("\n").toStdString();
                const QStringList faces = testing::widgetsNotSetIn(dialog, quarixFamilyName(QuarixFamily::inter));
                EXPECT_TRUE(faces.isEmpty()) << faces.join("\n").toStdString();
                testing::saveScreenshot(&dialog, screenshot);
            } else {
                ADD_FAILURE() << "the dialog never listed " << listed.toStdString();
            }
            dialog.reject();
        };
    };
    whenDialogOpens(check("Receipts to Folder, household edition.zip", "install-package-dialog"));
    // The answer ends in reject() whatever its checks found, so the result is empty here and for
    // the folder picker below.
    EXPECT_EQ(desktop.pickPackageFile("zip"), "");
    whenDialogOpens(check("Statements from the bank, 2025", "folder-dialog"));
    EXPECT_EQ(desktop.pickFolder("", false), "");
}

TEST(DesktopServices, PickersOpenAtHomeAndThePackagePickerThenWhereTheLastPackageCameFrom) {
    TempDir home;
    // Home, the current folder and the package's folder are three different places, so a picker
    // that followed the current folder would be told apart from one that opens at home.
    TempDir startedIn;
    TempDir packages;
    writeFile(packages / "flow.zip", "PK");
    // On Unix, QDir::homePath() reads HOME, which makes the temporary folder the home for this
    // test.
    testing::ScopedEnvironmentVariable homeVariable("HOME", home.path().string());
    testing::ScopedCurrentFolder current(startedIn.path());
    const auto canonical = [](const QString& folder) { return QDir(folder).canonicalPath(); };
    SystemDesktopServices desktop;

    QString opened;
    whenDialogOpens([&](QFileDialog& dialog) {
        // Read before the dialog is moved to `packages`, so it holds the folder the picker opened
        // in by itself.
        opened = canonical(dialog.directory().path());
        dialog.setDirectory(text(packages.path()));
        dialog.selectFile("flow.zip");
        static_cast<QDialog&>(dialog).accept();
    });
    // This accepted choice is what the next call depends on: the second dialog is expected to open
    // in `packages`, so both calls use the same `desktop`.
    EXPECT_FALSE(desktop.pickPackageFile("zip").isEmpty());
    EXPECT_EQ(opened, canonical(text(home.path())));

    whenDialogOpens([&](QFileDialog& dialog) {
        opened = canonical(dialog.directory().path());
        dialog.reject();
    });
    EXPECT_EQ(desktop.pickPackageFile("zip"), "");
    EXPECT_EQ(opened, canonical(text(packages.path())));

    // Without a start of its own, the folder picker opens at home as well.
    whenDialogOpens([&](QFileDialog& dialog) {
        opened = canonical(dialog.directory().path());
        dialog.reject();
    });
    // A package has been chosen from `packages` by now, so this also shows that the package
    // picker's last folder does not carry over to the folder picker.
    EXPECT_EQ(desktop.pickFolder("", true), "");
    EXPECT_EQ(opened, canonical(text(home.path())));
}

TEST(DesktopServices, AFolderPickerStartsInTheFolderAndMayCreateOnlyWhenAllowed) {
    TempDir folder;
    std::filesystem::create_directories(folder / "Out");
    SystemDesktopServices desktop;
    for (const bool allowCreate : {true, false}) {
        whenDialogOpens([&](QFileDialog& dialog) {
            EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
            EXPECT_EQ(dialog.labelText(QFileDialog::Accept), "Select");
            // QFileDialog's ReadOnly option takes away its means of creating folders, so the
            // option is expected to be the opposite of `allowCreate`.
            EXPECT_EQ(dialog.testOption(QFileDialog::ReadOnly), !allowCreate);
            EXPECT_EQ(QDir(dialog.directory()).canonicalPath(), QDir(text(folder / "Out")).canonicalPath());
            // In Directory mode, accepting with nothing selected returns the folder the dialog is
            // in, so the start folder comes back as the choice.
            static_cast<QDialog&>(dialog).accept();
        });
        const QString chosen = desktop.pickFolder(text(folder / "Out"), allowCreate);
        EXPECT_EQ(QDir(chosen).canonicalPath(), QDir(text(folder / "Out")).canonicalPath());
    }
    whenDialogOpens([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(desktop.pickFolder("", true), "");
}

TEST(DesktopServices, ATildeStartsInTheHomeFolder) {
    EXPECT_EQ(expandHomeFolder("~"), QDir::homePath());
    EXPECT_EQ(expandHomeFolder("~/Receipts"), QDir::homePath() + "/Receipts");
    // Only a lone tilde or a leading "~/" stands for home. A name straight after the tilde, or a
    // tilde further along the path, leaves the text unchanged.
    EXPECT_EQ(expandHomeFolder("~other/x"), "~other/x");
    EXPECT_EQ(expandHomeFolder("/tmp/~"), "/tmp/~");
}

// Takes the URLs the desktop is asked to open, in place of xdg-open.
class UrlRecorder : public QObject {
    Q_OBJECT
public slots:
    // QDesktopServices calls this slot by its name, so it has to match the "open" given to
    // setUrlHandler, and the class needs Q_OBJECT and the moc file included at the end.
    void open(const QUrl& url) { urls.append(url); }

public:
    QList<QUrl> urls;
};

TEST(DesktopServices, OnlyAnExistingFolderIsHandedToTheFileBrowser) {
    TempDir folder;
    std::filesystem::create_directories(folder / "Run 1");
    writeFile(folder / "run.desktop", "[Desktop Entry]\nExec=true\n");
    UrlRecorder recorder;
    // The web schemes are caught too, so an address that was passed on by mistake would be
    // recorded here instead of opening a browser.
    for (const char* scheme : {"file", "https", "http"}) QDesktopServices::setUrlHandler(scheme, &recorder, "open");

    SystemDesktopServices desktop;
    EXPECT_TRUE(desktop.openFolder(text(folder / "Run 1")));
    // These are an existing file, an absolute path with nothing there, a relative name, a web
    // address and an empty string. "Run 1" is refused although a folder of that name exists inside
    // `folder`.
    for (const QString& refused : {text(folder / "run.desktop"), text(folder / "missing"), QString("Run 1"),
                                   QString("https://example.com/"), QString("")}) {
        EXPECT_FALSE(desktop.openFolder(refused)) << refused.toStdString();
    }
    // Qt keeps URL handlers for the whole process, so they are removed before the ASSERT below can
    // leave the test and before `recorder` is destroyed.
    for (const char* scheme : {"file", "https", "http"}) QDesktopServices::unsetUrlHandler(scheme);
    // A refusal that returned false but still opened something would make this count larger than
    // one.
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls.front(), QUrl::fromLocalFile(text(folder / "Run 1")));
}

TEST(DesktopServices, TheScreensReachTheShellsDesktopServices) {
    testing::DashboardTestEnvironment environment;
    environment.useApplicationResources();
    DashboardShellStore store(environment.services());
    auto desktop = std::make_shared<testing::RecordingDesktopServices>();
    desktop->folderAnswer = "/home/me/Out";
    AppShell shell(store, std::make_unique<testing::FakeTrayIcon>(), AppShell::Options{}, desktop);

    QQmlComponent screen(&shell.engine());
    // The binding of `picked` is evaluated while the object is created and onCompleted runs after
    // it, which gives the call order checked below: pickFolder, pickPackageFile, openFolder.
    screen.setData("import QtQuick\nimport Vantrel\nQtObject {\n"
                   "  property string picked: DesktopServices.pickFolder(\"~/Out\", true)\n"
                   "  Component.onCompleted: { DesktopServices.pickPackageFile(\"zip\"); DesktopServices.openFolder(\"/tmp/run\") }\n"
                   "}",
                   QUrl());
    ASSERT_TRUE(screen.isReady()) << screen.errorString().toStdString();
    // create() gives the object to the caller. Being declared after `shell`, it is destroyed
    // before the shell and its engine.
    std::unique_ptr<QObject> object(screen.create());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->property("picked").toString(), "/home/me/Out");
    // The tilde arrives as QML wrote it: nothing between the screen and the services expands it.
    EXPECT_EQ(desktop->calls, (QStringList{"pickFolder ~/Out create", "pickPackageFile zip", "openFolder /tmp/run"}));
    EXPECT_EQ(&shell.desktopServices(), desktop.get());

    // Without one given, the shell uses the system's.
    AppShell plain(store, std::make_unique<testing::FakeTrayIcon>(), AppShell::Options{});
    EXPECT_NE(dynamic_cast<SystemDesktopServices*>(&plain.desktopServices()), nullptr);
}

}  // namespace
}  // namespace vantrel

#include "DesktopServicesTest.moc"
