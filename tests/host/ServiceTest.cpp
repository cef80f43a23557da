// The start sequence and the quit event.
#include <gtest/gtest.h>

#include "HostFixture.h"
#include "inkhost/Service.h"

namespace ink::host::test {
namespace {

// RunInkHost returns only after a quit, so the event is queued beforehand and sent from inside the
// running loop. Both tablets are announced on arrival, but shutdown releases them without a
// removeTablet message.
TEST(Service, RunsUntilQuitRemovingTabletsWithoutAnnouncing) {
    sim::SimTestPlatform sim;
    sim.world->SetDisplays({{1, {0, 0, 1920, 1080}, 1, 0}});
    sim.world->Plug(PenTablet(0x0001, false, {}, 1, 0x100));
    sim.world->Plug(PenTablet(0x0002, false, {}, 1, 0x200));
    // Starts at -1 so that the later check for 0 also proves that the queued call ran.
    int reply = -1;
    sim.loop->Post([&] {
        platform::EventParams request, response;
        reply = sim.transport->Send("InkHost", "aevt", "quit", request, response);
    });
    EXPECT_EQ(RunInkHost(sim.platform), 0);
    EXPECT_EQ(reply, 0);

    std::size_t added = 0, removed = 0;
    for (const auto& n : sim.notifications->Posted()) {
        added += n.userInfo.front().second == "addTablet";
        removed += n.userInfo.front().second == "removeTablet";
    }
    EXPECT_EQ(added, 2u);
    EXPECT_EQ(removed, 0u);
    EXPECT_FALSE(sim.world->EventSinkConnected());
    EXPECT_FALSE(sim.transport->IsOpen());
    EXPECT_FALSE(sim.world->IsSeized(1, 0));
    // The relay was started once, from the default root.
    ASSERT_EQ(sim.world->OpenedPaths().size(), 1u);
}

// With no device event service the center can't open, yet the loop and the transport must still
// run. Otherwise the quit event would go unanswered and RunInkHost would not return 0.
TEST(Service, KeepsServingWhenTheDeviceCenterCannotOpen) {
    sim::SimTestPlatform sim;
    sim.world->SetEventServiceAvailable(false);
    bool quitHandled = false;
    sim.loop->Post([&] {
        platform::EventParams request, response;
        quitHandled = sim.transport->Send("InkHost", "aevt", "quit", request, response) == 0;
    });
    EXPECT_EQ(RunInkHost(sim.platform), 0);
    EXPECT_TRUE(quitHandled);
}

}  // namespace
}  // namespace ink::host::test
