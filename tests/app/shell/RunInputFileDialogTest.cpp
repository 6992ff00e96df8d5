#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "app/shell/RunInputFileDialog.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

using testing::TempDir;
using testing::writeFile;

// Answers the dialog once its event loop runs: `answer` gets the open dialog.
std::optional<std::filesystem::path> ask(const RunInputFileRequest& request, std::function<void(QFileDialog&)> answer) {
    QTimer::singleShot(0, [answer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        answer(*dialog);
    });
    return RunInputFileDialog().chooseFile(request);
}

TEST(RunInputFileDialog, ShowsTheRequestAndReturnsTheChosenFile) {
    TempDir folder;
    writeFile(folder / "statement.pdf", "%PDF");
    const RunInputFileRequest request{"Select Statement", "This run will use the file you select.", "Run", {"pdf", "csv"}};

    const auto chosen = ask(request, [&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Select Statement");
        EXPECT_EQ(dialog.labelText(QFileDialog::Accept), "Run");
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
        EXPECT_TRUE(dialog.testOption(QFileDialog::ReadOnly));
        EXPECT_TRUE(dialog.isModal());
        EXPECT_EQ(dialog.nameFilters(), QStringList{"Supported files (*.pdf *.csv)"});
        bool showsMessage = false;
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            showsMessage |= label->text() == "This run will use the file you select.";
        EXPECT_TRUE(showsMessage);
        dialog.setDirectory(QString::fromStdString(folder.path().string()));
        dialog.selectFile("statement.pdf");
        static_cast<QDialog&>(dialog).accept();
    });
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(std::filesystem::canonical(*chosen), std::filesystem::canonical(folder / "statement.pdf"));
}

TEST(RunInputFileDialog, EscapeChoosesNothing) {
    TempDir folder;
    writeFile(folder / "statement.pdf", "%PDF");
    const RunInputFileRequest request{"Select Anything", "This run will use the file you select.", "Run", {}};
    const auto chosen = ask(request, [&](QFileDialog& dialog) {
        EXPECT_TRUE(dialog.nameFilters().isEmpty() || dialog.nameFilters() == QStringList{"All Files (*)"});
        dialog.setDirectory(QString::fromStdString(folder.path().string()));
        dialog.selectFile("statement.pdf");
        // Where a person's key lands: the focused field of the dialog.
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : &dialog, Qt::Key_Escape);
    });
    EXPECT_FALSE(chosen.has_value());
}

TEST(RunInputFileDialog, FiltersOfferOnlyPlainExtensions) {
    struct Case {
        std::vector<std::string> extensions;
        QStringList filters;
    };
    const Case cases[] = {
        {{}, {}},
        {{"pdf"}, {"Supported files (*.pdf)"}},
        {{"pdf", "csv", "pdf"}, {"Supported files (*.pdf *.csv)"}},
        {{"tar.gz", "c++"}, {"Supported files (*.tar.gz *.c++)"}},
        // Spaces, parentheses, wildcards and separators would rewrite the filter: left out.
        {{"pdf) (*", "x y", "*", "a/b", ".pdf", "", "csv"}, {"Supported files (*.csv)"}},
        {{"p;df", "[ab]"}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(runInputNameFilters(c.extensions), c.filters) << c.extensions.size();
}

}  // namespace
}  // namespace vantrel
