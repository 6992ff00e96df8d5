#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace vantrel {

// After a click in a selectable text the keys go on from there, as a browser's do with its caret
// off: Up, Down, Page Up, Page Down, Home, End and Space scroll the area around the text on every
// press (the next area out once that one is at its end), and Shift with them extends the selection
// from the click, the areas following its moving end. Shift+Space goes back a screen, as in a
// browser.
//
// A read-only text leaves those keys unused, and the page's focus follower then took them: a
// paging key moved the focus off a text taller than the view, and every other key brought the text
// back into view, so the second Down found it in sight and did nothing. The keys are taken here
// before the window hands them on, while the text has the focus.
class SelectableTextKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The TextEdit (or TextArea) whose keys these are.
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)

public:
    explicit SelectableTextKeys(QObject* parent = nullptr);

    QQuickItem* target() const { return target_; }
    void setTarget(QQuickItem* target);

signals:
    void targetChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followFocus();
    void scroll(int key, bool back);
    void extendSelection(int key);
    void showCursor();
    void handFocusOnFrom(QQuickItem* area);

    // Where the cursor goes for `key`, in the part of the text that scrolling can show.
    int positionFor(int key, int cursor) const;
    // The first and the last line that scrolling can show whole, and whether they are the text's
    // own first and last.
    struct Reach {
        QRectF first;
        QRectF last;
        bool toStart = true;
        bool toEnd = true;
    };
    Reach reachableLines() const;
    // A line of the text, and a screen of the area around it less that line.
    qreal lineHeight() const;
    qreal pageHeight() const;

    QPointer<QQuickItem> target_;
    QPointer<QQuickWindow> window_;
    QMetaObject::Connection focusChanges_;
    // The x that a run of Shift with Up, Down, Page Up and Page Down keeps to, as the cursor passes
    // shorter lines, and where that run left the cursor.
    qreal goalX_ = 0;
    int movedTo_ = -1;
};

}  // namespace vantrel
