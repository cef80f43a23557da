/*
 * Checks the run loop's promises about order and stopping: posted work, timers and descriptor
 * sources all run from one loop on the calling thread, and their callbacks append to a shared list
 * or count calls. Each test queues its work first, then runs the loop until one of the callbacks
 * stops it, and only then compares the results. A guard timer ends a run that nothing else stops,
 * so a lost callback shows up as a failure and not as a hang.
 */
#include "platform/qt/QtRunLoop.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

using ink::platform::qt::QtRunLoop;

namespace {

class QtRunLoopTest : public testing::Test {
  protected:
    // Stops the loop after `seconds` in case a test's own stop never comes.
    void RunWithGuard(double seconds = 10.0) {
        bool timedOut = false;
        const auto guard = loop.AddTimer(seconds, [&] {
            timedOut = true;
            loop.Stop();
        });
        loop.Run();
        // The guard's callback refers to the local timedOut, so it must not stay queued after this
        // function returns.
        loop.CancelTimer(guard);
        // A fatal assertion here leaves only this helper; the test that called it goes on to its
        // own checks.
        ASSERT_FALSE(timedOut) << "the loop was not stopped by the test";
    }
    QtRunLoop loop;
    std::vector<std::string> order;
};

TEST_F(QtRunLoopTest, PostedWorkRunsLaterInOrderIncludingWorkPostedMeanwhile) {
    loop.Post([&] {
        order.push_back("a");
        loop.Post([&] {
            order.push_back("c");
            loop.Stop();
        });
    });
    loop.Post([&] { order.push_back("b"); });
    EXPECT_TRUE(order.empty()) << "Post must not run the work at once";
    RunWithGuard();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(QtRunLoopTest, RunQueuedRunsEverythingSynchronously) {
    loop.Post([&] {
        order.push_back("a");
        loop.Post([&] { order.push_back("b"); });
    });
    loop.RunQueued();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(loop.PendingPosts(), 0u);
    // The drain already scheduled must find nothing left to run twice.
    loop.Post([&] { loop.Stop(); });
    // Running the loop gives that drain its chance; a second run of "a" or "b" would make the list
    // longer than two.
    RunWithGuard();
    EXPECT_EQ(order.size(), 2u);
}

TEST_F(QtRunLoopTest, TimersFireOnceByDueTimeAndCancelledOnesNever) {
    loop.AddTimer(0.05, [&] {
        order.push_back("late");
        loop.Stop();
    });
    loop.AddTimer(0.0, [&] { order.push_back("early"); });
    const auto cancelled = loop.AddTimer(0.01, [&] { order.push_back("cancelled"); });
    // Due at 1 ms, ahead of the 10 ms timer it cancels. The timer added first is due last, at 50
    // ms, so the order of adding cannot produce the expected result.
    loop.AddTimer(0.001, [&] { loop.CancelTimer(cancelled); });
    EXPECT_NE(cancelled, 0u);
    RunWithGuard();
    EXPECT_EQ(order, (std::vector<std::string>{"early", "late"}));
}

TEST_F(QtRunLoopTest, FdSourceRunsWhenReadableAndMayRemoveItself) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int calls = 0;
    // Declared ahead of the call because the callback captures it by reference and needs the id
    // that AddFdSource has yet to return.
    QtRunLoop::SourceId source = 0;
    source = loop.AddFdSource(fds[0], [&] {
        char c;
        ASSERT_EQ(read(fds[0], &c, 1), 1);
        ++calls;
        loop.RemoveSource(source);
        // More data after removal must not call back again.
        ASSERT_EQ(write(fds[1], "y", 1), 1);
        // The 50 ms wait leaves the loop time to make a wrong second call for the unread "y"
        // before calls is compared.
        loop.AddTimer(0.05, [&] { loop.Stop(); });
    });
    ASSERT_NE(source, 0u);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    RunWithGuard();
    EXPECT_EQ(calls, 1);
    // A negative descriptor is refused with id 0, which is why 0 can stand for no source.
    EXPECT_EQ(loop.AddFdSource(-1, [] {}), 0u);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(QtRunLoopTest, StopBeforeRunReturnsAtOnce) {
    loop.Stop();
    loop.Run();  // must not block
    SUCCEED();
}

}  // namespace
