#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include "app/preview/EmailHTMLPreview.h"
#include "app/preview/EmailHTMLRenderer.h"
#include "app/previewhelper/EmailPreviewLayoutText.h"
#include "app/previewhelper/HelperStep.h"
#include "app/previewhelper/MailLayouts.h"
#include "main/ScreenTestSupport.h"
#include "preview/HostileMailShapes.h"
#include "preview/MailBodies.h"
#include "preview/OrdinaryMailShapes.h"
#include "support/ProcessState.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::dataUrl;
using testing::hasEnded;
using testing::ordinaryMails;
using testing::nested;
using testing::pastTheHeightCap;
using testing::pastTheLayoutsCoordinates;
using testing::png;
using testing::repeated;

// Until the preview's layout has come back from the renderer.
bool laidOut(EmailHTMLPreview& preview) {
    return testing::waitUntil([&] { return !preview.busy(); }, 60000);
}

EmailHTMLLayout layOutNow(EmailHTMLRenderer& renderer, std::uint64_t id, const QString& html, qreal width,
                          std::chrono::milliseconds budget = EmailHTMLRenderer::kLayoutBudget) {
    std::promise<EmailHTMLLayout> laidOut;
    auto answer = laidOut.get_future();
    renderer.layOut(id, html, width, std::make_shared<EmailHTMLRenderer::Ticket>(),
                    [&](EmailHTMLLayout layout) { laidOut.set_value(layout); }, budget);
    EXPECT_EQ(answer.wait_for(60s), std::future_status::ready);
    return answer.get();
}

QImage drawNow(EmailHTMLRenderer& renderer, std::uint64_t id, qreal top, qreal height, qreal pixelRatio = 1) {
    std::promise<QImage> drawn;
    auto answer = drawn.get_future();
    renderer.drawBand(id, top, height, pixelRatio, std::make_shared<EmailHTMLRenderer::Ticket>(),
                      [&](QImage image) { drawn.set_value(std::move(image)); });
    EXPECT_EQ(answer.wait_for(60s), std::future_status::ready);
    return answer.get();
}

TEST(EmailHTMLPreview, TheHeightFollowsTheLayoutButNeverGoesBelowTheMinimum) {
    EmailHTMLPreview preview;
    preview.setWidth(600);
    preview.setHtml("<p>Short</p>");
    ASSERT_TRUE(laidOut(preview));
    EXPECT_EQ(preview.implicitHeight(), 280);

    QString longBody;
    for (int i = 0; i < 400; ++i) longBody += "<p>Line " + QString::number(i) + "</p>";
    preview.setHtml(longBody);
    ASSERT_TRUE(laidOut(preview));
    const qreal height = preview.implicitHeight();
    EXPECT_GT(height, EmailHTMLPreview::kTileHeight);
    EXPECT_FALSE(preview.cut());
    // Narrower, the same text wraps no less.
    preview.setWidth(300);
    ASSERT_TRUE(laidOut(preview));
    EXPECT_GE(preview.implicitHeight(), height);
}

TEST(EmailHTMLPreview, LayingOutRunsOnTheRendererAndACancelledLayoutIsNeverMade) {
    QQmlEngine engine;
    const auto renderer = emailHTMLRendererOf(&engine);
    ASSERT_NE(renderer, nullptr);
    const auto holdRenderer = [&] {
        auto release = std::make_shared<std::promise<void>>();
        renderer->post([released = release->get_future().share()] { released.wait(); });
        return release;
    };
    const auto drain = [&] {
        std::promise<void> drained;
        renderer->post([&] { drained.set_value(); });
        drained.get_future().wait();
        QCoreApplication::processEvents();
    };

    auto preview = std::make_unique<EmailHTMLPreview>();
    QQmlEngine::setContextForObject(preview.get(), engine.rootContext());
    preview->setWidth(600);
    auto release = holdRenderer();
    // The renderer is held, yet setting the body returns: it is laid out over there.
    preview->setHtml(repeated("<p>Line</p>", 300));
    EXPECT_TRUE(preview->busy());
    EXPECT_EQ(preview->implicitHeight(), EmailHTMLPreview::kMinimumHeight);
    release->set_value();
    ASSERT_TRUE(laidOut(*preview));
    EXPECT_GT(preview->implicitHeight(), EmailHTMLPreview::kMinimumHeight);
    EXPECT_EQ(renderer->layoutsMade(), 1);

    // Closed while its layout waits: the layout is skipped, and nothing stays behind.
    release = holdRenderer();
    preview->setHtml(nested("<table><tr><td>", "</td></tr></table>", 18));
    preview.reset();
    release->set_value();
    drain();
    drain();
    EXPECT_EQ(renderer->layoutsMade(), 1);
    EXPECT_EQ(renderer->layoutsKept(), 0);
}

