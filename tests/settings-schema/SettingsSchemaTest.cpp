// A tablet's settings groups against real settings files under a temporary root: what each
// group reads from hostile and partial files, what a save writes (checked by a second
// property-list reader), the factory defaults and the restore of control lists, and the saves
// of arrival and removal through the device center.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HostFixture.h"
#include "SettingsTestSupport.h"
#include "inkhost/SettingsSchema.h"
#include "platform/files/PosixFileSystem.h"

namespace ink::host {
namespace {

namespace sim = ink::platform::sim;
using ink::test::PlistDocument;
using ink::test::TemporaryRoot;

// The two constants must agree: kModel is the key of this model's dictionary in the settings
// files, with the vendor and the product each written as four hex digits.
constexpr std::int32_t kProduct = 0x0002;
const char* const kModel = "PL_3D5B_0002";

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void WriteText(const std::string& path, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before a Rig built next reads it.
    std::ofstream(path, std::ios::binary) << text;
}

// A settings file whose root holds one model dictionary with `body` inside.
std::string ModelFile(const std::string& body) {
    return PlistDocument("<dict><key>" + std::string(kModel) + "</key><dict>" + body +
                         "</dict></dict>");
}

// One control entry as XML. The texts are inserted without escaping, so a caller must pass
// characters such as & already escaped. The Name key is written only when a name is given.
std::string Entry(int function, const std::string& keystroke = "", const std::string& name = "") {
    std::string e = "<dict><key>ButtonFunction</key><integer>" + std::to_string(function) +
                    "</integer><key>KeyStroke</key><string>" + keystroke +
                    "</string><key>AppPath</key><string></string>";
    if (!name.empty())
        e += "<key>Name</key><string>" + name + "</string>";
    return e + "</dict>";
}

// "AppList" with `count` profiles named App0, App1, ...
std::string AppList(int count) {
    // These AppIDn dictionaries hold nothing but the profile's name. The controls of the same
    // profile belong in a second AppIDn dictionary beside AppList, which the callers append
    // themselves.
    std::string s = "<key>AppList</key><dict><key>CurrentUseCount</key><integer>" +
                    std::to_string(count) + "</integer>";
    for (int i = 0; i < count; ++i) {
        s += "<key>AppID" + std::to_string(i) +
             "</key><dict><key>ApplicationName</key><string>App" + std::to_string(i) +
             "</string></dict>";
    }
    return s + "</dict>";
}

// `entries` numbered entries of a control group, entry k with function first + k.
std::string Group(const char* key, const char* format, int entries, int first) {
    // For example, Group("DialData", "DData%02d", 9, 50) gives the entries DData00 to DData08 with
    // the functions 50 to 58.
    std::string s = std::string("<key>") + key + "</key><dict>";
    for (int k = 0; k < entries; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, format, k);
        s += std::string("<key>") + name + "</key>" + Entry(first + k);
    }
    return s + "</dict>";
}

// The simulated machine with a real file system, both settings files under `root`, and one
// primary tablet of model 0x3D5B/0x0002 (a pen display when asked) built by hand.
struct Rig {
    // Puts the real file system and the root in place while the first member is being built,
    // because the event handler and the device center are then constructed from the same platform.
    struct WithFiles {
        sim::SimTestPlatform sim;
        explicit WithFiles(const std::string& root) {
            sim.platform.files = std::make_unique<platform::files::PosixFileSystem>();
            sim.config->Set("ROOT", root);
        }
    };
    // The order of the members matters: base is set up before events and center, and on
    // destruction the tablet goes before the center it was built with.
    WithFiles base;
    sim::SimTestPlatform& sim = base.sim;
    CAEEventHandler events{sim.platform};
    CTabletCenter center{sim.platform, events};
    std::unique_ptr<CTablet> tablet;

    // The settings files are loaded here, so a test has to write them before it builds a Rig. The
    // tablet itself takes its values only in Load().
    explicit Rig(const TemporaryRoot& root, bool penDisplay = false) : base(root.Root()) {
        LoadSettingFiles(center.PropertyList(), sim.platform);
        if (penDisplay)
            tablet = std::make_unique<CTabletMonitor>(center, 0x2000);
        else
            tablet = std::make_unique<CTablet>(center, 0x2000);
        // Identity and surface size are filled in first, so that ApplyDefaultSettings runs on a
        // complete tablet. In real use the device center does this, as the arrival test shows.
        CTablet& t = *tablet;
        t.idVendor = kVendorPen;
        t.idProduct = kProduct;
        t.m_bPrimary = true;
        t.Width = 50800;
        t.Height = 31750;
        t.ApplyDefaultSettings();
    }
    CTablet& T() { return *tablet; }
    // Kept apart from the constructor so that a test can also look at a tablet with nothing but
    // its constructed defaults. Returning the rig allows rig.Load().T().
    Rig& Load() {
        tablet->LoadPropertyListFile();
        return *this;
    }
};

// Writes the user file (and the default file when given) into a root.
void Files(const TemporaryRoot& root, const std::string& user, const std::string& defaults = "") {
    WriteText(root.UserFile(), user);
    if (!defaults.empty())
        WriteText(root.Folder() + std::string(kDefaultSettingFile), defaults);
}

// The search for the end stops at n, so a field filled to its last byte without a terminator is
// not read past its end.
std::string Str(const char* field, std::size_t n) {
    return std::string(field, strnlen(field, n));
}

// ---- Loading ---------------------------------------------------------------------------------

struct LoadCase {
    const char* name;
    std::string body;  // inside the model dictionary of the user file
    // Receives the loaded tablet and a second one that saw no settings files, so a case can say
    // "unchanged" without repeating the default values.
    std::function<void(CTablet&, const CTablet& constructed)> check;
};

class LoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTest, ReadsWhatTheGroupHoldsAndKeepsTheRest) {
    TemporaryRoot root;
    Files(root, ModelFile(GetParam().body));
    Rig rig(root);
    TemporaryRoot other;
    // Built on an empty root and never loaded, so its fields hold what construction and
    // ApplyDefaultSettings gave them.
    Rig constructed(other);  // no settings files at all
    rig.Load();
    GetParam().check(rig.T(), constructed.T());
}

