// The client library against a scripted service on the in-process transport: what each
// method sends, how much it accepts, and that every failure is a 0 result that leaves the
// caller's buffer alone.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "inkprefs/AEEventHandler.h"
#include "platform/sim/SimWorld.h"

namespace {

namespace pf = ink::platform;
namespace sim = ink::platform::sim;
using namespace ink;
using namespace ink::prefs;

// Wider than 32 bits on purpose: a handle cut to 32 bits would arrive as 0x34567890 and fail the
// comparison.
constexpr DeviceHandle kHandle = 0x1234567890ULL;

// A service that records each request and answers with a payload of `replyLength` bytes
// (none when negative), each byte 0xA5.
struct ScriptedService {
    sim::SimEventTransport transport;
    // headers and payloads grow together, one entry per request, so the same index in both belongs
    // to the same request. Tests clear both at once.
    std::vector<MSG_HEADER> headers;
    std::vector<std::vector<std::uint8_t>> payloads;
    // 0 is different from negative: it still sends a header, with Length 0 and an empty 'parm'.
    int replyLength = -1;
    std::size_t parmLength = SIZE_MAX;  // bytes actually put as 'parm' (default: replyLength)
    // What the handler returns to the transport. The reply is filled in regardless, so a test can
    // pair a complete reply with a failure.
    int result = 0;

    ScriptedService() {
        transport.Open();
        // The handler keeps a pointer to this object, so the service must stay where it was
        // constructed for as long as requests can arrive.
        transport.InstallHandler(
            "pelo", "dev_", [this](const pf::EventParams& request, pf::EventParams& reply) {
                MSG_HEADER h{};
                const auto& msgh = request.at("msgh");
                EXPECT_EQ(msgh.type, "prop");
                EXPECT_EQ(msgh.bytes.size(), 4u);
                std::memcpy(&h, msgh.bytes.data(), sizeof h);
                headers.push_back(h);
                const auto parm = request.find("parm");
                // A request without 'parm' is recorded as an empty payload and not skipped, which
                // keeps the two lists in step.
                payloads.push_back(parm == request.end() ? std::vector<std::uint8_t>{}
                                                         : parm->second.bytes);
                if (replyLength >= 0) {
                    // Echoes the command of the request, with the scripted length. The length must
                    // fit in 16 bits; the largest used here is 2,932.
                    MSG_HEADER r{static_cast<std::uint16_t>(replyLength), h.Command};
                    std::vector<std::uint8_t> rb(4);
                    std::memcpy(rb.data(), &r, 4);
                    reply["msgh"] = {"prop", rb};
                    // Setting parmLength breaks the match between header and data, for example 384
                    // bytes announced and 100 present.
                    const std::size_t n =
                        parmLength == SIZE_MAX ? static_cast<std::size_t>(replyLength) : parmLength;
                    reply["parm"] = {"prop", std::vector<std::uint8_t>(n, 0xA5)};
                }
                return result;
            });
    }
};

struct ClientFixture : ::testing::Test {
    // The order of these members matters: the channel is built on the service's transport and the
    // tablet on the channel, and they are destroyed in reverse.
    ScriptedService service;
    CAEEventChannel channel{service.transport};
    CAEEventHandler tablet{channel};
    // Large enough for each record the tests describe, even those whose Count is refused: a dial
    // record with 5 entries would take 5 × 1456 + 16 = 7,296 bytes.
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(8192, 0);

