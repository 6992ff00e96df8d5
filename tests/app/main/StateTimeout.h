#pragma once

namespace vantrel::testing {

// How long a screen test waits for a state it needs: a page shown, a text, a row, a file written,
// a window shown, a frame. Generous, so that a loaded machine under the sanitizers only slows a
// passing test: just a test that fails anyway waits this long. The QML component tests see it as
// `stateTimeout`.
inline constexpr int kStateTimeoutMs = 60000;

}  // namespace vantrel::testing