// Used where the file holds only a mouse rate: a sample of the other groups must keep the
// constructed values, and without an AppList there are no profiles.
void SameExceptMouseRate(const CTablet& t, const CTablet& c) {
    EXPECT_EQ(t.PLeft, c.PLeft);
    EXPECT_EQ(t.PMiddleX, c.PMiddleX);
    EXPECT_EQ(t.PRight, c.PRight);
    EXPECT_EQ(t.MonitorId, c.MonitorId);
    EXPECT_EQ(t.WorkAreaRight, c.WorkAreaRight);
    EXPECT_EQ(t.WorkAreaBottom, c.WorkAreaBottom);
    EXPECT_EQ(t.TabletWorkMode, c.TabletWorkMode);
    EXPECT_EQ(t.TabletWorkOrientation, c.TabletWorkOrientation);
    EXPECT_TRUE(t.m_AppEntries.empty());
}

// Each body goes inside the model dictionary of a user file, and each name becomes a test name, so
// names must be unique.
const LoadCase kLoadCases[] = {
    {"MouseRateAboveTenIsTen", "<key>MouseRate</key><integer>25</integer>",
     [](CTablet& t, const CTablet& c) {
         EXPECT_EQ(t.MouseRate, 10);
         SameExceptMouseRate(t, c);
     }},
    {"MouseRateBelowOneIsOne", "<key>MouseRate</key><integer>-3</integer>",
     [](CTablet& t, const CTablet& c) {
         EXPECT_EQ(t.MouseRate, 1);
         SameExceptMouseRate(t, c);
     }},
    {"WrongTypesChangeNothing",
     "<key>PenInfo</key><string>soft</string><key>ScreenId</key><string>7</string>"
     "<key>WorkOrientation</key><array/><key>ScreenMap</key><dict><key>left</key>"
     "<integer>-1280</integer><key>top</key><real>0.5</real></dict>",
     [](CTablet& t, const CTablet& c) {
         // PenInfo is a string where a dictionary is expected, so the whole group counts as absent
         // and the pressure curve stays as constructed.
         EXPECT_EQ(t.PLeft, c.PLeft);
         EXPECT_EQ(t.MonitorId, 7u) << "a numeric string reads as its number";
         EXPECT_EQ(t.TabletWorkOrientation, c.TabletWorkOrientation);
         // The group is read key by key: left is taken although top beside it is unusable and
         // right and bottom are missing.
         EXPECT_EQ(t.MonitorLeft, -1280);
         EXPECT_EQ(t.MonitorTop, c.MonitorTop) << "a real with a fraction is not an integer";
     }},
    {"EntriesAreCountedNotNumbered",
     AppList(1) + "<key>AppID0</key><dict><key>PenButtonData</key><dict><key>PData00</key>" +
         Entry(7, "{COMMAND}s") + "<key>PData02</key>" + Entry(22) + "</dict></dict>",
     [](CTablet& t, const CTablet&) {
         ASSERT_EQ(t.m_AppEntries.size(), 1u);
         const auto& cells = t.m_AppEntries[0]->m_PenButtons;
         // The group has two keys, so two cells are made and looked up as PData00 and PData01. The
         // number in a key does not add cells.
         ASSERT_EQ(cells.size(), 2u);
         EXPECT_EQ(cells[0]->m_nFunction, 7);
         EXPECT_STREQ(cells[0]->m_szKeyStroke, "{COMMAND}s");
         EXPECT_EQ(cells[1]->m_nFunction, 0) << "PData01 is missing; PData02 is never read";
         // A cell without an entry in the file is still a full cell that knows its tablet.
         EXPECT_EQ(cells[1]->m_pOwnerTablet, &t);
     }},
    {"ProfilesBeyondOnePayloadAreCut", AppList(40),
     [](CTablet& t, const CTablet&) {
         // The file claims 40 profiles, but loading stops after App0 to App16, as many as one
         // payload carries.
         ASSERT_EQ(t.m_AppEntries.size(), 17u);
         EXPECT_STREQ(t.m_AppEntries[16]->m_AppEntry.AppName, "App16");
     }},
    {"NegativeProfileCountGivesNoProfiles",
     "<key>AppList</key><dict><key>CurrentUseCount</key><integer>-4</integer></dict>",
     [](CTablet& t, const CTablet&) { EXPECT_TRUE(t.m_AppEntries.empty()); }},
    {"ControlEntriesBeyondOnePayloadAreCut",
     AppList(1) + "<key>AppID0</key><dict>" + Group("HotkeyData", "KData%02d", 40, 1) +
         Group("TouchData", "TData%02d", 20, 1) + "</dict>",
     [](CTablet& t, const CTablet&) {
         ASSERT_EQ(t.m_AppEntries.size(), 1u);
         // The limits differ by group: 40 hot keys are cut to 16 and 20 gestures to 13.
         EXPECT_EQ(t.m_AppEntries[0]->m_HotKeys.size(), 16u);
         EXPECT_EQ(t.m_AppEntries[0]->m_TouchGestures.size(), 13u);
     }},
    {"TooLongStringsAreMissing",
     "<key>AppList</key><dict><key>CurrentUseCount</key><integer>2</integer>"
     "<key>AppID0</key><dict><key>ApplicationName</key><string>" +
         std::string(99, 'a') +
         "</string></dict><key>AppID1</key><dict><key>ApplicationName</key><string>" +
         std::string(100, 'b') + "</string></dict></dict>",
     [](CTablet& t, const CTablet&) {
         ASSERT_EQ(t.m_AppEntries.size(), 2u);
         // A name of 99 characters comes through whole. One of 100 is not shortened to fit; it
         // counts as missing and the field stays empty.
         EXPECT_EQ(Str(t.m_AppEntries[0]->m_AppEntry.AppName, 100), std::string(99, 'a'));
         EXPECT_EQ(t.m_AppEntries[1]->m_AppEntry.AppName[0], '\0');
     }},
    {"ProfileThatIsNotADictionaryHasNoControls",
     AppList(1) + "<key>AppID0</key><integer>3</integer>",
     [](CTablet& t, const CTablet&) {
         // The profile exists because CurrentUseCount says so. The unusable AppID0 beside AppList
         // costs it only its controls.
         ASSERT_EQ(t.m_AppEntries.size(), 1u);
         EXPECT_TRUE(t.m_AppEntries[0]->m_PenButtons.empty());
     }},
    {"CalibrationOfATabletIsNotRead",
     "<key>Calibration</key><dict><key>bCalibrated</key><integer>1</integer><key>kX</key>"
     "<real>2</real></dict>",
     [](CTablet& t, const CTablet& c) {
         // The rig builds a plain CTablet here, so the values in the file must be ignored and the
         // constructed ones kept.
         EXPECT_EQ(t.bCalibrated, c.bCalibrated);
         EXPECT_EQ(t.kX, c.kX);
     }},
};

