#pragma once

#include <string>
#include <vector>

#include <QHash>
#include <QObject>

#include "dashboard/models/KeyedListModel.h"
#include "runtime/RunRecords.h"

namespace vantrel {

// The step lines of the run the main window shows, keyed by step id. The coordinator republishes
// the whole session on every progress report; applied here row by row, only the lines that moved
// are redrawn and the others keep their delegates.
class LiveStepListModel : public KeyedListModel<LiveStep> {
    Q_OBJECT

public:
    enum Role {
        StepIDRole = Qt::UserRole + 1,
        // The whole line as a map (id, title, detail, accent, state, progress), as a step row reads it.
        StepRole,
    };
    Q_ENUM(Role)

    using KeyedListModel::KeyedListModel;

    void show(std::vector<LiveStep> steps) { replaceRows(std::move(steps)); }

    QHash<int, QByteArray> roleNames() const override { return {{StepIDRole, "stepID"}, {StepRole, "step"}}; }

protected:
    std::string keyOf(const LiveStep& step) const override { return step.id; }
    QVariant roleData(const LiveStep& step, int role) const override;
};

}  // namespace vantrel