    void SetUp() override {
        // Succeeds because the service has already opened its transport in its constructor. The
        // handle is set afterwards, and the requests of the tablet are expected to carry it.
        ASSERT_EQ(channel.InitClientHandler(), 0);
        tablet.initWithTabletPtr(kHandle);
    }
    // Sets Count (or AppCount) of the record at the start of the buffer.
    void SetCount(std::size_t offset, std::int32_t n) {
        std::memcpy(buffer.data() + offset, &n, sizeof n);
    }
};

// One method of the instance: the command it sends, its request length and reply capacity.
struct MethodCase {
    const char* name;
    std::uint16_t command;
    // Expected both as Length in the header and as the real size of 'parm'.
    std::size_t request;
    std::size_t capacity;  // 0: the method accepts no reply
    std::function<int(CAEEventHandler&, std::uint8_t*)> call;
};

// Views the bytes in place without copying, so what a method writes to the record can be checked
// in the buffer. The memory must be large enough and aligned for T.
template <typename T>
T* As(std::uint8_t* b) {
    return reinterpret_cast<T*>(b);
}

// The table is built on the first call and shared afterwards. Getters of a fixed record send only
// the 8-byte handle and accept the record; plain setters send the record and accept nothing; list
// getters send and accept a record with room for one entry.
const std::vector<MethodCase>& Methods() {
    static const std::vector<MethodCase> cases = {
        {"GetOemInfo", 0x1001, 8, 112,
         [](CAEEventHandler& t, std::uint8_t* b) { return t.GetOemInfo(As<USBOEMINFO>(b)); }},
        {"GetHardwareInfo", 0x1002, 8, 40,
         [](CAEEventHandler& t, std::uint8_t* b) {
             return t.GetHardwareInfo(As<HARDWAREINFO>(b));
         }},
        {"GetUserSettingPenInfo", 0x1003, 8, 24,
         [](CAEEventHandler& t, std::uint8_t* b) {
             return t.GetUserSettingPenInfo(As<USERSETTINGPENINFO>(b));
         }},
        {"SetUserSettingPenInfo", 0x2003, 24, 0,
         [](CAEEventHandler& t, std::uint8_t* b) {
             return t.SetUserSettingPenInfo(As<USERSETTINGPENINFO>(b));
         }},
        {"SetDefaultSettingPenInfo", 0x200D, 24, 24,
         [](CAEEventHandler& t, std::uint8_t* b) {
             // Unlike the plain setter, a restore also accepts a record, so the caller's buffer is
             // overwritten with what the service returns.
             return t.SetDefaultSettingPenInfo(As<USERSETTINGPENINFO>(b));
         }},
        {"GetUserSettingWorkAreaInfo", 0x1004, 8, 32,
         [](CAEEventHandler& t, std::uint8_t* b) {
             return t.GetUserSettingWorkAreaInfo(As<USERSETTINGWORKAREAINFO>(b));
         }},
        {"SetUserSettingWorkAreaInfo", 0x2004, 32, 0,
         [](CAEEventHandler& t, std::uint8_t* b) {
             return t.SetUserSettingWorkAreaInfo(As<USERSETTINGWORKAREAINFO>(b));
         }},
        {"SetDefaultSettingWorkAreaInfo", 0x200E, 32, 32,
         [](CAEEventHandler& t, std::uint8_t* b) {
             return t.SetDefaultSettingWorkAreaInfo(As<USERSETTINGWORKAREAINFO>(b));
         }},
        {"GetUserSettingScreenMapInfo", 0x1005, 8, 32,
         [](CAEEventHandler& t, std::uint8_t* b) {
             return t.GetUserSettingScreenMapInfo(As<USERSETTINGSCREENMAPINFO>(b));
         }},
        {"SetUserSettingScreenMapInfo", 0x2005, 32, 0,
         [](CAEEventHandler& t, std::uint8_t* b) {
             return t.SetUserSettingScreenMapInfo(As<USERSETTINGSCREENMAPINFO>(b));
         }},
        {"SetDefaultSettingScreenMapInfo", 0x200F, 32, 32,
         [](CAEEventHandler& t, std::uint8_t* b) {
             return t.SetDefaultSettingScreenMapInfo(As<USERSETTINGSCREENMAPINFO>(b));
         }},
        {"SetDefaultSettingCalibrationInfo", 0x2010, 32, 32,
         [](CAEEventHandler& t, std::uint8_t* b) {
             return t.SetDefaultSettingCalibrationInfo(As<USERSETTINGCALIBRATIONINFO>(b));
         }},
        {"GetUserSettingAppList", 0x1008, 376, 376,
         [](CAEEventHandler& t, std::uint8_t* b) {
             // 376 is the list with one entry: 16 bytes in front and 360 for the entry. The size
             // does not depend on Count, which is 0 in the cleared buffer.
             return t.GetUserSettingAppList(As<USERSETTINGAPPLIST>(b));
         }},
        {"GetUserSettingPenButton", 0x1009, 384, 384,
         [](CAEEventHandler& t, std::uint8_t* b) {
             // One entry again: 20 + 364 = 384. Hotkeys and softkeys have the same sizes.
             return t.GetUserSettingPenButton(As<USERSETTINGPENBUTTTON>(b));
         }},
        {"GetUserSettingHotkey", 0x100A, 384, 384,
         [](CAEEventHandler& t, std::uint8_t* b) {
             return t.GetUserSettingHotkey(As<USERSETTINGHOTKEY>(b));
         }},
        {"GetUserSettingSoftkey", 0x1019, 384, 384,
         [](CAEEventHandler& t, std::uint8_t* b) {
             return t.GetUserSettingSoftkey(As<USERSETTINGSOFTKEY>(b));
         }},
        {"GetUserSettingDial", 0x100B, 1472, 1472,
         [](CAEEventHandler& t, std::uint8_t* b) {
             // One dial entry: 16 + 1456 = 1472. The touch record below follows the same pattern
             // with 16 + 464 = 480.
             return t.GetUserSettingDial(As<USERSETTINGDIAL>(b));
         }},
        {"GetUserSettingTouchGesture", 0x100C, 480, 480,
         [](CAEEventHandler& t, std::uint8_t* b) {
             return t.GetUserSettingTouchGesture(As<USERSETTINGTOUCH>(b));
         }},
        {"GetUserSettingWorkAreaPoint", 0x1017, 16, 16,
         [](CAEEventHandler& t, std::uint8_t* b) {
             return t.GetUserSettingWorkAreaPoint(As<WORKAREA_POINT>(b));
         }},
        {"SetUserSettingWorkAreaPoint", 0x2017, 16, 0,
         [](CAEEventHandler& t, std::uint8_t* b) {
             return t.SetUserSettingWorkAreaPoint(As<WORKAREA_POINT>(b));
         }},
        {"StartMonitorCalibration", 0x1018, 8, 0,
         [](CAEEventHandler& t, std::uint8_t*) { return t.StartMonitorCalibration(); }},
        {"EndMonitorCalibration", 0x2018, 32, 0,
         [](CAEEventHandler& t, std::uint8_t* b) {
             return t.EndMonitorCalibration(As<USERSETTINGCALIBRATIONINFO>(b));
         }},
        {"SaveDeviceProperty", 0x1100, 8, 0,
         [](CAEEventHandler& t, std::uint8_t*) { return t.SaveDeviceProperty(); }},
    };
    return cases;
}

// Each method: header, handle stamped into the request, the whole reply taken when it fits,
// nothing copied and the length returned when it does not.
TEST_F(ClientFixture, EveryMethodSendsItsSizesAndTakesAtMostItsCapacity) {
    for (const MethodCase& m : Methods()) {
        SCOPED_TRACE(m.name);
        service.headers.clear();
        service.payloads.clear();
        std::fill(buffer.begin(), buffer.end(), 0);
        // For a method with capacity 0 this scripts a header with Length 0, so such a method also
        // meets a well-formed reply.
        service.replyLength = static_cast<int>(m.capacity);
        EXPECT_EQ(m.call(tablet, buffer.data()), 0);
        // Exactly one request per call; the recordings were cleared above, so index 0 is the
        // request of this method.
        ASSERT_EQ(service.headers.size(), 1u);
        EXPECT_EQ(service.headers[0].Command, m.command);
        EXPECT_EQ(service.headers[0].Length, m.request);
        ASSERT_EQ(service.payloads[0].size(), m.request);
        DeviceHandle sent = 0;
        // The handle fills the first 8 bytes of each request. The buffer was cleared before the
        // call, so the value can only come from the handle given to the tablet object.
        std::memcpy(&sent, service.payloads[0].data(), 8);
        EXPECT_EQ(sent, kHandle);
        if (m.capacity != 0) {
            // First byte, last byte and the one behind it: the record has to be filled to its end
            // and not beyond. For GetHardwareInfo these are bytes 0, 39 and 40.
            EXPECT_EQ(buffer[0], 0xA5);
            EXPECT_EQ(buffer[m.capacity - 1], 0xA5);
            EXPECT_EQ(buffer[m.capacity], 0);
            // One byte more than the capacity: nothing is copied, the length is returned.
            std::fill(buffer.begin(), buffer.end(), 0);
            // For GetHardwareInfo this announces 41 bytes against a capacity of 40, and the call
            // returns 41.
            service.replyLength = static_cast<int>(m.capacity + 1);
            EXPECT_EQ(m.call(tablet, buffer.data()), static_cast<int>(m.capacity + 1));
            EXPECT_EQ(buffer[m.capacity - 1], 0);
            std::vector<std::uint8_t> all(m.capacity + 1);
            // The refused reply is still held by the channel and can be fetched with a buffer of
            // the returned length.
            EXPECT_EQ(channel.receviceLastMsg(all.data(), all.size()), 0);
            EXPECT_EQ(all.back(), 0xA5);
        } else {
            // Nothing of a reply reaches the record of a command without reply data.
            EXPECT_EQ(buffer[8], 0);
        }
    }
}

// Variable records: the request length follows Count; a Count that one payload cannot hold
// is not sent at all.
TEST_F(ClientFixture, VariableRecordsSendTheirCountsLength) {
    struct Case {
        const char* name;
        std::uint16_t command;
        // 8 for the app list, where the count follows the handle directly, and 12 for the other
        // records.
        std::size_t countOffset;
        std::int32_t count;
        std::size_t request;  // 0: not sent
        std::function<int(CAEEventHandler&, std::uint8_t*)> call;
    };
    auto appList = [](CAEEventHandler& t, std::uint8_t* b) {
        return t.SetUserSettingAppList(As<USERSETTINGAPPLIST>(b));
    };
    auto pen = [](CAEEventHandler& t, std::uint8_t* b) {
        return t.SetUserSettingPenButton(As<USERSETTINGPENBUTTTON>(b));
    };
    auto hot = [](CAEEventHandler& t, std::uint8_t* b) {
        return t.SetUserSettingHotkey(As<USERSETTINGHOTKEY>(b));
    };
    auto soft = [](CAEEventHandler& t, std::uint8_t* b) {
        return t.SetUserSettingSoftkey(As<USERSETTINGSOFTKEY>(b));
    };
    auto dial = [](CAEEventHandler& t, std::uint8_t* b) {
        return t.SetUserSettingDial(As<USERSETTINGDIAL>(b));
    };
    auto touch = [](CAEEventHandler& t, std::uint8_t* b) {
        return t.SetUserSettingTouchGesture(As<USERSETTINGTOUCH>(b));
    };
    // The length is a fixed front part plus Count entries: app list 16 + 3 × 360 = 1096, pen 20 +
    // 2 × 364 = 748, touch 16 + 13 × 464 = 6048. The largest one sent is 6,136 bytes; 17 hotkeys
    // would need 6,208 and are refused. A negative count is refused too.
    const Case cases[] = {
        {"app list 0", 0x2008, 8, 0, 16, appList},
        {"app list 3", 0x2008, 8, 3, 1096, appList},
        {"app list 17", 0x2008, 8, 17, 6136, appList},
        {"app list 18", 0x2008, 8, 18, 0, appList},
        {"app list -1", 0x2008, 8, -1, 0, appList},
        {"pen 0", 0x2009, 12, 0, 20, pen},
        {"pen 2", 0x2009, 12, 2, 748, pen},
        {"hotkey 8", 0x200A, 12, 8, 2932, hot},
        {"hotkey 17", 0x200A, 12, 17, 0, hot},
        {"softkey 16", 0x2019, 12, 16, 5844, soft},
        {"dial 2", 0x200B, 12, 2, 2928, dial},
        {"dial 5", 0x200B, 12, 5, 0, dial},
        {"touch 13", 0x200C, 12, 13, 6048, touch},
        {"touch 14", 0x200C, 12, 14, 0, touch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.headers.clear();
        service.payloads.clear();
        std::fill(buffer.begin(), buffer.end(), 0);
        SetCount(c.countOffset, c.count);
        // The result is 0 whether the record was sent or refused, so only the recorded headers
        // tell the two apart.
        EXPECT_EQ(c.call(tablet, buffer.data()), 0);
        // A refused record leaves no header or payload, so the checks below would have nothing to
        // look at.
        if (c.request == 0) {
            EXPECT_TRUE(service.headers.empty());
            continue;
        }
        ASSERT_EQ(service.headers.size(), 1u);
        EXPECT_EQ(service.headers[0].Command, c.command);
        EXPECT_EQ(service.headers[0].Length, c.request);
        EXPECT_EQ(service.payloads[0].size(), c.request);
    }
}

// Restores send DEFAULTSETTINGSTRUCT (handle, the record's AppIndex, the index) and accept
// the record their Count describes.
TEST_F(ClientFixture, RestoreSendsDefaultRequestAndAcceptsTheWholeList) {
    // The record plays two parts: its AppIndex goes into the request, and its Count sets how many
    // bytes the reply may have.
    auto* dial = As<USERSETTINGDIAL>(buffer.data());
    dial->AppIndex = 1;
    dial->Count = 2;
    service.replyLength = 2928;  // 1456 × 2 + 16
    EXPECT_EQ(tablet.SetDefaultSettingDial(dial, 5), 0);
    ASSERT_EQ(service.headers.size(), 1u);
    EXPECT_EQ(service.headers[0].Command, 0x2013);
    // Only the 16-byte request travels, although up to 2,928 bytes may come back.
    EXPECT_EQ(service.headers[0].Length, 16);
    DEFAULTSETTINGSTRUCT sent{};
    ASSERT_EQ(service.payloads[0].size(), sizeof sent);
    std::memcpy(&sent, service.payloads[0].data(), sizeof sent);
    EXPECT_EQ(sent.DevicePtr, kHandle);
    EXPECT_EQ(sent.AppIndex, 1);
    EXPECT_EQ(sent.Index, 5);
    // The last byte of the record was written and the next one was not, so the limit follows Count
    // = 2 and not a single entry.
    EXPECT_EQ(buffer[2927], 0xA5);
    EXPECT_EQ(buffer[2928], 0);

    auto* hot = As<USERSETTINGHOTKEY>(buffer.data());
    // The reply has overwritten the whole front part, Count included, with 0xA5. The record must
    // be set up anew before the second restore.
    std::fill(buffer.begin(), buffer.end(), 0);
    hot->AppIndex = 0;
    hot->Count = 8;
    // 8 × 364 + 20, the hotkey record with eight entries.
    service.replyLength = 2932;
    // A negative index must reach the service unchanged.
    EXPECT_EQ(tablet.SetDefaultSettingHotkey(hot, -1), 0);
    // The dial request is still recorded at index 0, so the newest entry is taken.
    std::memcpy(&sent, service.payloads.back().data(), sizeof sent);
    EXPECT_EQ(sent.Index, -1);
    EXPECT_EQ(service.headers.back().Command, 0x2012);
    EXPECT_EQ(buffer[2931], 0xA5);
}

// Class-level requests: the count without payload (Length 0), the handle lookup by index.
TEST_F(ClientFixture, CountAndHandleLookup) {
    service.replyLength = 4;
    // Four bytes of 0xA5 have the sign bit set, so the expected count is negative. The client
    // passes the number on as received.
    EXPECT_EQ(channel.GetDeviceConnected(), static_cast<std::int32_t>(0xA5A5A5A5));
    EXPECT_EQ(service.headers.back().Length, 0);
    EXPECT_EQ(service.headers.back().Command, 0x1000);
    EXPECT_TRUE(service.payloads.back().empty());

    service.replyLength = 8;
    // The eight reply bytes come back unchanged as the handle. The index -1 is sent too, which
    // leaves the judgement of it to the service.
    EXPECT_EQ(channel.GetDevicePtr(-1), 0xA5A5A5A5A5A5A5A5ULL);
    EXPECT_EQ(service.headers.back().Command, 0x1007);
    std::int64_t index = 0;
    // The index travels as eight bytes. Without sign extension -1 would be read here as
    // 4294967295.
    std::memcpy(&index, service.payloads.back().data(), 8);
    EXPECT_EQ(index, -1);  // sign-extended

    service.replyLength = -1;  // unknown tablet: no reply data
    EXPECT_EQ(channel.GetDevicePtr(5), 0u);
}

// Every failure is 0 with the buffer as it was.
TEST_F(ClientFixture, FailuresReturnZeroAndLeaveTheBuffer) {
    // Count 7 is a marker: any copied reply would replace it with 0xA5 bytes. The zeroed first
    // entry does the same for the part behind the front.
    USERSETTINGHOTKEY hot = ZeroRecord<USERSETTINGHOTKEY>();
    hot.Count = 7;
    auto unchanged = [&] {
        EXPECT_EQ(hot.Count, 7);
        EXPECT_EQ(hot.HotKey[0].ButtonFunction, 0);
    };
    struct Step {
        const char* name;
        std::function<void()> arrange;
    };
    // The steps run in this order on one service and each builds on the settings left by the one
    // before. Moving a step means checking which values it inherits.
    const Step steps[] = {
        {"reply without msgh", [&] { service.replyLength = -1; }},
        {"handler failure",
         [&] {
             // 384 is exactly what GetUserSettingHotkey accepts, so the size cannot be the reason
             // for the refusal; the result -50 is.
             service.replyLength = 384;
             service.result = -50;
         }},
        {"payload shorter than its header",
         [&] {
             // Takes back the failure of the step before, so that the short payload is the only
             // fault left.
             service.result = 0;
             service.replyLength = 384;
             service.parmLength = 100;
         }},
        {"no handler", [&] { service.transport.RemoveHandler("pelo", "dev_"); }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.arrange();
        // A 0 also stands for success, so the return value alone does not reveal a failure; the
        // unchanged record does.
        EXPECT_EQ(tablet.GetUserSettingHotkey(&hot), 0);
        unchanged();
    }
}

// A service that was not running when the channel was set up: every request fails, nothing
// is sent, also once the service is up.
TEST(ClientChannel, WithoutServiceEveryRequestFails) {
    ScriptedService service;
    // The service opens its transport when constructed, so it has to be closed before the channel
    // is set up.
    service.transport.Close();
    CAEEventChannel channel(service.transport);
    EXPECT_EQ(channel.InitClientHandler(), kProcessNotFound);
    // Setting up notifications reports success even though the client setup has just failed.
    EXPECT_EQ(channel.InitNotificationEvent(), 0);
    // The service is now up and has a reply ready, so the failed setup is the only thing left that
    // can stop the request.
    service.transport.Open();
    service.replyLength = 4;
    EXPECT_EQ(channel.GetDeviceConnected(), 0);
    EXPECT_TRUE(service.headers.empty());
    std::uint8_t buffer[8] = {};
    // No reply was ever received, so there is nothing to fetch, and this is an error code and not
    // 0.
    EXPECT_EQ(channel.receviceLastMsg(buffer, sizeof buffer), kParamNotFound);
}

// A two-step fetch: the length first, the data with receviceLastMsg; a smaller buffer there
// receives only what it holds.
TEST_F(ClientFixture, TwoStepFetchDeliversTheRecord) {
    // Eight hotkeys, more than the 384 bytes the method accepts, which forces the second step.
    service.replyLength = 2932;
    auto* hot = As<USERSETTINGHOTKEY>(buffer.data());
    EXPECT_EQ(tablet.GetUserSettingHotkey(hot), 2932);
    EXPECT_EQ(buffer[16], 0);
    // One spare byte behind the 2,932 handed over shows whether the fetch writes past the size it
    // was given.
    std::vector<std::uint8_t> all(2932 + 1, 0);
    EXPECT_EQ(channel.receviceLastMsg(all.data(), 2932), 0);
    EXPECT_EQ(all[2931], 0xA5);
    EXPECT_EQ(all[2932], 0);
}

}  // namespace
