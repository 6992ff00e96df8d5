#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QKeyEvent;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class QWindow;

namespace vantrel {

// Where the keyboard focus goes after an action, and when it shows its ring. Desktop toolkits ring
// the focus while a person works with the keys and not after a click: every ring follows one rule,
// `ringShown`. Once a key other than a modifier is pressed, the focused control shows its ring,
// however it got the focus (a click included); the next press of a pointer takes it away. Closing
// a menu, sheet or dialog that a pointer opened rings nothing, whatever key closed it (Escape): the
// ring waits for the next key. The screens give the focus through this object, with the reason that
// matches the person's last input: a control focused for them after a click is not scrolled to.
//
// Only the person moves the focus. A page or stage that replaces the one holding the focus takes
// it on its first control only when the person asked for that page: an action that leads on
// ("Run now", "View", "Go to approval") says so with leadOn(), and the lead holds until their next
// key or click in that window. A page that a run brings up while they work elsewhere takes no
// focus: the focus rests on the page's scope, no control rings, and no key they were typing acts
// on it. Tab then goes on into the page from its first control (Backtab from its last), not from
// the top of the window. Nor does a page take the focus on a first control that stops or removes
// something (one whose `destructive` property holds, as "Stop run" on a running run's page): the
// key that led there, pressed again, would act on it. Such a page keeps the focus on its scope too.
class KeyboardFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // Whether the last key press came after the last press of a mouse button, touch or pen.
    Q_PROPERTY(bool inUse READ inUse NOTIFY inUseChanged)
    // The focus reason that matches: Tab while the keyboard is in use, else the mouse's.
    Q_PROPERTY(int reason READ reason NOTIFY inUseChanged)
    // Whether the last press was of a mouse button, touch or pen; false before any press.
    Q_PROPERTY(bool pointerInUse READ pointerInUse NOTIFY inUseChanged)
    // Whether the focused control shows its ring (see above); FocusRing follows it.
    Q_PROPERTY(bool ringShown READ ringShown NOTIFY ringShownChanged)

public:
    explicit KeyboardFocus(QQmlEngine* engine, QObject* parent = nullptr);
    ~KeyboardFocus() override;

    static KeyboardFocus* create(QQmlEngine* engine, QJSEngine*);

    bool inUse() const { return inUse_; }
    bool pointerInUse() const { return pointerPressed_ && !inUse_; }
    bool ringShown() const { return inUse_ && !ringHeldBack_; }
    int reason() const;

    // Gives `item` the focus for the person, with `reason`, also to an item that has the focus
    // already. False when the item cannot take it (gone, hidden or disabled).
    Q_INVOKABLE bool give(QQuickItem* item) const;
    // Whether the person chose `item`, which has the focus: went to it with Tab or Backtab, or
    // clicked it, or an action of theirs gave it the focus (give). A first control that a new page
    // took (passOn) is none they chose: the keys that move through a page go past it.
    Q_INVOKABLE bool chosen(QQuickItem* item) const;
    // Gives the focus to the first item under `root` that Tab stops at; false when there is none.
    Q_INVOKABLE bool giveFirstUnder(QQuickItem* root) const;
    // Says that the person's action in `item`'s window leads to new content (a page, a stage), which
    // then takes the focus on its first control: see passOn. Call it from the action's handler.
    Q_INVOKABLE void leadOn(QQuickItem* item);
    // For a loader that has replaced its content: when the focus fell back to `scope` (the loader)
    // because the control that had it went with the old content, and the person's last action in
    // that window led on to new content, gives it to the first control of `root` (the new content)
    // unless that control is destructive, and not as the person's choice (see chosen). Content
    // that came otherwise leaves the focus on `scope`.
    Q_INVOKABLE void passOn(QQuickItem* scope, QQuickItem* root) const;
    // Whether the focus of the window that shows `item` rests on no control a person sees: the
    // control that had it went away, and the focus fell back to a scope around it, or was hidden
    // with it. Tab would then start again from the top of the window.
    Q_INVOKABLE bool isAdrift(QQuickItem* item) const;
    // For a list of controls that Up and Down walk: the key that `from`, its row at an end, leaves
    // goes on to the scrolling area around the list (see FocusScroller::passArrowOn). Whether that
    // moved the area; the list's handler accepts the key by it.
    Q_INVOKABLE bool passArrowOn(QQuickItem* from, int key) const;

signals:
    void inUseChanged();
    void ringShownChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Gives `item` the focus with `focusReason`; see give.
    static bool giveFor(QQuickItem* item, Qt::FocusReason focusReason);
    // Sets the state of the person's input, telling of what that changed.
    void setInputState(bool pointerPressed, bool inUse, bool ringHeldBack);
    void noteInput(QObject* target);
    // The first (or last) item under `root` that Tab stops at, or null.
    static QQuickItem* stopUnder(QQuickItem* root, bool first);
    // Tab or Backtab to a window whose focus rests on a scope (a page's loader whose control went
    // with the old page) moves the focus into that scope; whether it did.
    bool tabIntoScope(QObject* target, const QKeyEvent& key) const;
    void focusObjectChanged(QObject* focused);

    QPointer<QQmlEngine> engine_;
    bool inUse_ = false;
    // Whether the ring waits for the next key: the focus came back from a popup that a pointer
    // opened, closed by a key.
    bool ringHeldBack_ = false;
    // Whether any mouse button, touch or pen was pressed yet.
    bool pointerPressed_ = false;
    // Whether the focus was last inside a popup of this engine's windows.
    bool focusWasInPopup_ = false;
    // Whether the keyboard was in use when the focus went into the popup that has it (or had it
    // last): whether the keys opened it.
    bool popupOpenedByKeys_ = false;
    // The window whose person's last action led on to new content (see leadOn); cleared by their
    // next key or click there.
    QPointer<QWindow> lead_;
};

}  // namespace vantrel
