#pragma once

#include <optional>
#include <string_view>

namespace vantrel {

// The two script runtimes. The text form is what documents hold and the folder name under the
// managed-runtime folders.
enum class ScriptRuntime { python, node };

constexpr std::string_view toText(ScriptRuntime runtime) {
    return runtime == ScriptRuntime::python ? "python" : "node";
}

// Exactly "python" or "node" (case-sensitive, untrimmed); anything else gives no value.
constexpr std::optional<ScriptRuntime> scriptRuntimeFromText(std::string_view text) {
    if (text == "python") return ScriptRuntime::python;
    if (text == "node") return ScriptRuntime::node;
    return std::nullopt;
}

}  // namespace vantrel
