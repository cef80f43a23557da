// Report generation of the session player: the bytes must be what each device family sends.
#include "Session.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace ink::tools;

namespace {

// The last three numbers are the largest x, y and pressure; the flag selects three-byte
// coordinates in place of two-byte ones.
const PenLayout kNarrow{0x3D5B, 0x0001, false, 15240, 9525, 8191};
const PenLayout kWide{0x3D5B, 0x1001, true, 100000, 60000, 8191};
const PenLayout kStatusByte1{0x5543, 0x0047, false, 20000, 12000, 2047};
const PenLayout kInvertedRange{0x5543, 0x004D, false, 20000, 12000, 2047};

struct ReportCase {
    const char* what;
    PenLayout layout;
    bool inRange;
    std::uint8_t buttons;
    std::uint32_t x, y, pressure;
    std::string hex;
};

// Numbers go out low byte first: 0x1234 becomes 34 12, and in the wide layout 0x012345 becomes 45
// 23 01. The status byte follows 09 41 in the 0x3D5B reports and 07 in the 0x5543 ones. Its low
// bits are the buttons, and bit 6 marks a pen that has left, except for 0x004D, where it marks one
// in range.
TEST(SessionReports, EachFamilyGetsItsOwnLayout) {
    // Leaving clears buttons and pressure but keeps the position: "narrow leave" is given button 1
    // and pressure 300 yet sends c0 and 0000, with 10 and 20 still in place.
    const std::vector<ReportCase> cases = {
        {"narrow hover", kNarrow, true, 0, 0x1234, 0x0567, 0, "094180341267050000"},
        {"narrow tip", kNarrow, true, 1, 15240, 9525, 8191, "094181883b3525ff1f"},
        {"narrow clamps to the surface", kNarrow, true, 1, 99999, 99999, 99999,
         "094181883b3525ff1f"},
        {"narrow leave", kNarrow, false, 1, 10, 20, 300, "0941c00a0014000000"},
        {"wide", kWide, true, 3, 0x012345, 0x00ABCD, 0x0FED,
         "09418345230"
         "1cdab00ed0f"},
        {"0x5543 in range, bit 6 clear", kStatusByte1, true, 1, 0x1234, 0x0567, 0x0102,
         "0781341267050201"},
        {"0x5543 leave", kStatusByte1, false, 0, 1, 2, 3, "07c0010002000000"},
        {"0x004D in range, bit 6 set", kInvertedRange, true, 1, 1, 2, 3, "07c1010002000300"},
        {"0x004D leave", kInvertedRange, false, 0, 1, 2, 3, "0780010002000000"},
    };
    for (const ReportCase& c : cases) {
        EXPECT_EQ(ToHex(PenReport(c.layout, c.inRange, c.buttons, c.x, c.y, c.pressure)), c.hex)
            << c.what;
    }
}

// Answers each device name with the narrow layout, so parsing reads no device file and a refusal
// can only come from the session text itself.
std::optional<PenLayout> NarrowLayout(const std::string&, std::string&) {
    return kNarrow;
}

TEST(SessionReports, GeneratedStepsFollowPathAndPressure) {
    std::string error;
    const auto session = ParseSession(R"({
        "device": "3d5b_0001.json",
        "displays": [[1, 0, 0, 1920, 1080, 0, 0]],
        "steps": [
          {"report": "09 41 80 00 00 00 00 00 00"},
          {"hover": {"from": [0, 0], "to": [1, 1], "reports": 3}},
          {"stroke": {"path": [[1, 1], [0, 1], [0, 0]], "reports": 5, "pressure": [0, 1, 0]},
           "delayMs": 4},
          {"leave": {}}
        ]})",
                                      &NarrowLayout, error);
    ASSERT_TRUE(session) << error;
    ASSERT_EQ(session->displays.size(), 1u);
    // Steps are flattened into one list: the raw report is r[0], the hover r[1] to r[3], the
    // stroke r[4] to r[8] and the leave r[9].
    ASSERT_EQ(session->reports.size(), 1u + 3 + 5 + 1);
    const auto& r = session->reports;
    EXPECT_EQ(ToHex(r[0].bytes), "094180000000000000");
    // Second of three hover reports, so halfway: 15240 / 2 = 7620, and 9525 / 2 = 4762.5 rounds up
    // to 4763.
    EXPECT_EQ(ToHex(r[2].bytes), ToHex(PenReport(kNarrow, true, 0, 7620, 4763, 0)));
    // Stroke: corner (1,1), halfway along the bottom, (0,1) at full pressure, then back up.
    EXPECT_EQ(ToHex(r[4].bytes), ToHex(PenReport(kNarrow, true, 1, 15240, 9525, 0)));
    // Five reports divide the path into quarters. The first quarter is half of the first leg, so x
    // is 7620 and the pressure is half of 8191, 4095.5, rounded to 4096.
    EXPECT_EQ(ToHex(r[5].bytes), ToHex(PenReport(kNarrow, true, 1, 7620, 9525, 4096)));
    EXPECT_EQ(ToHex(r[6].bytes), ToHex(PenReport(kNarrow, true, 1, 0, 9525, 8191)));
    EXPECT_EQ(ToHex(r[8].bytes), ToHex(PenReport(kNarrow, true, 1, 0, 0, 0)));
    // The delay is written beside the stroke in its step, yet it reaches a report in the middle of
    // the stroke.
    EXPECT_EQ(r[6].delayMs, 4u);
    EXPECT_EQ(ToHex(r[9].bytes), ToHex(PenReport(kNarrow, false, 0, 0, 0, 0)));
}

TEST(SessionReports, BrokenSessionsAreRefusedWithAMessage) {
    // In order: no text, an array, no device, a digit that is not hex, an odd number of digits, an
    // unknown step, a point with one coordinate, zero reports, an empty path, and a display with
    // three numbers.
    const std::vector<const char*> broken = {
        "",
        "[]",
        R"({"steps": []})",
        R"({"device": "d", "steps": [{"report": "0g"}]})",
        R"({"device": "d", "steps": [{"report": "123"}]})",
        R"({"device": "d", "steps": [{"wiggle": {}}]})",
        R"({"device": "d", "steps": [{"stroke": {"from": [0.5]}}]})",
        R"({"device": "d", "steps": [{"stroke": {"from": [0, 0], "reports": 0}}]})",
        R"({"device": "d", "steps": [{"hover": {"path": []}}]})",
        R"({"device": "d", "displays": [[1, 2, 3]], "steps": []})",
    };
    for (const char* text : broken) {
        // Fresh for each text, so a message left from an earlier one cannot satisfy the second
        // check.
        std::string error;
        EXPECT_FALSE(ParseSession(text, &NarrowLayout, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

}  // namespace
