#include <gtest/gtest.h>

#include <QPainter>
#include <QPdfWriter>
#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QStyleHints>
#include <QQmlProperty>
#include <QQuickTextDocument>
#include <QSignalSpy>
#include <QTextDocument>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <map>

#include <QPointer>
#include <QQmlEngine>

#include "SheetOpenerFixture.h"
#include "main/FocusCheck.h"
#include "main/TextPointer.h"
#include "app/preview/EmailHTMLPreview.h"
#include "app/preview/EmailHTMLRenderer.h"
#include "app/preview/PdfPageImageProvider.h"
#include "preview/HostileMailShapes.h"
#include "preview/OrdinaryMailShapes.h"
#include "support/HandWrittenPdfs.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::findItem;
using testing::isBlank;
using testing::itemsWithoutAccessibleName;
using testing::pastTheHeightCap;
using testing::saveScreenshot;
using testing::TempDir;
using testing::writeFile;

// An opener as the run page has one: it keeps a plain copy of the proposal to preview, shows the
// sheet while it holds one, and empties it when the sheet closes.
constexpr const char* kOpener = R"(
import QtQuick
import Vantrel
Item {
    id: opener
    anchors.fill: parent
    property var selection: null
    property int closings: 0
    readonly property var sheet: loader.item
    function preview(proposal) { selection = Object.assign({}, proposal) }
    Loader {
        id: loader
        active: opener.selection !== null
        sourceComponent: AttachmentPreviewSheet {
            item: opener.selection
            onClosed: { opener.closings += 1; opener.selection = null }
            Component.onCompleted: open()
        }
    }
})";

void writePdf(const std::filesystem::path& path, int pages) {
    QPdfWriter writer(QString::fromStdString(path.string()));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        if (page > 0) writer.newPage();
        painter.fillRect(QRect(40, 40, 515, 60), QColor(20, 20, 20));
        painter.setFont(QFont("DejaVu Sans", 14));
        painter.drawText(QPoint(40, 140), QStringLiteral("Invoice 2024-03 · page %1").arg(page + 1));
        for (int line = 0; line < 20; ++line)
            painter.drawText(QPoint(40, 180 + line * 20), QStringLiteral("Item %1 ........ 12.00 EUR").arg(line + 1));
    }
}

// A mail longer than the sheet: the greeting, then numbered lines.
QString longMail(int lineCount = 120) {
    QStringList lines{QStringLiteral("Hello,")};
    for (int line = 2; line <= lineCount; ++line)
        lines.append(QStringLiteral("Line %1 of your March statement").arg(line));
    return lines.join('\n');
}

// A band of the window's image: the part of a line of `text` from x `left` to `right` (scene
// coordinates), its full height.
QRect bandOf(const QImage& image, QQuickItem* text, int position, qreal left, qreal right) {
    const QRectF line = testing::characterBox(text, position);
    const qreal ratio = image.devicePixelRatio();
    return QRectF(left * ratio, line.top() * ratio, (right - left) * ratio, line.height() * ratio).toAlignedRect() &
           image.rect();
}

// The pixels of a band whose colour moved by more than the renderers' rounding between two
// grabs of the same window.
int changedPixels(const QImage& before, const QImage& after, const QRect& band) {
    int changed = 0;
    for (int y = band.top(); y <= band.bottom(); ++y) {
        for (int x = band.left(); x <= band.right(); ++x) {
            const QRgb was = before.pixel(x, y);
            const QRgb is = after.pixel(x, y);
            const int moved = std::max({std::abs(qRed(was) - qRed(is)), std::abs(qGreen(was) - qGreen(is)),
                                        std::abs(qBlue(was) - qBlue(is))});
            if (moved > 40) ++changed;
        }
    }
    return changed;
}

// The darkest ink of a band, as the sum of its three channels.
int darkestInk(const QImage& image, const QRect& band) {
    int darkest = 3 * 255;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            darkest = std::min(darkest, qRed(pixel) + qGreen(pixel) + qBlue(pixel));
        }
    return darkest;
}

// The colour most of a band shows: the paper behind its text.
QRgb paperOf(const QImage& image, const QRect& band) {
    std::map<QRgb, int> counts;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x) ++counts[image.pixel(x, y)];
    return std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
               return a.second < b.second;
           })->first;
}

// Whether the whole line box of the character at `position` lies in `view`.
bool lineInView(QQuickItem* text, int position, const QRectF& view) {
    const QRectF line = testing::characterBox(text, position);
    return line.top() >= view.top() - 0.5 && line.bottom() <= view.bottom() + 0.5;
}

// The character at `edge`'s x on the line nearest `edge` (a point just inside the bottom edge of
// `view`, or its top edge) that lies wholly in view: where a selection dragged past that edge ends.
int lastInView(QQuickItem* text, const QRectF& view, QPointF edge, bool bottom) {
    int position = testing::characterAt(text, edge);
    for (int step = 0; step < 3 && !lineInView(text, position, view); ++step) {
        const QRectF line = testing::characterBox(text, position);
        position = testing::characterAt(text, QPointF(edge.x(), bottom ? line.top() - 1 : line.bottom() + 1));
    }
    return position;
}

QVariantMap proposal(std::initializer_list<std::pair<const QString, QVariant>> fields) {
    QVariantMap map{{"id", "p-1"}, {"originalName", "invoice-2024-03.pdf"}, {"sender", "billing@example.com"},
                    {"proposedName", "2024-03 Example.pdf"}, {"isSelected", true}};
    for (const auto& [key, value] : fields) map.insert(key, value);
    return map;
}

