// Report decoding: both report families, keys, dials, touch, capture and short reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostFixture.h"

namespace ink::host::test {
namespace {

// A tablet whose profile 0 records every control it fires.
struct Decoding : TabletFixture {
    // Each control that fires adds its name and the value it was given, such as "hot2:1", in the
    // order of firing.
    std::vector<std::string> played;

    Decoding() {
        auto profile = std::make_unique<CAppEntry>();
        // All lists hold 8 cells, more than some counts the tests set on the tablet, so it is the
        // count and not the end of a list that stops a key there.
        for (int i = 0; i < 8; ++i) {
            profile->m_HotKeys.push_back(
                std::make_unique<RecordingCell>(played, "hot" + std::to_string(i)));
            profile->m_SoftKeys.push_back(
                std::make_unique<RecordingCell>(played, "soft" + std::to_string(i)));
            profile->m_Dials.push_back(
                std::make_unique<RecordingCell>(played, "dial" + std::to_string(i)));
            profile->m_TouchGestures.push_back(
                std::make_unique<RecordingCell>(played, "touch" + std::to_string(i)));
        }
        for (int i = 0; i < 3; ++i) {
            profile->m_PenButtons.push_back(
                std::make_unique<RecordingCell>(played, "pen" + std::to_string(i)));
        }
        tablet->m_AppEntries.push_back(std::move(profile));
    }
    void Bytes(const std::vector<std::uint8_t>& r) { tablet->HidDataProcess(r.data(), r.size()); }
};

struct PenCase {
    const char* name;
    std::int32_t vendor;
    std::int32_t product;
    bool wide;
    std::vector<std::uint8_t> report;
    // When false, no event may come out, and the four expected values after it are not compared.
    bool dispatched;
    std::uint8_t proximity;
    std::uint8_t buttons;
    std::uint32_t x, y;
};

TEST(Decoding, PenReportsOfBothFamilies) {
    // Coordinates are low byte first: 0x10, 0x27 is 0x2710 = 10000, and in a wide report 0x56,
    // 0x34, 0x02 is 0x023456. Bit 7 of the status must be set or the report is dropped. Narrow
    // reports with id 9 need 9 bytes and wide ones 11. Bit 6 set means out of range for id 9 and
    // for product 0x0047, but in range for 0x004D, which is why the same bytes with 0xC1 give
    // proximity 1 in one row and 0 in another.
    const PenCase cases[] = {
        {"tip in range",
         kVendorPen,
         1,
         false,
         {9, 0x41, 0xA1, 0x10, 0x27, 0x88, 0x13, 0, 0},
         true,
         1,
         1,
         10000,
         5000},
        {"out of range",
         kVendorPen,
         1,
         false,
         {9, 0x41, 0xC0, 0x01, 0, 0x02, 0, 0, 0},
         true,
         0,
         0,
         1,
         2},
        {"no pen bit", kVendorPen, 1, false, {9, 0x41, 0x21, 1, 0, 1, 0, 0, 0}, false, 0, 0, 0, 0},
        {"bit 3 carried",
         kVendorPen,
         1,
         false,
         {9, 0x41, 0x8C, 1, 0, 1, 0, 0, 0},
         true,
         1,
         0x0C,
         1,
         1},
        {"wide 24-bit",
         kVendorPen,
         2,
         true,
         {9, 0x41, 0x80, 0x56, 0x34, 0x02, 0x21, 0x43, 0x01, 0x00, 0x10},
         true,
         1,
         0,
         0x023456,
         0x014321},
        {"wide too short",
         kVendorPen,
         2,
         true,
         {9, 0x41, 0x80, 1, 0, 0, 1, 0, 0, 0},
         false,
         0,
         0,
         0,
         0},
        {"narrow too short",
         kVendorPen,
         1,
         false,
         {9, 0x41, 0x80, 1, 0, 1, 0, 0},
         false,
         0,
         0,
         0,
         0},
        {"seven bytes", kVendorPen, 1, false, {9, 0x41, 0x80, 1, 0, 1, 0}, false, 0, 0, 0, 0},
        {"unknown id", kVendorPen, 1, false, {8, 0x41, 0x80, 1, 0, 1, 0, 0, 0}, false, 0, 0, 0, 0},
        {"0x004D range bit set",
         kVendorString,
         0x004D,
         false,
         {7, 0xC1, 0x10, 0, 0x20, 0, 0, 0},
         true,
         1,
         1,
         16,
         32},
        {"0x0047 range bit set",
         kVendorString,
         0x0047,
         false,
         {7, 0xC1, 0x10, 0, 0x20, 0, 0, 0},
         true,
         0,
         1,
         16,
         32},
        {"0x0047 in range",
         kVendorString,
         0x0047,
         false,
         {7, 0x82, 0x10, 0, 0x20, 0, 0, 0},
         true,
         1,
         2,
         16,
         32},
        {"string family no pen bit",
         kVendorString,
         0x0047,
         false,
         {7, 0x41, 1, 0, 1, 0, 0, 0},
         false,
         0,
         0,
         0,
         0},
    };
    for (const PenCase& c : cases) {
        SCOPED_TRACE(c.name);
        Decoding d;
        d.tablet->idVendor = c.vendor;
        d.tablet->idProduct = c.product;
        d.tablet->m_bWideReport = c.wide ? 1 : 0;
        // One more than the largest 24-bit coordinate, so each point in the table lies inside the
        // tablet.
        d.tablet->Width = d.tablet->Height = 0x1000000;
        // Applied after the ids, the report width and the sizes, so that defaults taken from them
        // fit this case.
        d.tablet->ApplyDefaultSettings();
        d.Bytes(c.report);
        const auto& last = d.tablet->m_LastEvent;
        if (!c.dispatched) {
            // The tablet is new for each case, so kNoEventYet still standing here proves that the
            // report did not reach the last event.
            EXPECT_EQ(last.Proximity, kNoEventYet);
            EXPECT_TRUE(d.Events().empty());
            continue;
        }
        EXPECT_EQ(last.Proximity, c.proximity);
        EXPECT_EQ(last.Buttons, c.buttons);
        EXPECT_EQ(last.X, c.x);
        EXPECT_EQ(last.Y, c.y);
    }
}

TEST(Decoding, NullAndHostileReportsAreIgnored) {
    Decoding d;
    // The length claims 64 bytes, so the pointer itself has to be checked before the first read.
    d.tablet->HidDataProcess(nullptr, 64);
    for (std::size_t n = 0; n < 12; ++n) {
        // The buffer is exactly n bytes long, so reading beyond the given size would leave it.
        const std::vector<std::uint8_t> r(n, 0xFF);
        d.tablet->HidDataProcess(r.data(), r.size());
    }
    EXPECT_TRUE(d.Events().empty());
    EXPECT_TRUE(d.played.empty());
}

struct KeyCase {
    const char* name;
    // More than one report where the outcome depends on what came before, as with a release that
    // does not name its key.
    std::vector<std::vector<std::uint8_t>> reports;
    std::vector<std::string> played;
};

// In id 9 key reports byte 2 is the kind, byte 3 the press state and bytes 4 to 6 the key bits:
// 0x04 is bit 2 and gives "hot2:1", while two bits at once fire nothing. A dial step of 1 fires
// with 0, and 0 with 1. Touch reports carry the value in byte 2 and the gesture bits in byte 3; if
// these are not a single bit, the last gesture is used again, or gesture 0 at the start.
TEST(Decoding, KeysDialsAndTouch) {
    // In id 7 reports byte 3 tells keys (0x01) from the dial (0x10). A release arrives with no key
    // bits, so the tablet has to remember the last key pressed: 0x08 gives "hot3:1" and the empty
    // report after it "hot3:0". Without an earlier press there is nothing to release. Dial steps 1
    // and 2 fire with 1 and 0, and step 0 is ignored.
    const KeyCase cases[] = {
        {"one express key", {{9, 0x42, 1, 1, 0x04, 0, 0, 0}}, {"hot2:1"}},
        {"two keys fire nothing", {{9, 0x42, 1, 1, 0x03, 0, 0, 0}}, {}},
        {"no key bit", {{9, 0x42, 1, 0, 0, 0, 0, 0}}, {}},
        {"key beyond the count", {{9, 0x42, 1, 1, 0, 0x01, 0, 0}}, {}},
        {"24-bit key bits", {{9, 0x42, 1, 1, 0, 0, 0x80, 0}}, {}},
        {"soft key release", {{9, 0x42, 2, 0, 0x08, 0, 0, 0}}, {"soft3:0"}},
        {"dial step 1", {{9, 0x42, 3, 0, 1, 0, 0, 0}}, {"dial0:0"}},
        {"dial step 0 is the other way", {{9, 0x42, 3, 0, 0, 0, 0, 0}}, {"dial0:1"}},
        {"unknown key kind", {{9, 0x42, 4, 1, 1, 0, 0, 0}}, {}},
        {"touch gesture", {{9, 0x43, 1, 0x04, 0, 0, 0, 0}}, {"touch2:1"}},
        {"two gesture bits repeat the last",
         {{9, 0x43, 1, 0x04, 0, 0, 0, 0}, {9, 0x43, 0, 0x05, 0, 0, 0, 0}},
         {"touch2:1", "touch2:0"}},
        {"touch before any gesture", {{9, 0x43, 3, 0, 0, 0, 0, 0}}, {"touch0:3"}},
        {"string family key press and release",
         {{7, 0xE0, 0, 0x01, 0x08, 0, 0, 0}, {7, 0xE0, 0, 0x01, 0x00, 0, 0, 0}},
         {"hot3:1", "hot3:0"}},
        {"string family release before any press", {{7, 0xE0, 0, 0x01, 0, 0, 0, 0}}, {}},
        {"string family dial",
         {{7, 0xE0, 0, 0x10, 1, 0, 0, 0}, {7, 0xE0, 0, 0x10, 2, 0, 0, 0}},
         {"dial0:1", "dial0:0"}},
        {"string family dial step 0 ignored", {{7, 0xE0, 0, 0x10, 0, 0, 0, 0}}, {}},
        {"string family other frame", {{7, 0xE0, 0, 0x02, 1, 0, 0, 0}}, {}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Decoding d;
        // With 8 keys the valid bits are 0 to 7, so the 0x01 in byte 5, which is bit 8, falls just
        // outside.
        d.tablet->HotKeyCount = 8;
        d.tablet->SoftKeyCount = 4;
        for (const auto& r : c.reports)
            d.Bytes(r);
        EXPECT_EQ(d.played, c.played);
        EXPECT_TRUE(d.Events().empty());
    }
}

TEST(Decoding, KeyIndexAtOrAboveTheCountNeverFires) {
    Decoding d;
    // 0x04 is key index 2. It is refused with a count of 2 and fires with 3, although the profile
    // has a cell for it both times.
    d.tablet->HotKeyCount = 2;
    d.Bytes({9, 0x42, 1, 1, 0x04, 0, 0, 0});
    d.tablet->HotKeyCount = 3;
    d.Bytes({9, 0x42, 1, 1, 0x04, 0, 0, 0});
    EXPECT_EQ(d.played, std::vector<std::string>{"hot2:1"});
}

TEST(Decoding, ControlsWithoutProfileOrHotCellDoNothing) {
    // Nothing is recorded for this tablet; the three reports only have to pass without a profile
    // to look in.
    TabletFixture f;  // no profiles at all
    f.Report({9, 0x42, 1, 1, 0x01, 0, 0, 0});
    f.Report({9, 0x43, 1, 0x01, 0, 0, 0, 0});
    f.Report({9, 0x42, 3, 0, 1, 0, 0, 0});
    Decoding d;  // a profile whose lists are shorter than the index
    // The list now has one cell, and the report asks for index 1.
    d.tablet->m_AppEntries[0]->m_HotKeys.resize(1);
    d.Bytes({9, 0x42, 1, 1, 0x02, 0, 0, 0});
    EXPECT_TRUE(d.played.empty());
}

TEST(Decoding, DialHotCellIndexFollowsTheDialFunction) {
    Decoding d;
    // The dial has one set of reports, and DialFunctionIndex chooses the cell they fire. The same
    // report gives dial3 here and, with 257 modulo 256 = 1, dial1 below.
    d.tablet->m_AppEntries[0]->DialFunctionIndex = 3;
    d.Bytes({9, 0x42, 3, 0, 1, 0, 0, 0});
    d.tablet->m_AppEntries[0]->DialFunctionIndex = 256 + 1;  // taken modulo 256
    d.Bytes({9, 0x42, 3, 0, 1, 0, 0, 0});
    EXPECT_EQ(d.played, (std::vector<std::string>{"dial3:0", "dial1:0"}));
}

TEST(Decoding, FrontApplicationPicksItsProfileIgnoringCase) {
    Decoding d;
    // A list of its own, so the test can tell which profile a key was taken from.
    std::vector<std::string> other;
    auto krita = std::make_unique<CAppEntry>();
    CopyFixedString(krita->m_AppEntry.AppName, "Krita", 5);
    krita->m_HotKeys.push_back(std::make_unique<RecordingCell>(other, "krita0"));
    d.tablet->m_AppEntries.push_back(std::move(krita));

    d.sim.world->SetFrontApplication("KRITA");
    d.Bytes({9, 0x42, 1, 1, 0x01, 0, 0, 0});
    // Begins with the profile's name but is not equal to it, so the whole name must match. Both
    // this and having no front application fall back to profile 0.
    d.sim.world->SetFrontApplication("Kritafork");
    d.Bytes({9, 0x42, 1, 1, 0x01, 0, 0, 0});
    d.sim.world->SetFrontApplication(std::nullopt);
    d.Bytes({9, 0x42, 1, 1, 0x01, 0, 0, 0});
    EXPECT_EQ(other, std::vector<std::string>{"krita0:1"});
    EXPECT_EQ(d.played, (std::vector<std::string>{"hot0:1", "hot0:1"}));
}

TEST(Decoding, ApplicationClassification) {
    struct Case {
        std::optional<std::string> name;
        // `before` is the caller's stored index going in and `after` the same variable when the
        // call returns; `index` is the return value.
        std::uint8_t before, index, after;
    };
    // Names are compared whole, so "CLIP STUDIO PAINT EX" counts as unknown. An unknown name
    // returns 0 and resets the stored index to 0. Having no name also returns 0 but leaves the
    // stored index alone: 2 stays 2.
    const Case cases[] = {
        {"krita", 0, 1, 1},  {"Clip Studio Paint", 0, 2, 2}, {"CLIP STUDIO PAINT EX", 2, 0, 0},
        {"Finder", 1, 0, 0}, {std::nullopt, 2, 0, 2},
    };
    for (const Case& c : cases) {
        Decoding d;
        d.sim.world->SetFrontApplication(c.name);
        std::uint8_t current = c.before;
        EXPECT_EQ(CHotCell::GetCurrentAppIndex(*d.sim.platform.frontApplication, current), c.index);
        EXPECT_EQ(current, c.after);
    }
}

TEST(Decoding, KeyReportsAnnounceAPendingPointerTypeChange) {
    Decoding d;
    // A type that differs from the current one is waiting to be announced, and a soft key report
    // is enough to send it.
    d.center.HidSystem().m_NextPointerType = 3;
    d.Bytes({9, 0x42, 2, 1, 0x01, 0, 0, 0});
    ASSERT_EQ(d.Events().size(), 2u);
    EXPECT_EQ(d.center.HidSystem().m_PointerType, 3);
    // The change has been taken over, so the next report adds no events and the total stays at 2.
    d.Bytes({9, 0x43, 1, 0x01, 0, 0, 0, 0});
    EXPECT_EQ(d.Events().size(), 2u);
}

TEST(Decoding, CaptureTakesOutOfRangeReportsAsPoints) {
    for (std::int32_t vendor : {kVendorPen, kVendorString}) {
        SCOPED_TRACE(vendor);
        Decoding d;
        d.tablet->idVendor = vendor;
        d.tablet->idProduct = vendor == kVendorPen ? 1 : 0x004D;
        // The status a pen leaving range has on each family. The capture compares with this value,
        // so it must suit the vendor set above.
        d.tablet->m_PenOutOfRangeStatus = vendor == kVendorPen ? 0xC0 : 0x80;
        const std::uint8_t out = d.tablet->m_PenOutOfRangeStatus;
        auto tap = [&](std::uint8_t status, std::uint16_t x, std::uint16_t y) {
            const auto lx = static_cast<std::uint8_t>(x), hx = static_cast<std::uint8_t>(x >> 8);
            const auto ly = static_cast<std::uint8_t>(y), hy = static_cast<std::uint8_t>(y >> 8);
            // Pen family reports have a kind byte, 0x41, before the status; in the other family
            // the status follows the id directly, so everything after it sits one byte earlier.
            if (vendor == kVendorPen) {
                d.Bytes({9, 0x41, status, lx, hx, ly, hy, 0, 0});
            } else {
                d.Bytes({7, status, lx, hx, ly, hy, 0, 0});
            }
        };
        d.tablet->SetUserSettingWorkAreaPoint();
        tap(0x81, 50, 50);  // hovering or touching: ignored
        tap(out, 100, 200);
        tap(out, 300, 400);
        // The captured status must match as a whole; one more bit is enough for the report to be
        // passed over.
        tap(out | 0x01, 9, 9);  // the same with the tip: not out of range
        tap(out, 900, 800);
        EXPECT_TRUE(d.Events().empty());
        EXPECT_EQ(d.tablet->m_LastEvent.Proximity, kNoEventYet);
        // Five reports were sent and three counted: the two with a tip bit add neither a point nor
        // a message.
        EXPECT_EQ(d.tablet->m_WorkAreaCaptureCount, 3);
        std::size_t coming = 0;
        for (const auto& n : d.sim.notifications->Posted()) {
            // Ends the test if the message has no entry, before userInfo[0] is read.
            ASSERT_EQ(n.userInfo.size(), 1u);
            coming += n.userInfo[0].second == "workAreaPointComing";
        }
        EXPECT_EQ(coming, 3u);

        WORKAREA_POINT p = ZeroRecord<WORKAREA_POINT>();
        // The first and the last counted taps become the corners. (300, 400) is dropped, and (9,
        // 9) never counted. Fetching also sets the count back to 0 and ends the capture.
        d.tablet->GetUserSettingWorkAreaPoint(&p);
        EXPECT_EQ(p.TopLeft.x, 100);
        EXPECT_EQ(p.TopLeft.y, 200);
        EXPECT_EQ(p.BottomRight.x, 900);
        EXPECT_EQ(p.BottomRight.y, 800);
        EXPECT_EQ(d.tablet->m_WorkAreaCaptureCount, 0);
        // Capture over: pen reports are dispatched again.
        tap(0x80, 10, 10);
        // For the second vendor 0x80 is the very status that was taken as a point before, so an
        // event now shows that the capture is really off.
        EXPECT_FALSE(d.Events().empty());
    }
}

}  // namespace
}  // namespace ink::host::test
