/*
 * Puts requests to RunInputFileDialog, answers the modal Qt dialogs it opens, and checks their
 * texts and filters, the result, the folder they open in and how their list is drawn. The `ask`
 * helpers queue an answer and then call chooseFile, which blocks until that answer has closed the
 * dialog. One overload takes the picker, so that a test can call the same object several times and
 * see what it remembers; the other makes a new one for a single call. The last test needs no
 * dialog and checks the name filters alone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "FileDialogChecks.h"
#include "app/design/QuarixFonts.h"
#include "app/shell/RunInputFileDialog.h"
#include "main/ScreenTestSupport.h"
#include "support/ScopedCurrentFolder.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

using testing::TempDir;
using testing::writeFile;

// Answers the picker's dialog once its event loop runs: `answer` gets the open dialog.
std::optional<std::filesystem::path> ask(RunInputFileDialog& picker, const RunInputFileRequest& request,
                                         std::function<void(QFileDialog&)> answer) {
    // Queued before chooseFile, because that call blocks and the timer can only fire in the
    // dialog's own event loop. What `answer` captures by reference belongs to the test, which is
    // still waiting in `ask`.
    QTimer::singleShot(0, [answer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        answer(*dialog);
    });
    return picker.chooseFile(request);
}

std::optional<std::filesystem::path> ask(const RunInputFileRequest& request, std::function<void(QFileDialog&)> answer) {
    // The picker lives for this one call, so a folder it remembers in itself cannot reach another
    // test.
    RunInputFileDialog picker;
    return ask(picker, request, std::move(answer));
}

TEST(RunInputFileDialog, ShowsTheRequestAndReturnsTheChosenFile) {
    TempDir folder;
    writeFile(folder / "statement.pdf", "%PDF");
    const RunInputFileRequest request{"Select Statement", "This run will use the file you select.", "Run", {"pdf", "csv"}};

    const auto chosen = ask(request, [&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Select Statement");
        EXPECT_EQ(dialog.labelText(QFileDialog::Accept), "Run");
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
        // Read-only mode keeps the dialog from renaming, deleting or creating anything while a
        // file is being chosen.
        EXPECT_TRUE(dialog.testOption(QFileDialog::ReadOnly));
        EXPECT_TRUE(dialog.isModal());
        EXPECT_EQ(dialog.nameFilters(), QStringList{"Supported files (*.pdf *.csv)"});
        // QFileDialog has no property for such a message, so it is looked for among the dialog's
        // labels. The |= keeps a match from being undone by the labels that follow.
        bool showsMessage = false;
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            showsMessage |= label->text() == "This run will use the file you select.";
        EXPECT_TRUE(showsMessage);
        dialog.setDirectory(QString::fromStdString(folder.path().string()));
        dialog.selectFile("statement.pdf");
        // accept() is protected in QFileDialog and public in QDialog; the virtual call still runs
        // the file dialog's own version.
        static_cast<QDialog&>(dialog).accept();
    });
    ASSERT_TRUE(chosen.has_value());
    // canonical() resolves symbolic links on both sides, so a temporary folder behind a link does
    // not fail the comparison.
    EXPECT_EQ(std::filesystem::canonical(*chosen), std::filesystem::canonical(folder / "statement.pdf"));
}

TEST(RunInputFileDialog, EscapeChoosesNothing) {
    TempDir folder;
    writeFile(folder / "statement.pdf", "%PDF");
    const RunInputFileRequest request{"Select Anything", "This run will use the file you select.", "Run", {}};
    const auto chosen = ask(request, [&](QFileDialog& dialog) {
        // With no extensions given, an empty list and a single entry for all files both mean that
        // nothing is filtered out.
        EXPECT_TRUE(dialog.nameFilters().isEmpty() || dialog.nameFilters() == QStringList{"All Files (*)"});
        dialog.setDirectory(QString::fromStdString(folder.path().string()));
        // A valid file is selected first, so the empty result shows that Escape discards a
        // selection too.
        dialog.selectFile("statement.pdf");
        // Where a person's key lands: the focused field of the dialog.
        QWidget* focused = QApplication::focusWidget();
        // keyClick needs a widget to send to, so the dialog itself takes the key when nothing has
        // the focus.
        QTest::keyClick(focused ? focused : &dialog, Qt::Key_Escape);
    });
    EXPECT_FALSE(chosen.has_value());
}

// Wherever the application was started from, the dialog opens at home, then beside the file last
// chosen for as long as that folder is there.
TEST(RunInputFileDialog, OpensAtHomeThenInTheFolderOfTheFileLastChosen) {
    TempDir home;
    TempDir startedIn;
    TempDir statements;
    // The file sits in a subfolder so that the folder can be deleted later while `statements`
    // itself stays.
    std::filesystem::create_directories(statements / "March");
    writeFile(statements / "March" / "statement.pdf", "%PDF");
    testing::ScopedEnvironmentVariable homeVariable("HOME", home.path().string());
    testing::ScopedCurrentFolder current(startedIn.path());
    // canonicalPath() is empty for a folder that does not exist, so this is used on March only
    // while it is still there.
    const auto canonical = [](const std::filesystem::path& folder) {
        return QDir(QString::fromStdString(folder.string())).canonicalPath();
    };
    const RunInputFileRequest request{"Select Statement", "This run will use the file you select.", "Run", {"pdf"}};
    RunInputFileDialog picker;

    QString opened;
    const auto cancel = [&](QFileDialog& dialog) {
        // Each dialog overwrites `opened`, so it has to be checked before the next call to `ask`.
        opened = dialog.directory().canonicalPath();
        dialog.reject();
    };
    const auto chosen = ask(picker, request, [&](QFileDialog& dialog) {
        // Noted before the dialog is moved to March, so it is the picker's own starting folder.
        opened = dialog.directory().canonicalPath();
        dialog.setDirectory(QString::fromStdString((statements / "March").string()));
        dialog.selectFile("statement.pdf");
        static_cast<QDialog&>(dialog).accept();
    });
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(opened, canonical(home.path()));

    // Cancelling chooses nothing and leaves the folder as it was.
    EXPECT_FALSE(ask(picker, request, cancel).has_value());
    EXPECT_EQ(opened, canonical(statements / "March"));
    // Asked a second time because a cancel that changed the remembered folder would only show in
    // the dialog after it.
    EXPECT_FALSE(ask(picker, request, cancel).has_value());
    EXPECT_EQ(opened, canonical(statements / "March"));

    // With March gone the next dialog has to open at home, and not in the parent folder, which
    // still exists.
    std::filesystem::remove_all(statements / "March");
    EXPECT_FALSE(ask(picker, request, cancel).has_value());
    EXPECT_EQ(opened, canonical(home.path()));
}

// Qt's own dialog, as on a desktop that offers none of its own: it lists a folder in the
// application's face with every column whole.
TEST(RunInputFileDialog, ListsAFolderInTheApplicationsFaceWithEveryColumnWhole) {
    testing::registerApplicationFonts();
    TempDir folder;
    // The two files differ in the length of their names and sizes, so a column fitted to only one
    // of them would cut the other.
    writeFile(folder / "Statement December 2025.pdf", std::string(598, 'x'));
    writeFile(folder / "Receipts for the household account, third quarter.pdf", std::string(123456, 'x'));
    const RunInputFileRequest request{"Select Statement", "This run will use the file you select.", "Run", {"pdf"}};
    const auto chosen = ask(request, [&](QFileDialog& dialog) {
        dialog.setDirectory(QString::fromStdString(folder.path().string()));
        // A failed check still closes the dialog, or the picker would wait for ever.
        if (testing::waitForListedFile(dialog, "Statement December 2025.pdf")) {
            // The list can show the row before its columns have their final widths, so the check
            // is repeated until none is cut.
            EXPECT_TRUE(testing::waitUntil([&] { return testing::cutFileDialogColumns(dialog).isEmpty(); }))
                << testing::cutFileDialogColumns(dialog).join("\n").toStdString();
            const QStringList faces = testing::widgetsNotSetIn(dialog, quarixFamilyName(QuarixFamily::inter));
            EXPECT_TRUE(faces.isEmpty()) << faces.join("\n").toStdString();
            testing::saveScreenshot(&dialog, "run-input-file-dialog");
        } else {
            ADD_FAILURE() << "the dialog never listed the statement";
        }
        dialog.reject();
    });
    EXPECT_FALSE(chosen.has_value());
}

TEST(RunInputFileDialog, FiltersOfferOnlyPlainExtensions) {
    struct Case {
        std::vector<std::string> extensions;
        QStringList filters;
    };
    // A repeated extension is kept once, at its first place: pdf, csv, pdf gives "*.pdf *.csv". A
    // leading dot and an empty entry are left out as well, and when no extension remains the
    // result is an empty list, not a filter without patterns.
    const Case cases[] = {
        {{}, {}},
        {{"pdf"}, {"Supported files (*.pdf)"}},
        {{"pdf", "csv", "pdf"}, {"Supported files (*.pdf *.csv)"}},
        {{"tar.gz", "c++"}, {"Supported files (*.tar.gz *.c++)"}},
        // Spaces, parentheses, wildcards and separators would rewrite the filter: left out.
        {{"pdf) (*", "x y", "*", "a/b", ".pdf", "", "csv"}, {"Supported files (*.csv)"}},
        {{"p;df", "[ab]"}, {}},
    };
    // The count printed on failure is only a hint at which row went wrong.
    for (const Case& c : cases) EXPECT_EQ(runInputNameFilters(c.extensions), c.filters) << c.extensions.size();
}

}  // namespace
}  // namespace vantrel
