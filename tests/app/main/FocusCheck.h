#pragma once

// What a person sees of the keyboard focus: the focused item in view, and its focus ring shown.

#include <vector>

#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace vantrel::testing {

inline QRectF sceneBox(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

inline QString focusName(const QQuickItem* item) {
    if (!item) return QStringLiteral("nothing");
    return item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className()) : item->objectName();
}

// The focus rings (FocusRing items) the window shows now, popups' included.
inline void collectShownRings(QQuickItem* item, std::vector<QQuickItem*>& into) {
    if (!item->isVisible()) return;
    if (QString::fromLatin1(item->metaObject()->className()).startsWith(QStringLiteral("FocusRing")) &&
        item->property("shown").toBool())
        into.push_back(item);
    for (QQuickItem* child : item->childItems()) collectShownRings(child, into);
}

// The names of the items whose focus ring the window shows now (a ring's item is its parent).
inline QStringList ringedItemNames(QQuickWindow* window) {
    std::vector<QQuickItem*> rings;
    collectShownRings(window->contentItem(), rings);
    QStringList names;
    for (QQuickItem* ring : rings) names.append(focusName(ring->parentItem()));
    return names;
}

// The shown rings that mark the item: those over it (a ring drawn around a control, around the
// box of a text that scrolls inside it, or around the current row of a focused list).
inline std::vector<QQuickItem*> ringsOver(QQuickWindow* window, QQuickItem* item) {
    std::vector<QQuickItem*> shown;
    collectShownRings(window->contentItem(), shown);
    std::vector<QQuickItem*> over;
    for (QQuickItem* ring : shown)
        if (sceneBox(ring).intersects(sceneBox(item))) over.push_back(ring);
    return over;
}

// Why the item with the keyboard focus is not wholly in view, or an empty text when it is (or
// when nothing has the focus). The item and its rings must lie inside the window and inside the
// view of every clipping or scrolling item around it; where the item cannot fit such a view (a
// long text in a box that scrolls it), the part that view shows counts.
inline QString focusOutOfView(QQuickWindow* window) {
    QQuickItem* focused = window->activeFocusItem();
    if (!focused) return {};
    if (!focused->isVisible()) return focusName(focused) + " has the focus but is hidden";
    QRectF box = sceneBox(focused);
    for (QQuickItem* ring : ringsOver(window, focused)) box |= sceneBox(ring);
    const auto fault = [&](const QString& where, const QRectF& view) {
        return QStringLiteral("%1 at y %2..%3 lies outside %4 at y %5..%6")
            .arg(focusName(focused))
            .arg(box.top())
            .arg(box.bottom())
            .arg(where)
            .arg(view.top())
            .arg(view.bottom());
    };
    for (QQuickItem* up = focused->parentItem(); up; up = up->parentItem()) {
        if (!up->clip() && !up->inherits("QQuickFlickable")) continue;
        const QRectF view = sceneBox(up);
        if (box.height() > view.height() + 0.5 || box.width() > view.width() + 0.5) {
            box &= view;
            if (box.isEmpty()) return fault(focusName(up), view);
            continue;
        }
        if (!view.adjusted(-0.5, -0.5, 0.5, 0.5).contains(box)) return fault(focusName(up), view);
    }
    const QRectF shown(0, 0, window->width(), window->height());
    if (!shown.adjusted(-0.5, -0.5, 0.5, 0.5).contains(box)) return fault(QStringLiteral("the window"), shown);
    return {};
}

// Why the focus is not shown as it should be (out of view, or without a ring), or an empty text.
inline QString focusFault(QQuickWindow* window) {
    QQuickItem* focused = window->activeFocusItem();
    if (!focused) return QStringLiteral("nothing has the focus");
    const QString outside = focusOutOfView(window);
    if (!outside.isEmpty()) return outside;
    if (ringsOver(window, focused).empty()) return focusName(focused) + " shows no focus ring";
    return {};
}

}  // namespace vantrel::testing