INSTANTIATE_TEST_SUITE_P(Files, LoadTest, ::testing::ValuesIn(kLoadCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SettingsSchema, NineDialEntriesAreNineHotCellsButTwoDialsInARecord) {
    TemporaryRoot root;
    Files(root, ModelFile(AppList(1) + "<key>AppID0</key><dict>" +
                          Group("DialData", "DData%02d", 9, 50) + "</dict>"));
    Rig rig(root);
    CTablet& t = rig.Load().T();
    ASSERT_EQ(t.m_AppEntries.size(), 1u);
    // The live list is flat, with one hot cell for each entry, so nothing is dropped while
    // loading.
    EXPECT_EQ(t.m_AppEntries[0]->m_Dials.size(), 9u);

    // The 0xEE filling marks bytes that were never written, which the last check relies on.
    std::vector<unsigned char> buffer(DialListSize(kMaxDials), 0xEE);
    auto* record = reinterpret_cast<USERSETTINGDIAL*>(buffer.data());
    t.LoadPropertyListWithDial(t.m_UserSettingFile, 0, record, buffer.size());
    // A dial takes four entries, so nine entries make 9 / 4 = 2 whole dials and the ninth is left
    // out.
    EXPECT_EQ(record->Count, 2);
    // The functions start at 50, so entry 7 carries 57; 7 / 4 = 1 gives the dial and 7 % 4 = 3 the
    // function.
    EXPECT_EQ(record->Dial[1].Function[3].ButtonFunction, 57) << "entry 7 is dial 1, function 3";
    // Entry 8 has no dial of its own in the record: nothing is written for it.
    EXPECT_EQ(buffer[16 + 2 * sizeof(DIAL_ELEMENT)], 0xEE);
}

TEST(SettingsSchema, ARecordNeverReceivesMoreElementsThanItsSize) {
    TemporaryRoot root;
    Files(root, ModelFile(AppList(1) + "<key>AppID0</key><dict>" +
                          Group("HotkeyData", "KData%02d", 8, 1) + "</dict>"));
    Rig rig(root);
    CTablet& t = rig.Load().T();
    // The buffer is 64 bytes longer than the size passed below. A write past that size would land
    // in memory the test owns, where it can be detected.
    std::vector<unsigned char> buffer(HotCellListSize(3) + 64, 0xEE);
    auto* record = reinterpret_cast<USERSETTINGHOTKEY*>(buffer.data());
    t.LoadPropertyListWithHotkey(t.m_UserSettingFile, 0, record, HotCellListSize(3));
    // The file has eight entries, but the count reports the three that fit, so a reader of the
    // record never looks beyond them.
    EXPECT_EQ(record->Count, 3);
    EXPECT_EQ(record->HotKey[2].ButtonFunction, 3);
    EXPECT_EQ(buffer[HotCellListSize(3)], 0xEE);
}

// ---- Saving ----------------------------------------------------------------------------------

TEST(SettingsSchema, SavingAShorterProfileListDeletesNothingAndReloadsShorter) {
    TemporaryRoot root;
    // Each profile gets three pen buttons with functions of its own: 1 to 3, 11 to 13 and 21 to
    // 23.
    std::string profiles;
    for (int i = 0; i < 3; ++i)
        profiles += "<key>AppID" + std::to_string(i) + "</key><dict>" +
                    Group("PenButtonData", "PData%02d", 3, 10 * i + 1) + "</dict>";
    Files(root, ModelFile(AppList(3) + profiles + "<key>Unknown</key><string>kept</string>"));
    {
        Rig rig(root);
        CTablet& t = rig.Load().T();
        ASSERT_EQ(t.m_AppEntries.size(), 3u);
        // There is room for two of the three profiles. The count is then set to 2, and handing the
        // list back makes the live tablet forget the third.
        std::vector<unsigned char> buffer(AppListSize(2), 0);
        auto* list = reinterpret_cast<USERSETTINGAPPLIST*>(buffer.data());
        ASSERT_GT(t.GetUserSettingAppList(list, buffer.size()), 0u);
        list->AppCount = 2;
        ASSERT_TRUE(t.SetUserSettingAppList(list, buffer.size()));
        t.SavePropertyListFile();
    }
    // A store of its own reads the file from disk, so these checks see what was saved and not what
    // the tablet still holds in memory.
    platform::files::PosixFileSystem files;
    CPropertyListStore store(files);
    store.SetUserSettingFileName(root.Root());
    ASSERT_TRUE(store.LoadUserSetting());
    CPropertyListFile view(store);
    view.SetUserSetting(true);
    view.SetRootDictionaryName(kVendorPen, kProduct);
    PropertyListDictRef apps = view.OpenSubDictionary("AppList", view.RootDictionary());
    std::int32_t count = 0;
    ASSERT_TRUE(view.GetIntValue(apps, "CurrentUseCount", count));
    EXPECT_EQ(count, 2);
    // The third profile's entry in AppList keeps its one key, the name. Only the count tells a
    // reader that it is no longer in use.
    EXPECT_EQ(view.GetKeyCount(view.OpenSubDictionary("AppID2", apps)), 1u);
    // The same key one level up, in the model dictionary, is a different dictionary: it holds the
    // controls, and the save left it alone too.
    PropertyListDictRef third = view.OpenSubDictionary("AppID2", view.RootDictionary());
    EXPECT_EQ(view.GetKeyCount(view.OpenSubDictionary("PenButtonData", third)), 3u);
    char text[16] = {};
    // A key the service does not know must survive, which shows that a save updates the dictionary
    // and does not rebuild it.
    EXPECT_TRUE(view.GetCStringValue(view.RootDictionary(), "Unknown", text, sizeof text));

    Rig again(root);
    CTablet& t = again.Load().T();
    ASSERT_EQ(t.m_AppEntries.size(), 2u);
    // The profiles lost their controls with the new list; the save kept the old entries.
    EXPECT_TRUE(t.m_AppEntries[1]->m_PenButtons.size() == 3u);
}

TEST(SettingsSchema, CalibrationIsWrittenOnlyForPenDisplays) {
    for (const bool penDisplay : {false, true}) {
        SCOPED_TRACE(penDisplay ? "pen display" : "tablet");
        TemporaryRoot root;
        // The 7 differs from the live value 1 set below, so the file shows whether the group was
        // rewritten.
        Files(root, ModelFile("<key>Calibration</key><dict><key>bCalibrated</key>"
                              "<integer>7</integer></dict>"));
        Rig rig(root, penDisplay);
        CTablet& t = rig.Load().T();
        t.bCalibrated = 1;
        t.kX = 0.97f;
        t.kY = 1.04f;
        t.SavePropertyListFile();
        Rig again(root, penDisplay);
        CTablet& r = again.Load().T();
        if (penDisplay) {
            // The coefficients are compared exactly: a float must come back from the text of the
            // file without losing a bit.
            EXPECT_EQ(r.bCalibrated, 1);
            EXPECT_EQ(r.kX, 0.97f);
            EXPECT_EQ(r.kY, 1.04f);
        } else {
            // For a plain tablet the old 7 stays in the file and no coefficient is added, although
            // the live fields were changed.
            EXPECT_NE(ReadText(root.UserFile()).find("<integer>7</integer>"), std::string::npos);
            EXPECT_EQ(ReadText(root.UserFile()).find("<key>kX</key>"), std::string::npos);
        }
    }
}

// Every setting a tablet holds, with values that tell the fields apart.
void FillEverything(CTablet& t) {
    t.PLeft = 0.1f;
    t.PMiddleX = 0.3f;
    t.PMiddleY = 0.7f;
    t.PRight = 0.95f;
    t.MonitorId = 0x1234;
    t.MonitorLeft = -1280;
    t.MonitorTop = -200;
    t.MonitorRight = 1920;
    t.MonitorBottom = 1080;
    t.TabletMonitorModeNumber = 0x1601;
    // The fraction is there on purpose: the file stores whole numbers, so a reload gives 100,
    // which the round-trip test checks.
    t.WorkAreaLeft = 100.75f;
    t.WorkAreaTop = 200;
    t.WorkAreaRight = 15200;
    t.WorkAreaBottom = 9500;
    t.TabletWorkOrientation = 180;
    t.TabletWorkMode = 0;
    t.MouseRate = 7;
    t.bCalibrated = 1;
    t.kX = 0.97f;
    t.kY = 1.04f;
    t.kcLX = -3.5f;
    t.kcLY = 12.25f;
    std::vector<unsigned char> apps(AppListSize(3), 0);
    auto* list = reinterpret_cast<USERSETTINGAPPLIST*>(apps.data());
    list->AppCount = 3;
    std::strcpy(list->AppEntry[1].AppName, "Krita");
    std::strcpy(list->AppEntry[1].AppPath, "/usr/bin/krita");
    // An accented letter in UTF-8 together with &, < and > makes the save prove both its encoding
    // and its XML escaping.
    std::strcpy(list->AppEntry[2].AppName, "Caf\xc3\xa9 & <Paint>");
    // The profiles have to exist before their controls can be set, because the control setters
    // below address them by index.
    ASSERT_TRUE(t.SetUserSettingAppList(list, apps.size()));
    for (std::int32_t p = 0; p < 3; ++p) {
        std::vector<unsigned char> buffer(kMaxPayload, 0);
        // Each group uses its own range of n below 100, and the profile adds 100 * p. Hot key 5 of
        // profile 2 gets 200 + 10 + 5 = 215, so a cell saved in the wrong place is recognizable
        // from its function.
        auto cell = [&](HOTCELL_STRUCT& h, int n) {
            h.ButtonFunction = 100 * p + n;
            std::snprintf(h.KeyStroke, sizeof h.KeyStroke, "{CTRL}%d", n);
            std::snprintf(h.AppPath, sizeof h.AppPath, "/opt/app%d", n);
        };
        auto* pen = reinterpret_cast<USERSETTINGPENBUTTTON*>(buffer.data());
        pen->AppIndex = p;
        pen->Count = 3;
        for (int k = 0; k < 3; ++k)
            cell(pen->PenButton[k], k);
        ASSERT_TRUE(t.SetUserSettingPenButton(pen, HotCellListSize(3)));
        // The same buffer is reused as another record type. AppIndex is not set again, which works
        // because the records share their header; the soft keys below take over the count of 16 in
        // the same way.
        auto* keys = reinterpret_cast<USERSETTINGHOTKEY*>(buffer.data());
        keys->Count = 16;
        for (int k = 0; k < 16; ++k)
            cell(keys->HotKey[k], 10 + k);
        ASSERT_TRUE(t.SetUserSettingHotkey(keys, HotCellListSize(16)));
        auto* soft = reinterpret_cast<USERSETTINGSOFTKEY*>(buffer.data());
        for (int k = 0; k < 16; ++k)
            cell(soft->SoftKey[k], 30 + k);
        ASSERT_TRUE(t.SetUserSettingSoftkey(soft, HotCellListSize(16)));
        // Dial elements are laid out differently from hot cells, so the old element bytes are
        // cleared first. The 16 header bytes stay because they still hold the profile's index.
        std::memset(buffer.data() + 16, 0, buffer.size() - 16);
        auto* dial = reinterpret_cast<USERSETTINGDIAL*>(buffer.data());
        dial->Count = 4;
        // Sixteen functions are spread over four dials: k = 7 goes to dial 1, function 3.
        for (int k = 0; k < 16; ++k)
            cell(dial->Dial[k / 4].Function[k % 4], 50 + k);
        ASSERT_TRUE(t.SetUserSettingDial(dial, DialListSize(4)));
        // Cleared again, since a gesture carries a name besides its hot cell and dial bytes would
        // otherwise remain in it.
        std::memset(buffer.data() + 16, 0, buffer.size() - 16);
        auto* touch = reinterpret_cast<USERSETTINGTOUCH*>(buffer.data());
        touch->Count = 13;
        for (int k = 0; k < 13; ++k) {
            cell(touch->Gesture[k].HotCell, 70 + k);
            std::snprintf(touch->Gesture[k].Name, sizeof touch->Gesture[k].Name, "G%d", k);
        }
        ASSERT_TRUE(t.SetUserSettingTouchGesture(touch, TouchListSize(13)));
    }
}

// Floats are compared by their bits in hex, so decimal formatting cannot hide or invent a
// difference: 0.25f becomes "3e800000". The dump program has to print reals in the same form.
std::string FloatBits(float f) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    char s[16];
    std::snprintf(s, sizeof s, "%08x", bits);
    return s;
}

