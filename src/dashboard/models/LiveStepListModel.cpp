/*
 * Answers a view's request for one step row: its id, its whole line as a map, or an invalid
 * QVariant for other roles.
 */
#include "dashboard/models/LiveStepListModel.h"

#include "dashboard/presentation/PresentationMaps.h"

namespace vantrel {

QVariant LiveStepListModel::roleData(const LiveStep& step, int role) const {
    switch (role) {
    case StepIDRole: return QString::fromStdString(step.id);
    case StepRole: return liveStepMap(step);
    default: return {};
    }
}

}  // namespace vantrel
