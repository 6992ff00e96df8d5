#include "app/shell/KeyboardFocus.h"

#include "app/design/ModifierKeys.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace vantrel {

namespace {

bool isInsidePopup(const QQuickItem* item) {
    for (const QQuickItem* up = item; up; up = up->parentItem())
        if (up->inherits("QQuickPopupItem")) return true;
    return false;
}

bool isInside(const QQuickItem* item, const QQuickItem* root) {
    for (const QQuickItem* up = item; up; up = up->parentItem())
        if (up == root) return true;
    return false;
}

// Lays out what a new page has not laid out yet, as its first frame would: a list makes its rows
// then, and gives the focus within it to its current row, which would take the focus from the
// control given it before.
void polishAll(QQuickItem* root) {
    root->ensurePolished();
    const auto children = root->childItems();
    for (QQuickItem* child : children) polishAll(child);
}

// The engine of the screens an item belongs to; popups make some items of their own, outside any
// QML context, which belong to the window's.
const QQmlEngine* engineOf(const QQuickItem* item) {
    if (const QQmlEngine* engine = qmlEngine(item)) return engine;
    return item->window() ? qmlEngine(item->window()) : nullptr;
}

}  // namespace

KeyboardFocus::KeyboardFocus(QQmlEngine* engine, QObject* parent) : QObject(parent), engine_(engine) {
    // The application sees every key and button press first, whichever window and item they go to.
    QCoreApplication::instance()->installEventFilter(this);
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::focusObjectChanged, this, &KeyboardFocus::focusObjectChanged);
}

KeyboardFocus::~KeyboardFocus() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

KeyboardFocus* KeyboardFocus::create(QQmlEngine* engine, QJSEngine*) { return new KeyboardFocus(engine, engine); }

int KeyboardFocus::reason() const { return inUse_ ? Qt::TabFocusReason : Qt::MouseFocusReason; }

bool KeyboardFocus::give(QQuickItem* item) const {
    if (!item || !item->window() || !item->isVisible() || !item->isEnabled()) return false;
    const auto focusReason = static_cast<Qt::FocusReason>(reason());
    item->forceActiveFocus(focusReason);
    // Focus given again to the item that has it keeps the reason it came with; controls ring by
    // that reason, so it is set as well.
    if (item->property("focusReason").isValid()) item->setProperty("focusReason", focusReason);
    return item->hasActiveFocus();
}

bool KeyboardFocus::giveFirstUnder(QQuickItem* root) const {
    if (!root || !root->window()) return false;
    polishAll(root);
    QQuickItem* first = root->nextItemInFocusChain(true);
    return first && first != root && isInside(first, root) && give(first);
}

void KeyboardFocus::passOn(QQuickItem* scope, QQuickItem* root) const {
    if (scope && scope->window() && scope->window()->activeFocusItem() == scope) giveFirstUnder(root);
}

bool KeyboardFocus::isAdrift(QQuickItem* item) const {
    QQuickWindow* window = item ? item->window() : nullptr;
    if (!window) return false;
    const QQuickItem* focused = window->activeFocusItem();
    if (!focused || focused == window->contentItem() || !focused->isVisible()) return true;
    return focused->isFocusScope() && !focused->activeFocusOnTab() && !isInsidePopup(focused);
}

void KeyboardFocus::setInUse(bool inUse) {
    if (inUse_ == inUse) return;
    inUse_ = inUse;
    emit inUseChanged();
}

bool KeyboardFocus::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
            if (!isModifierOnlyKey(static_cast<QKeyEvent*>(event)->key())) setInUse(true);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress: setInUse(false); break;
        default: break;
    }
    return QObject::eventFilter(watched, event);
}

void KeyboardFocus::focusObjectChanged(QObject* focused) {
    auto* item = qobject_cast<QQuickItem*>(focused);
    if (!item || !engine_ || engineOf(item) != engine_) return;
    const bool inPopup = isInsidePopup(item);
    const bool returned = focusWasInPopup_ && !inPopup;
    focusWasInPopup_ = inPopup;
    // A closing popup hands the focus back (to the window first, then on down to the control that
    // had it) with a reason of its own, which rings nothing; the ring is put back once the popup is
    // done handing it back.
    if (returned && inUse_)
        QTimer::singleShot(0, this, [this, window = QPointer<QQuickWindow>(item->window())] { ringReturnedFocus(window); });
}

void KeyboardFocus::ringReturnedFocus(QPointer<QQuickWindow> window) const {
    QQuickItem* item = window ? window->activeFocusItem() : nullptr;
    if (!item || !inUse_ || isInsidePopup(item)) return;
    // A scope the focus fell back to is no control to ring.
    if (item->isFocusScope() && !item->activeFocusOnTab()) return;
    if (item->property("focusReason").isValid()) item->setProperty("focusReason", Qt::TabFocusReason);
}

}  // namespace vantrel
