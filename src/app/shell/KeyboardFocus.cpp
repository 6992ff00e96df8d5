#include "app/shell/KeyboardFocus.h"

#include "app/design/FocusChoice.h"
#include "app/design/FocusScroller.h"
#include "app/design/ModifierKeys.h"
#include "app/design/PopupItems.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QWidget>
#include <QWindow>

namespace vantrel {

namespace {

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

// The window an input event delivered to `target` belongs to: the window itself, or the window of
// the item or widget it goes to.
QWindow* windowOf(QObject* target) {
    if (auto* window = qobject_cast<QWindow*>(target)) return window;
    if (auto* item = qobject_cast<QQuickItem*>(target)) return item->window();
    if (auto* widget = qobject_cast<QWidget*>(target)) return widget->window()->windowHandle();
    return nullptr;
}

// The item that holds the window's focus, or would hold it were the window active: while a dialog
// is in front, the window keeps its focus chain but no item has the active focus.
QQuickItem* focusedItemOf(QQuickWindow* window) {
    if (QQuickItem* active = window->activeFocusItem()) return active;
    QQuickItem* item = window->contentItem();
    while (item && item->isFocusScope()) {
        QQuickItem* next = item->scopedFocusItem();
        if (!next) break;
        item = next;
    }
    return item;
}

// Whether the control stops, removes or rejects something when pressed.
bool isDestructive(const QQuickItem* item) { return item->property("destructive").toBool(); }

// The engine of the screens an item belongs to; popups make some items of their own, outside any
// QML context, which belong to the window's.
const QQmlEngine* engineOf(const QQuickItem* item) {
    if (const QQmlEngine* engine = qmlEngine(item)) return engine;
    return item->window() ? qmlEngine(item->window()) : nullptr;
}

}  // namespace

KeyboardFocus::KeyboardFocus(QQmlEngine* engine, QObject* parent) : QObject(parent), engine_(engine) {
    FocusChoice::follow();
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

bool KeyboardFocus::give(QQuickItem* item) const { return giveFor(item, static_cast<Qt::FocusReason>(reason())); }

bool KeyboardFocus::giveFor(QQuickItem* item, Qt::FocusReason focusReason) {
    if (!item || !item->window() || !item->isVisible() || !item->isEnabled()) return false;
    item->forceActiveFocus(focusReason);
    // Focus given again to the item that has it keeps the reason it came with; the page around it
    // shows a control the keys focused and leaves one a click focused where it is, by that reason.
    if (item->property("focusReason").isValid()) item->setProperty("focusReason", focusReason);
    FocusChoice::note(item, focusReason);
    return item->hasActiveFocus();
}

bool KeyboardFocus::chosen(QQuickItem* item) const { return FocusChoice::isChosen(item); }

bool KeyboardFocus::giveFirstUnder(QQuickItem* root) const {
    QQuickItem* first = stopUnder(root, true);
    return first && give(first);
}

QQuickItem* KeyboardFocus::stopUnder(QQuickItem* root, bool first) {
    if (!root || !root->window()) return nullptr;
    polishAll(root);
    QQuickItem* found = nullptr;
    // The chain is a ring through the whole window; the walk stops where it leaves the root. A scope
    // that is no Tab stop itself can close a ring of its own inside the root, which never leads
    // back out: the walk stops where it meets an item a second time.
    QSet<QQuickItem*> met;
    for (QQuickItem* next = root->nextItemInFocusChain(true); next && next != root && isInside(next, root);
         next = next->nextItemInFocusChain(true)) {
        if (met.contains(next)) break;
        met.insert(next);
        found = next;
        if (first) break;
    }
    return found;
}

bool KeyboardFocus::tabIntoScope(QObject* target, const QKeyEvent& key) const {
    if (key.key() != Qt::Key_Tab && key.key() != Qt::Key_Backtab) return false;
    auto* window = qobject_cast<QQuickWindow*>(target);
    if (!window || engineOf(window->contentItem()) != engine_) return false;
    QQuickItem* focused = window->activeFocusItem();
    if (!focused || focused == window->contentItem() || !focused->isFocusScope() || focused->activeFocusOnTab() ||
        isInsidePopup(focused))
        return false;
    const bool forward = key.key() == Qt::Key_Tab && !key.modifiers().testFlag(Qt::ShiftModifier);
    QQuickItem* stop = stopUnder(focused, forward);
    return stop && give(stop);
}

void KeyboardFocus::leadOn(QQuickItem* item) {
    if (item && item->window()) lead_ = item->window();
}

void KeyboardFocus::passOn(QQuickItem* scope, QQuickItem* root) const {
    if (!scope || !scope->window() || lead_ != scope->window()) return;
    if (focusedItemOf(scope->window()) != scope) return;
    QQuickItem* first = stopUnder(root, true);
    // The page's first control, which the person did not choose.
    if (first && !isDestructive(first)) giveFor(first, Qt::OtherFocusReason);
}

bool KeyboardFocus::isAdrift(QQuickItem* item) const {
    QQuickWindow* window = item ? item->window() : nullptr;
    if (!window) return false;
    const QQuickItem* focused = window->activeFocusItem();
    if (!focused || focused == window->contentItem() || !focused->isVisible()) return true;
    return focused->isFocusScope() && !focused->activeFocusOnTab() && !isInsidePopup(focused);
}

bool KeyboardFocus::passArrowOn(QQuickItem* from, int key) const { return FocusScroller::passArrowOn(from, key); }

void KeyboardFocus::setInputState(bool pointerPressed, bool inUse, bool ringHeldBack) {
    const bool wasPointerInUse = pointerInUse();
    const bool wasShown = ringShown();
    const bool inUseChanges = inUse_ != inUse;
    pointerPressed_ = pointerPressed;
    inUse_ = inUse;
    ringHeldBack_ = ringHeldBack;
    if (inUseChanges || pointerInUse() != wasPointerInUse) emit inUseChanged();
    if (ringShown() != wasShown) emit ringShownChanged();
}

void KeyboardFocus::noteInput(QObject* target) {
    if (lead_ && windowOf(target) == lead_) lead_.clear();
}

bool KeyboardFocus::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        // A key that a shortcut takes (Ctrl+, for settings) never arrives as a key press; the
        // question whether it is one comes first for every key.
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Ctrl held for a shortcut or Shift for a shift-click: the person has moved on, but
            // not necessarily to the keyboard.
            noteInput(watched);
            if (isModifierOnlyKey(key->key())) break;
            setInputState(pointerPressed_, true, false);
            // Seen first as the system's own event to the window, before any item has it.
            if (event->type() == QEvent::KeyPress && event->spontaneous() && tabIntoScope(watched, *key))
                return true;
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            setInputState(true, false, false);
            noteInput(watched);
            break;
        case QEvent::Drop: noteInput(watched); break;
        default: break;
    }
    return QObject::eventFilter(watched, event);
}

void KeyboardFocus::focusObjectChanged(QObject* focused) {
    auto* item = qobject_cast<QQuickItem*>(focused);
    if (!item || !engine_ || engineOf(item) != engine_) return;
    // A closing popup hands the focus on through the window's root item, also from a submenu back
    // to its menu: the focus has not come back out of the popups there.
    if (item->window() && item == item->window()->contentItem()) return;
    const bool inPopup = isInsidePopup(item);
    const bool returned = focusWasInPopup_ && !inPopup;
    if (inPopup && !focusWasInPopup_) popupOpenedByKeys_ = inUse_;
    focusWasInPopup_ = inPopup;
    // A popup that a pointer opened gives the focus back with no ring, whatever key closed it.
    if (returned && !popupOpenedByKeys_ && inUse_) setInputState(pointerPressed_, true, true);
}

}  // namespace vantrel
