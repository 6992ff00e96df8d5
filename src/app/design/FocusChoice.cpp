#include "app/design/FocusChoice.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QQuickItem>

namespace vantrel {

namespace {

QPointer<FocusChoice>& followed() {
    static QPointer<FocusChoice> instance;
    return instance;
}

}  // namespace

void FocusChoice::follow() {
    QCoreApplication* application = QCoreApplication::instance();
    if (followed() || !application) return;
    auto* choice = new FocusChoice(application);
    // Every focus event comes through the application, whichever window and item it goes to.
    application->installEventFilter(choice);
    followed() = choice;
}

bool FocusChoice::isChosen(const QQuickItem* item) {
    FocusChoice* choice = followed();
    return choice && item && choice->chosen_.value(item, false);
}

void FocusChoice::note(const QQuickItem* item, Qt::FocusReason reason) {
    if (FocusChoice* choice = followed(); choice && item && item->hasActiveFocus()) choice->record(item, reason);
}

bool FocusChoice::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && qobject_cast<QQuickItem*>(watched))
        record(watched, static_cast<QFocusEvent*>(event)->reason());
    return QObject::eventFilter(watched, event);
}

void FocusChoice::record(const QObject* item, Qt::FocusReason reason) {
    // The focus came back to the item that had it when a popup opened, or when the window was
    // left: it stays what it was.
    if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) return;
    const bool chosen = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::MouseFocusReason;
    if (!chosen_.contains(item)) connect(item, &QObject::destroyed, this, [this](QObject* gone) { chosen_.remove(gone); });
    chosen_.insert(item, chosen);
}

}  // namespace vantrel
