#include "dashboard/store/QtUiDispatcher.h"

#include <exception>

#include <QMetaObject>
#include <QtGlobal>

namespace vantrel {

QtUiDispatcher::QtUiDispatcher() : receiver_(new QObject) {}

QtUiDispatcher::~QtUiDispatcher() {
    close();
    QObject* receiver = nullptr;
    {
        // A poster accepted just before close() may still be asking for a drain: it does so under
        // this lock, so the receiver is never deleted under its feet.
        std::lock_guard lock(receiverMutex_);
        receiver = receiver_;
        receiver_ = nullptr;
    }
    delete receiver;
}

void QtUiDispatcher::requestDrain() {
    std::lock_guard lock(receiverMutex_);
    if (receiver_ == nullptr) return;
    QMetaObject::invokeMethod(
        receiver_,
        [this] {
            // A job that throws must not unwind through Qt's event loop.
            try {
                runNextJob();
            } catch (const std::exception& error) {
                qWarning("[quarix] A UI job failed: %s", error.what());
            } catch (...) {
                qWarning("[quarix] A UI job failed.");
            }
        },
        Qt::QueuedConnection);
}

}  // namespace vantrel
