// The session-bus transport and notifications between two real processes: this test and
// ink_transport_peer (path in INK_TRANSPORT_PEER), on the private bus of dbus-run-session.
#include <cstdlib>
#include <string>
#include <vector>

#include <QProcess>

#include <gtest/gtest.h>

#include "WaitFor.h"
#include "platform/qt/DBusNames.h"
#include "platform/qt/DBusTransport.h"

using namespace ink::platform;
using ink::test::WaitFor;

namespace {

// Each test gets its own peer process under its own bus name and talks to it through `client`.
// SetUp waits for the name on the bus as well as for the process, because a process that has
// started may not have registered yet; an event sent sooner would find nobody.
class DBusTransportTest : public testing::Test {
  protected:
    void SetUp() override {
        const char* peer = std::getenv("INK_TRANSPORT_PEER");
        ASSERT_NE(peer, nullptr) << "INK_TRANSPORT_PEER names the peer program";
        // The counter is static because gtest builds a new fixture object per test; the new name
        // cannot meet one that an earlier peer is still giving up.
        m_Name = "TransportPeer" + std::to_string(++s_Count);
        m_Peer.setProcessChannelMode(QProcess::ForwardedChannels);
        m_Peer.start(QString::fromLocal8Bit(peer), {QString::fromStdString(m_Name)});
        ASSERT_TRUE(m_Peer.waitForStarted(10000));
        ASSERT_TRUE(WaitFor([&] { return client.IsRunning(m_Name); })) << "peer never appeared";
    }
    void TearDown() override {
        if (m_Peer.state() != QProcess::NotRunning) {
            // kill() does not wait for the end, so waitForFinished has to follow before m_Peer is
            // destroyed.
            m_Peer.kill();
            m_Peer.waitForFinished(10000);
        }
    }
    int Send(const std::string& cls, const std::string& id, const EventParams& request,
             EventParams& reply) {
        return client.Send(m_Name, cls, id, request, reply);
    }

    static inline int s_Count = 0;
    std::string m_Name;
    QProcess m_Peer;
    qt::DBusEventClient client{QDBusConnection::sessionBus(), 10000};
};

TEST_F(DBusTransportTest, RepliesCarryExactlyTheHandlersParameters) {
    std::vector<std::uint8_t> big(6144);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7);
    // Zero bytes, 0xFF, an empty value, no parameters at all and a 6144-byte block: the bytes must
    // travel by length, not as text.
    const std::vector<EventParams> cases = {
        {},
        {{"msgh", {"prop", {0x00, 0xFF, 0x00, 0x10}}}},
        {{"msgh", {"prop", std::vector<std::uint8_t>(12, 0)}}, {"parm", {"prop", big}}},
        {{"----", {"vers", {1, 0, 0x80, 0}}}, {"empt", {"prop", {}}}},
    };
    for (const EventParams& request : cases) {
        // The reply starts with a leftover entry. The size check fails unless Send replaces the
        // old contents with what the handler returned.
        EventParams reply{{"stal", {"prop", {9}}}};
        ASSERT_EQ(Send("test", "echo", request, reply), 0);
        ASSERT_EQ(reply.size(), request.size());
        for (const auto& [keyword, descriptor] : request) {
            ASSERT_TRUE(reply.count(keyword)) << keyword;
            EXPECT_EQ(reply[keyword].type, descriptor.type) << keyword;
            EXPECT_EQ(reply[keyword].bytes, descriptor.bytes) << keyword;
        }
    }
}

TEST_F(DBusTransportTest, FailuresComeBackAsTransportErrors) {
    EventParams reply;
    // Three sources of failure: no handler for the event, a handler's own code, passed on as -50,
    // and a name that is not on the bus.
    EXPECT_EQ(Send("test", "none", {}, reply), qt::kErrorEventNotHandled);
    EXPECT_EQ(Send("test", "fail", {}, reply), -50);
    EXPECT_TRUE(reply.empty()) << "a failed handler's parameters must not reach the caller";
    EXPECT_FALSE(client.IsRunning("NoSuchProcess"));
    EXPECT_EQ(client.Send("NoSuchProcess", "test", "echo", {}, reply), qt::kErrorProcessNotFound);
}

TEST_F(DBusTransportTest, AHandlerMayCloseTheServerAndStillReply) {
    EventParams reply;
    ASSERT_EQ(Send("test", "close", {}, reply), 0);
    EXPECT_EQ(reply["----"].bytes, std::vector<std::uint8_t>{1});
    // The reply can arrive while the name is still being released, so the test waits before it
    // expects kErrorProcessNotFound.
    EXPECT_TRUE(WaitFor([&] { return !client.IsRunning(m_Name); }));
    EXPECT_EQ(Send("test", "echo", {}, reply), qt::kErrorProcessNotFound);
}

TEST_F(DBusTransportTest, NotificationsReachObserversInBothDirectionsInOrder) {
    qt::DBusNotificationCenter center;
    std::vector<std::pair<std::string, NotificationInfo>> seen;
    std::string object;
    center.Observe("TestNote", [&](const std::string& name, const std::string& obj,
                                   const NotificationInfo& info) {
        seen.emplace_back(name, info);
        object = obj;
    });
    center.Observe("TestPong",
                   [&](const std::string& name, const std::string&, const NotificationInfo& info) {
                       seen.emplace_back(name, info);
                   });
    EventParams reply;
    ASSERT_EQ(Send("test", "note", {}, reply), 0);
    // The reply to the event does not show that the notification has been delivered, so its
    // arrival is awaited.
    ASSERT_TRUE(WaitFor([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen[0].first, "TestNote");
    EXPECT_EQ(object, "peer");
    // The keys are out of alphabetical order, so a sorting container on the way would show.
    const NotificationInfo expected{{"msg", "hello"}, {"b", "2"}, {"a", "1"}};
    EXPECT_EQ(seen[0].second, expected) << "userInfo must keep the poster's order";

    const NotificationInfo ping{{"msg", "ping"}, {"TabletPtr", "18446744073709551615"}};
    center.Post("TestPing", "test", ping);
    ASSERT_TRUE(WaitFor([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[1].first, "TestPong");
    EXPECT_EQ(seen[1].second, ping);
}

TEST_F(DBusTransportTest, QuitEndsThePeerWithoutAReply) {
    EventParams reply;
    // The peer ends without answering, so Send has to report an error; the exit status then tells
    // a normal end with code 0 from a crash.
    EXPECT_NE(Send("aevt", "quit", {}, reply), 0);
    ASSERT_TRUE(m_Peer.waitForFinished(10000));
    EXPECT_EQ(m_Peer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_Peer.exitCode(), 0);
    EXPECT_TRUE(WaitFor([&] { return !client.IsRunning(m_Name); }));
}

}  // namespace
