// The service's start sequence and main loop.
#pragma once

#include "inkhost/CrashHandler.h"
#include "platform/Platform.h"

namespace ink::host {

// The task's scheduling role; the process scheduler of this platform needs nothing.
void SetProcessPriority();

// Crash handler, control server, device center, then the main run loop, re-entered whenever
// it returns, until the standard quit event. Returns 0 after quit. `stack` supplies the call
// stack for crash reports (the core itself cannot walk the stack).
int RunInkHost(platform::Platform& platform, StackProvider stack = {});

}  // namespace ink::host
