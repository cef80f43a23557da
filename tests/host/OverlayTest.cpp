// The info overlay and the fine-mode window.
#include <gtest/gtest.h>

#include "HostFixture.h"

namespace ink::host::test {
namespace {

// Searches from the newest change backwards and returns nullptr if the window never changed. The
// pointer leads into the world's own list, so the tests fetch it again after each step.
const sim::RecordedOverlay* Last(const Service& s, const std::string& window) {
    const auto& changes = s.sim.world->OverlayChanges();
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        if (it->window == window)
            return &*it;
    }
    return nullptr;
}

TEST(Overlay, BothWindowsAreCreatedHiddenAtOpen) {
    Service s;
    s.Open();
    const auto* info = Last(s, "info");
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->visible);
    EXPECT_EQ(info->frame.x, 1920 / 2 - 140);
    EXPECT_EQ(info->frame.y, 1080 - 80);
    EXPECT_EQ(info->frame.width, 280);
    EXPECT_EQ(info->frame.height, 40);
    const auto* fine = Last(s, "finemode");
    ASSERT_NE(fine, nullptr);
    EXPECT_FALSE(fine->visible);
    EXPECT_EQ(fine->frame.width, 200);
    EXPECT_EQ(fine->frame.height, 200);
}

// The two messages start timers that end at 3 and 4 seconds. The advance to 3.5 runs only the
// first, and the window hides when the count reaches 0 at 4. Hiding keeps the last message text.
TEST(Overlay, MessageStaysThreeSecondsAfterTheLatest) {
    Service s;
    s.Open();
    s.center.ShowInfo("Pen");
    EXPECT_TRUE(Last(s, "info")->visible);
    EXPECT_EQ(Last(s, "info")->text, "Pen");
    s.sim.loop->Advance(1.0);
    s.center.ShowInfo("Erase");
    EXPECT_EQ(Last(s, "info")->text, "Erase");
    EXPECT_EQ(s.center.ShowInfoWindow()->TimerCount(), 2);
    s.sim.loop->Advance(2.5);  // the first timer only lowers the count
    EXPECT_TRUE(Last(s, "info")->visible);
    EXPECT_EQ(s.center.ShowInfoWindow()->TimerCount(), 1);
    s.sim.loop->Advance(0.5);
    EXPECT_FALSE(Last(s, "info")->visible);
    EXPECT_EQ(s.center.ShowInfoWindow()->TimerCount(), 0);
    EXPECT_EQ(s.center.ShowInfoWindow()->Message(), "Erase");
}

TEST(Overlay, CloseCancelsPendingTimers) {
    Service s;
    s.Open();
    s.center.ShowInfo("Pen");
    s.center.Close();
    EXPECT_EQ(s.center.ShowInfoWindow(), nullptr);
    EXPECT_EQ(s.sim.loop->PendingTimers(), 0u);
    // Runs past the three seconds to show that no timer still calls into the closed window.
    s.sim.loop->Advance(5);
}

// Without a display the screen size counts as 0, so centring the 280 wide window gives 0 / 2 - 140
// = -140.
TEST(Overlay, NoMainScreenPutsTheWindowAtTheOrigin) {
    Service s;
    s.World().SetDisplays({});
    s.Open();
    const auto* info = Last(s, "info");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->frame.x, -140);
}

}  // namespace
}  // namespace ink::host::test
