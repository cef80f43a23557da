// Profiles chosen by the front application, set and read through their records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ActionsFixture.h"

namespace ink::host::test {
namespace {

// A request payload: the most a control message carries, suitably aligned.
struct Payload {
    // Zeroed, so a field that a test does not set reads as 0. The alignment is needed because As
    // views these bytes directly as records.
    alignas(8) unsigned char bytes[kMaxPayload] = {};
    template <typename T>
    T* As() {
        // A view and not a copy: writing through the pointer changes the payload, and the pointer
        // lasts no longer than the payload does.
        return reinterpret_cast<T*>(bytes);
    }
};

// Builds the record in place: a count, then the entries packed from the offset of AppEntry. The
// bounds are not checked here, so the names must fit in the payload.
Payload AppList(const std::vector<std::string>& names) {
    Payload p;
    auto* list = p.As<USERSETTINGAPPLIST>();
    list->AppCount = static_cast<std::int32_t>(names.size());
    // Addressed from the payload's bytes because the entries run on past the record's header for
    // as many names as were given.
    auto* entries = reinterpret_cast<APP_ENTRY*>(p.bytes + offsetof(USERSETTINGAPPLIST, AppEntry));
    for (std::size_t k = 0; k < names.size(); ++k) {
        CopyFixedString(entries[k].AppName, names[k].data(), names[k].size());
        // The empty name, which marks the profile for every other program, gets an empty path too.
        const std::string path = names[k].empty() ? "" : "/usr/bin/" + names[k];
        CopyFixedString(entries[k].AppPath, path.data(), path.size());
    }
    return p;
}

struct Control {
    std::uint16_t function;
    std::string keyStroke;
};

// A hot-key list for one profile.
Payload HotKeys(std::int32_t appIndex, const std::vector<Control>& controls) {
    Payload p;
    auto* rec = p.As<USERSETTINGHOTKEY>();
    rec->AppIndex = appIndex;
    rec->Count = static_cast<std::int32_t>(controls.size());
    // The cells follow the header directly. Their program paths stay empty, as Control has no
    // field for one.
    auto* cells = reinterpret_cast<HOTCELL_STRUCT*>(p.bytes + offsetof(USERSETTINGHOTKEY, HotKey));
    for (std::size_t k = 0; k < controls.size(); ++k) {
        cells[k].ButtonFunction = controls[k].function;
        CopyFixedString(cells[k].KeyStroke, controls[k].keyStroke.data(),
                        controls[k].keyStroke.size());
    }
    return p;
}

// Passing the full buffer size keeps the byte count from being the reason for a refusal.
constexpr std::size_t kFull = sizeof(Payload::bytes);

struct FrontCase {
    // No value means that no application is in front, which is a case of its own beside an unknown
    // name.
    std::optional<std::string> front;
    Words press, release;
};

class FrontApplication : public ::testing::TestWithParam<FrontCase> {};

TEST_P(FrontApplication, PicksTheProfileOfTheProgramInFront) {
    Rig rig;
    CTablet& t = *rig.tablet;
    // The profiles have to exist before their hot keys are sent, because each hot-key record names
    // its profile by index in this list.
    Payload list = AppList({"", "Krita", "krita"});
    ASSERT_TRUE(t.SetUserSettingAppList(list.As<USERSETTINGAPPLIST>(), kFull));
    Payload p0 = HotKeys(0, {{kFnUndo, ""}});
    Payload p1 = HotKeys(1, {{kFnKeyboard, "b"}});
    Payload p2 = HotKeys(2, {{kFnKeyboard, "c"}});  // same name: never chosen
    ASSERT_TRUE(t.SetUserSettingHotkey(p0.As<USERSETTINGHOTKEY>(), kFull));
    ASSERT_TRUE(t.SetUserSettingHotkey(p1.As<USERSETTINGHOTKEY>(), kFull));
    ASSERT_TRUE(t.SetUserSettingHotkey(p2.As<USERSETTINGHOTKEY>(), kFull));

    rig.World().SetFrontApplication(GetParam().front);
    // Express key 0 plays the first cell of the chosen profile's list. The front application is
    // set before the press and left alone until after the release.
    rig.ExpressKey(0, 1);
    EXPECT_EQ(rig.Take(), GetParam().press);
    rig.ExpressKey(0, 0);
    EXPECT_EQ(rig.Take(), GetParam().release);
}

// "KRITA" shows that case is ignored, and "b" rather than "c" that the first match wins. "Krita2"
// shows that the whole name has to match; it, "Finder" and no application at all fall back to
// profile 0 and its undo keys.
INSTANTIATE_TEST_SUITE_P(
    Profiles, FrontApplication,
    ::testing::Values(FrontCase{"Krita", {"key11+"}, {"key11-"}},
                      FrontCase{"KRITA", {"key11+"}, {"key11-"}},
                      FrontCase{"Finder", {"key55+", "key6+"}, {"key6-", "key55-"}},
                      FrontCase{"Krita2", {"key55+", "key6+"}, {"key6-", "key55-"}},
                      FrontCase{std::nullopt, {"key55+", "key6+"}, {"key6-", "key55-"}}));

TEST(Profiles, NewListHasNoControlsUntilTheyAreSent) {
    Rig rig;
    CTablet& t = *rig.tablet;
    Payload p0 = HotKeys(0, {{kFnUndo, ""}});
    Payload one = AppList({""});
    ASSERT_TRUE(t.SetUserSettingAppList(one.As<USERSETTINGAPPLIST>(), kFull));
    ASSERT_TRUE(t.SetUserSettingHotkey(p0.As<USERSETTINGHOTKEY>(), kFull));

    Payload three = AppList({"", "Krita", "Finder"});
    // Replacing the list drops the old controls even for the profile with the empty name, which is
    // in both lists, so the key pressed next posts nothing.
    ASSERT_TRUE(t.SetUserSettingAppList(three.As<USERSETTINGAPPLIST>(), kFull));
    rig.ExpressKey(0, 1);
    EXPECT_EQ(rig.Take(), Words{});

    Payload reply;
    // AppIndex in the reply buffer is an input: it selects the profile to read. Count is preset to
    // 99 so that the 0 checked below must have been written by the call.
    reply.As<USERSETTINGHOTKEY>()->AppIndex = 2;
    reply.As<USERSETTINGHOTKEY>()->Count = 99;
    // An empty list is still answered with its 16-byte header.
    EXPECT_EQ(t.GetUserSettingHotkey(reply.As<USERSETTINGHOTKEY>(), kFull), 16u);
    EXPECT_EQ(reply.As<USERSETTINGHOTKEY>()->Count, 0);

    Payload names;
    // 12 bytes up to the first entry and 360 for each of three entries, 1092 in all.
    EXPECT_EQ(t.GetUserSettingAppList(names.As<USERSETTINGAPPLIST>(), kFull), 12u + 3 * 360);
    // Starts at the count, at byte 8, and covers its 4 bytes and the entries; the first 8 bytes
    // are left out of the comparison.
    EXPECT_EQ(std::memcmp(names.bytes + 8, three.bytes + 8, 4 + 3 * 360), 0);

    // An empty list leaves no profile: every control does nothing.
    Payload none = AppList({});
    // A count of zero is a valid request that removes the profiles, unlike a negative one, which
    // is refused.
    ASSERT_TRUE(t.SetUserSettingAppList(none.As<USERSETTINGAPPLIST>(), kFull));
    EXPECT_EQ(t.m_AppEntries.size(), 0u);
    rig.ExpressKey(0, 1);
    EXPECT_EQ(rig.Take(), Words{});
}

TEST(Profiles, ControlListsRoundTrip) {
    Rig rig;
    CTablet& t = *rig.tablet;
    Payload list = AppList({"", "Krita"});
    ASSERT_TRUE(t.SetUserSettingAppList(list.As<USERSETTINGAPPLIST>(), kFull));

    Payload dial;
    auto* d = dial.As<USERSETTINGDIAL>();
    d->AppIndex = 1;
    // Count is in dial elements, each holding four cells, so 2 stands for the eight cells filled
    // below with codes 50, 51, 52, 53 and the same again.
    d->Count = 2;
    auto* fns = reinterpret_cast<HOTCELL_STRUCT*>(dial.bytes + 16);
    for (int k = 0; k < 8; ++k)
        fns[k].ButtonFunction = 50 + k % 4;
    // Passes exactly the bytes that two elements need, which has to be enough.
    ASSERT_TRUE(t.SetUserSettingDial(d, DialListSize(2)));
    // The profile stores the dials as one flat list of cells, 2 × 4 = 8.
    EXPECT_EQ(t.m_AppEntries[1]->m_Dials.size(), 8u);
    Payload dialBack;
    dialBack.As<USERSETTINGDIAL>()->AppIndex = 1;
    EXPECT_EQ(t.GetUserSettingDial(dialBack.As<USERSETTINGDIAL>(), kFull), DialListSize(2));
    // Byte 12 is where Count starts, so the comparison covers the count and both elements but not
    // what comes before.
    EXPECT_EQ(std::memcmp(dialBack.bytes + 12, dial.bytes + 12, 4 + 2 * sizeof(DIAL_ELEMENT)), 0);

    Payload touch;
    auto* g = touch.As<USERSETTINGTOUCH>();
    g->Count = 1;
    auto* gesture = reinterpret_cast<TOUCH_GESTURE*>(touch.bytes + 16);
    CopyFixedString(gesture->Name, "Pinch", 5);
    gesture->HotCell.ButtonFunction = kFnZoomIn;
    ASSERT_TRUE(t.SetUserSettingTouchGesture(g, kFull));
    Payload touchBack;
    EXPECT_EQ(t.GetUserSettingTouchGesture(touchBack.As<USERSETTINGTOUCH>(), kFull),
              TouchListSize(1));
    EXPECT_EQ(std::memcmp(touchBack.bytes + 12, touch.bytes + 12, 4 + sizeof(TOUCH_GESTURE)), 0);

    // A reply buffer with room for one element carries one.
    Payload keys = HotKeys(0, {{1, ""}, {2, ""}, {3, ""}});
    // A list built as hot keys serves here because the pen button record has the same header and
    // cell layout.
    ASSERT_TRUE(t.SetUserSettingPenButton(keys.As<USERSETTINGPENBUTTTON>(), kFull));
    Payload small;
    // A cell takes 364 bytes: 4 for the code, 100 for the key text and 260 for the path. Room for
    // the header and one cell returns the first of three, and Count tells how many were written,
    // not how many exist.
    EXPECT_EQ(t.GetUserSettingPenButton(small.As<USERSETTINGPENBUTTTON>(), 16 + 364), 16u + 364);
    EXPECT_EQ(small.As<USERSETTINGPENBUTTTON>()->Count, 1);
}

struct RefusedCase {
    const char* name;
    std::int32_t appIndex;
    std::int32_t count;
    std::size_t size;
};

class RefusedRecord : public ::testing::TestWithParam<RefusedCase> {};

// Profile 0 first receives one valid key. Each refused record must then leave that key in place,
// so the checks have to come before the old list is cleared.
TEST_P(RefusedRecord, LeavesTheProfileAsItWas) {
    Rig rig;
    CTablet& t = *rig.tablet;
    Payload list = AppList({"", "Krita"});
    ASSERT_TRUE(t.SetUserSettingAppList(list.As<USERSETTINGAPPLIST>(), kFull));
    Payload good = HotKeys(0, {{kFnUndo, ""}});
    ASSERT_TRUE(t.SetUserSettingHotkey(good.As<USERSETTINGHOTKEY>(), kFull));

    Payload bad = HotKeys(0, {});
    bad.As<USERSETTINGHOTKEY>()->AppIndex = GetParam().appIndex;
    bad.As<USERSETTINGHOTKEY>()->Count = GetParam().count;
    EXPECT_FALSE(t.SetUserSettingHotkey(bad.As<USERSETTINGHOTKEY>(), GetParam().size));
    ASSERT_EQ(t.m_AppEntries[0]->m_HotKeys.size(), 1u);
    EXPECT_EQ(t.m_AppEntries[0]->m_HotKeys[0]->m_nFunction, kFnUndo);
}

// Each case breaks one rule. With two profiles, index 2 is the first that does not exist; 15 bytes
// is one short of the header, even with no cells; and a count of 2 is sent with room for one cell.
// The last argument uses the case names as test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Profiles, RefusedRecord,
                         ::testing::Values(RefusedCase{"MoreThanAPayloadHolds", 0, 17, kFull},
                                           RefusedCase{"NegativeCount", 0, -1, kFull},
                                           RefusedCase{"CountBeyondTheBytes", 0, 2,
                                                       HotCellListSize(1)},
                                           RefusedCase{"ShorterThanItsHeader", 0, 0, 15},
                                           RefusedCase{"NoSuchProfile", 2, 1, kFull},
                                           RefusedCase{"NegativeProfile", -1, 1, kFull}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Profiles, AppListBeyondItsLimitsIsRefused) {
    Rig rig;
    CTablet& t = *rig.tablet;
    Payload list = AppList({"", "Krita"});
    ASSERT_TRUE(t.SetUserSettingAppList(list.As<USERSETTINGAPPLIST>(), kFull));
    // The size passed below holds two entries, 12 + 2 × 360 = 732 bytes. A count of 3 would need
    // 1092, and 18 and -1 are refused as well.
    for (std::int32_t count : {18, -1, 3}) {
        Payload bad = AppList({});
        bad.As<USERSETTINGAPPLIST>()->AppCount = count;
        EXPECT_FALSE(t.SetUserSettingAppList(bad.As<USERSETTINGAPPLIST>(), 12 + 2 * 360)) << count;
    }
    // The two profiles from before are still there after three refusals.
    EXPECT_EQ(t.m_AppEntries.size(), 2u);
    // Dials and gestures have their own limits.
    Payload dial;
    // Sent with the full buffer size; five dial elements are refused all the same.
    dial.As<USERSETTINGDIAL>()->Count = 5;
    EXPECT_FALSE(t.SetUserSettingDial(dial.As<USERSETTINGDIAL>(), kFull));
    Payload touch;
    touch.As<USERSETTINGTOUCH>()->Count = 14;
    EXPECT_FALSE(t.SetUserSettingTouchGesture(touch.As<USERSETTINGTOUCH>(), kFull));
    // Thirteen is the largest count accepted, one below the refused 14, and gestures left entirely
    // zero are valid.
    touch.As<USERSETTINGTOUCH>()->Count = 13;
    EXPECT_TRUE(t.SetUserSettingTouchGesture(touch.As<USERSETTINGTOUCH>(), kFull));
}

}  // namespace
}  // namespace ink::host::test
