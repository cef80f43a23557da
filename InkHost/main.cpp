// InkHost: the tablet service. Builds the platform bundle chosen by INK_PLATFORM and runs
// the service on it until the standard quit event.
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "inkhost/Service.h"
#include "platform/process/ProcessPlatform.h"

namespace {

// Symbols of the crashing thread's frames, innermost first, for the crash report.
std::vector<std::string> CurrentCallStack() {
    void* frames[64];
    const int count = backtrace(frames, 64);
    std::vector<std::string> lines;
    char** symbols = backtrace_symbols(frames, count);
    if (symbols == nullptr) {
        return lines;
    }
    for (int i = 0; i < count; ++i) {
        lines.emplace_back(symbols[i]);
    }
    std::free(symbols);
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    // Line-buffered, so a diagnostic line is visible at once even when stdout is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string error;
    auto process = ink::platform::process::MakeProcessPlatform(argc, argv, "InkHost", error);
    if (!process) {
        std::fprintf(stderr, "InkHost: %s\n", error.c_str());
        return 1;
    }
    return ink::host::RunInkHost(process->platform, CurrentCallStack);
}