// A body whose layout takes about a second of processor time within every bound: some forty times
// the tight budget the test gives it, on any machine.
QString costlyBody() { return repeated("<table><tr>" + repeated("<td>" + repeated("word ", 40) + "</td>", 12) + "</tr></table>", 300); }

TEST(EmailHTMLPreview, ALayoutThatSpendsItsBudgetFailsAndTakesItsHelperWithItButNotTheNextMail) {
    QQmlEngine engine;
    const auto renderer = emailHTMLRendererOf(&engine);
    EmailHTMLPreview preview;
    QQmlEngine::setContextForObject(&preview, engine.rootContext());
    preview.setWidth(600);

    // Given up again and again: each time the helper that spent the budget is gone for good, and
    // the one after it lays the next mail out.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        preview.setLayoutBudget(EmailHTMLPreview::kLayoutBudget);
        preview.setHtml("<p>Your receipt " + QString::number(round) + "</p>");
        ASSERT_TRUE(laidOut(preview));
        EXPECT_FALSE(preview.failed());
        const pid_t spending = renderer->helper().helperPid();
        preview.setLayoutBudget(25ms);
        preview.setHtml(costlyBody() + QString::number(round));
        ASSERT_TRUE(laidOut(preview));
        EXPECT_TRUE(preview.failed());
        EXPECT_TRUE(testing::waitUntil([&] { return hasEnded(spending); }));
    }
    preview.setLayoutBudget(EmailHTMLPreview::kLayoutBudget);
    preview.setHtml("<p>Your receipt</p>");
    ASSERT_TRUE(laidOut(preview));
    EXPECT_FALSE(preview.failed());
    EXPECT_GT(renderer->layoutsKept(), 0);
}

TEST(EmailHTMLPreview, ALayoutHeldByAHelperThatWasKilledIsLaidOutAgainForItsNextBand) {
    EmailHTMLRenderer renderer;
    const std::uint64_t id = EmailHTMLRenderer::nextLayoutId();
    const EmailHTMLLayout layout = layOutNow(renderer, id, repeated("<p>Line of the receipt</p>", 200), 500);
    ASSERT_FALSE(layout.failed);
    const QImage before = drawNow(renderer, id, 0, 400);
    ASSERT_FALSE(before.isNull());
    const int started = renderer.helper().helpersStarted();

    const pid_t held = renderer.helper().helperPid();
    ASSERT_EQ(::kill(held, SIGKILL), 0);
    ASSERT_TRUE(testing::waitUntil([&] { return hasEnded(held); }));
    const QImage after = drawNow(renderer, id, 0, 400);
    EXPECT_EQ(after, before);
    EXPECT_EQ(renderer.helper().helpersStarted(), started + 1);
    EXPECT_EQ(renderer.layoutsKept(), 1);
}

TEST(EmailHTMLPreview, OrdinaryMailsDrawTheSameBandsInTheHelperAsInTheApplication) {
    QQmlEngine engine;
    const auto renderer = emailHTMLRendererOf(&engine);
    previewhelper::MailLayouts here;
    for (const qreal pixelRatio : {1.0, 2.0}) {
        for (const auto& [name, html] : ordinaryMails()) {
            ASSERT_FALSE(html.isEmpty()) << name.toStdString();
            SCOPED_TRACE(name.toStdString() + " at " + std::to_string(pixelRatio));
            const std::uint64_t id = EmailHTMLRenderer::nextLayoutId();
            const EmailHTMLLayout layout = layOutNow(*renderer, id, html, 560);
            previewhelper::HelperStep::begin(id, std::chrono::minutes(1));
            const auto laidOutHere = here.layOut(id, html.toUtf8(), 560);
            ASSERT_TRUE(std::holds_alternative<previewhelper::MailLayoutAnswer>(laidOutHere));
            EXPECT_EQ(layout.height, std::get<previewhelper::MailLayoutAnswer>(laidOutHere).height);
            const auto drawnHere = here.drawBand(id, 0, layout.height, pixelRatio);
            ASSERT_TRUE(std::holds_alternative<QImage>(drawnHere));
            const QImage band = drawNow(*renderer, id, 0, layout.height, pixelRatio);
            ASSERT_FALSE(band.isNull());
            EXPECT_EQ(band, std::get<QImage>(drawnHere));
            EXPECT_EQ(band.devicePixelRatio(), pixelRatio);
            here.forget(id);
            renderer->forget(id);
        }
    }
}

