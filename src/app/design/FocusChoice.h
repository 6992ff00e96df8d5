#pragma once

#include <QHash>
#include <QObject>

class QQuickItem;

namespace vantrel {

// Whether the person chose the item that has the keyboard focus: went to it with Tab or Backtab,
// or clicked it (or an action of theirs gave it the focus for those reasons). A page that opens
// gives its first control the focus for none of them, which the person did not choose; the keys
// that move through a page then do not act on that control (see FocusScroller). Focus that comes
// back to an item (a popup that closes, the window activated again) leaves it as it was.
class FocusChoice : public QObject {
    Q_OBJECT

public:
    // Starts following the focus of every item of the application, once.
    static void follow();
    // Whether the person chose `item` the last time it took the focus.
    static bool isChosen(const QQuickItem* item);
    // Notes how `item`, which has the focus, got it: also for focus given again to the item that
    // has it, which tells no item of it.
    static void note(const QQuickItem* item, Qt::FocusReason reason);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    void record(const QObject* item, Qt::FocusReason reason);

    QHash<const QObject*, bool> chosen_;
};

}  // namespace vantrel
