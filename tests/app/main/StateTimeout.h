#pragma once

// The screen and QML component tests wait for their states up to the same time as every other
// test; the component tests' program does not see the shared test folder, hence the path.
#include "../../support/StateTimeout.h"
