#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace vantrel {

// Where the keyboard focus goes after an action, and whether it shows its ring there. Desktop
// toolkits ring the focus while a person works with the keys and not after a click; the screens
// give the focus through this object so that a control they focus for a person (the first
// control of a new page, a card moved by its menu) rings exactly when the person was using the
// keyboard. It also gives back the ring that closing a menu, sheet or dialog takes away: the
// control that gets the focus back from a popup closed by a key rings as it did before.
class KeyboardFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // Whether the last key press came after the last press of a mouse button, touch or pen.
    Q_PROPERTY(bool inUse READ inUse NOTIFY inUseChanged)
    // The focus reason that matches: Tab while the keyboard is in use, else the mouse's.
    Q_PROPERTY(int reason READ reason NOTIFY inUseChanged)

public:
    explicit KeyboardFocus(QQmlEngine* engine, QObject* parent = nullptr);
    ~KeyboardFocus() override;

    static KeyboardFocus* create(QQmlEngine* engine, QJSEngine*);

    bool inUse() const { return inUse_; }
    int reason() const;

    // Gives `item` the focus for the person, with `reason`: the ring shows when they use the keys,
    // also on an item that has the focus already. False when the item cannot take it (gone,
    // hidden or disabled).
    Q_INVOKABLE bool give(QQuickItem* item) const;
    // Gives the focus to the first item under `root` that Tab stops at; false when there is none.
    Q_INVOKABLE bool giveFirstUnder(QQuickItem* root) const;
    // For a loader that has replaced its content: when the focus fell back to `scope` (the loader)
    // because the control that had it went with the old content, gives it to the first control of
    // `root` (the new content).
    Q_INVOKABLE void passOn(QQuickItem* scope, QQuickItem* root) const;
    // Whether the focus of the window that shows `item` rests on no control a person sees: the
    // control that had it went away, and the focus fell back to a scope around it, or was hidden
    // with it. Tab would then start again from the top of the window.
    Q_INVOKABLE bool isAdrift(QQuickItem* item) const;

signals:
    void inUseChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setInUse(bool inUse);
    void focusObjectChanged(QObject* focused);
    void ringReturnedFocus(QPointer<QQuickWindow> window) const;

    QPointer<QQmlEngine> engine_;
    bool inUse_ = false;
    // Whether the focus was last inside a popup of this engine's windows.
    bool focusWasInPopup_ = false;
};

}  // namespace vantrel
