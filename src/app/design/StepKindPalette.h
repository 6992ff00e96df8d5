#pragma once

#include <string_view>

#include "runtime/RunRecords.h"

namespace vantrel {

// The word and colour of each kind of step, shared by the live step rows and the flow chain, and
// the colour of each step state. Colours are named by their design token ("signal", "info" …).

std::string_view stepKindWord(StepAccent accent) noexcept;
std::string_view stepKindColorToken(StepAccent accent) noexcept;
std::string_view stepStateColorToken(LiveStepState::Case state) noexcept;

}  // namespace vantrel
