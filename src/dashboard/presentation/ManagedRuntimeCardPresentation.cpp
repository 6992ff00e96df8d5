/*
 * Fills the card of a managed runtime from plain arguments, keeping no state; a running download
 * changes the button and the progress, while the badge reports only whether the runtime is
 * installed.
 */
#include "dashboard/presentation/ManagedRuntimeCardPresentation.h"

namespace vantrel {

ManagedRuntimeCardPresentation makeManagedRuntimeCardPresentation(std::string_view title, std::string_view version,
                                                                  bool runtimeInstalled, bool installingRuntime,
                                                                  std::string_view displayedDataRoot) {
    ManagedRuntimeCardPresentation card;
    // An exact, case-sensitive match: any other title gets the braces.
    card.symbol = title == "Python" ? "terminal" : "curlybraces";
    card.versionLineLead = std::string(version) + " \u00b7 managed \u00b7 ";
    card.managedFolder = std::string(displayedDataRoot);
    // Joined from the two parts, so the whole line cannot disagree with them.
    card.versionLine = card.versionLineLead + card.managedFolder;
    card.badge = runtimeInstalled ? "Runtime installed" : "Runtime missing";
    card.showsProgress = installingRuntime;
    card.buttonLabel = installingRuntime ? "Downloading\u2026" : "Download runtime";
    card.buttonEnabled = !installingRuntime;
    return card;
}

}  // namespace vantrel
