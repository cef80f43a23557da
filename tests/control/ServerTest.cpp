// The service's control requests through the in-process transport: every command once, the
// documented examples, malformed requests, calibration and corner capture.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HostFixture.h"

namespace ink::host::test {
namespace {

namespace pf = ink::platform;
using Bytes = std::vector<std::uint8_t>;

// params counts whatever the reply map held, so params == 0 is how the tests recognise "no reply".
// header and payload keep their defaults when the matching reply parameter is absent.
struct Reply {
    int result = 0;
    bool hasHeader = false;
    MSG_HEADER header{};
    Bytes payload;
    std::size_t params = 0;
};

// Copies the record's raw bytes, so T has to be trivially copyable. A `size` above sizeof(T)
// leaves a zero tail and a smaller one cuts the record off.
template <typename T>
Bytes Of(const T& record, std::size_t size = sizeof(T)) {
    Bytes b(size, 0);
    std::memcpy(b.data(), &record, std::min(size, sizeof(T)));
    return b;
}

Bytes Handle(DeviceHandle h) {
    return Of(DEVICE_PTR{h});
}

// A zero-filled list record of `size` bytes: handle, AppIndex, Count.
Bytes ListRecord(DeviceHandle h, std::int32_t appIndex, std::int32_t count, std::size_t size) {
    // `count` is written as given and never compared with `size`, which lets a test announce 8
    // cells in a 20-byte record. `size` must be at least 16, because the three copies fill bytes 0
    // to 15.
    Bytes b(size, 0);
    std::memcpy(b.data(), &h, 8);
    std::memcpy(b.data() + 8, &appIndex, 4);
    std::memcpy(b.data() + 12, &count, 4);
    return b;
}

// Layout: handle at byte 0, AppCount at 8, then one APP_ENTRY per name from byte 12. Only the
// characters of a name are copied, and its terminator comes from the zero fill, so a name must be
// shorter than the name field of its entry.
Bytes AppList(DeviceHandle h, const std::vector<std::string>& names) {
    Bytes b(AppListSize(names.size()), 0);
    std::memcpy(b.data(), &h, 8);
    const auto n = static_cast<std::int32_t>(names.size());
    std::memcpy(b.data() + 8, &n, 4);
    for (std::size_t k = 0; k < names.size(); ++k) {
        std::memcpy(b.data() + 12 + k * sizeof(APP_ENTRY), names[k].data(), names[k].size());
    }
    return b;
}

// Hot cell element k of a pen/hotkey/softkey record: function code 100 + k, keystroke "kN".
void PutHotCell(Bytes& record, std::size_t k, std::int32_t function, const std::string& key) {
    HOTCELL_STRUCT cell = ZeroRecord<HOTCELL_STRUCT>();
    cell.ButtonFunction = function;
    CopyFixedString(cell.KeyStroke, key.data(), key.size());
    // The cells start at byte 16, right behind handle, AppIndex and Count. The record must already
    // be sized for at least k + 1 cells, as nothing here checks it.
    std::memcpy(record.data() + 16 + k * sizeof cell, &cell, sizeof cell);
}

// GoogleTest builds a new fixture for each test, so tablets, profiles and calibration never carry
// over from one test to the next. Send builds a well-formed parameter pair and hands it to Raw,
// which does the actual exchange.
struct ControlFixture : ::testing::Test {
    Service service;
    std::uint64_t lastDevice = 0;  // the simulator's id of the last plugged device

    void SetUp() override {
        service.events.Open(service.center, {});
        service.Open();
    }
    // A 0x3D5B tablet with 2 pen buttons, 8 express keys, 2 dials, 3 gestures, 4 soft keys.
    DeviceHandle PlugTablet(std::uint32_t location = 0x14100000) {
        PenCaps caps;
        caps.hotKeys = 8;
        caps.dials = 2;
        caps.touch = 3;
        caps.softKeys = 4;
        lastDevice = service.Plug(PenTablet(0x0002, false, caps, 1, location));
        // The tablet just plugged is expected at the last index, so the handle returned is its own
        // and not that of an earlier one. 0 means no tablet was found there; tests that depend on
        // the handle assert that it is above 16.
        CTablet* t = service.center.FindDevicePtr(service.center.GetDeviceCount() - 1);
        return t ? t->DevicePtr() : 0;
    }
    // Dereferences without a check, so a tablet must have been plugged first.
    CTablet& Tablet(int index = 0) { return *service.center.FindDevicePtr(index); }

