// Replays N pen-move reports (default 10000) through the service core; for callgrind.sh.
#include <cstdio>
#include <cstdlib>

#include "PenPathRig.h"

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
    ink::bench::PenPathRig rig;
    for (long i = 0; i < n; ++i)
        rig.Move(static_cast<std::size_t>(i));
    std::printf("%ld reports, %llu events\n", n,
                static_cast<unsigned long long>(rig.sink->Count()));
    return 0;
}