// What the model dictionary must hold after a save of `t`, built from the live state.
std::vector<std::string> ExpectedLines(const CTablet& t) {
    // Each line reads path=type:value, the form the dump program prints. The type is part of the
    // line, so an integer saved as a real would not match.
    std::vector<std::string> l;
    auto i = [&](const std::string& path, long long v) {
        l.push_back(path + "=int:" + std::to_string(v));
    };
    auto r = [&](const std::string& path, float v) { l.push_back(path + "=real:" + FloatBits(v)); };
    auto s = [&](const std::string& path, const std::string& v) {
        l.push_back(path + "=str:" + v);
    };
    r("PenInfo/PressureLeft", t.PLeft);
    r("PenInfo/PressureMiddleX", t.PMiddleX);
    r("PenInfo/PressureMiddleY", t.PMiddleY);
    r("PenInfo/PressureRight", t.PRight);
    i("ScreenId", t.MonitorId);
    i("TabletMonitorNumber", t.TabletMonitorModeNumber);
    i("ScreenMap/left", t.MonitorLeft);
    i("ScreenMap/top", t.MonitorTop);
    i("ScreenMap/right", t.MonitorRight);
    i("ScreenMap/bottom", t.MonitorBottom);
    i("WorkOrientation", t.TabletWorkOrientation);
    i("TabletWorkMode", t.TabletWorkMode);
    i("MouseRate", t.MouseRate);
    // The cast drops the fraction as the save does: a left edge of 100.75 is expected as 100.
    i("WorkArea/left", static_cast<long long>(t.WorkAreaLeft));
    i("WorkArea/top", static_cast<long long>(t.WorkAreaTop));
    i("WorkArea/right", static_cast<long long>(t.WorkAreaRight));
    i("WorkArea/bottom", static_cast<long long>(t.WorkAreaBottom));
    i("Calibration/bCalibrated", t.bCalibrated);
    r("Calibration/kX", t.kX);
    r("Calibration/kY", t.kY);
    r("Calibration/kcLX", t.kcLX);
    r("Calibration/kcLY", t.kcLY);
    i("AppList/CurrentUseCount", static_cast<long long>(t.m_AppEntries.size()));
    struct Kind {
        const char* group;
        const char* format;
        // A pointer to the member list lets one loop handle all five control groups of a profile.
        CAppEntry::HotCellList CAppEntry::*list;
    };
    // Hot keys and soft keys use the same entry format and are told apart only by the name of
    // their group.
    const Kind kinds[] = {{"PenButtonData", "PData%02d", &CAppEntry::m_PenButtons},
                          {"HotkeyData", "KData%02d", &CAppEntry::m_HotKeys},
                          {"SoftkeyData", "KData%02d", &CAppEntry::m_SoftKeys},
                          {"DialData", "DData%02d", &CAppEntry::m_Dials},
                          {"TouchData", "TData%02d", &CAppEntry::m_TouchGestures}};
    for (std::size_t p = 0; p < t.m_AppEntries.size(); ++p) {
        const CAppEntry& e = *t.m_AppEntries[p];
        const std::string app = "AppID" + std::to_string(p);
        // Name and path are expected under AppList, while the controls further down are expected
        // under the AppIDn dictionary beside it.
        s("AppList/" + app + "/ApplicationName", e.m_AppEntry.AppName);
        s("AppList/" + app + "/ApplicationPath", e.m_AppEntry.AppPath);
        for (const Kind& k : kinds) {
            const auto& cells = e.*k.list;
            for (std::size_t c = 0; c < cells.size(); ++c) {
                char entry[16];
                std::snprintf(entry, sizeof entry, k.format, static_cast<int>(c));
                const std::string base = app + "/" + k.group + "/" + entry + "/";
                // Three lines for each cell. Gesture names are left out deliberately, so a save
                // that wrote a Name key would produce an extra line and fail the comparison.
                i(base + "ButtonFunction", cells[c]->m_nFunction);
                s(base + "KeyStroke", Str(cells[c]->m_szKeyStroke, 100));
                s(base + "AppPath", cells[c]->m_szAppPath);
            }
        }
    }
    // Both sides are sorted, so the order of keys in the file does not matter.
    std::sort(l.begin(), l.end());
    return l;
}

