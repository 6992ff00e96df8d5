#pragma once

// The shell on the flows page or a workflow's page, with the helpers their screen tests share.

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

#include "ShellFixture.h"
#include "main/LayoutCheck.h"
#include "main/RecordingDesktopServices.h"
#include "support/TempDir.h"

namespace vantrel::testing {

// The item or object named `name` below `root` in the object tree (menus and their items hang
// there before they are shown), or null.
inline QObject* descendant(QObject* root, const QString& name) {
    return root ? root->findChild<QObject*>(name) : nullptr;
}

inline QQuickItem* itemBelow(QObject* root, const QString& name) {
    return qobject_cast<QQuickItem*>(descendant(root, name));
}

// A plugin package holding one workflow with the given steps, written as a zip.
inline std::filesystem::path writeWorkflowPackage(const std::filesystem::path& folder, const std::string& id) {
    const std::filesystem::path path = folder / (id + ".vantrelflow");
    const std::vector<std::pair<std::string, std::string>> files = {
        {id + "/manifest.yaml", "plugin:\n  id: \"" + id + "\"\n  version: \"1.0.0\"\n  display_name: Demo\n"
                                "  entrypoint: flow.yaml\n  runtime_requirements: []\n  permissions: []\n  artifacts: []\n"},
        {id + "/flow.yaml", testFlowYaml(id)},
    };
    archive* out = archive_write_new();
    archive_write_set_format_zip(out);
    archive_write_open_filename(out, path.c_str());
    for (const auto& [name, data] : files) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
        archive_write_header(out, entry);
        archive_write_data(out, data.data(), data.size());
        archive_entry_free(entry);
    }
    archive_write_close(out);
    archive_write_free(out);
    return path;
}

class FlowScreensFixture : public ShellFixture {
protected:
    FlowScreensFixture() { desktopServices = desktop; }

    // The package picker answers what the test sets; no real dialog opens.
    std::shared_ptr<RecordingDesktopServices> desktop = std::make_shared<RecordingDesktopServices>();

    // Installs the package through the store and waits for the end; whether it succeeded.
    bool install(const std::filesystem::path& package) {
        QSignalSpy finished(&dashboard(), &DashboardStore::workflowInstallFinished);
        dashboard().installWorkflowPackage(QUrl::fromLocalFile(QString::fromStdString(package.string())));
        return finished.wait(kStateTimeoutMs) && finished.front().front().toBool();
    }

    // The ids of a section's workflows, as the store holds them.
    std::vector<std::string> sectionFlows(const std::string& name) {
        for (const auto& section : dashboard().flowFolderSections()) {
            if (section.name != name) continue;
            std::vector<std::string> ids;
            for (const auto& flow : section.flows) ids.push_back(flow.id);
            return ids;
        }
        return {};
    }

    // Shows the page of the selection and waits for it.
    bool show(const SidebarSelection& selection, const QString& pageName) {
        dashboard().setSelection(selection);
        if (!waitUntil([&] { return this->pageName() == pageName; })) return false;
        // The page is made at once; its layout settles over the next frames.
        return waitForSettledLayout(window(), page());
    }

    // The value texts of the first four stat tiles, in order.
    QStringList tileValues() const {
        QStringList values;
        for (int i = 0; i < 4; ++i) {
            QQuickItem* value = itemBelow(item(QStringLiteral("statTile%1").arg(i)), QStringLiteral("statValue"));
            values.append(value ? value->property("value").toString() : QStringLiteral("<none>"));
        }
        return values;
    }

    QString textOf(QObject* object) const { return object ? object->property("text").toString() : "<none>"; }

    // Drags the URLs over the item and, unless `drop` is false, drops them there, as a file manager
    // would.
    void dropURLs(QQuickItem* target, const QList<QUrl>& urls, bool drop = true) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window(), &move);
        if (!drop) return;
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window(), &dropped);
    }

    // Ends a drag begun with dropURLs(…, false).
    void leaveDrag() {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(window(), &leave);
    }

    // Scrolls the page that holds the item until the item's top shows near the top of the page.
    static void reveal(QQuickItem* target) {
        if (!target) return;
        for (QQuickItem* up = target->parentItem(); up; up = up->parentItem()) {
            if (!up->inherits("QQuickFlickable")) continue;
            auto* content = up->property("contentItem").value<QQuickItem*>();
            const qreal top = target->mapToItem(content, QPointF(0, 0)).y();
            const qreal room = up->property("contentHeight").toReal() - up->height();
            up->setProperty("contentY", std::max<qreal>(0, std::min(room, top - 40)));
            QCoreApplication::processEvents();
            if (target->window()) waitForFrame(target->window());
            return;
        }
    }

    // Types the text into whatever has the focus, key by key.
    void typeText(const QString& text) {
        for (const QChar c : text) QTest::keyClick(window(), c.toLatin1());
    }

    // The objectNames of the items Tab gives focus to, from the page's start, `presses` times.
    QStringList tabOrder(int presses) {
        QStringList names;
        for (int i = 0; i < presses; ++i) {
            QTest::keyClick(window(), Qt::Key_Tab);
            QCoreApplication::processEvents();
            if (QQuickItem* focused = window()->activeFocusItem()) names.append(focused->objectName());
        }
        return names;
    }
};

}  // namespace vantrel::testing
