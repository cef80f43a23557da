/*
 * Checks the simulated run loop, the clock built on it and the event and notification transport.
 * Simulated time moves when a test calls Advance, Run or Sleep. Callbacks append letters to a
 * string, so one comparison shows both which of them ran and in what order.
 */
#include <gtest/gtest.h>

#include "platform/sim/SimWorld.h"

namespace ink::platform::sim {
namespace {

TEST(SimRunLoopTest, TimersFireInDueOrderOnlyWhenTheClockReachesThem) {
    SimRunLoop loop;
    std::string fired;
    loop.AddTimer(2.0, [&] { fired += "b"; });
    const auto cancelled = loop.AddTimer(1.0, [&] { fired += "x"; });
    loop.AddTimer(1.0, [&] {
        fired += "a";
        // Work posted by a timer runs before the next timer; a timer added by a timer
        // fires within the same advance when it falls due there.
        loop.Post([&] { fired += "p"; });
        loop.AddTimer(0.5, [&] { fired += "c"; });
    });
    loop.AddTimer(1.0, [&] { fired += "s"; });  // same due time: in order of adding
    loop.CancelTimer(cancelled);
    loop.CancelTimer(cancelled);  // twice is harmless
    EXPECT_EQ(loop.PendingTimers(), 3u);

    loop.Advance(0.999);
    EXPECT_EQ(fired, "");
    // At 1.0 the first timer adds a and posts p, which goes before s although s was added earlier.
    // The 0.5 timer made here is due at 1.5.
    loop.Advance(0.001);
    EXPECT_EQ(fired, "aps");
    // Both remaining timers fall due inside this one step, c at 1.5 and b at 2.0.
    loop.Advance(1.0);
    EXPECT_EQ(fired, "apscb");
    EXPECT_DOUBLE_EQ(loop.Now(), 2.0);
    EXPECT_EQ(loop.PendingTimers(), 0u);
}

TEST(SimRunLoopTest, PostedWorkRunsOnRunPendingAndRunStops) {
    SimRunLoop loop;
    std::string done;
    loop.Post([&] {
        done += "1";
        loop.Post([&] { done += "2"; });
    });
    EXPECT_EQ(done, "");
    // One call also runs the work posted while it is draining, hence 12 and not 1.
    loop.RunPending();
    EXPECT_EQ(done, "12");

    loop.AddTimer(5, [&] {
        done += "t";
        loop.Stop();
    });
    loop.AddTimer(9, [&] { done += "late"; });
    // Run carries on until the timer at 5 calls Stop, so the one at 9 never fires.
    loop.Run();
    EXPECT_EQ(done, "12t");
    EXPECT_TRUE(loop.Stopped());
    EXPECT_DOUBLE_EQ(loop.Now(), 5);
}

TEST(SimRunLoopTest, ClockSleepMovesTheLoopTimeWithoutFiring) {
    SimRunLoop loop;
    SimClock clock(&loop);
    bool fired = false;
    loop.AddTimer(1.0, [&] { fired = true; });
    clock.Sleep(1.5);
    EXPECT_FALSE(fired);
    EXPECT_DOUBLE_EQ(clock.Now(), 1.5);
    EXPECT_DOUBLE_EQ(clock.TotalSlept(), 1.5);
    // A step of zero is enough to fire an overdue timer, here one due at 1.0 with the time at 1.5.
    loop.Advance(0);
    EXPECT_TRUE(fired);

    // Without a loop the clock keeps its own time, and the negative sleep leaves it at 2 instead
    // of taking it back to 1.
    SimClock own;
    own.Sleep(2);
    own.Sleep(-1);
    EXPECT_DOUBLE_EQ(own.Now(), 2);
}

TEST(SimTransportTest, HandlersAnswerAndNotificationsReachObservers) {
    SimTestPlatform sim;
    Platform& p = sim.platform;
    EventParams reply;
    EXPECT_EQ(p.eventClient->Send("InkHost", "pelo", "dev_", {}, reply), -1708);
    p.eventServer->InstallHandler("pelo", "dev_", [](const EventParams& request, EventParams& r) {
        r["----"] = request.at("parm");
        return 0;
    });
    EXPECT_FALSE(p.eventClient->IsRunning("InkHost"));
    ASSERT_TRUE(p.eventServer->Open());
    EXPECT_TRUE(p.eventClient->IsRunning("InkHost"));
    EXPECT_EQ(p.eventClient->Send("InkHost", "pelo", "dev_", {{"parm", {"prop", {1, 2}}}}, reply),
              0);
    EXPECT_EQ(reply.at("----").bytes, (std::vector<std::uint8_t>{1, 2}));

    std::vector<std::string> seen;
    p.notifications->Observe(
        "OnTabletDriverMessage",
        [&](const std::string&, const std::string& object, const NotificationInfo& info) {
            seen.push_back(object + ":" + info.at(0).second);
        });
    p.notifications->Post("OnTabletDriverMessage", "InkHost", {{"msg", "addt"}});
    // Posted() counts this one too, but the observer of the other name does not see it.
    p.notifications->Post("Other", "InkHost", {});
    EXPECT_EQ(seen, (std::vector<std::string>{"InkHost:addt"}));
    EXPECT_EQ(sim.notifications->Posted().size(), 2u);
    EXPECT_EQ(p.config->Get("support_mail", "none"), "none");
    sim.config->Set("support_mail", "help@example.org");
    EXPECT_EQ(p.config->Get("support_mail", "none"), "help@example.org");
}

}  // namespace
}  // namespace ink::platform::sim
