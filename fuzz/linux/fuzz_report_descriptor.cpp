// libFuzzer target: arbitrary bytes as a HID report descriptor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/linux/ReportDescriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto result = ink::platform::linux_backend::ParseReportDescriptor(data, size);
    // Every Input item is at least one byte, and cookies count up from 1 without gaps.
    if (result.elements.size() > size)
        std::abort();
    for (std::size_t i = 0; i < result.elements.size(); ++i) {
        if (result.elements[i].elementCookie != i + 1)
            std::abort();
    }
    return 0;
}
