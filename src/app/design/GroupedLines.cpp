#include "app/design/GroupedLines.h"

#include "app/design/TextPositions.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickTextDocument>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace vantrel {

namespace {

bool isLineBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

QTextDocument* documentOf(QQuickItem* text) {
    auto* document = text->property("textDocument").value<QQuickTextDocument*>();
    return document ? document->textDocument() : nullptr;
}

}  // namespace

GroupedLines::GroupedLines(QObject* parent) : QObject(parent) {}

QString GroupedLines::grouped(const QString& text) {
    if (text.size() <= drawnWholeLength) return text;
    QString shown;
    shown.reserve(text.size());
    qsizetype paragraphStart = 0;
    qsizetype runStart = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (!isLineBreak(text.at(at))) continue;
        shown.append(QStringView(text).mid(runStart, at - runStart));
        if (text.at(at) == u'\r' && at + 1 < text.size() && text.at(at + 1) == u'\n') ++at;
        runStart = at + 1;
        if (shown.size() - paragraphStart >= paragraphLength) {
            shown.append(u'\n');
            paragraphStart = shown.size();
        } else {
            shown.append(QChar::LineSeparator);
        }
    }
    shown.append(QStringView(text).mid(runStart));
    return shown;
}

void GroupedLines::setTarget(QQuickItem* target) {
    if (target == target_) return;
    if (target_) target_->removeEventFilter(this);
    target_ = target;
    selectingLines_ = false;
    sinceDoubleClick_.invalidate();
    if (target) target->installEventFilter(this);
    show();
    emit targetChanged();
}

void GroupedLines::setText(const QString& text) {
    // A binding that is evaluated again with the same text leaves the selection alone, as the
    // TextEdit's own `text` does.
    if (text == text_) return;
    text_ = text;
    show();
    emit textChanged();
}

void GroupedLines::show() {
    if (target_) target_->setProperty("text", grouped(text_));
}

bool GroupedLines::isGathered() const { return target_ && text_.size() > drawnWholeLength; }

GroupedLines::Line GroupedLines::lineAt(QPointF point) const {
    const int position = textPositionAt(target_, point);
    QTextDocument* document = documentOf(target_);
    if (!document) return {position, position};
    const QTextBlock block = document->findBlock(position);
    const QString paragraph = block.text();
    const int offset = position - block.position();
    const int before = offset > 0 ? int(paragraph.lastIndexOf(QChar::LineSeparator, offset - 1)) : -1;
    const int after = int(paragraph.indexOf(QChar::LineSeparator, offset));
    // With its break, as a triple click takes a paragraph with its own; the last line has none.
    const int end = block.position() + (after < 0 ? block.length() : after + 1);
    return {block.position() + before + 1, std::min(end, document->characterCount() - 1)};
}

void GroupedLines::selectLines(const Line& from, const Line& to) {
    // The selection is anchored at the far side of the line first selected and runs to the far
    // side of the line under the pointer. A cursor move rather than select(): select() ends an
    // edit block, which the item takes for a change of its text and lays the whole text out again.
    const bool upwards = to.start < from.start;
    const int anchor = upwards ? from.end : from.start;
    const int position = upwards ? to.start : std::max(from.end, to.end);
    const int selectionStart = target_->property("selectionStart").toInt();
    const int selectionEnd = target_->property("selectionEnd").toInt();
    const int cursor = target_->property("cursorPosition").toInt();
    const int currentAnchor = cursor == selectionStart ? selectionEnd : selectionStart;
    if (currentAnchor != anchor) target_->setProperty("cursorPosition", anchor);
    QMetaObject::invokeMethod(target_, "moveCursorSelection", Q_ARG(int, position));
}

bool GroupedLines::eventFilter(QObject* watched, QEvent* event) {
    if (watched != target_) return false;
    switch (event->type()) {
    case QEvent::MouseButtonDblClick: {
        const auto* click = static_cast<QMouseEvent*>(event);
        if (click->button() == Qt::LeftButton) sinceDoubleClick_.start();
        doubleClickAt_ = click->position();
        return false;
    }
    case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        const QStyleHints* hints = QGuiApplication::styleHints();
        const bool tripleClick = sinceDoubleClick_.isValid() && press->button() == Qt::LeftButton &&
                                 press->modifiers() == Qt::NoModifier &&
                                 sinceDoubleClick_.elapsed() < hints->mouseDoubleClickInterval() &&
                                 (press->position() - doubleClickAt_).manhattanLength() < hints->startDragDistance();
        sinceDoubleClick_.invalidate();
        if (!tripleClick || !isGathered() || !target_->property("selectByMouse").toBool()) return false;
        tripleClickLine_ = lineAt(press->position());
        selectLines(tripleClickLine_, tripleClickLine_);
        selectingLines_ = true;
        // Taken here, so the item neither selects its paragraph nor lets go of the pointer.
        press->setAccepted(true);
        return true;
    }
    case QEvent::MouseMove: {
        const auto* move = static_cast<QMouseEvent*>(event);
        if (!selectingLines_ || !(move->buttons() & Qt::LeftButton)) return false;
        selectLines(tripleClickLine_, lineAt(move->position()));
        return true;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::UngrabMouse: selectingLines_ = false; return false;
    default: return false;
    }
}

}  // namespace vantrel
