// Cost of one pen report through the service core, against one write() of 24 bytes to
// /dev/null in the same run, and heap allocations per report in steady state.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>

#include "AllocationCounter.h"
#include "PenPathRig.h"

namespace {

double g_WriteNs = 0;  // measured by BM_WriteDevNull, which runs first

using Clock = std::chrono::steady_clock;

void BM_WriteDevNull(benchmark::State& state) {
    const int fd = ::open("/dev/null", O_WRONLY);
    std::array<char, 24> bytes{};
    std::int64_t n = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
        ++n;
    }
    const auto ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    ::close(fd);
    g_WriteNs = n ? ns / static_cast<double>(n) : 0;
    state.counters["ns_per_write"] = g_WriteNs;
}
BENCHMARK(BM_WriteDevNull);

void BM_PenReport(benchmark::State& state) {
    ink::bench::PenPathRig rig;
    for (std::size_t i = 0; i < rig.moves.size(); ++i)
        rig.Move(i);  // warm up
    std::size_t i = 0;
    const std::uint64_t allocsBefore = ink::bench::HeapAllocations();
    const auto start = Clock::now();
    for (auto _ : state) {
        rig.Move(i++);
    }
    const auto ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    const std::uint64_t allocs = ink::bench::HeapAllocations() - allocsBefore;
    const double reports = static_cast<double>(i ? i : 1);
    state.counters["ns_per_report"] = ns / reports;
    state.counters["allocs_per_report"] = static_cast<double>(allocs) / reports;
    if (g_WriteNs > 0)
        state.counters["ratio_to_write"] = (ns / reports) / g_WriteNs;
    benchmark::DoNotOptimize(rig.sink->Count());
}
BENCHMARK(BM_PenReport);

}  // namespace

BENCHMARK_MAIN();
