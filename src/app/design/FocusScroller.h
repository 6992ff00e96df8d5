#pragma once

#include <vector>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QKeyEvent;
class QMouseEvent;
class QQuickWindow;

namespace vantrel {

// Keeps the keyboard focus in view of a scrolling area, as desktop toolkits do. FocusFollower.qml
// wraps it with the ring the area shows while it holds the focus itself; pages use that.
//
// - When the focus moves onto a control of the area that is scrolled away (Tab, an arrow, a
//   control that hands the focus on), the area scrolls just enough to show it, its ring included,
//   or to its start or end when that screen shows it whole. Focus that a click gives, and focus
//   that a closing menu, sheet or dialog gives back to where it was, leave the area where it is,
//   until a key goes to the control.
// - Page Up, Page Down, Home and End that the focused control leaves unused scroll the area by a
//   screen or to its start or end. A focused control that this scrolls out of sight hands the
//   focus to the area itself, ringed, as a click on the area's blank space gives it, and never to
//   another control, which the next key would act on.
// - The keys that move through a page (Page Up, Page Down, Space, Shift+Space, Home, End, Up and
//   Down) change no value and press nothing unless the person chose the focused control, with Tab,
//   Backtab or a click (FocusChoice): on a control that a page or an action gave the focus, they go
//   to the area, which takes the focus first. A control they chose keeps its own keys.
// - While the area itself has the focus, Up and Down scroll it by a line; while a control in it
//   has the focus and leaves them unused, they leave the area where it is. An area that is no Tab
//   stop of its own, or that took the focus itself (after a click on its blank space, or from a
//   control that the keys scrolled away), sends Tab and Backtab on from what it shows: to the
//   first control from its top down, or the last from its bottom up.
// - A list that moves through its rows by its own keys (ownKeys) keeps all of those keys, and
//   shows the row they move to itself; the follower only shows what a key acts on, wherever the
//   wheel took the list since: the focused control in a row, or the list's current row.
// - Whatever the keys, Enter, Space and the menu key show what they act on before they act, and
//   every key shows it once it has acted, wherever the focus came from.
// - An area that stands at its start stays there while what lies above its first row grows: a
//   page opens at its top, however late a list's header takes its height.
// - After a click, the keys go on from where the pointer was. A click that gives the focus to no
//   control (on blank space, a label, a row or a button that takes none) gives it to the innermost
//   area around the point, where the view stays: Page Up, Page Down, Up, Down, Home, End and Space
//   then scroll that area, and a list's keys start from the row the click made current. Space
//   never acts on a control that the click did not focus. A read-only text that a click focused,
//   to select and copy from, is no control either: the keys that move through the area act as
//   after a click beside the text.
class FocusScroller : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* flickable READ flickable WRITE setFlickable NOTIFY flickableChanged)
    // Room kept between a revealed control and the view's edges: its ring and a little air.
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY marginChanged)
    // Whether the person works with the pointer, their last press being a mouse button's, touch or
    // pen's (KeyboardFocus.pointerInUse). Focus that moves while they do leaves the area where it
    // is: the focus a click gives on its release, or that a sheet or menu closed by a click hands
    // back.
    Q_PROPERTY(bool pointerInUse READ pointerInUse WRITE setPointerInUse NOTIFY pointerInUseChanged)
    // Whether the area is a list that walks its rows by its own keys (arrows, paging keys, Tab
    // between the controls of its rows) and rings its own current row while it has the focus.
    Q_PROPERTY(bool ownKeys READ ownKeys WRITE setOwnKeys NOTIFY ownKeysChanged)

public:
    explicit FocusScroller(QObject* parent = nullptr);
    ~FocusScroller() override;

    QQuickItem* flickable() const { return flickable_; }
    void setFlickable(QQuickItem* flickable);
    qreal margin() const { return margin_; }
    void setMargin(qreal margin);
    bool pointerInUse() const { return pointerInUse_; }
    void setPointerInUse(bool inUse);
    bool ownKeys() const { return ownKeys_; }
    void setOwnKeys(bool ownKeys);

    // Up or Down that a list of controls walked by those keys (a model picker's rows) leaves at its
    // end goes on to the innermost area around `from`: the area scrolls by a line, as when it holds
    // the focus itself, and a focused control that this scrolls out of sight hands the focus to the
    // area. Whether the area moved; at its own end it does not, and the key stops there.
    static bool passArrowOn(QQuickItem* from, int key);
    // The area takes the focus itself, as after a click on its blank space: nothing scrolls, and
    // the keys go on from what it shows. For a list that pages through its rows by its own keys.
    Q_INVOKABLE void takeFocus();

signals:
    void flickableChanged();
    void marginChanged();
    void pointerInUseChanged();
    void ownKeysChanged();
    // A key was pressed and `target`, what it acts on, is shown: before Enter, Space and the menu
    // key act, and after every key. An area that also scrolls sideways shows it that way too.
    void keyTargetShown(QQuickItem* target);
    // A click landed on the area itself, on none of its controls or rows (its padding, the blank
    // space of a list's header), and the area holds the focus: a list may take the click as one
    // between its rows, whatever row the keys left current.
    void clickedOnArea();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void noteWhetherAtStart();
    void stayAtStart();

private:
    void watchWindow(QQuickWindow* window);
    void followClick(const QMouseEvent& event);
    void takeFocusAfterClick();
    void holdFocusItself();
    void handKeyToArea(const QKeyEvent& key);
    void scheduleReveal();
    void revealFocus();
    void reveal(bool evenIfClicked);
    void followPopups(QQuickItem* focused);
    void revealAfterKey(const QKeyEvent& key);
    void revealKeyTarget();
    QQuickItem* keyTarget() const;
    bool scrollByKey(const QKeyEvent& event);
    bool holdsArrowKey(const QKeyEvent& event) const;
    bool scrollByArrow(int key);
    void handFocusOn();

    // A stretch of the area's content, top to bottom, in the content's coordinates.
    struct Span {
        qreal top = 0;
        qreal bottom = 0;
    };

    QQuickItem* content() const;
    bool holds(const QQuickItem* item) const;
    Span shownPart(QQuickItem* item) const;
    bool inView(QQuickItem* item) const;
    std::vector<QQuickItem*> focusStops() const;
    bool tabFromArea(bool forward);

    qreal contentY() const;

    QPointer<QQuickItem> flickable_;
    QPointer<QQuickWindow> window_;
    QMetaObject::Connection windowConnection_;
    QMetaObject::Connection focusConnection_;
    bool pointerInUse_ = false;
    bool ownKeys_ = false;
    bool revealPending_ = false;
    // Whether the area stood at the start of its content when it last moved, and where that was
    // (see stayAtStart).
    bool atStart_ = true;
    qreal startY_ = 0;
    // Whether the last focus change came from a press of a pointer button.
    bool focusFromPress_ = false;
    // The item outside popups that had the focus last, and the one that had it when a popup took
    // it, until the popup gives it back or the focus goes elsewhere.
    QPointer<QQuickItem> lastOutsidePopup_;
    QPointer<QQuickItem> popupOpener_;
    // Whether the last focus change gave the focus back to that item.
    bool focusReturned_ = false;
    // Whether the area holds the focus that it took itself (holdFocusItself), since.
    bool heldItself_ = false;
    // The window's focus when the left button went down, while it is down.
    QPointer<QQuickItem> focusAtPress_;
    bool buttonDown_ = false;
    qreal margin_ = 12;
};

}  // namespace vantrel
