#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace vantrel {

// Keeps a selectable TextEdit's long text drawn once over after its selection changes.
//
// Qt 6.4's TextEdit draws a text of more than 10,000 characters only around its view (it observes
// the viewport). When the selection changes, it builds again only the lines whose selection
// changed, and that partial build also draws every line between the top of the view and the
// first changed line a second time, over the drawing it already has. Each step of a drag adds one
// more layer: a translucent text colour darkens towards its ink, so the lines above a selection
// turn as dark as the selected text. Marking every line the item has built as stale has it build
// what it shows afresh, from the top of the view; the partial build of the same frame is then part
// of that whole one. Only the lines around the view are built, whatever the text's length: the
// text is neither laid out nor reported changed. A text drawn whole is left alone.
class SelectionRedraw : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The TextEdit (or TextArea) whose text is drawn over.
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)

public:
    explicit SelectionRedraw(QObject* parent = nullptr);

    QQuickItem* target() const { return target_; }
    void setTarget(QQuickItem* target);

signals:
    void targetChanged();

private:
    Q_SLOT void redraw();

    QPointer<QQuickItem> target_;
    QMetaObject::Connection selectionChanges_;
};

}  // namespace vantrel
