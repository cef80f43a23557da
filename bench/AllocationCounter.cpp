// Replaces the global operator new with one that counts. Kept in a file of its own so that
// the compiler does not see malloc behind the new of other files. The library's operator
// delete frees with free(), which matches this malloc.
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::uint64_t> g_Allocations{0};
}

std::uint64_t ink::bench::HeapAllocations() {
    return g_Allocations.load();
}

void* operator new(std::size_t size) {
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
