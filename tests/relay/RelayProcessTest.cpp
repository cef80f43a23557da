// The built InkRelay (path in INK_RELAY_PROGRAM) on the private bus of dbus-run-session: the
// replies a drawing program receives, read straight from the bus messages.
#include <cstdlib>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include "platform/qt/DBusNames.h"
#include "platform/qt/DBusTransport.h"
#include "platform/qt/DBusTypes.h"

using namespace ink::platform;

namespace {

const QString kRelayBusName = QStringLiteral("org.inkdriver.InkRelay");

// Asks the bus itself who is registered, so it shows the relay's state as other programs see it,
// whatever QProcess reports.
bool RelayOnBus() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kRelayBusName);
}

// Tests the condition before the deadline, so a condition that already holds succeeds at once.
// Between tests it runs the event loop for up to 20 ms, which lets Qt deliver pending bus and
// process events. Returns false on timeout.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// One raw Handle call with a "----" parameter; the reply message as the bus delivered it.
QDBusMessage Call(const QString& cls, const QString& id) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kRelayBusName, QLatin1String(qt::kEventsPath), QLatin1String(qt::kEventsInterface),
        QLatin1String(qt::kEventsMethod));
    const EventParams params{{"----", {"obj ", {0x01, 0x02}}}};
    // The arguments are the class, the id and the parameter map, in this order. The map is a
    // custom type, so it can be marshalled only after RegisterDBusTypes has run.
    call << cls << id << QVariant::fromValue(qt::ToDBus(params));
    // Blocks without running the event loop, which works because the relay is a separate process.
    // After 10 seconds without an answer the result is an error message.
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
}

class RelayProcessTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { qt::RegisterDBusTypes(); }
    void SetUp() override {
        const char* program = std::getenv("INK_RELAY_PROGRAM");
        ASSERT_NE(program, nullptr) << "INK_RELAY_PROGRAM names the built InkRelay";
        // If another process held the name, the calls would reach that one and the tests would
        // check the wrong program.
        ASSERT_FALSE(RelayOnBus()) << "a relay from an earlier test still owns the name";
        // Passes the relay's own output through to the test's, so its messages appear next to a
        // failure.
        m_Relay.setProcessChannelMode(QProcess::ForwardedChannels);
        m_Relay.start(QString::fromLocal8Bit(program), {});
        ASSERT_TRUE(m_Relay.waitForStarted(10000));
        // A started process is not yet ready: calls can reach it only once it owns its name.
        ASSERT_TRUE(WaitFor(RelayOnBus)) << "InkRelay never owned its bus name";
    }
    void TearDown() override {
        if (m_Relay.state() != QProcess::NotRunning) {
            // Reached when a test did not end the relay itself. It is killed instead of asked to
            // quit, so a relay that hangs cannot block the suite.
            m_Relay.kill();
            m_Relay.waitForFinished(10000);
        }
        // The bus may drop the name slightly after the process has ended. Without this wait the
        // next SetUp could still find the name owned.
        WaitFor([] { return !RelayOnBus(); });
    }
    QProcess m_Relay;
};

TEST_F(RelayProcessTest, RepliesToTheCoreEventsByteForByte) {
    const QDBusMessage getd = Call(QStringLiteral("core"), QStringLiteral("getd"));
    ASSERT_EQ(getd.type(), QDBusMessage::ReplyMessage) << getd.errorMessage().toStdString();
    // A map from string to a structure of a string and a byte array: the parameter's key, its type
    // and its bytes.
    EXPECT_EQ(getd.signature(), QStringLiteral("a{s(say)}"));
    EventParams version;
    ASSERT_EQ(getd.arguments().size(), 1);
    // Qt hands over a compound argument still marshalled, as a QDBusArgument, and ReadParams
    // unpacks it.
    ASSERT_TRUE(qt::ReadParams(qvariant_cast<QDBusArgument>(getd.arguments()[0]), version));
    ASSERT_EQ(version.size(), 1u);
    ASSERT_TRUE(version.count("----"));
    EXPECT_EQ(version["----"].type, "vers");
    EXPECT_EQ(version["----"].bytes, (std::vector<std::uint8_t>{'r', 't', 'y', 'p'}));

    for (const char* id : {"crel", "delo", "cnte", "setd"}) {
        const QDBusMessage reply = Call(QStringLiteral("core"), QLatin1String(id));
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << id << ": " << reply.errorMessage().toStdString();
        // An empty reply still carries one argument, a map without entries, so its signature
        // equals that of a full one.
        EXPECT_EQ(reply.signature(), QStringLiteral("a{s(say)}")) << id;
        EventParams params;
        ASSERT_EQ(reply.arguments().size(), 1) << id;
        ASSERT_TRUE(qt::ReadParams(qvariant_cast<QDBusArgument>(reply.arguments()[0]), params));
        EXPECT_TRUE(params.empty()) << id;
    }

    // A known id under an unknown class: both parts must match. The refusal arrives as a D-Bus
    // error, not as an empty reply.
    const QDBusMessage other = Call(QStringLiteral("misc"), QStringLiteral("getd"));
    EXPECT_EQ(other.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(other.errorName(), QLatin1String(qt::kErrorNotHandled));
}

TEST_F(RelayProcessTest, TheClientSeesTheSameAndQuitEndsTheRelay) {
    qt::DBusEventClient client(QDBusConnection::sessionBus(), 10000);
    EXPECT_TRUE(client.IsRunning("InkRelay"));
    EventParams reply;
    ASSERT_EQ(
        client.Send("InkRelay", "core", "getd", {{"rtyp", {"type", {'v', 'e', 'r', 's'}}}}, reply),
        0);
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply["----"].type, "vers");
    EXPECT_EQ(reply["----"].bytes, (std::vector<std::uint8_t>{0x72, 0x74, 0x79, 0x70}));
    // The client turns the refusal into a status number, where the raw call above sees an error
    // name.
    EXPECT_EQ(client.Send("InkRelay", "pelo", "dev_", {}, reply), qt::kErrorEventNotHandled);

    // The relay ends without replying, so the client must report some failure; which one is left
    // open.
    EXPECT_NE(client.Send("InkRelay", "aevt", "quit", {}, reply), 0) << "quit is not answered";
    ASSERT_TRUE(m_Relay.waitForFinished(10000));
    // A normal exit with code 0 shows that the relay left its main loop by itself and neither
    // crashed nor was killed.
    EXPECT_EQ(m_Relay.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_Relay.exitCode(), 0);
    EXPECT_TRUE(WaitFor([] { return !RelayOnBus(); }));
}

TEST_F(RelayProcessTest, ASecondRelayRefusesToStart) {
    QProcess second;
    // Starts the same program while the fixture's relay holds the bus name; the second one must
    // give up with exit code 1 and leave the first running.
    second.start(m_Relay.program(), {});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_EQ(m_Relay.state(), QProcess::Running);
}

}  // namespace

// The application object must exist before the tests use the event loop, QProcess or the session
// bus, so GoogleTest's own main cannot be used.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
