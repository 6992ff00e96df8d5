// Which file a drop names, whether a workflow takes it, and the drop banner's texts.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QUrl>
#include <QVariant>

#include "app/screens/RuntimeInputRules.h"
#include "app/shell/RuntimeInputDrop.h"

namespace vantrel {
namespace {

// Only the title, the kind and the extensions are set here; every other field keeps its default.
// An empty extension list means the setting names no file type, which the banner tests rely on.
WorkflowFolderSettingPresentation fileSetting(std::string title, std::vector<std::string> extensions) {
    WorkflowFolderSettingPresentation setting;
    setting.title = std::move(title);
    setting.kind = WorkflowFolderKind::file;
    setting.allowedExtensions = std::move(extensions);
    return setting;
}

TEST(RuntimeInputDropTest, OnlyAbsoluteFileURLsComeOutOfADroppedItem) {
    struct Case {
        const char* name;
        QVariant item;
        QString expected;  // empty: no URL
    };
    const Case cases[] = {
        {"no item", QVariant(), ""},
        {"file URL", QUrl("file:///tmp/a.pdf"), "file:///tmp/a.pdf"},
        {"web URL", QUrl("https://example.com/a.pdf"), ""},
        {"file URL of this computer", QUrl("file://localhost/tmp/a.pdf"), "file:///tmp/a.pdf"},
        {"file URL of another host", QUrl("file://fileserver/share/a.pdf"), ""},
        // A URL is read as a URL only: its text is never tried as a path.
        {"relative URL", QUrl("/tmp/a.pdf"), ""},
        {"bytes of a file URL", QByteArray("file:///tmp/a%20b.pdf"), "file:///tmp/a%20b.pdf"},
        {"bytes of a web URL", QByteArray("http://example.com/a.pdf"), ""},
        {"bytes of a path", QByteArray("/tmp/a.pdf"), ""},
        {"text of a file URL", QString("file:///tmp/a.pdf"), "file:///tmp/a.pdf"},
        {"absolute path", QString("/tmp/a.pdf"), "file:///tmp/a.pdf"},
        {"absolute path with a space", QString("/tmp/a b.pdf"), "file:///tmp/a%20b.pdf"},
        {"relative path", QString("tmp/a.pdf"), ""},
        {"relative file URL", QString("file:tmp/a.pdf"), ""},
        {"text of a web URL", QString("https://example.com/a.pdf"), ""},
        {"empty text", QString(""), ""},
        {"a number", QVariant(42), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QUrl> url = runtimeInputFileURL(c.item);
        // The encoded form is compared because it keeps a space as %20, where the display form of
        // a URL would hide whether the path was escaped. A missing URL becomes an empty byte
        // array, which equals the empty expected text.
        EXPECT_EQ(url ? url->toEncoded() : QByteArray(), c.expected.toUtf8());
        if (url) {
            EXPECT_TRUE(url->isLocalFile());
        }
    }
}

TEST(RuntimeInputDropTest, ADropOfSeveralURLsTakesTheFirstFile) {
    // The web URL at the front is skipped rather than ending the search, and of the two files left
    // the earlier one wins.
    const auto first = firstRuntimeInputFileURL(
        {QUrl("https://example.com/x.pdf"), QUrl("file:///tmp/one.pdf"), QUrl("file:///tmp/two.pdf")});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->toLocalFile(), "/tmp/one.pdf");
    // With no file among the URLs, or no URLs at all, the result is empty.
    EXPECT_FALSE(firstRuntimeInputFileURL({QUrl("https://example.com/x.pdf")}));
    EXPECT_FALSE(firstRuntimeInputFileURL({}));
}

TEST(RuntimeInputDropTest, OnlyARunnableWorkflowWithAHandlerAndAFileSettingTakesDrops) {
    using Kind = WorkflowFolderKind;
    // An input folder next to the file setting does no harm: one setting of kind file is enough.
    // Each of the next three lines takes away a single condition, so none of them can be covered
    // by the others.
    EXPECT_TRUE(acceptsRuntimeInputDrop(true, true, {Kind::input, Kind::file}));
    EXPECT_FALSE(acceptsRuntimeInputDrop(false, true, {Kind::file}));
    EXPECT_FALSE(acceptsRuntimeInputDrop(true, false, {Kind::file}));
    EXPECT_FALSE(acceptsRuntimeInputDrop(true, true, {Kind::input, Kind::output}));
    EXPECT_FALSE(acceptsRuntimeInputDrop(true, true, {}));

    // The same through the maps QML hands over.
    RuntimeInputRules rules;
    // In the map the kind is the text "file" instead of the enum value, so these checks also cover
    // the conversion from text.
    const QVariantMap fileSettingMap{{"kind", "file"}, {"title", "Statement"}};
    EXPECT_TRUE(rules.acceptsDrop({{"isRunnable", true}, {"folderSettings", QVariantList{fileSettingMap}}}, true));
    EXPECT_FALSE(rules.acceptsDrop({{"isRunnable", true}, {"folderSettings", QVariantList{fileSettingMap}}}, false));
    EXPECT_FALSE(rules.acceptsDrop({{"isRunnable", true}, {"folderSettings", QVariantList{QVariantMap{{"kind", "input"}}}}}, true));
    // Without the isRunnable key the workflow counts as not runnable, so an incomplete map refuses
    // the drop.
    EXPECT_FALSE(rules.acceptsDrop({{"folderSettings", QVariantList{fileSettingMap}}}, true));
}

TEST(RuntimeInputDropTest, BannerTitleAndDetail) {
    // Exactly one setting lends the banner its own title; any other number, zero included, gives
    // the count.
    EXPECT_EQ(runtimeInputTitle({}), "0 input files");
    EXPECT_EQ(runtimeInputTitle({fileSetting("Bank statement", {})}), "Bank statement");
    EXPECT_EQ(runtimeInputTitle({fileSetting("A", {}), fileSetting("B", {})}), "2 input files");

    const std::string anyFile = "Run now opens the file chooser to pick a file, or you can drop one onto this workflow.";
    EXPECT_EQ(runtimeInputDetail({}), anyFile);
    EXPECT_EQ(runtimeInputDetail({fileSetting("A", {}), fileSetting("B", {})}), anyFile);
    // The extensions of all settings are merged, sorted and freed of duplicates: {pdf, csv} and
    // {pdf} become ".csv, .pdf".
    EXPECT_EQ(runtimeInputDetail({fileSetting("A", {"pdf", "csv"}), fileSetting("B", {"pdf"})}),
              "Accepts .csv, .pdf. Pick one in the file chooser or drop a file.");
    // A setting without extensions adds nothing to the merged list, so the text names only .xlsx.
    // The general sentence appears just when no setting names an extension.
    EXPECT_EQ(runtimeInputDetail({fileSetting("A", {}), fileSetting("B", {"xlsx"})}),
              "Accepts .xlsx. Pick one in the file chooser or drop a file.");

    RuntimeInputRules rules;
    const QVariantList settings{QVariantMap{{"title", "Invoice"}, {"kind", "file"}, {"allowedExtensions", QStringList{"pdf"}}}};
    EXPECT_EQ(rules.bannerTitle(settings), "Invoice");
    EXPECT_EQ(rules.bannerDetail(settings), "Accepts .pdf. Pick one in the file chooser or drop a file.");
}

}  // namespace
}  // namespace vantrel
