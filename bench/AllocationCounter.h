// Number of heap allocations (operator new) the process has made so far.
#pragma once

#include <cstdint>

namespace ink::bench {
std::uint64_t HeapAllocations();
}