class AttachmentPreviewSheetTest : public testing::SheetOpenerFixture {
protected:
    void SetUp() override {
        environment.useApplicationResources();
        startWithOpener(kOpener);
    }

    QObject* open(const QVariantMap& item) { return openWith("preview", item); }

    QQuickItem* item(const char* name) { return findItem(window, name); }
    bool shows(const char* name) {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }
    int closings() { return opener->property("closings").toInt(); }
    bool isOpen() { return !opener->property("selection").isNull() && opener->property("sheet").value<QObject*>(); }

    // Until the first page of the PDF view is drawn.
    bool firstPageReady() {
        return testing::waitUntil([&] {
            QQuickItem* page = item("pdfPage0");
            return page && page->property("status").toInt() == 1;  // Image.Ready
        });
    }

    qreal sheetContentY() { return item("sheetScrollArea")->property("contentY").toReal(); }

    // The open sheet's mail preview, laying its mail out again within `budget` of processor time:
    // the sanitizer build lays out several times slower than a Release build.
    EmailHTMLPreview* layingOutWithin(std::chrono::milliseconds budget) {
        auto* preview = static_cast<EmailHTMLPreview*>(item("emailHTMLPreview"));
        const QString html = preview->html();
        preview->setLayoutBudget(budget);
        preview->setHtml({});
        preview->setHtml(html);
        return preview;
    }

    // Scrolls the sheet so that the foot of `preview` and what follows it are in the middle of the
    // view, until the bands there, the last among them, are drawn, at most two bands kept beside
    // the last.
    bool showFootOf(EmailHTMLPreview* preview) {
        QQuickItem* scroll = item("sheetScrollArea");
        const qreal foot = preview->mapToItem(scroll->property("contentItem").value<QQuickItem*>(), QPointF(0, preview->height())).y();
        scroll->setProperty("contentY", foot - scroll->height() / 2);
        const int last = static_cast<int>(std::ceil(preview->height() / EmailHTMLPreview::kTileHeight)) - 1;
        const auto& tiles = preview->tiles();
        if (!testing::waitUntil([&] {
                return tiles.contains(last) &&
                       std::all_of(tiles.begin(), tiles.end(), [](const auto& tile) { return !tile.second->image().isNull(); });
            }))
            return false;
        return tiles.size() <= 3;
    }
    // Until the sheet's scrolling area stands still.
    bool sheetSettled() { return testing::waitUntilSteady(window, [&] { return QVariant(sheetContentY()); }); }

    // Opens a mail's text in a window of `size`, scrolled so that the character at `centred` lies in
    // the middle of the sheet's view; whether it came to rest there.
    bool openMailCentredOn(QSize size, const QString& mail, int centred) {
        window->resize(size);
        if (!testing::waitUntil([&] { return window->contentItem()->size() == QSizeF(size); })) return false;
        if (!open(proposal({{"emailPreviewText", mail}}))) return false;
        return item("emailTextPreview") && item("sheetScrollArea") && centreMailOn(centred);
    }

    // Scrolls the sheet so that the top of the line holding `position` lies `below` the top of the
    // sheet's view (above it where negative); whether it came to rest there.
    bool scrollMail(int position, qreal below) {
        QQuickItem* area = item("sheetScrollArea");
        const qreal lineTop = testing::characterBox(item("emailTextPreview"), position).top();
        area->setProperty("contentY", sheetContentY() + lineTop - (testing::sceneBox(area).top() + below));
        return sheetSettled();
    }
    bool centreMailOn(int position) {
        const qreal lineHeight = testing::characterBox(item("emailTextPreview"), position).height();
        return scrollMail(position, (sheetView().height() - lineHeight) / 2);
    }

    // The sheet's view and how far it scrolls either way.
    QRectF sheetView() { return testing::sceneBox(item("sheetScrollArea")); }
    qreal sheetTop() {
        QQuickItem* area = item("sheetScrollArea");
        return area->property("originY").toReal() - area->property("topMargin").toReal();
    }
    qreal sheetBottom() {
        QQuickItem* area = item("sheetScrollArea");
        return area->property("originY").toReal() + area->property("contentHeight").toReal() +
               area->property("bottomMargin").toReal() - area->height();
    }

    TempDir folder;
};

TEST_F(AttachmentPreviewSheetTest, CloseEscapeAndAClickOutsideEachEndTheSheetOnce) {
    enum class Way { CloseButton, Escape, ClickOutside };
    for (const Way way : {Way::CloseButton, Way::Escape, Way::ClickOutside}) {
        const int before = closings();
        QObject* sheet = open(proposal({{"emailPreviewText", "Thanks for your order"}}));
        ASSERT_NE(sheet, nullptr);
        switch (way) {
        case Way::CloseButton: {
            QQuickItem* close = item("closeButton");
            ASSERT_NE(close, nullptr);
            QTest::mouseClick(window, Qt::LeftButton, {}, close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
            break;
        }
        case Way::Escape: QTest::keyClick(window, Qt::Key_Escape); break;
        case Way::ClickOutside: QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(8, 8)); break;
        }
        EXPECT_TRUE(testing::waitUntil([&] { return !isOpen(); })) << static_cast<int>(way);
        EXPECT_TRUE(testing::waitUntil([&] { return closings() > before; })) << static_cast<int>(way);
        EXPECT_EQ(closings(), before + 1) << static_cast<int>(way);
        EXPECT_TRUE(opener->property("selection").isNull());
    }
}

