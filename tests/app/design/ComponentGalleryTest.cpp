#include <gtest/gtest.h>

#include <cmath>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "app/shell/QmlModule.h"
#include "main/ScreenTestSupport.h"

namespace vantrel {
namespace {

using testing::isBlank;
using testing::itemsWithoutAccessibleName;
using testing::saveScreenshot;

class ComponentGalleryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testing::registerApplicationFonts();
        registerVantrelQmlModule();
    }

    void SetUp() override {
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setSource(QUrl::fromLocalFile(QStringLiteral(VANTREL_SOURCE_DIR "/tests/app/gallery/ComponentGallery.qml")));
        ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
        view.show();
        view.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view, testing::kStateTimeoutMs));
    }

    QQuickView view;
};

TEST_F(ComponentGalleryTest, EveryControlAndTextHasAnAccessibleName) {
    EXPECT_EQ(itemsWithoutAccessibleName(&view), QStringList{});
    EXPECT_FALSE(isBlank(saveScreenshot(&view, "component-gallery")));
}

// Tab visits every control once, top to bottom and, within a line, left to right, in each column.
TEST_F(ComponentGalleryTest, TabReachesEveryControlInLayoutOrder) {
    QList<QQuickItem*> visited;
    for (int step = 0; step < 200; ++step) {
        QTest::keyClick(&view, Qt::Key_Tab);
        QQuickItem* focused = view.activeFocusItem();
        ASSERT_NE(focused, nullptr);
        // A text field's inner editor may hold the focus; count the control.
        while (focused->parentItem() && !focused->activeFocusOnTab()) focused = focused->parentItem();
        if (!visited.isEmpty() && focused == visited.first()) break;
        ASSERT_FALSE(visited.contains(focused)) << "visited twice: " << focused->objectName().toStdString();
        visited.append(focused);
    }
    // 15 buttons of every variant and size and the icon button (the disabled one takes no focus), 3
    // setting fields, a switch, and a path field and picker per folder row.
    EXPECT_EQ(visited.size(), 15 + 1 + 3 + 1 + 2 * 2);

    const qreal split = view.width() / 2.0;
    QPointF previous(-1, -1);
    bool rightColumn = false;
    for (QQuickItem* item : visited) {
        const QPointF at = item->mapToScene(QPointF(0, 0));
        if (!rightColumn && at.x() > split) {
            rightColumn = true;
            previous = QPointF(-1, -1);
        }
        EXPECT_EQ(at.x() > split, rightColumn) << item->objectName().toStdString();
        const bool sameLine = std::abs(at.y() - previous.y()) < 8;
        EXPECT_TRUE(sameLine ? at.x() > previous.x() : at.y() > previous.y())
            << item->objectName().toStdString() << " at " << at.x() << "," << at.y() << " after " << previous.x()
            << "," << previous.y();
        previous = at;
    }
}

}  // namespace
}  // namespace vantrel