// What the tests through the real helper give a whole mail's layout: the sanitizer build lays out
// several times slower than a Release build, and a loaded machine slower still.
constexpr std::chrono::milliseconds kGenerousBudget = 60s;

// What they give one whose whole layout would never end, so that only a first try that stops
// short of that is shown.
constexpr std::chrono::milliseconds kReachBudget = 20s;

// The pixels of `band` in the red of testing::png.
qint64 redPixels(const QImage& band) {
    const QImage pixels = band.convertToFormat(QImage::Format_RGB32);
    qint64 red = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) red += qRed(row[x]) > 200 && qGreen(row[x]) < 60 && qBlue(row[x]) < 60;
    }
    return red;
}

TEST(EmailHTMLPreview, EveryPictureIsDrawnAtEveryDrawOfEveryBandAndOnePastTheBudgetIsTheSamePlaceholderAtEach) {
    QQmlEngine engine;
    const auto renderer = emailHTMLRendererOf(&engine);
    const QByteArray largest = png(4096, 4096);
    struct Case {
        const char* name;
        QString html;
        // Its pictures' pixels, laid out 600 pixels wide: each picture wider than that shrinks to it.
        qint64 pictured;
    };
    const Case cases[] = {
        {"one of 1600 × 1200", "<p>Your order</p>" + testing::inlinePictures(png(1600, 1200), 1), 600 * 450},
        {"one of 2048 × 2048", testing::inlinePictures(png(2048, 2048), 1), 600 * 600},
        // Two fill the document's budget of pixels: the third is not decoded.
        {"three of 4096 × 4096, the last past the budget", testing::inlinePictures(largest, 3, "<p>Picture</p>"), 2 * 600 * 600},
        {"twenty of 600 × 400", testing::inlinePictures(png(600, 400), 20, "<p>Picture</p>"), 20 * 600 * 400},
        {"a megabyte of 1 × 1",
         testing::piecesUpTo(previewhelper::kMaxMailBytes, [picture = dataUrl(png(1, 1))](int n) {
             return "<img src=\"" + picture + "#" + QString::number(n) + "\"> ";
         }),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t id = EmailHTMLRenderer::nextLayoutId();
        const EmailHTMLLayout layout = layOutNow(*renderer, id, c.html, 600, kGenerousBudget);
        ASSERT_FALSE(layout.failed);
        EXPECT_FALSE(layout.cut);
        // Each band drawn again and again, as a person scrolls back and forth, is drawn alike.
        qint64 red = 0;
        for (qreal top = 0; top < layout.height; top += EmailHTMLPreview::kTileHeight) {
            const qreal height = std::min(EmailHTMLPreview::kTileHeight, layout.height - top);
            const QImage first = drawNow(*renderer, id, top, height);
            ASSERT_FALSE(first.isNull());
            for (int again = 0; again < 6; ++again) EXPECT_EQ(drawNow(*renderer, id, top, height), first) << "at " << top;
            red += redPixels(first);
        }
        // One red pixel for each 1 × 1 picture, however many.
        const qint64 pictured = c.pictured > 0 ? c.pictured : c.html.count("<img");
        EXPECT_NEAR(red, pictured, pictured / 50.0);
        renderer->forget(id);
    }
}

TEST(EmailHTMLPreview, OrdinaryMailsOfEveryShapeAreShownWholeAtTheirFullHeight) {
    QQmlEngine engine;
    const auto renderer = emailHTMLRendererOf(&engine);
    previewhelper::MailLayouts here;
    std::vector<testing::MailShape> shapes = testing::ordinaryMailShapes();
    const std::size_t ordinary = shapes.size();
    for (testing::MailShape& shape : testing::longMailShapes()) shapes.push_back(std::move(shape));
    for (std::size_t which = 0; which < shapes.size(); ++which) {
        const testing::MailShape& shape = shapes[which];
        SCOPED_TRACE(shape.name);
        const QByteArray bytes = shape.html.toUtf8();
        ASSERT_LE(bytes.size(), previewhelper::kMaxMailBytes);
        const std::uint64_t id = EmailHTMLRenderer::nextLayoutId();
        const EmailHTMLLayout layout = layOutNow(*renderer, id, shape.html, 600, kGenerousBudget);
        EXPECT_FALSE(layout.failed);
        EXPECT_FALSE(layout.cut);
        EXPECT_EQ(layout.attempt, 0u);
        renderer->forget(id);
        if (which < ordinary) {
            // The cut tries' bounds, which guess a mail's cost, would cut each of these but the
            // Chinese newsletter, whose breaks between Han characters they count as the layout pays
            // for them.
            bool guessedCut = false;
            flattenEmailHTMLNesting(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), emailPreviewLimits(1),
                                    &guessedCut);
            EXPECT_EQ(guessedCut, !shape.name.starts_with("Chinese newsletter"));
            continue;
        }
        // Long mails, taller than 32,768 pixels, whole: as tall as their layout with nothing cut.
        EXPECT_GT(layout.height, 32768);
        previewhelper::HelperStep::begin(id, std::chrono::minutes(5));
        const auto whole = here.layOut(id, bytes, 600);
        ASSERT_TRUE(std::holds_alternative<previewhelper::MailLayoutAnswer>(whole));
        EXPECT_EQ(layout.height, std::get<previewhelper::MailLayoutAnswer>(whole).height);
        here.forget(id);
    }
}