// Reads the file with Python's plistlib, which shares no code with the service, so an error made
// alike in its writer and its reader cannot go unnoticed.
std::vector<std::string> PlistlibLines(const std::string& file) {
    // The output encoding is fixed because a profile name holds a non-ASCII letter and the locale
    // of the test machine may not be UTF-8.
    const std::string command = std::string("PYTHONIOENCODING=utf-8 python3 '") + INK_DUMP_PLIST +
                                "' '" + file + "' " + kModel;
    std::vector<std::string> lines;
    FILE* pipe = ::popen(command.c_str(), "r");
    // Without a pipe the list is empty, and the comparison with the expected lines then fails.
    if (!pipe)
        return lines;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        // fgets keeps the line break, which has to go before the line can equal an expected one.
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        lines.push_back(line);
    }
    ::pclose(pipe);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Fetches one profile's record into a zeroed buffer of the largest payload and cuts it to the size
// the getter returns, so that a comparison covers length and content. Record must be named by the
// caller, since it cannot be deduced from a lambda.
template <typename Record>
std::vector<unsigned char> Bytes(const std::function<std::size_t(Record*, std::size_t)>& get,
                                 std::int32_t appIndex) {
    std::vector<unsigned char> buffer(kMaxPayload, 0);
    auto* record = reinterpret_cast<Record*>(buffer.data());
    record->AppIndex = appIndex;
    buffer.resize(get(record, buffer.size()));
    return buffer;
}

