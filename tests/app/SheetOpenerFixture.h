#pragma once

#include <gtest/gtest.h>

#include <memory>

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/shell/AppShell.h"
#include "app/shell/DashboardShellStore.h"
#include "main/ScreenTestSupport.h"
#include "support/DashboardTestServices.h"

namespace vantrel::testing {

// The shell's main window holding an opener: a small QML item, as the pages have one, whose
// `selection` the sheet under test shows through its `sheet` property while it is set.
class SheetOpenerFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerApplicationFonts(); }

    // Starts the shell and puts the opener made from `openerQml` into the main window.
    void startWithOpener(const char* openerQml) {
        store = std::make_unique<DashboardShellStore>(environment.services());
        shell = std::make_unique<AppShell>(*store, std::make_unique<FakeTrayIcon>(), AppShell::Options{});
        shell->start();
        window = shell->mainWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kStateTimeoutMs));
        // Escape reaches the sheet through the window's shortcuts, which only an active window gets.
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, kStateTimeoutMs));

        QQmlComponent component(&shell->engine());
        component.setData(openerQml, QUrl());
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        opener.reset(qobject_cast<QQuickItem*>(component.beginCreate(shell->engine().rootContext())));
        ASSERT_NE(opener, nullptr);
        opener->setParentItem(window->contentItem());
        component.completeCreate();
    }

    void TearDown() override {
        opener.reset();
        shell.reset();
        store.reset();
    }

    // Calls the opener's `method` with `argument`; the sheet it shows, once open.
    QObject* openWith(const char* method, const QVariant& argument) {
        QMetaObject::invokeMethod(opener.get(), method, Q_ARG(QVariant, argument));
        QObject* sheet = opener->property("sheet").value<QObject*>();
        EXPECT_NE(sheet, nullptr);
        if (sheet) {
            EXPECT_TRUE(waitUntil([&] { return sheet->property("opened").toBool(); }));
        }
        return sheet;
    }

    DashboardTestEnvironment environment;
    std::unique_ptr<DashboardShellStore> store;
    std::unique_ptr<AppShell> shell;
    QQuickWindow* window = nullptr;
    std::unique_ptr<QQuickItem> opener;
};

}  // namespace vantrel::testing
