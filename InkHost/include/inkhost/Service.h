// The service's start sequence and main loop.
#pragma once

#include "platform/Platform.h"

namespace ink::host {

// The task's scheduling role; the process scheduler of this platform needs nothing.
void SetProcessPriority();

// Crash handler, control server, device center, then the main run loop, re-entered whenever
// it returns, until the standard quit event. Returns 0 after quit.
int RunInkHost(platform::Platform& platform);

}  // namespace ink::host