// Every record of the tablet, as the control channel would fetch them.
std::vector<std::vector<unsigned char>> AllRecords(CTablet& t) {
    std::vector<std::vector<unsigned char>> out;
    // Copies a fixed-size record byte for byte, including any padding, so the getter has to leave
    // every byte defined for two copies to compare equal.
    auto fixed = [&](auto record) {
        std::vector<unsigned char> b(sizeof record);
        std::memcpy(b.data(), &record, sizeof record);
        out.push_back(b);
    };
    USERSETTINGPENINFO pen;
    t.GetUserSettingPenInfo(&pen);
    fixed(pen);
    USERSETTINGWORKAREAINFO work;
    t.GetUserSettingWorkAreaInfo(&work);
    fixed(work);
    USERSETTINGSCREENMAPINFO map;
    t.GetUserSettingScreenMapInfo(&map);
    fixed(map);
    // This record is filled field by field here and not by a getter, so it starts zeroed to keep
    // the remaining bytes equal on both sides.
    USERSETTINGCALIBRATIONINFO cal = ZeroRecord<USERSETTINGCALIBRATIONINFO>();
    cal.bCalibrated = t.bCalibrated;
    cal.kX = t.kX;
    cal.kY = t.kY;
    cal.kcLX = t.kcLX;
    cal.kcLY = t.kcLY;
    fixed(cal);
    std::vector<unsigned char> apps(kMaxPayload, 0);
    apps.resize(
        t.GetUserSettingAppList(reinterpret_cast<USERSETTINGAPPLIST*>(apps.data()), apps.size()));
    out.push_back(apps);
    // Five records for each profile follow the five tablet-wide ones, so three profiles give 5 + 3
    // * 5 = 20 records.
    for (std::int32_t p = 0; p < static_cast<std::int32_t>(t.m_AppEntries.size()); ++p) {
        out.push_back(Bytes<USERSETTINGPENBUTTTON>(
            [&](auto* r, std::size_t n) { return t.GetUserSettingPenButton(r, n); }, p));
        out.push_back(Bytes<USERSETTINGHOTKEY>(
            [&](auto* r, std::size_t n) { return t.GetUserSettingHotkey(r, n); }, p));
        out.push_back(Bytes<USERSETTINGSOFTKEY>(
            [&](auto* r, std::size_t n) { return t.GetUserSettingSoftkey(r, n); }, p));
        out.push_back(Bytes<USERSETTINGDIAL>(
            [&](auto* r, std::size_t n) { return t.GetUserSettingDial(r, n); }, p));
        out.push_back(Bytes<USERSETTINGTOUCH>(
            [&](auto* r, std::size_t n) { return t.GetUserSettingTouchGesture(r, n); }, p));
    }
    return out;
}

