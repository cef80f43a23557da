/*
 * Walks a HID report descriptor item by item and records the report id in force at each Input
 * item. One loop decodes the prefix, reads the data within bounds, moves past the item and then
 * applies it to the current id, the Push/Pop stack or the result. An error ends the walk but keeps
 * the elements found so far.
 */
#include "platform/linux/ReportDescriptor.h"

#include "shared/ByteReader.h"

namespace ink::platform::linux_backend {

namespace {

// Short item prefix: bits 0-1 size code (0, 1, 2, 4 bytes), bits 2-3 type, bits 4-7 tag.
constexpr std::uint8_t kLongItemPrefix = 0xFE;
constexpr std::uint8_t kTypeMain = 0;
constexpr std::uint8_t kTypeGlobal = 1;
constexpr std::uint8_t kMainInput = 0x8;
// Same tag value as Input; only the item type tells the two apart, so both must be compared.
constexpr std::uint8_t kGlobalReportId = 0x8;
constexpr std::uint8_t kGlobalPush = 0xA;
constexpr std::uint8_t kGlobalPop = 0xB;

}  // namespace

ReportDescriptorInputs ParseReportDescriptor(const std::uint8_t* data, std::size_t size) {
    ReportDescriptorInputs result;
    const ByteReader in(data, size);
    std::int32_t reportId = 0;
    // Holds report ids only, the one global value this walk tracks.
    std::int32_t stack[kMaxGlobalStack] = {};
    std::size_t depth = 0;
    std::uint32_t cookie = 0;

    std::size_t pos = 0;
    while (pos < in.size()) {
        const std::uint8_t prefix = in.At(pos);
        // Must come before the short decoding, which would read 0xFE as an item with two data
        // bytes.
        if (prefix == kLongItemPrefix) {
            // Long item: prefix, data size, long tag, then the data. No long tags are defined
            // for the items we read, so it is skipped whole.
            std::uint8_t dataSize = 0;
            if (!in.U8(pos + 1, dataSize) || !in.Has(pos + 3, dataSize)) {
                result.complete = false;
                break;
            }
            // Prefix, size and tag bytes plus the data: a data size of 3 advances by 6.
            pos += 3 + static_cast<std::size_t>(dataSize);
            continue;
        }
        // For the bytes 85 02 81 02, 0x85 gives one data byte, type 1, tag 8: report id 2. Then
        // 0x81 gives type 0, tag 8: an Input item, stored as report id 2 with cookie 1.
        const std::uint8_t sizeCode = prefix & 0x3;
        const std::size_t dataSize = sizeCode == 3 ? 4 : sizeCode;
        const std::uint8_t type = (prefix >> 2) & 0x3;
        const std::uint8_t tag = prefix >> 4;
        std::uint32_t value = 0;
        if (dataSize > 0) {
            bool ok = false;
            if (dataSize == 1) {
                std::uint8_t v = 0;
                ok = in.U8(pos + 1, v);
                value = v;
            } else if (dataSize == 2) {
                std::uint16_t v = 0;
                ok = in.U16(pos + 1, v);
                value = v;
            } else {
                ok = in.U32(pos + 1, value);
            }
            if (!ok) {
                result.complete = false;
                break;
            }
        }
        // Items not handled below, such as Usage or Collection, are skipped by this step alone.
        pos += 1 + dataSize;

        if (type == kTypeMain && tag == kMainInput) {
            result.elements.push_back({reportId, ++cookie});
        } else if (type == kTypeGlobal && tag == kGlobalReportId) {
            reportId = static_cast<std::int32_t>(value);
        } else if (type == kTypeGlobal && tag == kGlobalPush) {
            if (depth == kMaxGlobalStack) {
                result.complete = false;
                break;
            }
            stack[depth++] = reportId;
        } else if (type == kTypeGlobal && tag == kGlobalPop) {
            // A Pop without a matching Push ends the walk; a Push left open at the end is
            // accepted.
            if (depth == 0) {
                result.complete = false;
                break;
            }
            reportId = stack[--depth];
        }
    }
    return result;
}

}  // namespace ink::platform::linux_backend
