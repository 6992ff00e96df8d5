#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vantrel {

// Shows a long plain text in a selectable TextEdit with its lines gathered into paragraphs of
// about a thousand characters, the lines inside one joined by line separators.
//
// Qt 6.4's TextEdit walks every paragraph of its text on each frame it draws (it resets each one's
// font cache and looks for the first one to build again), and at twenty thousand paragraphs that
// walk cost more than the rest of a frame: a selection step in a megabyte log of short lines took
// twice what it took in 20 KB. A line separator ends the line as a line feed does, reads back and
// copies as one, and keeps every position where it was; it only starts no paragraph. A megabyte of
// short lines then holds about a thousand paragraphs. A text short enough for the item to draw
// whole (10,000 characters or fewer) is shown as it comes.
//
// In Qt a triple click selects a paragraph. In a gathered text it selects the line under the
// pointer instead, and a drag from there goes on line by line, as in a text shown as it comes.
class GroupedLines : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The TextEdit (or TextArea) that shows the text. Its own `text` is left to this item.
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)
    // The text as it comes, in plain text.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    // Longest text that is shown as it comes: the length up to which the TextEdit draws all of it.
    static constexpr qsizetype drawnWholeLength = 10'000;
    // A paragraph ends at the first line break after this many characters.
    static constexpr qsizetype paragraphLength = 1'000;

    explicit GroupedLines(QObject* parent = nullptr);

    // `text` as the TextEdit is given it. Every line break ("\n", "\r\n", "\r", a paragraph or a
    // line separator) becomes one character: a line separator inside a paragraph, "\n" at its end.
    static QString grouped(const QString& text);

    QQuickItem* target() const { return target_; }
    void setTarget(QQuickItem* target);
    QString text() const { return text_; }
    void setText(const QString& text);

signals:
    void targetChanged();
    void textChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Line {
        int start = 0;
        int end = 0;  // past the line's break, where it has one
    };

    void show();
    bool isGathered() const;
    // The line shown at `point` (target coordinates).
    Line lineAt(QPointF point) const;
    void selectLines(const Line& from, const Line& to);

    QPointer<QQuickItem> target_;
    QString text_;
    // The last double click, for a third click at the same place soon after. Timed as the item
    // times it, by the clock rather than by the events' own times.
    QElapsedTimer sinceDoubleClick_;
    QPointF doubleClickAt_;
    // While a triple click's button is held: the line it selected.
    bool selectingLines_ = false;
    Line tripleClickLine_;
};

}  // namespace vantrel