TEST(SettingsSchema, AFullTabletSurvivesSaveAndReloadAndAnotherReaderAgrees) {
    if (std::system("python3 -c 'import plistlib' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 with plistlib is not available";
    TemporaryRoot root;
    // An empty dictionary is enough, but the file has to exist: without a user file a save writes
    // nothing.
    Files(root, PlistDocument("<dict/>"));
    // A pen display is used because a plain tablet would not save its calibration.
    Rig rig(root, true);
    CTablet& t = rig.Load().T();
    FillEverything(t);
    t.SavePropertyListFile();

    // The file is checked against the live state through the second reader before the service's
    // own reader is used.
    EXPECT_EQ(PlistlibLines(root.UserFile()), ExpectedLines(t));

    // Gesture names come only from the file, which the service never writes them into.
    for (const auto& profile : t.m_AppEntries)
        for (const auto& gesture : profile->m_TouchGestures)
            std::memset(gesture->m_szGestureName, 0, sizeof gesture->m_szGestureName);
    // A fresh rig starts from the file alone, so what it holds afterwards must have gone through
    // the save.
    Rig again(root, true);
    CTablet& r = again.Load().T();
    const auto before = AllRecords(t);
    const auto after = AllRecords(r);
    // Equal counts are required first, because the loop below indexes both lists with one number.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t k = 0; k < before.size(); ++k)
        EXPECT_EQ(after[k], before[k]) << "record " << k;
    EXPECT_EQ(r.kX, 0.97f);
    EXPECT_EQ(r.kY, 1.04f);
    EXPECT_EQ(r.kcLX, t.kcLX);
    // The live tablet still has 100.75. The work-area records above can match only because the
    // fraction does not reach them either.
    EXPECT_EQ(r.WorkAreaLeft, 100.0f) << "the work area is stored truncated";
}

TEST(SettingsSchema, WithoutAUserFileNothingIsReadOrEverWritten) {
    TemporaryRoot root;
    Rig rig(root);
    CTablet& t = rig.Load().T();
    // All fields are changed first, so there is plenty to save; the missing file alone must stop
    // the write.
    FillEverything(t);
    t.SavePropertyListFile();
    EXPECT_FALSE(std::filesystem::exists(root.UserFile()));
}

// ---- Accessors and defaults ------------------------------------------------------------------

const std::string kDefaults = ModelFile(
    "<key>TabletMonitorNumber</key><integer>4660</integer><key>ScreenId</key><integer>9</integer>"
    "<key>MouseRate</key><integer>0</integer><key>PenInfo</key><dict><key>PressureLeft</key>"
    "<real>0.25</real></dict><key>ScreenMap</key><dict><key>left</key><integer>-1280</integer>"
    "</dict><key>Calibration</key><dict><key>bCalibrated</key><integer>1</integer><key>kX</key>"
    "<integer>2</integer></dict><key>AppID0</key><dict>" +
    Group("HotkeyData", "KData%02d", 3, 7) + Group("DialData", "DData%02d", 8, 50) +
    "<key>TouchData</key><dict><key>TData00</key>" + Entry(5, "", "Scroll") + "</dict></dict>");

TEST(SettingsSchema, DefaultsFillOnlyTheFieldsTheDefaultFileHolds) {
    TemporaryRoot root;
    Files(root, PlistDocument("<dict/>"), kDefaults);
    Rig rig(root, true);
    CTablet& t = rig.Load().T();

    // The record is prepared with a value the default file does not hold, to show that a getter
    // for defaults fills in and does not clear.
    USERSETTINGPENINFO pen{};
    pen.PMiddleX = 0.6f;
    t.GetDefaultSettingPenInfo(&pen);
    EXPECT_EQ(pen.PLeft, 0.25f);
    EXPECT_EQ(pen.PMiddleX, 0.6f) << "a missing default keeps the caller's value";

    USERSETTINGWORKAREAINFO work{};
    work.WorkAreaRight = 77;
    t.GetDefaultSettingWorkAreaInfo(&work);
    // The default file says 0, and the same lower limit of 1 applies as when a user file is
    // loaded.
    EXPECT_EQ(work.MouseRate, 1) << "clamped";
    EXPECT_EQ(work.WorkAreaRight, 77u);

    USERSETTINGSCREENMAPINFO map{};
    // Set to something other than the 4660 of the default file, so the change made by the call is
    // visible.
    t.TabletMonitorModeNumber = 1;
    t.GetDefaultSettingScreenMapInfo(&map);
    EXPECT_EQ(map.MonitorId, 9u);
    EXPECT_EQ(map.MonitorLeft, -1280);
    EXPECT_EQ(t.TabletMonitorModeNumber, 4660u) << "the live panel number follows the defaults";
    // The number goes to the live tablet only; the record keeps the zero it started with.
    EXPECT_EQ(map.TabletMonitorModeNumber, 0u);
    EXPECT_EQ(t.MonitorId, 0u) << "the live screen map is not touched";

    USERSETTINGCALIBRATIONINFO cal{};
    cal.kY = 3;
    t.GetDefaultSettingCalibrationInfo(&cal);
    EXPECT_EQ(cal.bCalibrated, 1);
    EXPECT_EQ(cal.kX, 2.0f) << "an integer coefficient reads as the same real";
    EXPECT_EQ(cal.kY, 3.0f);

    // Control lists come from profile 0 whatever profile the record names.
    std::vector<unsigned char> buffer(kMaxPayload, 0);
    auto* keys = reinterpret_cast<USERSETTINGHOTKEY*>(buffer.data());
    // Profile 5 does not exist in this tablet, yet the call succeeds, because the index plays no
    // part in reading the defaults.
    keys->AppIndex = 5;
    // The result is the size in bytes: a header of 16 and the three hot cells of the default file.
    EXPECT_EQ(t.GetDefaultSettingHotkey(keys, buffer.size()), 16 + 3 * sizeof(HOTCELL_STRUCT));
    EXPECT_EQ(keys->Count, 3);
    EXPECT_EQ(keys->HotKey[2].ButtonFunction, 9);
    auto* dial = reinterpret_cast<USERSETTINGDIAL*>(buffer.data());
    t.GetDefaultSettingDial(dial, buffer.size());
    // Eight default entries make two full dials of four functions.
    EXPECT_EQ(dial->Count, 2);
    auto* touch = reinterpret_cast<USERSETTINGTOUCH*>(buffer.data());
    t.GetDefaultSettingTouchGesture(touch, buffer.size());
    EXPECT_EQ(touch->Count, 1);
    EXPECT_STREQ(touch->Gesture[0].Name, "Scroll");
}

struct RestoreCase {
    const char* name;
    std::int32_t appIndex;
    // The hot cell to restore, counted from 0, or -1 for all of them.
    std::int32_t index;
    bool accepted;
    std::vector<int> functions;  // the profile's hot keys afterwards
};

class RestoreTest : public ::testing::TestWithParam<RestoreCase> {};

// Profile 1 has four hot keys (function 40 each); the defaults hold three (7, 8, 9).
TEST_P(RestoreTest, RestoresWithoutChangingTheNumberOfHotCells) {
    TemporaryRoot root;
    Files(root,
          ModelFile(AppList(2) + "<key>AppID1</key><dict>" +
                    Group("HotkeyData", "KData%02d", 4, 40) + "</dict>"),
          kDefaults);
    Rig rig(root);
    CTablet& t = rig.Load().T();
    // The file gives the functions 40 to 43. Setting them all to 40 makes each restored cell stand
    // out.
    for (auto& cell : t.m_AppEntries[1]->m_HotKeys)
        cell->m_nFunction = 40;
    const RestoreCase& c = GetParam();
    DEFAULTSETTINGSTRUCT request{0, c.appIndex, c.index};
    EXPECT_EQ(t.SetDefaultSettingHotkey(&request), c.accepted);
    std::vector<int> functions;
    // Profile 1 is read back whatever profile the request names, so a request for another one must
    // leave it as it was.
    for (const auto& cell : t.m_AppEntries[1]->m_HotKeys)
        functions.push_back(cell->m_nFunction);
    EXPECT_EQ(functions, c.functions);
}

// Restoring all gives 7, 8, 9 and leaves the fourth cell at 40, as the defaults have no entry for
// it. Index 3 is therefore accepted without effect, while 4 lies outside the profile's list and is
// refused. A profile without hot keys is accepted too, with nothing to do.
INSTANTIATE_TEST_SUITE_P(
    Hotkeys, RestoreTest,
    ::testing::Values(RestoreCase{"All", 1, -1, true, {7, 8, 9, 40}},
                      RestoreCase{"One", 1, 1, true, {40, 8, 40, 40}},
                      RestoreCase{"OneWithoutADefault", 1, 3, true, {40, 40, 40, 40}},
                      RestoreCase{"IndexBeyondTheList", 1, 4, false, {40, 40, 40, 40}},
                      RestoreCase{"NegativeIndex", 1, -2, false, {40, 40, 40, 40}},
                      RestoreCase{"NoSuchProfile", 2, -1, false, {40, 40, 40, 40}},
                      RestoreCase{"ProfileWithoutHotkeys", 0, -1, true, {40, 40, 40, 40}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SettingsSchema, RestoringDialsCountsHotCellsAndGesturesGetTheirNames) {
    TemporaryRoot root;
    Files(root,
          ModelFile(AppList(1) + "<key>AppID0</key><dict>" + Group("DialData", "DData%02d", 8, 90) +
                    Group("TouchData", "TData%02d", 2, 90) + "</dict>"),
          kDefaults);
    Rig rig(root);
    CTablet& t = rig.Load().T();
    // Index 5 counts hot cells and not dials, so it means the second function of the second dial.
    DEFAULTSETTINGSTRUCT one{0, 0, 5};
    ASSERT_TRUE(t.SetDefaultSettingDial(&one));
    const auto& dials = t.m_AppEntries[0]->m_Dials;
    ASSERT_EQ(dials.size(), 8u);
    EXPECT_EQ(dials[4]->m_nFunction, 94);
    // Default entry 5 carries 50 + 5 = 55, while its neighbour keeps the profile's own 90 + 4 =
    // 94.
    EXPECT_EQ(dials[5]->m_nFunction, 55);
    DEFAULTSETTINGSTRUCT all{0, 0, -1};
    ASSERT_TRUE(t.SetDefaultSettingTouchGesture(&all));
    const auto& gestures = t.m_AppEntries[0]->m_TouchGestures;
    ASSERT_EQ(gestures.size(), 2u);
    // The defaults hold one gesture, so only the first cell changes, and it takes the name along
    // with the function.
    EXPECT_EQ(gestures[0]->m_nFunction, 5);
    EXPECT_STREQ(gestures[0]->m_szGestureName, "Scroll");
    EXPECT_EQ(gestures[1]->m_nFunction, 91) << "no default entry for it";
}

TEST(SettingsSchema, SetAccessorsTakeValuesAsTheyCome) {
    TemporaryRoot root;
    Rig rig(root);
    CTablet& t = rig.T();
    USERSETTINGWORKAREAINFO in{};
    in.WorkAreaRight = 15200;
    in.WorkAreaBottom = 9500;
    in.TabletWorkOrientation = 90;
    // Loading from a file would limit this to 10, but the setter stores 25 as it is, and the byte
    // comparison below expects it back.
    in.MouseRate = 25;
    t.SetUserSettingWorkAreaInfo(&in);
    USERSETTINGWORKAREAINFO out;
    // Filling the record with a pattern first exposes each byte the getter fails to write.
    std::memset(&out, 0xAB, sizeof out);
    t.GetUserSettingWorkAreaInfo(&out);
    EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);

    USERSETTINGSCREENMAPINFO map{};
    map.MonitorId = 3;
    map.MonitorLeft = -1280;
    map.TabletMonitorModeNumber = 99;
    // The live panel number differs from the 99 in the request, so the answer shows which of the
    // two was kept.
    t.TabletMonitorModeNumber = 5;
    t.SetUserSettingScreenMapInfo(&map);
    t.GetUserSettingScreenMapInfo(&map);
    EXPECT_EQ(map.MonitorId, 3u);
    EXPECT_EQ(map.MonitorLeft, -1280);
    EXPECT_EQ(map.TabletMonitorModeNumber, 5u) << "reported, never applied";
}

// ---- Arrival and removal ---------------------------------------------------------------------

TEST(SettingsSchema, ArrivalWritesANewModelAndRemovalSavesTheLiveSettings) {
    TemporaryRoot root;
    Files(root, PlistDocument("<dict><key>Other</key><string>kept</string></dict>"));
    Rig rig(root);  // only for its platform; the tablet comes from the device center
    // The displays are in place before the center opens and the tablet arrives, so its screen map
    // can be worked out on arrival.
    rig.sim.world->SetDisplays({{1, {0, 0, 1920, 1080}, 0x1001, 0}});
    ASSERT_TRUE(rig.center.Open());
    test::PenCaps caps;
    caps.width = 50800;
    const std::uint64_t id = rig.sim.world->Plug(test::PenTablet(kProduct, false, caps));
    // Plugging only queues the work; the tablet is known and saved once the loop has run. The same
    // holds for the removal below.
    rig.sim.loop->RunPending();
    ASSERT_EQ(rig.center.GetDeviceCount(), 1);
    std::string text = ReadText(root.UserFile());
    EXPECT_NE(text.find(kModel), std::string::npos) << "saved at arrival";
    EXPECT_NE(text.find("<integer>50800</integer>"), std::string::npos) << "the whole surface";
    // The entry for the new model is added beside what the file already held.
    EXPECT_NE(text.find("<string>kept</string>"), std::string::npos);

    // Changes only the live tablet, so the 9 found at the end can have reached the file only
    // through the save on removal. It lies within 1 to 10, so loading does not alter it.
    rig.center.FindDevicePtr(0)->MouseRate = 9;
    ASSERT_TRUE(rig.sim.world->Unplug(id));
    rig.sim.loop->RunPending();
    ASSERT_EQ(rig.center.GetDeviceCount(), 0);
    Rig again(root);
    EXPECT_EQ(again.Load().T().MouseRate, 9);
}

}  // namespace
}  // namespace ink::host
