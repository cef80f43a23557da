// The shipped settings files: every supported model has a complete dictionary whose control
// counts match its device file, a tablet of each model plugged on the simulated machine gets
// exactly those controls from them, and both files are in the form the service writes.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "inkhost/AEEventHandler.h"
#include "inkhost/HotCell.h"
#include "inkhost/Tablet.h"
#include "inkhost/TabletCenter.h"
#include "inkhost/settings/CPropertyListFile.h"
#include "platform/files/PosixFileSystem.h"
#include "platform/sim/SimWorld.h"

namespace ink::host {
namespace {

namespace fs = std::filesystem;
namespace sim = ink::platform::sim;

// Nothing is inserted between folder and file name when the paths are joined, so the separator
// must come from the strings themselves, as the leading slash in DeviceFile does.
const std::string kData = INK_SETTINGS_DATA_DIR;
const std::string kDevices = INK_DEVICE_DATA_DIR;

// Binary mode keeps every byte as it is, which the byte-for-byte comparison needs. A file that
// cannot be opened reads as an empty string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A root with the settings folder holding copies of both shipped files.
struct ShippedRoot {
    std::string root;
    ShippedRoot() {
        // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable string; on
        // success the same string holds the path of the new folder.
        std::string pattern = (fs::temp_directory_path() / "ink-data-XXXXXX").string();
        root = ::mkdtemp(pattern.data()) ? pattern : std::string();
        fs::create_directories(Folder());
        // The tests load and save these copies, so the shipped files are never written.
        for (std::string_view name : {kUserSettingFile, kDefaultSettingFile}) {
            fs::copy_file(kData + std::string(name), Folder() + std::string(name));
        }
    }
    // The error_code overload is used so that a failed removal does not throw out of the
    // destructor.
    ~ShippedRoot() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    std::string Folder() const { return root + std::string(kSettingFolder); }
};

// Both ids are written as four lower-case hex digits with leading zeros: vendor 0x3D5B with
// product 0x1004 gives "/3d5b_1004.json".
std::string DeviceFile(const TABLET_LIST& model) {
    char name[32];
    std::snprintf(name, sizeof name, "/%04x_%04x.json", static_cast<unsigned>(model.idVendor),
                  static_cast<unsigned>(model.idProduct));
    return kDevices + name;
}

TEST(ShippedSettings, BothFilesAreWhatTheServiceWritesByteForByte) {
    for (std::string_view name : {kDefaultSettingFile, kUserSettingFile}) {
        SCOPED_TRACE(std::string(name));
        // A new root for each file, so the second round does not see what the first one saved.
        ShippedRoot r;
        platform::files::PosixFileSystem files;
        CPropertyListStore store(files);
        // Each file in turn in the place of the user file, which is the one the store writes.
        fs::copy_file(kData + std::string(name), r.Folder() + std::string(kUserSettingFile),
                      fs::copy_options::overwrite_existing);
        store.SetUserSettingFileName(r.root);
        // The settings are loaded and saved with no change in between, so any difference comes
        // from the way the store writes them, such as key order, number format or white space.
        ASSERT_TRUE(store.LoadUserSetting());
        ASSERT_TRUE(store.SaveUserSetting());
        EXPECT_EQ(ReadText(r.Folder() + std::string(kUserSettingFile)),
                  ReadText(kData + std::string(name)));
    }
    // The initial user settings are the factory settings.
    EXPECT_EQ(ReadText(kData + std::string(kUserSettingFile)),
              ReadText(kData + std::string(kDefaultSettingFile)));
}

// Walks the factory file model by model and compares it with the device file of that model.
// OpenSubDictionary can create a group that is absent, so the counts have to be taken before the
// groups are opened.
TEST(ShippedSettings, EveryModelHasEveryKeyAndControlsMatchingItsDeviceFile) {
    ShippedRoot r;
    platform::files::PosixFileSystem files;
    CPropertyListStore store(files);
    store.SetDefaultSettingFileName(r.root);
    ASSERT_TRUE(store.LoadDefaultSetting());
    CPropertyListFile view(store);
    // Taken before the loop opens any dictionary, so that nothing created by a lookup can make up
    // the number.
    ASSERT_EQ(view.GetKeyCount(nullptr), std::size(CTabletCenter::m_TabletList))
        << "one dictionary per supported model, no others";

    for (const TABLET_LIST& model : CTabletCenter::m_TabletList) {
        const std::string key = CPropertyListFile::ModelKey(model.idVendor, model.idProduct);
        SCOPED_TRACE(key);
        std::string error;
        const auto device = sim::LoadDeviceFile(DeviceFile(model), error);
        ASSERT_TRUE(device && device->capabilities) << error;
        const sim::SimCapabilities& caps = *device->capabilities;
        const bool penDisplay = device->kind == "pen-display";

        // Points the view at this model's dictionary; the groups below are opened from the m it
        // returns.
        view.SetRootDictionaryName(model.idVendor, model.idProduct);
        PropertyListDictRef m = view.RootDictionary();
        ASSERT_NE(m, nullptr);
        std::int32_t i = 0;
        float f = 0;
        for (const char* k :
             {"ScreenId", "TabletMonitorNumber", "WorkOrientation", "TabletWorkMode", "MouseRate"})
            EXPECT_TRUE(view.GetIntValue(m, k, i)) << k;
        // Read again with ASSERT, so the range check below is certain to see this value and not
        // one left in i by another key.
        ASSERT_TRUE(view.GetIntValue(m, "MouseRate", i));
        EXPECT_TRUE(i >= 1 && i <= 10);
        PropertyListDictRef pen = view.OpenSubDictionary("PenInfo", m);
        for (const char* k :
             {"PressureLeft", "PressureMiddleX", "PressureMiddleY", "PressureRight"})
            EXPECT_TRUE(view.GetFloatValue(pen, k, f)) << k;
        for (const char* group : {"ScreenMap", "WorkArea"}) {
            PropertyListDictRef g = view.OpenSubDictionary(group, m);
            for (const char* k : {"left", "top", "right", "bottom"})
                EXPECT_TRUE(view.GetIntValue(g, k, i)) << group << "/" << k;
        }
        PropertyListDictRef work = view.OpenSubDictionary("WorkArea", m);
        view.GetIntValue(work, "right", i);
        // The factory work area reaches the far edges of the tablet, so its right and bottom must
        // equal the size in the device file.
        EXPECT_EQ(i, caps.width);
        view.GetIntValue(work, "bottom", i);
        EXPECT_EQ(i, caps.height);
        // Calibration only for pen displays (reading it would create it, so count first).
        const std::size_t groups = view.GetKeyCount(m);
        // Ten entries are the five integers read above plus PenInfo, ScreenMap, WorkArea, AppList
        // and AppID0. A pen display has Calibration as the eleventh.
        EXPECT_EQ(groups, penDisplay ? 11u : 10u);
        if (penDisplay) {
            PropertyListDictRef cal = view.OpenSubDictionary("Calibration", m);
            EXPECT_TRUE(view.GetIntValue(cal, "bCalibrated", i));
            for (const char* k : {"kX", "kY", "kcLX", "kcLY"})
                EXPECT_TRUE(view.GetFloatValue(cal, k, f)) << k;
        }
        PropertyListDictRef apps = view.OpenSubDictionary("AppList", m);
        ASSERT_TRUE(view.GetIntValue(apps, "CurrentUseCount", i));
        EXPECT_EQ(i, 1);
        char text[260];
        // This AppID0 sits inside AppList and holds the profile's name and path. The one opened
        // further down sits directly under the model and holds the controls.
        PropertyListDictRef app0 = view.OpenSubDictionary("AppID0", apps);
        EXPECT_TRUE(view.GetCStringValue(app0, "ApplicationName", text, 100));
        EXPECT_TRUE(view.GetCStringValue(app0, "ApplicationPath", text, 100));

        struct Group {
            const char* key;
            const char* format;
            std::int64_t entries;
        };
        // The pen list also holds element 0 (the tip); dials have four functions each.
        const Group controls[] = {{"PenButtonData", "PData%02d", caps.penButtons + 1},
                                  {"HotkeyData", "KData%02d", caps.hotKeys},
                                  {"SoftkeyData", "KData%02d", caps.softKeys},
                                  {"DialData", "DData%02d", 4 * caps.dials},
                                  {"TouchData", "TData%02d", caps.touchGestures}};
        // The entry counts in the table above follow from the device file: two pen buttons need
        // three entries, PData00 to PData02, and two dials need eight, DData00 to DData07.
        PropertyListDictRef profile = view.OpenSubDictionary("AppID0", m);
        for (const Group& g : controls) {
            PropertyListDictRef d = view.OpenSubDictionary(g.key, profile);
            // The count is checked first, then each numbered name. Together they prove that the
            // keys run from 0 without a gap and that there are no extra ones.
            ASSERT_EQ(static_cast<std::int64_t>(view.GetKeyCount(d)), g.entries) << g.key;
            for (std::int64_t k = 0; k < g.entries; ++k) {
                char name[16];
                std::snprintf(name, sizeof name, g.format, static_cast<int>(k));
                PropertyListDictRef e = view.OpenSubDictionary(name, d);
                // If a numbered entry were absent, opening it would give an empty dictionary, and
                // this count would catch it. Touch entries have one key more than the three read
                // below.
                ASSERT_EQ(view.GetKeyCount(e), std::string(g.key) == "TouchData" ? 4u : 3u)
                    << g.key << "/" << name;
                EXPECT_TRUE(view.GetIntValue(e, "ButtonFunction", i)) << name;
                EXPECT_TRUE(i >= 1 && i <= 99) << name << " function " << i;
                EXPECT_TRUE(view.GetCStringValue(e, "KeyStroke", text, 100)) << name;
                EXPECT_TRUE(view.GetCStringValue(e, "AppPath", text, sizeof text)) << name;
            }
        }
    }
}

// Each device file plugged on the simulated machine, with the shipped files installed: the
// tablet's profile 0 has exactly the controls its identification reports.
TEST(ShippedSettings, EveryModelPluggedGetsItsControlsFromTheFiles) {
    // Every model gets its own root, platform, event handler and center, so no tablet or setting
    // carries over to the next one.
    for (const TABLET_LIST& model : CTabletCenter::m_TabletList) {
        SCOPED_TRACE(DeviceFile(model));
        ShippedRoot r;
        sim::SimTestPlatform sim;
        // The real file system replaces the simulated one before the center is built, so the
        // settings come from the copies under r.root.
        sim.platform.files = std::make_unique<platform::files::PosixFileSystem>();
        sim.config->Set("ROOT", r.root);
        CAEEventHandler events(sim.platform);
        CTabletCenter center(sim.platform, events);
        // The display is in place before the center opens and before the tablet is plugged in.
        sim.world->SetDisplays({{1, {0, 0, 1920, 1080}, 0x1001, 0}});
        ASSERT_TRUE(center.Open());
        std::string error;
        const auto device = sim::LoadDeviceFile(DeviceFile(model), error);
        ASSERT_TRUE(device) << error;
        sim.world->Plug(*device);
        // Runs the work that plugging in has queued, so the tablet is ready before the checks
        // begin.
        sim.loop->RunPending();
        ASSERT_EQ(center.GetDeviceCount(), 1);
        CTablet* t = center.FindDevicePtr(0);
        ASSERT_TRUE(t->m_bPrimary);
        ASSERT_EQ(t->m_AppEntries.size(), 1u);
        const CAppEntry& p = *t->m_AppEntries[0];
        // The expected numbers come from the tablet object, as filled from its identification, and
        // not from the device file. The extra pen entry is the tip, and each dial again counts
        // four times.
        EXPECT_EQ(p.m_PenButtons.size(), static_cast<std::size_t>(t->PenButtons + 1));
        EXPECT_EQ(p.m_HotKeys.size(), static_cast<std::size_t>(t->HotKeyCount));
        EXPECT_EQ(p.m_SoftKeys.size(), static_cast<std::size_t>(t->SoftKeyCount));
        EXPECT_EQ(p.m_Dials.size(), static_cast<std::size_t>(4 * t->DialCount));
        EXPECT_EQ(p.m_TouchGestures.size(), static_cast<std::size_t>(t->TouchpadCount));
        // The work area from the settings file must cover the whole size the tablet reported. Size
        // is converted to float because the work area is kept as float.
        EXPECT_EQ(t->WorkAreaRight, static_cast<float>(t->Width));
        EXPECT_EQ(t->WorkAreaBottom, static_cast<float>(t->Height));
        // Every gesture must have arrived with a name; an empty first character would mean that
        // the name was not loaded from the file.
        for (const auto& gesture : p.m_TouchGestures)
            EXPECT_NE(gesture->m_szGestureName[0], '\0');
    }
}

}  // namespace
}  // namespace ink::host
