#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// Everything a managed runtime card shows, from its inputs.
struct ManagedRuntimeCardPresentation {
    std::string symbol;       // the system symbol of the icon tile
    std::string versionLine;  // "<version> · managed · <data root>"
    // The version line in two parts, the data root apart, so that a screen can keep the folder on
    // one line of its own: versionLine is versionLineLead followed by managedFolder.
    std::string versionLineLead;  // "<version> · managed · "
    std::string managedFolder;    // "<data root>"
    std::string badge;
    bool showsProgress = false;  // a download is running: the bar and its label show
    double progressValue = 0.58;
    std::string progressLabel = "Downloading runtime";
    std::string buttonLabel;
    // An installed runtime can be downloaded again; only a running download holds the button.
    bool buttonEnabled = true;

    friend bool operator==(const ManagedRuntimeCardPresentation&, const ManagedRuntimeCardPresentation&) = default;
};

// `displayedDataRoot` is the data root as the user reads it ("~/.local/share/Vantrel").
ManagedRuntimeCardPresentation makeManagedRuntimeCardPresentation(std::string_view title, std::string_view version,
                                                                  bool runtimeInstalled, bool installingRuntime,
                                                                  std::string_view displayedDataRoot);

}  // namespace vantrel
