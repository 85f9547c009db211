// The display of the desktop tests, set up by their runner.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/child_process.h"

namespace desktoptest {

extern testkit::Child xvfb;
extern testkit::Child windowManager;
extern testkit::Child trayHost;
extern std::string display;
/// Why the desktop tests cannot run; empty when they can.
extern std::string skipReason;

bool startTrayHost();

}  // namespace desktoptest
