/*
 * Feeds HID report descriptors to the parser and checks which Input items it finds, under which
 * report id, and whether it read to the end. A table holds the descriptors with their expected
 * results, and one parameterized test runs for each row. Separate tests cover the depth limit of
 * the Push stack and a null buffer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/ReportDescriptor.h"

namespace {

using ink::platform::linux_backend::kMaxGlobalStack;
using ink::platform::linux_backend::ParseReportDescriptor;

struct DescriptorCase {
    const char* name;
    // An item's prefix byte carries the data size in its low two bits, where 3 means four bytes,
    // and data is little-endian: 0x86 0x02 0x01 sets report id 0x0102.
    std::vector<std::uint8_t> bytes;
    // An Input item with no Report ID before it counts as id 0.
    std::vector<std::int32_t> reportIds;  // of the Input items, in order
    // False when the parser had to stop early. Items found before that point still count: the row
    // that pops without a push keeps id 1 from its first Input and loses the second.
    bool complete;
};

// Items: 0x85 Report ID, 0x81 Input, 0x91 Output, 0xB1 Feature, 0xA1 Collection,
// 0xC0 End Collection, 0xA4 Push, 0xB4 Pop, 0xFE long item.
const DescriptorCase kCases[] = {
    {"empty", {}, {}, true},
    {"input without report id", {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x81, 0x02, 0xC0}, {0}, true},
    {"only input items count",
     {0x85, 0x09, 0x81, 0x02, 0x91, 0x02, 0xB1, 0x02, 0x85, 0x07, 0x81, 0x03},
     {9, 7},
     true},
    {"nested collections keep the global report id",
     {0xA1, 0x01, 0x85, 0x09, 0xA1, 0x00, 0x81, 0x02, 0xA1, 0x02, 0x81, 0x02, 0xC0, 0xC0, 0x81,
      0x02, 0xC0},
     {9, 9, 9},
     true},
    {"two-byte and four-byte item data",
     {0x86, 0x02, 0x01, 0x82, 0x02, 0x00, 0x87, 0x05, 0x00, 0x00, 0x00, 0x83, 0, 0, 0, 0},
     {0x0102, 5},
     true},
    {"long item skipped whole",
     {0x85, 0x03, 0xFE, 0x03, 0x42, 0x85, 0x09, 0x81, 0x81, 0x02},
     {3},
     true},
    {"push and pop restore the report id",
     {0x85, 0x01, 0xA4, 0x85, 0x02, 0x81, 0x02, 0xB4, 0x81, 0x02},
     {2, 1},
     true},
    {"pop without push stops", {0x85, 0x01, 0x81, 0x02, 0xB4, 0x81, 0x02}, {1}, false},
    {"truncated short item stops", {0x85, 0x04, 0x81, 0x02, 0x86, 0x01}, {4}, false},
    {"truncated long item stops", {0x81, 0x00, 0xFE, 0x10, 0x00, 0x01, 0x02}, {0}, false},
    {"long item header cut off", {0x81, 0x00, 0xFE}, {0}, false},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const DescriptorCase& c, std::ostream* os) {
    *os << c.name;
}

class ReportDescriptorTest : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(ReportDescriptorTest, ReportIdsOfInputItems) {
    const auto& c = GetParam();
    const auto result = ParseReportDescriptor(c.bytes.data(), c.bytes.size());
    std::vector<std::int32_t> ids;
    for (std::size_t i = 0; i < result.elements.size(); ++i) {
        ids.push_back(result.elements[i].reportId);
        // Cookies number the Input items from 1 in descriptor order, whatever their report id.
        EXPECT_EQ(result.elements[i].elementCookie, i + 1);
    }
    EXPECT_EQ(ids, c.reportIds);
    EXPECT_EQ(result.complete, c.complete);
}

INSTANTIATE_TEST_SUITE_P(Table, ReportDescriptorTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) {
                             std::string n = param.param.name;
                             for (char& ch : n) {
                                 // Test names may hold only letters, digits and underscores:
                                 // "two-byte and four-byte item data" becomes
                                 // "two_byte_and_four_byte_item_data". Two rows must not end up
                                 // with the same name. The cast is needed because isalnum is
                                 // undefined for negative char values.
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return n;
                         });

TEST(ReportDescriptorLimits, PushDeeperThanTheStackStops) {
    // One Push more than the stack holds, so the last one stops the parser before it reaches the
    // Input item added below.
    std::vector<std::uint8_t> bytes(kMaxGlobalStack + 1, 0xA4);
    bytes.push_back(0x81);
    bytes.push_back(0x02);
    const auto result = ParseReportDescriptor(bytes.data(), bytes.size());
    EXPECT_FALSE(result.complete);
    EXPECT_TRUE(result.elements.empty());
}

TEST(ReportDescriptorLimits, NullBufferIsEmpty) {
    // The length of 100 must be ignored when there is no buffer; the result equals that of an
    // empty descriptor.
    const auto result = ParseReportDescriptor(nullptr, 100);
    EXPECT_TRUE(result.complete);
    EXPECT_TRUE(result.elements.empty());
}

}  // namespace
