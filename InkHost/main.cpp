// InkHost: the tablet service. Builds the platform bundle chosen by INK_PLATFORM and runs
// the service on it until the standard quit event.
#include <cstdio>
#include <string>

#include "inkhost/Service.h"
#include "platform/process/ProcessPlatform.h"

int main(int argc, char** argv) {
    // Line-buffered, so a diagnostic line is visible at once even when stdout is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string error;
    auto process = ink::platform::process::MakeProcessPlatform(argc, argv, "InkHost", error);
    if (!process) {
        std::fprintf(stderr, "InkHost: %s\n", error.c_str());
        return 1;
    }
    return ink::host::RunInkHost(process->platform);
}
