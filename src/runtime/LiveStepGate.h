#pragma once

#include "runtime/RunRecords.h"

namespace vantrel {

// Whether a running run waits at this line for the user: the line is waiting, and it is a human
// step or its id contains "approval" in any case. The session's own wait and the run screen's
// "Go to approval" both ask this.
bool isWaitingApprovalGate(const LiveStep& step);

}  // namespace vantrel
