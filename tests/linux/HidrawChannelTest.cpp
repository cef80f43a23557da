/*
 * Checks how a HidrawDevice reads and writes reports, and how HidrawAccess opens one. The first
 * tests put a socket pair or a full pipe in place of the node, and where reports are read they
 * fire the loop's callbacks by hand to control the number of wake-ups. The fixture's tests go
 * through emulated devices instead: the source finds an interface and yields its id, and access
 * opens that id using the HidrawNodes both share. A handler on the evdev node records the grab and
 * release requests made along the way.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include "IoctlHandler.h"
#include "MockTestbed.h"
#include "PollRunLoop.h"
#include "platform/linux/HidrawAccess.h"
#include "platform/linux/UdevDeviceSource.h"

namespace {

using namespace ink::platform;
using namespace ink::platform::linux_backend;
using Bytes = std::vector<std::uint8_t>;

// A loop whose fd callbacks the test fires by hand: one call is one wake-up.
class ManualLoop final : public RunLoop {
  public:
    // Ignores the descriptor and keeps the callback. Ids start at 1, so they differ from the 0
    // that AddTimer returns.
    SourceId AddFdSource(int, std::function<void()> f) override {
        m_Sources[++m_Next] = std::move(f);
        return m_Next;
    }
    void RemoveSource(SourceId id) override { m_Sources.erase(id); }
    SourceId AddTimer(double, std::function<void()>) override { return 0; }
    void CancelTimer(SourceId) override {}
    void Post(std::function<void()>) override {}
    void Run() override {}
    void Stop() override {}
    void WakeAll() {
        // A callback may remove its own source while it runs. Looping over a copy keeps both the
        // iteration and the running function valid.
        auto copy = m_Sources;
        for (auto& [id, f] : copy)
            f();
    }
    std::size_t Sources() const { return m_Sources.size(); }

  private:
    std::map<SourceId, std::function<void()>> m_Sources;
    SourceId m_Next = 0;
};

// SOCK_SEQPACKET keeps message boundaries, so one read yields one report, as on a hidraw node. The
// destructor closes just the peer; the device end is handed to a HidrawDevice by the tests.
struct SocketPair {
    int device = -1;  // our side, as the hidraw node
    int peer = -1;    // the "kernel" side
    SocketPair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0) {
            device = fds[0];
            peer = fds[1];
        }
    }
    ~SocketPair() {
        if (peer >= 0)
            ::close(peer);
    }
};

TEST(HidrawDevice, OneWakeUpDrainsEveryQueuedReportWhole) {
    ManualLoop loop;
    SocketPair s;
    ASSERT_GE(s.device, 0);
    HidrawDevice device(loop, s.device);
    std::vector<Bytes> reports;
    ASSERT_TRUE(device.StartQueue(
        96, [&](const std::uint8_t* r, std::size_t n) { reports.emplace_back(r, r + n); }));
    // Three reports of different lengths, all below the 96 given to StartQueue, are queued before
    // the single wake-up, so a reader that stops after one or joins them fails.
    const std::vector<Bytes> sent = {{0x09, 0x01, 0x02, 0x03}, {0x07, 0xFF}, Bytes(64, 0xA5)};
    for (const auto& r : sent)
        ASSERT_EQ(::write(s.peer, r.data(), r.size()), ssize_t(r.size()));
    loop.WakeAll();
    EXPECT_EQ(reports, sent);

    // The peer closing (the device unplugged) stops the watch instead of spinning.
    ::close(s.peer);
    // Keeps the destructor from closing the same number twice, which could hit an unrelated
    // descriptor opened since.
    s.peer = -1;
    loop.WakeAll();
    EXPECT_EQ(loop.Sources(), 0u);
}

// Two reports are waiting when the first callback destroys the device. The drain loop must then
// stop without touching the object again, so the second report is not delivered and calls stays at
// 1.
TEST(HidrawDevice, CallbackMayDestroyTheChannel) {
    ManualLoop loop;
    SocketPair s;
    auto device = std::make_unique<HidrawDevice>(loop, s.device);
    int calls = 0;
    device->StartQueue(96, [&](const std::uint8_t*, std::size_t) {
        ++calls;
        device.reset();
    });
    const Bytes r = {1, 2};
    ::write(s.peer, r.data(), r.size());
    ::write(s.peer, r.data(), r.size());
    loop.WakeAll();
    EXPECT_EQ(calls, 1);
}

TEST(HidrawDevice, OutputReportIsWrittenWithItsReportIdFirst) {
    ManualLoop loop;
    SocketPair s;
    HidrawDevice device(loop, s.device);
    // With report id 9, eight bytes that start with 0x01 go out as nine with 0x09 in front, while
    // nine bytes that already start with 0x09 go out unchanged.
    struct Case {
        Bytes data;
        Bytes wire;
    } cases[] = {
        {{0x01, 0x04, 0, 0, 0, 0, 0, 0}, {0x09, 0x01, 0x04, 0, 0, 0, 0, 0, 0}},
        {{0x09, 0x02, 0x02, 0, 0, 0, 0, 0, 0}, {0x09, 0x02, 0x02, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(device.SetOutputReport(9, c.data.data(), c.data.size(), 1000), 0);
        Bytes got(64);
        const ssize_t n = ::read(s.peer, got.data(), got.size());
        ASSERT_GT(n, 0);
        got.resize(static_cast<std::size_t>(n));
        EXPECT_EQ(got, c.wire);
    }
}

TEST(HidrawDevice, OutputReportWaitIsBounded) {
    ManualLoop loop;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    const Bytes fill(4096, 0);
    // Fills the pipe until a write fails, so that its write end is no longer writable. O_NONBLOCK
    // is what ends this loop; a blocking pipe would hang here.
    while (::write(fds[1], fill.data(), fill.size()) > 0) {
    }
    HidrawDevice device(loop, fds[1]);  // a node that accepts nothing
    const Bytes report = {0x01, 0x04, 0, 0, 0, 0, 0, 0};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(device.SetOutputReport(9, report.data(), report.size(), 200), -ETIMEDOUT);
    // Far above the limit of 200 passed in, so a slow machine does not fail the test but an
    // endless wait would.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ::close(fds[0]);
}

// The whole path over a umockdev testbed: the node found by the device source, opened by
// path, reports read from a PTY, the evdev node of the same HID device grabbed.
class HidrawAccessTest : public ::testing::Test {
  protected:
    // The devices, their nodes and the ioctl handler are in place before the source starts, so
    // that its first Next() already yields the interface.
    void SetUp() override {
        const std::string usb = bed.AddUsbDevice(1, 3, "1", "3d5b", "0002");
        hidraw = bed.AddHidInterface(usb, 0, "Pen", ink::test::PenDescriptor(), "hidraw0");
        const std::string hid = bed.HidOf(hidraw);
        // Added under the same HID device as hidraw0, which is how EvdevNodes() can relate event7
        // to it.
        const std::string input = TakeString(umockdev_testbed_add_device(
            bed.Get(), "input", "input7", hid.c_str(), nullptr, nullptr));
        g_free(umockdev_testbed_add_device(bed.Get(), "input", "event7", input.c_str(), "dev",
                                           "13:71", nullptr, "DEVNAME", "/dev/input/event7",
                                           nullptr));
        ASSERT_TRUE(bed.MakeFileNode("input/event7"));
        master = bed.MakePtyNode("hidraw0");
        ASSERT_GE(master, 0);
        grabs = std::make_unique<ink::test::IoctlHandler>(
            bed.Get(), "/dev/input/event7", [this](UMockdevIoctlClient* client) {
                // Returning false leaves other requests to umockdev. This runs on its worker
                // thread, hence the lock; grabs is assigned by the time a request can arrive,
                // since the node is first opened by a test.
                if (umockdev_ioctl_client_get_request(client) != EVIOCGRAB)
                    return false;
                std::lock_guard lock(grabs->Mutex());
                grabValues.push_back(static_cast<int>(ink::test::IoctlHandler::Argument(client)));
                if (grabBusy) {
                    // Answers as the kernel does when another process holds the grab.
                    umockdev_ioctl_client_complete(client, -1, EBUSY);
                } else {
                    umockdev_ioctl_client_complete(client, 0, 0);
                }
                return true;
            });
        ASSERT_TRUE(grabs->Attached());
        ASSERT_TRUE(source.Start([] {}));
        ASSERT_EQ(source.Next(id), MatchResult::Device);
    }
    static std::string TakeString(gchar* s) {
        std::string r = s ? s : "";
        g_free(s);
        return r;
    }
    std::vector<int> GrabValues() {
        std::lock_guard lock(grabs->Mutex());
        return grabValues;
    }

    // Members are destroyed in reverse order, so the handler detaches, and access and source go,
    // before the loop and the testbed they use.
    ink::test::MockTestbed bed;
    ink::test::PollRunLoop loop;
    std::shared_ptr<HidrawNodes> nodes = std::make_shared<HidrawNodes>();
    UdevDeviceSource source{loop, nodes};
    HidrawAccess access{loop, nodes};
    std::string hidraw;
    int master = -1;
    std::unique_ptr<ink::test::IoctlHandler> grabs;
    std::vector<int> grabValues;
    bool grabBusy = false;
    HidServiceId id = 0;
};

TEST_F(HidrawAccessTest, ReportsArriveWholeAndInOrderWhileTheEvdevNodeIsGrabbed) {
    EXPECT_EQ(access.EvdevNodes(bed.HidOf(hidraw)), std::vector<std::string>{"/dev/input/event7"});
    int status = 1;
    bool pluginFailed = true;
    auto device = access.Open(id, status, pluginFailed);
    ASSERT_TRUE(device) << status;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(GrabValues(), std::vector<int>{1});

    std::vector<Bytes> reports;
    ASSERT_TRUE(device->StartQueue(
        96, [&](const std::uint8_t* r, std::size_t n) { reports.emplace_back(r, r + n); }));
    // A PTY has no report boundaries: each report is written once the previous one was read.
    const std::vector<Bytes> sent = {{0x09, 0xC1, 0x10, 0x20, 0x30, 0x40, 0x00, 0x80},
                                     {0x09, 0xC0, 0x11, 0x21}};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        ASSERT_EQ(::write(master, sent[i].data(), sent[i].size()), ssize_t(sent[i].size()));
        // Runs the loop until this report has arrived, so the next write cannot be merged with it
        // in one read.
        ASSERT_TRUE(loop.RunUntil([&] { return reports.size() == i + 1; }));
    }
    EXPECT_EQ(reports, sent);

    device.reset();
    // EVIOCGRAB takes 1 to grab and 0 to release, so the list shows one of each, in that order.
    EXPECT_EQ(GrabValues(), (std::vector<int>{1, 0})) << "grab released with the channel";
}

TEST_F(HidrawAccessTest, EvdevNodeGrabbedElsewhereRefusesTheOpen) {
    grabBusy = true;
    int status = 0;
    // Starts at the opposite of the expected result, which proves that Open() sets it.
    bool pluginFailed = true;
    EXPECT_FALSE(access.Open(id, status, pluginFailed));
    EXPECT_EQ(status, -EBUSY);
    EXPECT_FALSE(pluginFailed);
}

TEST_F(HidrawAccessTest, UnknownInterfaceIsAMissingPlugIn) {
    int status = 0;
    bool pluginFailed = false;
    // The source yielded id, not id + 100, so the lookup finds no node.
    EXPECT_FALSE(access.Open(id + 100, status, pluginFailed));
    EXPECT_TRUE(pluginFailed);
}

}  // namespace