TEST_F(AttachmentPreviewSheetTest, HTMLMailAndAPdfShowTheRenderedMailAndThePages) {
    writePdf(folder / "invoice.pdf", 2);
    const QString html = "<h2>Your March invoice</h2><p>Total due: <b>24.00 EUR</b>.</p>"
                         "<p><a href=\"https://example.com/pay\">Pay now</a></p><img src=\"https://example.com/track.gif\">";
    open(proposal({{"emailPreviewHTML", html},
                   {"emailPreviewText", "Your March invoice"},
                   {"previewPath", QString::fromStdString((folder / "invoice.pdf").string())}}));

    ASSERT_TRUE(shows("attachmentName"));
    EXPECT_EQ(item("attachmentName")->property("text").toString(), "invoice-2024-03.pdf");
    EXPECT_EQ(item("attachmentSender")->property("text").toString(), "billing@example.com");
    EXPECT_TRUE(shows("emailContentTitle"));
    EXPECT_EQ(item("emailContentTitle")->property("text").toString(), "Email content");
    ASSERT_TRUE(shows("emailHTMLPreview"));
    EXPECT_EQ(item("emailHTMLPreview")->property("html").toString(), html);
    EXPECT_GE(item("emailHTMLPreview")->height(), 280);
    EXPECT_FALSE(shows("emailTextPreview"));
    EXPECT_FALSE(shows("previewUnavailable"));

    ASSERT_TRUE(firstPageReady());
    QQuickItem* area = item("attachmentArea");
    EXPECT_GE(area->width(), 760);
    EXPECT_GE(area->height(), 640);
    EXPECT_EQ(item("pdfPageList")->property("count").toInt(), 2);

    // The sheet fits the window and its content scrolls.
    QObject* sheet = opener->property("sheet").value<QObject*>();
    EXPECT_LE(sheet->property("height").toReal(), window->height());
    QQuickItem* scroll = item("sheetScrollArea");
    EXPECT_GT(scroll->property("contentHeight").toReal(), scroll->height());

    EXPECT_EQ(itemsWithoutAccessibleName(window), QStringList{});
    QTest::qWait(200);
    EXPECT_FALSE(isBlank(saveScreenshot(window, "attachment-preview-html-pdf")));
}

TEST_F(AttachmentPreviewSheetTest, PlainTextWithoutAPreviewFileShowsTheTextAndTheEmptyState) {
    const QString text = "\n\nHello,\nyour receipt is attached.\n\n";
    open(proposal({{"emailPreviewHTML", " \n "}, {"emailPreviewText", text}}));

    ASSERT_TRUE(shows("emailTextPreview"));
    EXPECT_EQ(item("emailTextPreview")->property("text").toString(), text);  // shown untrimmed
    EXPECT_FALSE(shows("emailHTMLPreview"));
    ASSERT_TRUE(shows("previewUnavailable"));
    EXPECT_EQ(item("previewUnavailableTitle")->property("text").toString(), "Can't preview attachment");
    EXPECT_EQ(item("pdfPageList"), nullptr);
    EXPECT_EQ(item("attachmentArea")->height(), 640);

    EXPECT_EQ(itemsWithoutAccessibleName(window), QStringList{});
    EXPECT_FALSE(isBlank(saveScreenshot(window, "attachment-preview-text-empty")));
}

// Scrolled down to the 39th line of a long mail, a click into the text leaves the sheet where it
// is, on that line, as does a key the text leaves unused; a drag from there over the next lines
// selects the text it passed over.
TEST_F(AttachmentPreviewSheetTest, AClickIntoTheMailKeepsTheSheetStillAndADragSelectsTheLinesUnderThePointer) {
    const QString mail = longMail();
    const int line39 = mail.indexOf(QStringLiteral("Line 39 "));
    const int line41 = mail.indexOf(QStringLiteral("Line 41 "));
    for (const QSize size : {QSize(1280, 820), QSize(1100, 760)}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(openMailCentredOn(size, mail, line39));
        QQuickItem* text = item("emailTextPreview");
        const QRectF view = testing::sceneBox(item("sheetScrollArea"));
        const qreal scrolled = sheetContentY();
        const QRectF line = testing::characterBox(text, line39);
        ASSERT_TRUE(view.contains(line));

        const QPointF onLine(line.left() + 40, line.center().y());
        QTest::mouseClick(window, Qt::LeftButton, {}, onLine.toPoint());
        ASSERT_TRUE(sheetSettled());
        EXPECT_EQ(sheetContentY(), scrolled);
        EXPECT_EQ(mail.lastIndexOf('\n', testing::characterAt(text, onLine) - 1) + 1, line39);
        // The text fills the view, so a key it leaves unused finds it in sight already.
        QTest::keyClick(window, Qt::Key_Left);
        ASSERT_TRUE(sheetSettled());
        EXPECT_EQ(sheetContentY(), scrolled);
        EXPECT_FALSE(isBlank(saveScreenshot(window, QStringLiteral("attachment-preview-click-line-39-%1")
                                                        .arg(size.width()))));

        const QRectF lastLine = testing::characterBox(text, line41);
        const QPointF to(lastLine.left() + 60, lastLine.center().y());
        testing::dragAcross(window, onLine, to);
        ASSERT_TRUE(sheetSettled());
        EXPECT_EQ(sheetContentY(), scrolled);
        EXPECT_TRUE(testing::selectsFromTo(text, mail, onLine, to));
        EXPECT_TRUE(text->property("selectedText").toString().contains(QStringLiteral("\nLine 40 of your March statement\n")));
        EXPECT_FALSE(isBlank(saveScreenshot(window, QStringLiteral("attachment-preview-drag-line-39-%1")
                                                        .arg(size.width()))));
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(testing::waitUntil([&] { return !isOpen(); }));
    }
}