TEST(EmailHTMLPreview, AMailPastTheSizeBoundIsShownWholeUpToItAndSaysTheRestIsCut) {
    QQmlEngine engine;
    const auto renderer = emailHTMLRendererOf(&engine);
    // 2.3 MB of ordinary paragraphs.
    const QString html = repeated("<p>A paragraph of an ordinary newsletter, with nothing costly in it at all.</p>", 30'000);
    ASSERT_GT(html.toUtf8().size(), 2 * previewhelper::kMaxMailBytes);

    EmailHTMLPreview preview;
    QQmlEngine::setContextForObject(&preview, engine.rootContext());
    preview.setLayoutBudget(kGenerousBudget);
    preview.setWidth(600);
    preview.setHtml(html);
    ASSERT_TRUE(laidOut(preview));
    EXPECT_FALSE(preview.failed());
    EXPECT_TRUE(preview.cut());

    // What it shows is its first megabyte, laid out whole.
    const QString start = QString::fromUtf8(previewhelper::mailBodyBytes(html.toUtf8()));
    const EmailHTMLLayout startLaidOut = layOutNow(*renderer, EmailHTMLRenderer::nextLayoutId(), start, 600, kGenerousBudget);
    EXPECT_FALSE(startLaidOut.cut);
    EXPECT_EQ(startLaidOut.attempt, 0u);
    EXPECT_GT(startLaidOut.height, 100'000);
    EXPECT_EQ(preview.implicitHeight(), startLaidOut.height);
}

TEST(EmailHTMLPreview, AMailWhoseSizeBoundFallsInsideAReferenceEndsBeforeItInTheHelper) {
    QQmlEngine engine;
    const auto renderer = emailHTMLRendererOf(&engine);
    previewhelper::MailLayouts here;
    // The bound falls inside the reference, after "&#x1F6"; a comment that shows nothing fills the
    // megabyte before it.
    const QByteArray shown = "<p>Your receipt ";
    const QByteArray fill(previewhelper::kMaxMailBytes - shown.size() - 7 - 6, 'x');
    const QString html = QString::fromUtf8("<!--" + fill + "-->" + shown + "&#x1F600;</p>");
    const std::uint64_t id = EmailHTMLRenderer::nextLayoutId();
    const EmailHTMLLayout layout = layOutNow(*renderer, id, html, 600, kGenerousBudget);
    ASSERT_FALSE(layout.failed);
    EXPECT_TRUE(layout.cut);

    // What it shows is the paragraph's words, with nothing of the reference.
    const std::uint64_t words = EmailHTMLRenderer::nextLayoutId();
    previewhelper::HelperStep::begin(words, std::chrono::minutes(1));
    const auto laidOutHere = here.layOut(words, "<p>Your receipt</p>", 600);
    ASSERT_TRUE(std::holds_alternative<previewhelper::MailLayoutAnswer>(laidOutHere));
    ASSERT_EQ(layout.height, std::get<previewhelper::MailLayoutAnswer>(laidOutHere).height);
    const auto drawnHere = here.drawBand(words, 0, layout.height, 1);
    ASSERT_TRUE(std::holds_alternative<QImage>(drawnHere));
    EXPECT_EQ(drawNow(*renderer, id, 0, layout.height), std::get<QImage>(drawnHere));
}

TEST(EmailHTMLPreview, EachTryCutsHarderAndOneThatWouldCutNothingOrRanPastTheCoordinatesIsRefused) {
    previewhelper::MailLayouts here;
    const auto layOut = [&](const QString& html, std::uint32_t attempt) {
        previewhelper::HelperStep::begin(attempt + 1, std::chrono::minutes(5));
        return here.layOut(attempt + 1, html.toUtf8(), 600, attempt);
    };
    const auto height = [](const previewhelper::MailLayouts::LaidOut& laidOut) {
        const auto* answer = std::get_if<previewhelper::MailLayoutAnswer>(&laidOut);
        return answer ? answer->height : -1.0;
    };
    const auto cut = [](const previewhelper::MailLayouts::LaidOut& laidOut) {
        const auto* answer = std::get_if<previewhelper::MailLayoutAnswer>(&laidOut);
        return answer && answer->cut != 0;
    };
    const auto refusal = [](const previewhelper::MailLayouts::LaidOut& laidOut) {
        const auto* refused = std::get_if<previewhelper::Refusal>(&laidOut);
        return refused ? std::optional(*refused) : std::nullopt;
    };

    // Paragraphs of words two tables deep, whose work is some half of the first cut's bound: twice
    // a quarter of it.
    const QString words = testing::inLayoutTables(repeated("<p>" + repeated("abcdefg ", 60) + "</p>", 1200), 2);
    const auto whole = layOut(words, 0);
    EXPECT_FALSE(cut(whole));
    EXPECT_EQ(refusal(layOut(words, 1)), previewhelper::Refusal::Uncut);
    const auto quarter = layOut(words, 2);
    const auto sixteenth = layOut(words, 3);
    EXPECT_TRUE(cut(quarter));
    EXPECT_TRUE(cut(sixteenth));
    EXPECT_LT(height(quarter), height(whole));
    EXPECT_LT(height(sixteenth), height(quarter));
    EXPECT_GT(height(sixteenth), 0);

    // A line in a table inside a table wider than the layout reaches, which the first try cuts
    // too, cheap for the cut tries' other bounds: the first try already cut it, and a cut try
    // would lay out the very same page.
    const QString wide = testing::spacedWordsInOneParagraph(20'000, 2, true);
    EXPECT_TRUE(cut(layOut(wide, 0)));
    EXPECT_EQ(refusal(layOut(wide, 1)), previewhelper::Refusal::Uncut);

    // A receipt past the cells of the first cut is cut there; no try past the last is made.
    const QString receipt = testing::receipt(1000, 4);
    EXPECT_TRUE(cut(layOut(receipt, 1)));
    EXPECT_EQ(refusal(layOut(receipt, previewhelper::kMailLayoutTries)), previewhelper::Refusal::Misused);

    // A layout whose positions would wrap around is not believed: the first cut lays it out.
    const QString rows = pastTheLayoutsCoordinates();
    EXPECT_EQ(refusal(layOut(rows, 0)), previewhelper::Refusal::TooTall);
    const auto rowsCut = layOut(rows, 1);
    EXPECT_TRUE(cut(rowsCut));
    EXPECT_GT(height(rowsCut), 1e6);
    EXPECT_LT(height(rowsCut), previewhelper::kMaxMailHeight);
}

TEST(EmailHTMLPreview, ATallMailPastTheLayoutsReachIsShownCutShortOfItByTheFirstTry) {
    QQmlEngine engine;
    const auto renderer = emailHTMLRendererOf(&engine);
    const std::pair<const char*, QString> mails[] = {
        {"58,300 lines of <br> in one block", testing::linesOfBreaks(58'300)},
        {"19,700 paragraphs of three lines", testing::paragraphsOfThreeLines(19'700)},
        {"19,700 paragraphs of three lines in a table", testing::paragraphsOfThreeLines(19'700, 1)},
        {"2,100 pictures as wide as the page and 4,096 pixels tall", testing::tallPictures(2'100)},
    };
    for (const auto& [name, html] : mails) {
        SCOPED_TRACE(name);
        ASSERT_LE(html.toUtf8().size(), previewhelper::kMaxMailBytes);
        // Its whole layout never ends: the first try is all it may take.
        const std::uint64_t id = EmailHTMLRenderer::nextLayoutId();
        const EmailHTMLLayout layout = layOutNow(*renderer, id, html, 600, kReachBudget);
        EXPECT_FALSE(layout.failed);
        EXPECT_EQ(layout.attempt, 0u);
        EXPECT_TRUE(layout.cut);
        EXPECT_GT(layout.height, 6'500'000);
        EXPECT_LT(layout.height, EmailHTMLRenderer::kMaxHeight);
        renderer->forget(id);
    }
}

TEST(EmailHTMLPreview, ATallMailIsShownWholeOrCutAndOnlyTheBandsNearTheViewAreDrawn) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nFlickable { width: 600; height: 500 }", QUrl());
    std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(view, nullptr) << component.errorString().toStdString();
    auto* content = view->property("contentItem").value<QQuickItem*>();

    enum class Shown { Whole, AtTheCap, CutByTheFirstCut };
    struct Case {
        const char* name;
        QString html;
        Shown shown;
    };
    const Case cases[] = {
        {"a digest of 200 messages quoting 8 deep", testing::quotedDigest(200, 8), Shown::Whole},
        {"paragraphs past the height cap", pastTheHeightCap(), Shown::AtTheCap},
        {"rows past the layout's coordinates", pastTheLayoutsCoordinates(), Shown::CutByTheFirstCut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* preview = new EmailHTMLPreview(content);
        preview->setLayoutBudget(kGenerousBudget);
        preview->setWidth(600);
        preview->setHtml(c.html);
        ASSERT_TRUE(laidOut(*preview));
        ASSERT_FALSE(preview->failed());
        preview->setHeight(preview->implicitHeight());
        view->setProperty("contentHeight", preview->height());
        EXPECT_EQ(preview->cut(), c.shown != Shown::Whole);
        switch (c.shown) {
        case Shown::Whole: EXPECT_GT(preview->implicitHeight(), 32768); break;
        case Shown::AtTheCap: EXPECT_EQ(preview->implicitHeight(), EmailHTMLRenderer::kMaxHeight); break;
        case Shown::CutByTheFirstCut:
            EXPECT_GT(preview->implicitHeight(), 1e6);
            EXPECT_LT(preview->implicitHeight(), EmailHTMLRenderer::kMaxHeight);
            break;
        }

        const auto bandsAround = [&](qreal contentY) {
            view->setProperty("contentY", contentY);
            std::set<int> bands;
            for (const auto& [index, tile] : preview->tiles()) bands.insert(index);
            return bands;
        };
        const int last = static_cast<int>(std::ceil(preview->height() / EmailHTMLPreview::kTileHeight)) - 1;
        EXPECT_EQ(bandsAround(0), (std::set<int>{0, 1}));
        EXPECT_EQ(bandsAround(5 * EmailHTMLPreview::kTileHeight + 100), (std::set<int>{4, 5, 6}));
        EXPECT_EQ(bandsAround(preview->height() - 500), (std::set<int>{last - 1, last}));
        // The last band comes drawn, as high as what is left of the mail.
        EmailHTMLTile* band = preview->tiles().at(last);
        ASSERT_TRUE(testing::waitUntil([&] { return !band->image().isNull(); }));
        const qreal left = preview->height() - last * EmailHTMLPreview::kTileHeight;
        EXPECT_EQ(band->image().size(), QSize(600, static_cast<int>(std::ceil(left))));
        delete preview;
    }
}

}  // namespace
}  // namespace vantrel