    // `length` replaces only the number written in the header, not the bytes sent. Send(0x1001,
    // Handle(h), 16) therefore announces 16 bytes and delivers 8. By default the two agree.
    Reply Send(std::uint16_t command, const Bytes& payload, std::optional<std::size_t> length = {},
               bool withParm = true) {
        const std::size_t len = length.value_or(payload.size());
        // Length is a 16-bit field, so a size above 65535 would wrap here.
        MSG_HEADER h{static_cast<std::uint16_t>(len), command};
        pf::EventParams request;
        request["msgh"] = {"prop", Of(h)};
        // An empty payload leaves "parm" out altogether instead of sending it with no bytes;
        // commands such as 0x1000 go out with the header alone.
        if (withParm && !payload.empty()) {
            request["parm"] = {"prop", payload};
        }
        return Raw(request);
    }
    // Sends the parameters exactly as given, so a test can leave one out or give it the wrong
    // type. The transport's return value and the reply are kept apart, since a refused request may
    // still have result 0.
    Reply Raw(const pf::EventParams& request) {
        pf::EventParams reply;
        Reply r;
        r.result = service.sim.transport->Send("InkHost", "pelo", "dev_", request, reply);
        r.params = reply.size();
        // Only a header of exactly 4 bytes is decoded. With another size hasHeader stays false,
        // while params still shows that something came back.
        if (auto it = reply.find("msgh"); it != reply.end() && it->second.bytes.size() == 4) {
            r.hasHeader = true;
            std::memcpy(&r.header, it->second.bytes.data(), 4);
        }
        if (auto it = reply.find("parm"); it != reply.end()) {
            r.payload = it->second.bytes;
        }
        return r;
    }
    // Profiles "", "Paint", "Draw" with express keys 100…107 and pen buttons on every profile.
    void ThreeProfiles(DeviceHandle h) {
        // The list has to be stored first, because the requests below name their profile by
        // AppIndex and an index without a profile is refused. A failing ASSERT leaves only this
        // helper: the failure is recorded, but the calling test goes on.
        ASSERT_EQ(Send(0x2008, AppList(h, {"", "Paint", "Draw"})).params, 0u);
        for (std::int32_t p = 0; p < 3; ++p) {
            Bytes keys = ListRecord(h, p, 8, HotCellListSize(8));
            // The function codes differ by profile, 100 * (p + 1) + k, so that a mix-up of
            // profiles shows. Key 7 of profile 2 gets 307.
            for (std::size_t k = 0; k < 8; ++k) {
                PutHotCell(keys, k, static_cast<std::int32_t>(100 * (p + 1) + k), "k");
            }
            Send(0x200A, keys);
            // The remaining lists carry zero-filled cells, as the tests look only at their
            // lengths: 2 pen buttons, 4 soft keys, 2 dials and 3 gestures, the same numbers
            // PlugTablet gives the tablet.
            Send(0x2009, ListRecord(h, p, 2, HotCellListSize(2)));
            Send(0x2019, ListRecord(h, p, 4, HotCellListSize(4)));
            Send(0x200B, ListRecord(h, p, 2, DialListSize(2)));
            Send(0x200C, ListRecord(h, p, 3, TouchListSize(3)));
        }
    }
    // Used as a probe after odd requests: 0x1000 needs no tablet and no payload, so a right answer
    // shows that the service still works and that its tablet count is unchanged.
    void ExpectStillAnswering(std::int32_t tablets) {
        const Reply r = Send(0x1000, {});
        ASSERT_TRUE(r.hasHeader);
        std::int32_t n = -1;
        ASSERT_EQ(r.payload.size(), 4u);
        std::memcpy(&n, r.payload.data(), 4);
        EXPECT_EQ(n, tablets);
    }
};

// Every command code once on one tablet with three profiles: reply size, Command echoed, and
// an empty reply for a handle that names no tablet.
TEST_F(ControlFixture, ProtocolTable) {
    const DeviceHandle h = PlugTablet();
    // Values up to 16 are read as indexes, so a real handle must lie above them.
    ASSERT_GT(h, 16u);
    ThreeProfiles(h);
    // `reply` is compared with both the Length in the header and the bytes received, so the two
    // must also agree with each other.
    struct Case {
        std::uint16_t code;
        Bytes request;
        std::size_t reply;  // 0: no reply parameters
        bool needsTablet;
    };
    // The rows run in order on one tablet, so later rows meet what earlier ones stored. List
    // queries ask with Count 1 and still get the profile's whole list, such as 8 cells for 0x100A.
    // The restores also answer with a whole list, whether Index is -1 or a single cell. 0x2013
    // takes Index 5 although the tablet has 2 dials; MalformedRequests shows 8 being refused.
    const Case cases[] = {
        {0x1000, {}, 4, false},
        {0x1001, Handle(h), 112, true},
        {0x1002, Handle(h), 40, true},
        {0x1003, Handle(h), 24, true},
        {0x1004, Handle(h), 32, true},
        {0x1005, Handle(h), 32, true},
        {0x1007, Handle(0), 8, true},
        {0x1008, AppList(h, {""}), AppListSize(3), true},
        {0x1009, ListRecord(h, 1, 1, 384), HotCellListSize(2), true},
        {0x100A, ListRecord(h, 1, 1, 384), HotCellListSize(8), true},
        {0x100B, ListRecord(h, 1, 1, 1472), DialListSize(2), true},
        {0x100C, ListRecord(h, 1, 1, 480), TouchListSize(3), true},
        {0x1016, {}, DisplayInfoSize(1), false},
        {0x1017, Of(WORKAREA_POINT{h, {0, 0}, {0, 0}}), 16, true},
        {0x1018, Handle(h), 0, true},
        {0x1019, ListRecord(h, 1, 1, 384), HotCellListSize(4), true},
        {0x1100, Handle(h), 0, true},
        {0x2009, ListRecord(h, 0, 2, HotCellListSize(2)), 0, true},
        {0x200A, ListRecord(h, 0, 8, HotCellListSize(8)), 0, true},
        {0x200B, ListRecord(h, 0, 2, DialListSize(2)), 0, true},
        {0x200C, ListRecord(h, 0, 3, TouchListSize(3)), 0, true},
        {0x2003, Of(USERSETTINGPENINFO{h, 0.0f, 0.5f, 0.5f, 1.0f}), 0, true},
        {0x2004, Of(USERSETTINGWORKAREAINFO{h, 0, 0, 15240, 9525, 0, 1, 5}), 0, true},
        {0x2005, Of(USERSETTINGSCREENMAPINFO{h, 0, 0, 0, 1920, 1080, 0}), 0, true},
        {0x200D, Of(USERSETTINGPENINFO{h, 0.0f, 0.5f, 0.5f, 1.0f}), 24, true},
        {0x200E, Of(USERSETTINGWORKAREAINFO{h, 0, 0, 15240, 9525, 0, 1, 5}), 32, true},
        {0x200F, Of(USERSETTINGSCREENMAPINFO{h, 0, 0, 0, 1920, 1080, 0}), 32, true},
        {0x2010, Of(USERSETTINGCALIBRATIONINFO{h, 0, 1, 1, 1, 1}), 0, true},
        {0x2011, Of(DEFAULTSETTINGSTRUCT{h, 1, -1}), HotCellListSize(2), true},
        {0x2012, Of(DEFAULTSETTINGSTRUCT{h, 1, 2}), HotCellListSize(8), true},
        {0x2013, Of(DEFAULTSETTINGSTRUCT{h, 1, 5}), DialListSize(2), true},
        {0x2014, Of(DEFAULTSETTINGSTRUCT{h, 1, -1}), TouchListSize(3), true},
        {0x2015, Of(DEFAULTSETTINGSTRUCT{h, 1, 3}), HotCellListSize(4), true},
        {0x2017, Of(WORKAREA_POINT{h, {0, 0}, {0, 0}}), 0, true},
        {0x2018, Of(USERSETTINGCALIBRATIONINFO{h, 0, 1, 1, 1, 1}), 0, true},
        {0x2019, ListRecord(h, 0, 4, HotCellListSize(4)), 0, true},
        {0x2008, AppList(h, {"", "Paint", "Draw"}), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.code);
        Reply r = Send(c.code, c.request);
        EXPECT_EQ(r.result, 0);
        // A command without a reply leaves the reply map empty; not even a header is sent back.
        if (c.reply == 0) {
            EXPECT_EQ(r.params, 0u);
        } else {
            ASSERT_TRUE(r.hasHeader);
            EXPECT_EQ(r.header.Command, c.code);
            EXPECT_EQ(r.header.Length, c.reply);
            EXPECT_EQ(r.payload.size(), c.reply);
        }
        // The handle is the first 8 bytes of these requests, so it can be replaced without
        // touching the rest. h + 1000 matches no tablet, since only one is plugged, and is too
        // large to be an index. The 0x1007 row, which asked by index 0, is turned into an unknown
        // handle in the same way.
        if (c.needsTablet) {
            Bytes unknown = c.request;
            const DeviceHandle none = h + 1000;
            std::memcpy(unknown.data(), &none, 8);
            EXPECT_EQ(Send(c.code, unknown).params, 0u);
        }
    }
}

// Applied fixed records come back from their queries; restore answers the applied record.
TEST_F(ControlFixture, FixedRecordsRoundTrip) {
    const DeviceHandle h = PlugTablet();
    // Size, orientation 180, mode 0 and rate 7 are all different numbers, so two swapped fields
    // would show in the checks below.
    Send(0x2004, Of(USERSETTINGWORKAREAINFO{h, 0, 0, 15200, 9500, 180, 0, 7}));
    Reply r = Send(0x1004, Handle(h));
    ASSERT_EQ(r.payload.size(), 32u);
    USERSETTINGWORKAREAINFO area{};
    std::memcpy(&area, r.payload.data(), sizeof area);
    EXPECT_EQ(area.DevicePtr, 0u);  // setting records are zero-filled first
    EXPECT_EQ(area.WorkAreaRight, 15200u);
    EXPECT_EQ(area.WorkAreaBottom, 9500u);
    EXPECT_EQ(area.TabletWorkOrientation, 180);
    EXPECT_EQ(area.TabletWorkMode, 0);
    EXPECT_EQ(area.MouseRate, 7);

    // Four different values again: PMiddleY is the third, and 0.6 can only come from its own place
    // in the record.
    Send(0x2003, Of(USERSETTINGPENINFO{h, 0.1f, 0.4f, 0.6f, 0.9f}));
    r = Send(0x1003, Handle(h));
    ASSERT_EQ(r.payload.size(), 24u);
    USERSETTINGPENINFO pen{};
    std::memcpy(&pen, r.payload.data(), sizeof pen);
    EXPECT_FLOAT_EQ(pen.PMiddleY, 0.6f);

    // Without a default file the restore keeps the values the client sent.
    r = Send(0x200D, Of(USERSETTINGPENINFO{h, 0.2f, 0.5f, 0.5f, 0.8f}));
    ASSERT_EQ(r.payload.size(), 24u);
    EXPECT_EQ(r.header.Command, 0x200D);
    // Read from the tablet itself and not from the reply, so the restore has changed the tablet as
    // well as answered.
    EXPECT_FLOAT_EQ(Tablet().PLeft, 0.2f);
}

// Codes without a handler: accepted (result 0), no action, no reply.
TEST_F(ControlFixture, IgnoredCodesAnswerNothing) {
    const DeviceHandle h = PlugTablet();
    // Some of these lie in gaps between handled codes, such as 0x1006 between 0x1005 and 0x1007,
    // and others lie outside the ranges, such as 0x0000 and 0xFFFF.
    const std::uint16_t codes[] = {0x1006, 0x100D, 0x1010, 0x1015, 0x2006, 0x2007,
                                   0x2016, 0x0000, 0x1020, 0x3000, 0xFFFF};
    for (std::uint16_t code : codes) {
        SCOPED_TRACE(code);
        // The handle is a valid one, so the silence can only come from the code.
        const Reply r = Send(code, Handle(h));
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.params, 0u);
    }
    ExpectStillAnswering(1);
}

// With nothing plugged the count query still replies, with four bytes holding 0, unlike the
// queries that need a tablet and then stay silent.
TEST_F(ControlFixture, CountWithoutTabletsIsZero) {
    ExpectStillAnswering(0);
}

// Handles and indexes: index 0 and 1 give the two tablets' handles, index 5 and -1 nothing,
// 16 is an index, never a handle.
TEST_F(ControlFixture, IndexAndHandleRule) {
    // The location is the only thing that differs between the two plugs, and it is enough to get
    // two tablets with handles of their own.
    const DeviceHandle a = PlugTablet(0x14100000);
    const DeviceHandle b = PlugTablet(0x14200000);
    ASSERT_NE(a, b);
    ASSERT_GT(a, 16u);
    ASSERT_GT(b, 16u);
    struct Case {
        // Signed so that -1 can be written in the table; the cast below turns it into a handle
        // with all bits set.
        std::int64_t request;
        DeviceHandle expected;  // 0: no reply
    };
    // 5 and 16 are indexes past the two tablets. a + b is larger than either handle, so it matches
    // neither and is too large for an index.
    const Case cases[] = {{0, a},
                          {1, b},
                          {5, 0},
                          {-1, 0},
                          {16, 0},
                          {static_cast<std::int64_t>(b), b},
                          {static_cast<std::int64_t>(a + b), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const Reply r = Send(0x1007, Handle(static_cast<DeviceHandle>(c.request)));
        if (c.expected == 0) {
            EXPECT_EQ(r.params, 0u);
            continue;
        }
        ASSERT_EQ(r.payload.size(), 8u);
        DeviceHandle got = 0;
        std::memcpy(&got, r.payload.data(), 8);
        EXPECT_EQ(got, c.expected);
    }
    // The second tablet's pen record through the handle index 1 gave.
    service.center.FindDevicePtr(1)->PMiddleX = 0.25f;
    // The value was set on the tablet found by index 1 and is now read by handle b, so both ways
    // must lead to the same tablet. Its product id below is the 0x0002 that PlugTablet passes on.
    const Reply pen = Send(0x1003, Handle(b));
    ASSERT_EQ(pen.payload.size(), sizeof(USERSETTINGPENINFO));
    USERSETTINGPENINFO penInfo{};
    std::memcpy(&penInfo, pen.payload.data(), sizeof penInfo);
    EXPECT_FLOAT_EQ(penInfo.PMiddleX, 0.25f);
    // The second tablet's identity through its handle.
    const Reply oem = Send(0x1001, Handle(b));
    ASSERT_EQ(oem.payload.size(), sizeof(USBOEMINFO));
    USBOEMINFO info{};
    std::memcpy(&info, oem.payload.data(), sizeof info);
    EXPECT_EQ(info.idVendor, kVendorPen);
    EXPECT_EQ(info.idProduct, 0x0002);
}

// 0x1008 with three profiles answers 1096 bytes whatever the request offered.
TEST_F(ControlFixture, AppListOfThreeProfiles) {
    const DeviceHandle h = PlugTablet();
    ThreeProfiles(h);
    const Reply r = Send(0x1008, Handle(h));
    // 12 bytes of handle and count plus 3 entries of 360 bytes make 1092, rounded up to a multiple
    // of 8 gives 1096. The last 4 bytes are padding and must be zero.
    ASSERT_EQ(r.payload.size(), 1096u);
    std::int32_t count = 0;
    std::memcpy(&count, r.payload.data() + 8, 4);
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(r.payload.data() + 12 + 360), "Paint");
    EXPECT_EQ(r.payload[1095], 0);  // end padding

    // The controls of a profile come back as they were sent.
    const Reply keys = Send(0x100A, ListRecord(h, 2, 1, 384));
    // The request offered Count 1 and the answer still holds all 8 keys of profile 2.
    ASSERT_EQ(keys.payload.size(), HotCellListSize(8));
    HOTCELL_STRUCT cell{};
    // Cell 7 begins at 16 + 7 * sizeof cell. ThreeProfiles gave it 100 * 3 + 7 = 307, a code that
    // no key of another profile has.
    std::memcpy(&cell, keys.payload.data() + 16 + 7 * sizeof cell, sizeof cell);
    EXPECT_EQ(cell.ButtonFunction, 307);
    std::int32_t appIndex = -1;
    // The reply repeats the AppIndex at byte 8, so a client can tell which profile the list
    // belongs to.
    std::memcpy(&appIndex, keys.payload.data() + 8, 4);
    EXPECT_EQ(appIndex, 2);
}

// Display list: count, then x, y, x + width, y + height of each display.
TEST_F(ControlFixture, DisplayList) {
    service.World().SetDisplays(
        {{1, {0, 0, 1920, 1080}, 0x1001, 0}, {2, {1920, -200, 1280, 1024}, 0x2002, 0}});
    // The display change is worked off by the loop first, so that the query below sees the new
    // list.
    service.sim.loop->RunPending();
    const Reply r = Send(0x1016, {});
    ASSERT_EQ(r.payload.size(), DisplayInfoSize(2));
    // One count and two displays of four values each. The second display starts at v[5] and, with
    // origin (1920, -200) and size 1280 x 1024, ends at 1920 + 1280 = 3200 and -200 + 1024 = 824.
    // A negative origin must survive.
    std::int32_t v[9];
    std::memcpy(v, r.payload.data(), sizeof v);
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ((std::vector<std::int32_t>(v + 5, v + 9)),
              (std::vector<std::int32_t>{1920, -200, 3200, 824}));
}

// Malformed requests: refused cleanly, nothing changes, the next request is answered.
TEST_F(ControlFixture, MalformedRequests) {
    const DeviceHandle h = PlugTablet();
    ThreeProfiles(h);
    auto hotkeyCount = [&](std::int32_t profile) {
        return Tablet().AppEntryAt(profile)->m_HotKeys.size();
    };

    // Unreadable parameters are the handler's error.
    pf::EventParams none;
    // The four requests up to the table fail with an error result, because a parameter itself
    // cannot be read. The rows of the table are readable but wrong inside; they give result 0 and
    // no reply.
    EXPECT_EQ(Raw(none).result, CAEEventHandler::kErrParamNotFound);
    pf::EventParams wrongType;
    wrongType["msgh"] = {"TEXT", Of(MSG_HEADER{0, 0x1000})};
    EXPECT_EQ(Raw(wrongType).result, CAEEventHandler::kErrWrongType);
    pf::EventParams shortHeader;
    shortHeader["msgh"] = {"prop", {0, 0}};
    EXPECT_NE(Raw(shortHeader).result, 0);
    // The header promises 8 bytes, but no "parm" comes with it.
    EXPECT_EQ(Send(0x1001, Handle(h), 8, false).result, CAEEventHandler::kErrParamNotFound);

    // A valid request leaves the handle in the buffer; a later short one must not use it.
    ASSERT_TRUE(Send(0x1001, Handle(h)).hasHeader);
    struct Case {
        const char* name;
        std::uint16_t code;
        Bytes payload;
        std::optional<std::size_t> length;
    };
    // One byte more than a payload may have.
    Bytes bigKeys = ListRecord(h, 0, 16, kMaxPayload + 1);
    // One cell more than the 16 a list may hold, in a payload of the largest size, so that the
    // Count is the thing at fault and not the Length.
    Bytes sevenTeen = ListRecord(h, 0, 17, kMaxPayload);
    // A list header takes 16 bytes, so 12 are too few, and a 20-byte record with Count 8 has just
    // 4 bytes left for cells. ListRecord(h, 3, 0, 16) puts 3 at byte 8, where an application list
    // keeps its AppCount. Three profiles allow AppIndex 0 to 2, and eight hot cells allow a
    // restore Index of -1 to 7, so 3, 8 and -2 are the nearest wrong values.
    const Case cases[] = {
        {"Length over the buffer", 0x200A, bigKeys, {}},
        {"payload shorter than Length", 0x1001, Handle(h), 16},
        {"Length shorter than the record", 0x1001, Bytes{1, 2, 3, 4}, {}},
        {"list query shorter than its header", 0x100A, Bytes(12, 0), {}},
        {"calibration end shorter than its record", 0x2018, Bytes(16, 0), {}},
        {"Count beyond the payload", 0x200A, ListRecord(h, 0, 8, 20), {}},
        {"Count beyond the limit", 0x200A, sevenTeen, {}},
        {"negative Count", 0x200A, ListRecord(h, 0, -1, 20), {}},
        {"AppCount beyond the payload", 0x2008, ListRecord(h, 3, 0, 16), {}},
        {"AppIndex naming no profile", 0x200A, ListRecord(h, 3, 0, 20), {}},
        {"query of no profile", 0x100A, ListRecord(h, 7, 1, 384), {}},
        {"query of a negative profile", 0x100A, ListRecord(h, -1, 1, 384), {}},
        {"restore of no profile", 0x2012, Of(DEFAULTSETTINGSTRUCT{h, 3, -1}), {}},
        {"restore Index beyond the hot cells", 0x2012, Of(DEFAULTSETTINGSTRUCT{h, 0, 8}), {}},
        {"restore Index below -1", 0x2012, Of(DEFAULTSETTINGSTRUCT{h, 0, -2}), {}},
        {"dial restore beyond the hot cells", 0x2013, Of(DEFAULTSETTINGSTRUCT{h, 0, 8}), {}},
        {"restore shorter than its record", 0x2012, Bytes(12, 0), {}},
        {"pen info shorter than its record", 0x2003, Bytes(20, 0), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = Send(c.code, c.payload, c.length);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.params, 0u);
        // Checked after each row, so a request that was partly applied is caught under its own
        // name and not at the end.
        EXPECT_EQ(hotkeyCount(0), 8u);
        EXPECT_EQ(Tablet().m_AppEntries.size(), 3u);
        ExpectStillAnswering(1);
    }
    // The AppCount case above: a list of 3 profiles announced, the header only sent.
    EXPECT_STREQ(Tablet().AppEntryAt(1)->m_AppEntry.AppName, "Paint");
}

// Lists that one payload cannot carry get no reply rather than a cut one.
TEST_F(ControlFixture, RepliesOverThePayloadAreNotSent) {
    const DeviceHandle h = PlugTablet();
    ThreeProfiles(h);
    CAppEntry& profile = *Tablet().AppEntryAt(0);
    // The cells are added to the profile directly, because a request with Count 17 would be
    // refused.
    while (profile.m_HotKeys.size() < kMaxHotCells + 1) {
        profile.m_HotKeys.push_back(std::make_unique<CHotCell>(&Tablet()));
    }
    // 17 cells get no reply at all; after one is taken away, the full list of 16 is sent. The two
    // sends pin the limit from both sides.
    EXPECT_EQ(Send(0x100A, ListRecord(h, 0, 1, 384)).params, 0u);
    profile.m_HotKeys.pop_back();
    EXPECT_EQ(Send(0x100A, ListRecord(h, 0, 1, 384)).payload.size(), HotCellListSize(16));

    // The same test of both sides for the profile list, whose largest answered length is 17
    // entries.
    while (Tablet().m_AppEntries.size() < kMaxAppEntries + 1) {
        Tablet().m_AppEntries.push_back(std::make_unique<CAppEntry>());
    }
    EXPECT_EQ(Send(0x1008, Handle(h)).params, 0u);
    Tablet().m_AppEntries.pop_back();
    EXPECT_EQ(Send(0x1008, Handle(h)).payload.size(), AppListSize(17));
}

// Calibration: correction off while it runs, applied at the end only with bCalibrated.
TEST_F(ControlFixture, CalibrationThroughTheChannel) {
    const DeviceHandle h = PlugTablet();
    CTablet& t = Tablet();
    // 0x1018 opens a calibration and 0x2018 closes it, carrying the result.
    Send(0x1018, Handle(h));
    EXPECT_EQ(t.m_bCalibrating, 1);
    // 1.25 and 0.9 differ from the 1.0 of their neighbours, so kX and kcLX are shown to come from
    // the right places.
    Send(0x2018, Of(USERSETTINGCALIBRATIONINFO{h, 1, 1.25f, 1.0f, 0.9f, 1.0f}));
    EXPECT_EQ(t.m_bCalibrating, 0);
    EXPECT_EQ(t.bCalibrated, 1);
    EXPECT_FLOAT_EQ(t.kX, 1.25f);
    EXPECT_FLOAT_EQ(t.kcLX, 0.9f);

    Send(0x1018, Handle(h));
    // The same closing request, now with bCalibrated 0. The factors of 2.0 are dropped, and the
    // tablet keeps both its calibrated state and the 1.25 from the first round.
    Send(0x2018, Of(USERSETTINGCALIBRATIONINFO{h, 0, 2.0f, 2.0f, 2.0f, 2.0f}));
    EXPECT_EQ(t.m_bCalibrating, 0);
    EXPECT_EQ(t.bCalibrated, 1);
    EXPECT_FLOAT_EQ(t.kX, 1.25f);
}

// Corner capture: three taps, each announced; the fetch gives the first and the last.
TEST_F(ControlFixture, CornerCaptureThroughTheChannel) {
    const DeviceHandle h = PlugTablet();
    const std::uint64_t device = lastDevice;
    // 0x2017 starts the capture; the points in its record are not used as corners, and zeros will
    // do.
    Send(0x2017, Of(WORKAREA_POINT{h, {0, 0}, {0, 0}}));
    // Forgets the messages posted while the tablet was plugged and the capture started, so the
    // count below is that of the taps.
    service.sim.notifications->Clear();
    const std::uint16_t taps[3][2] = {{100, 200}, {5000, 4000}, {7000, 6000}};
    for (const auto& tap : taps) {
        // Coordinates go low byte first: 5000 is 0x1388 and is sent as 0x88, 0x13. Status 0xC0 is
        // the pen leaving range, which is what the capture takes as a tap.
        const std::uint8_t report[] = {9,
                                       0x41,
                                       0xC0,
                                       static_cast<std::uint8_t>(tap[0]),
                                       static_cast<std::uint8_t>(tap[0] >> 8),
                                       static_cast<std::uint8_t>(tap[1]),
                                       static_cast<std::uint8_t>(tap[1] >> 8),
                                       0,
                                       0};
        ASSERT_TRUE(service.World().Report(device, 0, report, sizeof report));
        // Run after each tap, so that one report is dealt with before the next is sent.
        service.sim.loop->RunPending();
    }
    EXPECT_EQ(service.Messages("workAreaPointComing").size(), 3u);
    EXPECT_TRUE(service.World().Events().empty());  // captured, not dispatched
    const Reply r = Send(0x1017, Of(WORKAREA_POINT{h, {0, 0}, {0, 0}}));
    ASSERT_EQ(r.payload.size(), 16u);
    WORKAREA_POINT p{};
    std::memcpy(&p, r.payload.data(), sizeof p);
    // The middle tap (5000, 4000) is announced like the others but is in neither corner: TopLeft
    // keeps the first tap and BottomRight the last.
    EXPECT_EQ(p.TopLeft.x, 100);
    EXPECT_EQ(p.TopLeft.y, 200);
    EXPECT_EQ(p.BottomRight.x, 7000);
    EXPECT_EQ(p.BottomRight.y, 6000);
    // Fetching the points also ends the capture, so no separate stop request is sent.
    EXPECT_EQ(Tablet().m_bWorkAreaCapture, 0);
}

}  // namespace
}  // namespace ink::host::test
