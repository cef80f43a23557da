// The responder's handlers on the in-process transport: what a drawing program gets back.
#include <gtest/gtest.h>

#include "inkrelay/AppDelegate.h"
#include "platform/sim/SimWorld.h"

using namespace ink::platform;
using namespace ink::relay;

namespace {

// The status the tests expect when no handler takes an event.
constexpr int kNotHandled = -1708;

class RelayHandlersTest : public testing::Test {
  protected:
    void SetUp() override {
        delegate.applicationDidFinishLaunching();
        ASSERT_TRUE(transport.Open());
    }
    int Send(const std::string& cls, const std::string& id, const EventParams& request,
             EventParams& reply) {
        return transport.Send("InkRelay", cls, id, request, reply);
    }

    // Declared before the delegate, which is constructed with it and so must also be destroyed
    // first.
    sim::SimEventTransport transport;
    int quits = 0;
    // The quit callback only counts, so a quit event can be tested without a main loop to end.
    AppDelegate delegate{transport, [this] { ++quits; }};
};

TEST_F(RelayHandlersTest, GetDataAnswersTheVersionWhateverItAsksFor) {
    // No parameters, an object, a wanted type and an empty type: the reply must be the same for
    // all four.
    const std::vector<EventParams> requests = {
        {},
        {{"----", {"obj ", {1, 2, 3}}}},
        {{"----", {"type", {'v', 'e', 'r', 's'}}}, {"rtyp", {"type", {'T', 'E', 'X', 'T'}}}},
        {{"rtyp", {"long", {}}}},
    };
    for (const EventParams& request : requests) {
        EventParams reply;
        ASSERT_EQ(Send("core", "getd", request, reply), 0);
        ASSERT_EQ(reply.size(), 1u);
        ASSERT_TRUE(reply.count("----"));
        EXPECT_EQ(reply["----"].type, "vers");
        // The bytes spell "rtyp" in ASCII, although the parameter's type is "vers".
        EXPECT_EQ(reply["----"].bytes, (std::vector<std::uint8_t>{0x72, 0x74, 0x79, 0x70}));
    }
}

TEST_F(RelayHandlersTest, TheOtherCoreEventsGetAnEmptyReply) {
    for (const char* id : {"crel", "delo", "cnte", "setd"}) {
        EventParams reply;
        EXPECT_EQ(Send("core", id, {{"----", {"obj ", {1}}}}, reply), 0) << id;
        EXPECT_TRUE(reply.empty()) << id;
    }
}

TEST_F(RelayHandlersTest, OtherEventsAreNotHandled) {
    // Some pairs differ from a handled event only in letter case, so codes must be compared
    // exactly.
    const std::pair<const char*, const char*> events[] = {
        {"core", "clos"}, {"core", "GETD"}, {"CORE", "getd"}, {"pelo", "dev_"}, {"aevt", "odoc"},
    };
    for (const auto& [cls, id] : events) {
        EventParams reply;
        EXPECT_EQ(Send(cls, id, {}, reply), kNotHandled) << cls << "/" << id;
    }
    EXPECT_EQ(quits, 0);
}

TEST_F(RelayHandlersTest, QuitEndsTheMainLoop) {
    EventParams reply;
    // The returned status is left unchecked; only the callback count matters here.
    Send("aevt", "quit", {}, reply);
    EXPECT_EQ(quits, 1);
}

}  // namespace