// A mail of more than 10,000 characters, which Qt draws only around the view: a drag over three
// lines in its middle highlights them and darkens their text, and every other line in view, the
// unselected starts and ends of the first and last line included, looks as it did before.
TEST_F(AttachmentPreviewSheetTest, SelectingLinesInTheMiddleOfALongMailChangesOnlyThoseLines) {
    const QString mail = longMail(400);
    ASSERT_GT(mail.size(), 10000);
    const int first = mail.indexOf(QStringLiteral("Line 200 "));
    const int middle = mail.indexOf(QStringLiteral("Line 201 "));
    const int last = mail.indexOf(QStringLiteral("Line 202 "));
    QList<int> lineStarts{0};
    for (int at = mail.indexOf('\n'); at >= 0; at = mail.indexOf('\n', at + 1)) lineStarts.append(at + 1);
    for (const QSize size : {QSize(1280, 820), QSize(1100, 760)}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(openMailCentredOn(size, mail, middle));
        QQuickItem* text = item("emailTextPreview");
        const QRectF view = testing::sceneBox(item("sheetScrollArea"));
        const QImage before = window->grabWindow();

        const QRectF start = testing::characterBox(text, first + 12);
        const QRectF end = testing::characterBox(text, last + 8);
        const QPointF from(start.left(), start.center().y());
        const QPointF to(end.left(), end.center().y());
        testing::dragAcross(window, from, to);
        ASSERT_TRUE(sheetSettled());
        ASSERT_TRUE(testing::selectsFromTo(text, mail, from, to));
        const QImage after = saveScreenshot(window, QStringLiteral("attachment-preview-selection-in-the-middle-%1")
                                                        .arg(size.width()));

        // Across the text, inside the well's padding.
        const QRectF box = testing::sceneBox(text);
        const qreal left = box.left() + 12;
        const qreal right = box.right() - 12;
        QStringList changedLines;
        int above = 0;
        int below = 0;
        for (const int position : lineStarts) {
            const QRectF line = testing::characterBox(text, position);
            if (line.top() < view.top() + 4 || line.bottom() > view.bottom() - 4 || position == middle) continue;
            (position < middle ? above : below) += 1;
            QRect band = bandOf(after, text, position, left, right);
            if (position == first) band = bandOf(after, text, position, left, start.left() - 3);
            if (position == last) band = bandOf(after, text, position, end.left() + 3, right);
            if (changedPixels(before, after, band) > 0) changedLines.append(mail.mid(position, 8).trimmed());
        }
        EXPECT_EQ(changedLines.join(QStringLiteral(", ")).toStdString(), "") << "lines that changed";
        EXPECT_GT(above, 10);
        EXPECT_GT(below, 10);

        const QRect selected = bandOf(after, text, middle, left, testing::characterBox(text, last - 1).left());
        EXPECT_NE(paperOf(after, selected), paperOf(before, selected));
        EXPECT_LT(darkestInk(after, selected), darkestInk(before, selected));

        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(testing::waitUntil([&] { return !isOpen(); }));
    }
}

// The same redraw must not cost the whole text each step: a drag in a long mail neither tells the
// text item that its text changed nor has its document laid out again, which at a megabyte took
// seconds a step.
TEST_F(AttachmentPreviewSheetTest, ADragInALongMailNeitherChangesItsTextNorLaysItOutAgain) {
    const QString mail = longMail(1200);
    const int middle = mail.indexOf(QStringLiteral("Line 600 "));
    ASSERT_TRUE(openMailCentredOn(QSize(1280, 820), mail, middle));
    QQuickItem* text = item("emailTextPreview");
    ASSERT_TRUE(text->flags().testFlag(QQuickItem::ItemObservesViewport));
    QTextDocument* document = text->property("textDocument").value<QQuickTextDocument*>()->textDocument();
    QSignalSpy textChanges(text, SIGNAL(textChanged()));
    QSignalSpy contentChanges(document, &QTextDocument::contentsChanged);
    QSignalSpy layouts(document->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged);

    const QRectF start = testing::characterBox(text, middle + 8);
    const QRectF end = testing::characterBox(text, mail.indexOf(QStringLiteral("Line 603 ")) + 8);
    const QPointF from(start.left(), start.center().y());
    const QPointF to(end.left(), end.center().y());
    testing::dragAcross(window, from, to);
    ASSERT_TRUE(sheetSettled());
    ASSERT_TRUE(testing::selectsFromTo(text, mail, from, to));
    EXPECT_EQ(textChanges.count(), 0);
    EXPECT_EQ(contentChanges.count(), 0);
    EXPECT_EQ(layouts.count(), 0);
}

