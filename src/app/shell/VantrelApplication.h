#pragma once

#include <QStringList>

namespace vantrel {

struct LaunchOptions {
    // Started by the login autostart entry ("--autostart").
    bool autostart = false;
};

LaunchOptions parseLaunchOptions(const QStringList& arguments);

// The whole application: names the process, makes sure it is the only one on its data root,
// registers the fonts, builds the one store and the shell, and runs the event loop. Returns the
// process exit status.
int runVantrel(int argc, char** argv);

}  // namespace vantrel
