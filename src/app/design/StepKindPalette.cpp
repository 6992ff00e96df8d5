/*
 * Maps a step's kind to its word and colour token, and a step's state to its colour token, through
 * switches that name their cases and have no default. The returned views point to string literals,
 * so they stay valid for the whole run.
 */
#include "app/design/StepKindPalette.h"

namespace vantrel {

std::string_view stepKindWord(StepAccent accent) noexcept {
    switch (accent) {
    case StepAccent::deterministic: return "Deterministic";
    case StepAccent::llm: return "LLM";
    case StepAccent::human: return "Human";
    }
    return "Deterministic";
}

std::string_view stepKindColorToken(StepAccent accent) noexcept {
    switch (accent) {
    case StepAccent::deterministic: return "info";
    case StepAccent::llm: return "signal";
    case StepAccent::human: return "warning";
    }
    return "info";
}

std::string_view stepStateColorToken(LiveStepState::Case state) noexcept {
    switch (state) {
    case LiveStepState::Case::running: return "signal";
    case LiveStepState::Case::done: return "success";
    case LiveStepState::Case::waiting: return "warning";
    case LiveStepState::Case::pending: return "border";
    }
    // Reached only by a value outside the named cases.
    return "border";
}

}  // namespace vantrel