// A long mail is shown in a few paragraphs of many lines each, yet it reads back and copies as it
// came, and a triple click still selects the line under the pointer and a drag from there whole
// lines, down and up.
TEST_F(AttachmentPreviewSheetTest, ALongMailCopiesAsItCameAndATripleClickSelectsTheLineUnderThePointer) {
    const QString mail = longMail(1200);
    const auto lineStart = [&](int line) { return int(mail.indexOf(QStringLiteral("Line %1 ").arg(line))); };
    // Lines `first` to `last` with their line breaks.
    const auto lines = [&](int first, int last) {
        return mail.mid(lineStart(first), lineStart(last + 1) - lineStart(first));
    };
    ASSERT_TRUE(openMailCentredOn(QSize(1280, 820), mail, lineStart(600)));
    QQuickItem* text = item("emailTextPreview");
    QTextDocument* document = text->property("textDocument").value<QQuickTextDocument*>()->textDocument();
    EXPECT_LT(document->blockCount(), 60);
    EXPECT_EQ(text->property("text").toString(), mail);
    const auto onLine = [&](int line) { return testing::characterBox(text, lineStart(line) + 5).center(); };
    const auto selected = [&] { return text->property("selectedText").toString(); };

    // The third click may come long after the second on a busy machine.
    QStyleHints* hints = QGuiApplication::styleHints();
    const int interval = hints->mouseDoubleClickInterval();
    hints->setMouseDoubleClickInterval(5'000);
    QTest::mouseDClick(window, Qt::LeftButton, {}, onLine(600).toPoint());
    QTest::mousePress(window, Qt::LeftButton, {}, onLine(600).toPoint());
    hints->setMouseDoubleClickInterval(interval);
    EXPECT_EQ(selected(), lines(600, 600));
    QTest::mouseMove(window, onLine(601).toPoint());
    QTest::mouseMove(window, onLine(602).toPoint());
    EXPECT_EQ(selected(), lines(600, 602));
    QTest::mouseMove(window, onLine(598).toPoint());
    EXPECT_EQ(selected(), lines(598, 600));
    QTest::mouseRelease(window, Qt::LeftButton, {}, onLine(598).toPoint());
    ASSERT_TRUE(sheetSettled());
    EXPECT_EQ(selected(), lines(598, 600));

    QGuiApplication::clipboard()->clear();
    QMetaObject::invokeMethod(text, "copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), lines(598, 600));

    // A drag after that selects by the character again.
    const QRectF start = testing::characterBox(text, lineStart(605) + 8);
    const QRectF end = testing::characterBox(text, lineStart(607) + 8);
    const QPointF from(start.left(), start.center().y());
    const QPointF to(end.left(), end.center().y());
    testing::dragAcross(window, from, to);
    EXPECT_TRUE(testing::selectsFromTo(text, mail, from, to));
}

// A drag held past the sheet's bottom edge (or its top edge) scrolls the sheet while the button is
// held, and the selection follows to the line at that edge; letting go stops the scroll.
TEST_F(AttachmentPreviewSheetTest, ADragHeldPastTheSheetsEdgeScrollsItAndTheSelectionFollows) {
    const QString mail = longMail(400);
    struct Case {
        const char* name;
        int line;    // where the drag starts
        bool down;   // past the bottom edge, else past the top
    };
    for (const Case& held : {Case{"below", 30, true}, Case{"above", 300, false}}) {
        for (const QSize size : {QSize(1280, 820), QSize(1100, 760)}) {
            SCOPED_TRACE(held.name);
            SCOPED_TRACE(size.width());
            const int lineStart = mail.indexOf(QStringLiteral("Line %1 ").arg(held.line));
            ASSERT_TRUE(openMailCentredOn(size, mail, lineStart));
            QQuickItem* text = item("emailTextPreview");
            const QRectF view = testing::sceneBox(item("sheetScrollArea"));
            const qreal scrolled = sheetContentY();
            const QRectF line = testing::characterBox(text, lineStart);
            const QPointF from(line.left() + 40, line.center().y());
            const QPointF past(from.x() + 30, held.down ? view.bottom() + 20 : view.top() - 20);
            // Where the selection should end: the line shown at that edge, whatever has scrolled in.
            const QPointF edge(past.x(), held.down ? view.bottom() - 1 : view.top() + 1);
            const auto movingEnd = [&] {
                return text->property(held.down ? "selectionEnd" : "selectionStart").toInt();
            };

            const int anchor = testing::characterAt(text, from);
            QTest::mousePress(window, Qt::LeftButton, {}, from.toPoint());
            for (int step = 1; step <= 8; ++step) QTest::mouseMove(window, (from + (past - from) * step / 8).toPoint());
            // Held still: the sheet scrolls on by more than a view's worth of lines.
            EXPECT_TRUE(testing::waitUntil([&] { return std::abs(sheetContentY() - scrolled) > view.height(); }));
            EXPECT_TRUE(testing::waitUntil([&] { return movingEnd() == lastInView(text, view, edge, held.down); }));
            const QImage holding = saveScreenshot(window, QStringLiteral("attachment-preview-drag-held-%1-%2")
                                                              .arg(held.name).arg(size.width()));
            EXPECT_FALSE(isBlank(holding));
            QTest::mouseRelease(window, Qt::LeftButton, {}, past.toPoint());
            ASSERT_TRUE(sheetSettled());

            const qreal stopped = sheetContentY();
            EXPECT_TRUE(held.down ? stopped > scrolled + view.height() : stopped < scrolled - view.height());
            // The selection runs from where the drag began to the last line in view at the edge, every
            // line between.
            const int reached = lastInView(text, view, edge, held.down);
            EXPECT_EQ(text->property("selectionStart").toInt(), std::min(anchor, reached));
            EXPECT_EQ(text->property("selectionEnd").toInt(), std::max(anchor, reached));
            EXPECT_TRUE(lineInView(text, reached, view));
            const QString selected = text->property("selectedText").toString();
            const int nextLine = held.down ? held.line + 1 : held.line - 1;
            EXPECT_TRUE(selected.contains(QStringLiteral("\nLine %1 of your March statement\n").arg(nextLine)));
            EXPECT_GT(selected.count('\n'), 20);

            // Let go, the sheet stays where the drag left it.
            QTest::mouseMove(window, past.toPoint());
            ASSERT_TRUE(sheetSettled());
            EXPECT_EQ(sheetContentY(), stopped);
            QTest::keyClick(window, Qt::Key_Escape);
            ASSERT_TRUE(testing::waitUntil([&] { return !isOpen(); }));
        }
    }
}

// Let go past the sheet's bottom edge (or its top edge), a drag ends on the last line wholly in
// view, wherever the edge cuts the lines: the line under the edge showing 1 px of itself up to all
// but 1 px, let go at once or once the sheet has scrolled on, in a mail of 20 KB and of a megabyte.
TEST_F(AttachmentPreviewSheetTest, ADragLetGoPastTheSheetsEdgeEndsOnALineInView) {
    struct Case {
        int lines;
        QSize size;
    };
    const Case cases[] = {{600, QSize(1280, 820)}, {600, QSize(1100, 760)}, {30'000, QSize(1100, 760)}};
    for (const Case& mailCase : cases) {
        const QString mail = longMail(mailCase.lines);
        SCOPED_TRACE(mail.size());
        SCOPED_TRACE(mailCase.size.width());
        const auto lineStart = [&](int line) { return int(mail.indexOf(QStringLiteral("Line %1 ").arg(line))); };
        const int cutLine = mailCase.lines / 2;
        ASSERT_TRUE(openMailCentredOn(mailCase.size, mail, lineStart(cutLine)));
        QQuickItem* text = item("emailTextPreview");
        const QRectF view = sheetView();
        const qreal lineHeight = testing::characterBox(text, lineStart(cutLine)).height();
        for (const bool down : {true, false}) {
            for (const qreal showing : {1.0, lineHeight / 3, lineHeight * 2 / 3, lineHeight - 1}) {
                for (const bool heldOn : {false, true}) {
                    SCOPED_TRACE(down ? "below" : "above");
                    SCOPED_TRACE(showing);
                    SCOPED_TRACE(heldOn ? "held on" : "let go at once");
                    // The edge cuts line `cutLine`, `showing` pixels of it in view.
                    ASSERT_TRUE(scrollMail(lineStart(cutLine), down ? view.height() - showing : showing - lineHeight));
                    const int startLine = down ? cutLine - 6 : cutLine + 6;
                    const QRectF line = testing::characterBox(text, lineStart(startLine));
                    const QPointF from(line.left() + 40, line.center().y());
                    const QPointF past(from.x() + 30, down ? view.bottom() + 20 : view.top() - 20);
                    const int anchor = testing::characterAt(text, from);
                    QTest::mousePress(window, Qt::LeftButton, {}, from.toPoint());
                    for (int step = 1; step <= 8; ++step)
                        QTest::mouseMove(window, (from + (past - from) * step / 8).toPoint());
                    const qreal scrolled = sheetContentY();
                    if (heldOn) {
                        EXPECT_TRUE(testing::waitUntil(
                            [&] { return std::abs(sheetContentY() - scrolled) > 3 * lineHeight; }));
                    }
                    QTest::mouseRelease(window, Qt::LeftButton, {}, past.toPoint());
                    ASSERT_TRUE(sheetSettled());

                    const int start = text->property("selectionStart").toInt();
                    const int end = text->property("selectionEnd").toInt();
                    EXPECT_EQ(down ? start : end, anchor);
                    EXPECT_TRUE(lineInView(text, down ? end : start, view))
                        << "the selection ends on \"" << mail.mid(down ? end : start, 9).toStdString() << "\"";
                    EXPECT_EQ(text->property("selectedText").toString(), mail.mid(start, end - start));
                }
            }
        }
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(testing::waitUntil([&] { return !isOpen(); }));
    }
}

// After a click in a long mail's text the keys go on from there, as in a browser: Down scrolls the
// sheet on each press, and so do Up, Page Down, Page Up and Space; End and Home take it to its ends,
// the text keeping the focus. With Shift, Down, End and Page Down extend the selection from the
// click, the sheet following its moving end, and the selection copies as the mail reads.
TEST_F(AttachmentPreviewSheetTest, KeysAfterAClickInTheMailScrollTheSheetAndShiftExtendsTheSelection) {
    const QString mail = longMail(400);
    const int line100 = mail.indexOf(QStringLiteral("Line 100 "));
    const int line101 = mail.indexOf(QStringLiteral("Line 101 "));
    for (const QSize size : {QSize(1280, 820), QSize(1100, 760)}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(openMailCentredOn(size, mail, line100));
        QQuickItem* text = item("emailTextPreview");
        const QRectF view = sheetView();
        const QRectF line = testing::characterBox(text, line100);
        const QPointF onLine(line.left() + 40, line.center().y());
        const auto scrolls = [&](Qt::Key key, bool down) {
            const qreal before = sheetContentY();
            QTest::keyClick(window, key);
            return testing::waitUntil([&] { return down ? sheetContentY() > before : sheetContentY() < before; });
        };

        QTest::mouseClick(window, Qt::LeftButton, {}, onLine.toPoint());
        ASSERT_TRUE(testing::waitUntil([&] { return text->hasActiveFocus(); }));
        for (int press = 1; press <= 3; ++press) EXPECT_TRUE(scrolls(Qt::Key_Down, true)) << "Down " << press;
        EXPECT_FALSE(isBlank(saveScreenshot(window, QStringLiteral("attachment-preview-click-three-downs-%1")
                                                        .arg(size.width()))));
        EXPECT_TRUE(scrolls(Qt::Key_Up, false));
        qreal before = sheetContentY();
        EXPECT_TRUE(scrolls(Qt::Key_PageDown, true));
        EXPECT_GT(sheetContentY() - before, view.height() / 2);
        EXPECT_TRUE(scrolls(Qt::Key_PageUp, false));
        EXPECT_TRUE(scrolls(Qt::Key_Space, true));
        EXPECT_TRUE(scrolls(Qt::Key_End, true));
        EXPECT_EQ(sheetContentY(), sheetBottom());
        EXPECT_TRUE(scrolls(Qt::Key_Home, false));
        EXPECT_EQ(sheetContentY(), sheetTop());
        EXPECT_TRUE(text->hasActiveFocus());
        EXPECT_EQ(text->property("selectedText").toString(), QString());

        // Shift extends from the click: a line down, to that line's end, a screen further.
        ASSERT_TRUE(centreMailOn(line100));
        QTest::mouseClick(window, Qt::LeftButton, {}, onLine.toPoint());
        const int clicked = testing::characterAt(text, onLine);
        const auto selected = [&] { return text->property("selectedText").toString(); };
        const auto selectionEnd = [&] { return text->property("selectionEnd").toInt(); };
        QTest::keyClick(window, Qt::Key_Down, Qt::ShiftModifier);
        const QRectF nextLine = testing::characterBox(text, line101);
        EXPECT_EQ(selectionEnd(), testing::characterAt(text, QPointF(onLine.x(), nextLine.center().y())));
        EXPECT_EQ(selected(), mail.mid(clicked, selectionEnd() - clicked));
        QTest::keyClick(window, Qt::Key_End, Qt::ShiftModifier);
        EXPECT_EQ(selectionEnd(), mail.indexOf('\n', line101));
        before = sheetContentY();
        const int lineEnd = selectionEnd();
        QTest::keyClick(window, Qt::Key_PageDown, Qt::ShiftModifier);
        EXPECT_GT(mail.left(selectionEnd()).count('\n') - mail.left(lineEnd).count('\n'), 10);
        EXPECT_GT(sheetContentY(), before);
        EXPECT_TRUE(lineInView(text, selectionEnd(), view));
        EXPECT_EQ(text->property("selectionStart").toInt(), clicked);
        EXPECT_EQ(selected(), mail.mid(clicked, selectionEnd() - clicked));
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), mail.mid(clicked, selectionEnd() - clicked));
        EXPECT_FALSE(isBlank(saveScreenshot(window, QStringLiteral("attachment-preview-shift-keys-%1")
                                                        .arg(size.width()))));
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(testing::waitUntil([&] { return !isOpen(); }));
    }
}

TEST_F(AttachmentPreviewSheetTest, AMailWithNothingToShowHasNoSectionAndABadFileAnEmptyPdfView) {
    writeFile(folder / "notes.pdf", "not a pdf");
    struct Case {
        QVariantMap item;
        const char* name;
    };
    const Case cases[] = {
        {proposal({{"previewPath", ""}}), "empty path"},
        {proposal({{"emailPreviewHTML", "  "}, {"emailPreviewText", "\n"},
                   {"previewPath", QString::fromStdString((folder / "notes.pdf").string())}}), "not a pdf"},
        {proposal({{"emailPreviewText", "  "}, {"previewPath", QString::fromStdString(folder.path().string())}}), "a folder"},
    };
    for (const Case& c : cases) {
        QObject* sheet = open(c.item);
        ASSERT_NE(sheet, nullptr) << c.name;
        EXPECT_FALSE(shows("emailSection")) << c.name;
        EXPECT_FALSE(shows("emailContentTitle")) << c.name;
        QQuickItem* preview = item("pdfPreview");
        ASSERT_NE(preview, nullptr) << c.name;
        QObject* document = preview->property("document").value<QObject*>();
        EXPECT_TRUE(testing::waitUntil([&] { return !document->property("loading").toBool(); })) << c.name;
        EXPECT_EQ(document->property("pageCount").toInt(), 0) << c.name;
        EXPECT_FALSE(shows("previewUnavailable")) << c.name;
        QMetaObject::invokeMethod(sheet, "dismiss");
        EXPECT_TRUE(testing::waitUntil([&] { return !isOpen(); }));
    }
}

TEST_F(AttachmentPreviewSheetTest, AMailIsLaidOutWithoutHoldingTheWindowAndALongOneIsShownWholeUpToTheHeightCap) {
    // While the renderer is held the sheet opens and shows its spinner; closed then, nothing of
    // the mail is laid out.
    const auto renderer = emailHTMLRendererOf(qmlEngine(opener.get()));
    ASSERT_NE(renderer, nullptr);
    const int layoutsBefore = renderer->layoutsMade();
    std::promise<void> release;
    renderer->post([released = release.get_future().share()] { released.wait(); });
    QObject* sheet = open(proposal({{"emailPreviewHTML", "<h2>Your March invoice</h2><p>Total due: 24.00 EUR</p>"}}));
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(testing::waitUntil([&] { return shows("emailHTMLBusy"); }));
    EXPECT_FALSE(shows("emailHTMLCut"));
    QTest::qWait(200);
    EXPECT_FALSE(isBlank(saveScreenshot(window, "attachment-preview-mail-busy")));
    QPointer<QQuickItem> waiting = item("emailHTMLPreview");
    QMetaObject::invokeMethod(sheet, "dismiss");
    ASSERT_TRUE(testing::waitUntil([&] { return !isOpen() && waiting.isNull(); }));
    release.set_value();
    std::promise<void> drained;
    renderer->post([&] { drained.set_value(); });
    drained.get_future().wait();
    EXPECT_EQ(renderer->layoutsMade(), layoutsBefore);

    // A long digest is shown whole: no cut line, and its last lines drawn at its foot.
    open(proposal({{"emailPreviewHTML", testing::quotedDigest(200, 8)}}));
    auto* preview = static_cast<EmailHTMLPreview*>(item("emailHTMLPreview"));
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(testing::waitUntil([&] { return !preview->busy(); }, 60000));
    EXPECT_FALSE(preview->failed());
    EXPECT_FALSE(shows("emailHTMLCut"));
    EXPECT_GT(preview->height(), 100000);
    ASSERT_TRUE(showFootOf(preview));
    EXPECT_FALSE(isBlank(saveScreenshot(window, "attachment-preview-long-mail-foot")));
    QMetaObject::invokeMethod(opener->property("sheet").value<QObject*>(), "dismiss");
    ASSERT_TRUE(testing::waitUntil([&] { return !isOpen(); }));

    // A mail past the height shown: its top, the line that says the rest is cut, and a scroll bar
    // whose handle can still be seen and dragged.
    open(proposal({{"emailPreviewHTML", pastTheHeightCap()}}));
    preview = layingOutWithin(60s);
    ASSERT_TRUE(testing::waitUntil([&] { return shows("emailHTMLCut"); }, 60000));
    EXPECT_FALSE(shows("emailHTMLBusy"));
    EXPECT_FALSE(shows("emailHTMLFailed"));
    EXPECT_EQ(preview->height(), EmailHTMLRenderer::kMaxHeight);
    EXPECT_LE(preview->tiles().size(), 3u);
    EXPECT_EQ(itemsWithoutAccessibleName(window), QStringList{});
    QTest::qWait(300);
    EXPECT_FALSE(isBlank(saveScreenshot(window, "attachment-preview-long-mail-top")));
    // The band at the foot of the height shown.
    const int lastBand = static_cast<int>(EmailHTMLRenderer::kMaxHeight / EmailHTMLPreview::kTileHeight) - 1;
    for (const QSize size : {QSize(1280, 820), QSize(1100, 760)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        ASSERT_TRUE(testing::waitUntil([&] { return window->contentItem()->size() == QSizeF(size); }));
        ASSERT_TRUE(showFootOf(preview));
        EXPECT_TRUE(preview->tiles().contains(lastBand));
        EXPECT_GE(item("sheetScrollBar")->property("contentItem").value<QQuickItem*>()->height(), 16);
        EXPECT_FALSE(isBlank(saveScreenshot(window, QStringLiteral("attachment-preview-long-mail-cut-%1x%2").arg(size.width()).arg(size.height()))));
    }
}

TEST_F(AttachmentPreviewSheetTest, APartOfAMailThatCannotBeDrawnSaysSoWhereverItIsSeen) {
    open(proposal({{"emailPreviewHTML", testing::quotedDigest(60, 2)}}));
    auto* preview = static_cast<EmailHTMLPreview*>(item("emailHTMLPreview"));
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(testing::waitUntil([&] { return !preview->busy(); }, 60000));
    ASSERT_TRUE(testing::waitUntil([&] { return preview->tiles().contains(0); }));
    // As the renderer leaves a band no helper could draw.
    EmailHTMLTile* band = preview->tiles().at(0);
    band->setUndrawn();
    QMetaObject::invokeMethod(preview, "undrawnBandsChanged");

    ASSERT_TRUE(testing::waitUntil([&] { return shows("emailHTMLUndrawnBand"); }));
    QQuickItem* shown = item("emailHTMLUndrawnBand");
    EXPECT_EQ(testing::sceneBox(shown), testing::sceneBox(band));
    // What the sheet shows of it says so.
    QQuickItem* note = item("emailHTMLUndrawnNote");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->property("text").toString(), "This part of the email can't be previewed.");
    EXPECT_TRUE(testing::sceneBox(note).intersects(sheetView()));
    EXPECT_EQ(itemsWithoutAccessibleName(window), QStringList{});
    QTest::qWait(200);
    EXPECT_FALSE(isBlank(saveScreenshot(window, "attachment-preview-mail-undrawn-band")));

    // Scrolled away, the band goes, and with it what it said.
    QQuickItem* scroll = item("sheetScrollArea");
    scroll->setProperty("contentY", preview->mapToItem(scroll->property("contentItem").value<QQuickItem*>(),
                                                       QPointF(0, 3 * EmailHTMLPreview::kTileHeight)).y());
    EXPECT_TRUE(testing::waitUntil([&] { return !preview->tiles().contains(0) && !shows("emailHTMLUndrawnBand"); }));
}

TEST_F(AttachmentPreviewSheetTest, APageTooCostlyToDrawSaysSoAndThePageAfterItIsDrawn) {
    // A first page of nothing but a gigabyte of white space, given half a second.
    PdfRendererSettings settings;
    settings.pageRenderBudget = std::chrono::milliseconds(500);
    installPdfPageImageProvider(shell->engine(), settings);
    writeFile(folder / "costly.pdf", testing::kCostlyPages[1].pdf());
    open(proposal({{"emailPreviewText", "Your statement"},
                   {"previewPath", QString::fromStdString((folder / "costly.pdf").string())}}));

    ASSERT_TRUE(testing::waitUntil([&] { return shows("pdfPageUnrenderable0"); }));
    EXPECT_EQ(item("pdfPageUnrenderable0")->property("text").toString(), "Can't render this page");
    QTest::qWait(200);
    EXPECT_FALSE(isBlank(saveScreenshot(window, "attachment-preview-costly-page")));

    QMetaObject::invokeMethod(item("pdfPageList"), "positionViewAtIndex", Q_ARG(int, 1), Q_ARG(int, 1 /* Beginning */));
    ASSERT_TRUE(testing::waitUntil([&] {
        QQuickItem* page = item("pdfPage1");
        return page && page->property("status").toInt() == 1;  // Image.Ready
    }));
    EXPECT_FALSE(shows("pdfPageUnrenderable1"));
}

}  // namespace
}  // namespace vantrel
