#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <future>
#include <memory>
#include <set>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include "app/preview/EmailHTMLPreview.h"
#include "app/preview/EmailHTMLRenderer.h"
#include "app/previewhelper/HelperStep.h"
#include "app/previewhelper/MailLayouts.h"
#include "main/ScreenTestSupport.h"
#include "preview/MailBodies.h"
#include "support/ProcessState.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::dataUrl;
using testing::hasEnded;
using testing::ordinaryMails;
using testing::nested;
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
    preview.setLayoutBudget(25ms);

    // Given up again and again: each time the helper that spent the budget is gone for good, and
    // the one after it lays the next mail out.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(testing::waitUntil([&] { return renderer->helper().helperPid() != 0; }));
        const pid_t spending = renderer->helper().helperPid();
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

TEST(EmailHTMLPreview, ALongBodyIsCutAndOnlyTheBandsNearTheViewAreDrawn) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nFlickable { width: 600; height: 500 }", QUrl());
    std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(view, nullptr) << component.errorString().toStdString();
    auto* content = view->property("contentItem").value<QQuickItem*>();

    struct Case {
        const char* name;
        QString html;
    };
    const QByteArray tiny = png(8, 8);
    const Case cases[] = {
        {"250,000 line breaks", repeated("<br>", 250000)},
        {"images declared 33 million pixels tall",
         repeated("<p><img width=600 height=33554432 src=\"" + dataUrl(tiny) + "\"></p><p><img height=33554432 src=\"cid:x\"></p>", 40)},
    };
    for (const Case& c : cases) {
        auto* preview = new EmailHTMLPreview(content);
        preview->setWidth(600);
        preview->setHtml(c.html);
        ASSERT_TRUE(laidOut(*preview)) << c.name;
        preview->setHeight(preview->implicitHeight());
        view->setProperty("contentHeight", preview->height());
        EXPECT_TRUE(preview->cut()) << c.name;
        EXPECT_EQ(preview->implicitHeight(), EmailHTMLRenderer::kMaxHeight) << c.name;

        const auto bandsAround = [&](qreal contentY) {
            view->setProperty("contentY", contentY);
            std::set<int> bands;
            for (const auto& [index, tile] : preview->tiles()) bands.insert(index);
            return bands;
        };
        EXPECT_EQ(bandsAround(0), (std::set<int>{0, 1})) << c.name;
        EXPECT_EQ(bandsAround(5 * EmailHTMLPreview::kTileHeight + 100), (std::set<int>{4, 5, 6})) << c.name;
        EXPECT_EQ(bandsAround(preview->height() - 500), (std::set<int>{14, 15})) << c.name;
        // The bands come drawn, a band's height each.
        EmailHTMLTile* last = preview->tiles().at(15);
        ASSERT_TRUE(testing::waitUntil([&] { return !last->image().isNull(); })) << c.name;
        EXPECT_EQ(last->image().size(), QSize(600, 2048)) << c.name;
        delete preview;
    }
}

}  // namespace
}  // namespace vantrel
