#pragma once

#include <mutex>

#include <QObject>
#include <QPointer>

#include "runtime/UiDispatcher.h"

namespace vantrel {

// The UI dispatcher of the application: jobs run on the thread that created it (the GUI thread),
// each through one queued call on Qt's event loop. Create and destroy it on that thread.
class QtUiDispatcher final : public UiDispatcher {
public:
    QtUiDispatcher();
    // Closes the dispatcher first, so waiting posters are released, then stops delivering.
    ~QtUiDispatcher() override;

protected:
    void requestDrain() override;

private:
    // Queued calls go to this object; once it is gone Qt drops the ones still queued.
    std::mutex receiverMutex_;
    QObject* receiver_;
};

}  // namespace vantrel
