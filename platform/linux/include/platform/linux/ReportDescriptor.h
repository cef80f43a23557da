// HID report descriptor reading: which report ids the Input main items of a descriptor use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Devices.h"

namespace ink::platform::linux_backend {

struct ReportDescriptorInputs {
    // One element per Input main item, in descriptor order, with the report id in force at
    // that item (0 before any Report ID item); cookies count 1, 2, 3 ... in the same order.
    std::vector<InputReportElement> elements;
    // False when the descriptor ended inside an item or broke a structural limit; the
    // elements before that point are kept.
    bool complete = true;
};

// Bounds-checked walk over the short and long items of a descriptor. Report ID is a global
// item and follows Push / Pop (up to kMaxGlobalStack levels).
ReportDescriptorInputs ParseReportDescriptor(const std::uint8_t* data, std::size_t size);

constexpr std::size_t kMaxGlobalStack = 16;

}  // namespace ink::platform::linux_backend
