// Arbitrary bytes as the user settings file, then the arrival of a tablet of three models (a
// tablet with keys and dials, a pen display with every kind of control, a pen display of the
// other report family): LoadPropertyListFile, every record the control channel can fetch, a
// restore of every control list, and a save. The saved file must load again, and a second
// arrival of each model must find the profile count and fixed records that were saved.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "SettingsTestSupport.h"
#include "inkhost/AEEventHandler.h"
#include "inkhost/SettingsSchema.h"
#include "inkhost/Tablet.h"
#include "inkhost/TabletCenter.h"
#include "platform/sim/SimWorld.h"

namespace {

using namespace ink;
using namespace ink::host;
namespace sim = ink::platform::sim;

const std::string kRoot = "/fuzz";
const std::string kFolder = kRoot + std::string(kSettingFolder);
const std::string kUser = kFolder + std::string(kUserSettingFile);
const std::string kDefault = kFolder + std::string(kDefaultSettingFile);

struct Model {
    std::int32_t vendor, product;
    bool penDisplay;
};
constexpr Model kModels[] = {
    {0x3D5B, 0x0006, false}, {0x3D5B, 0x1004, true}, {0x5543, 0x004D, true}};

struct Service {
    sim::SimTestPlatform sim;
    ink::test::MemoryFileSystem* files = nullptr;
    std::unique_ptr<CAEEventHandler> events;
    std::unique_ptr<CTabletCenter> center;
    Service() {
        auto memory = std::make_unique<ink::test::MemoryFileSystem>();
        files = memory.get();
        sim.platform.files = std::move(memory);
        sim.config->Set("ROOT", kRoot);
        std::ifstream in(INK_DEFAULT_SETTINGS, std::ios::binary);
        files->Put(kDefault, std::string(std::istreambuf_iterator<char>(in), {}));
        events = std::make_unique<CAEEventHandler>(sim.platform);
        center = std::make_unique<CTabletCenter>(sim.platform, *events);
    }
};

std::unique_ptr<CTablet> Arrive(CTabletCenter& center, const Model& m) {
    std::unique_ptr<CTablet> t = m.penDisplay ? std::make_unique<CTabletMonitor>(center, 0x2000)
                                              : std::make_unique<CTablet>(center, 0x2000);
    t->idVendor = m.vendor;
    t->idProduct = m.product;
    t->m_bPrimary = true;
    t->Width = 50800;
    t->Height = 31750;
    t->ApplyDefaultSettings();
    t->LoadPropertyListFile();
    return t;
}

void Exercise(CTablet& t) {
    std::vector<unsigned char> buffer(kMaxPayload);
    USERSETTINGPENINFO pen;
    t.GetUserSettingPenInfo(&pen);
    t.GetDefaultSettingPenInfo(&pen);
    USERSETTINGWORKAREAINFO work;
    t.GetUserSettingWorkAreaInfo(&work);
    t.GetDefaultSettingWorkAreaInfo(&work);
    USERSETTINGSCREENMAPINFO map;
    t.GetUserSettingScreenMapInfo(&map);
    t.GetDefaultSettingScreenMapInfo(&map);
    USERSETTINGCALIBRATIONINFO cal{};
    t.GetDefaultSettingCalibrationInfo(&cal);
    t.GetUserSettingAppList(reinterpret_cast<USERSETTINGAPPLIST*>(buffer.data()), buffer.size());
    const DEFAULTSETTINGSTRUCT all{0, 0, -1};
    const DEFAULTSETTINGSTRUCT one{0, static_cast<std::int32_t>(t.m_AppEntries.size()) - 1, 1};
    for (std::int32_t p = 0; p < static_cast<std::int32_t>(t.m_AppEntries.size()); ++p) {
        std::fill(buffer.begin(), buffer.end(), 0);
        reinterpret_cast<USERSETTINGHOTKEY*>(buffer.data())->AppIndex = p;
        t.GetUserSettingPenButton(reinterpret_cast<USERSETTINGPENBUTTTON*>(buffer.data()),
                                  buffer.size());
        t.GetUserSettingHotkey(reinterpret_cast<USERSETTINGHOTKEY*>(buffer.data()), buffer.size());
        t.GetUserSettingSoftkey(reinterpret_cast<USERSETTINGSOFTKEY*>(buffer.data()),
                                buffer.size());
        t.GetUserSettingDial(reinterpret_cast<USERSETTINGDIAL*>(buffer.data()), buffer.size());
        t.GetUserSettingTouchGesture(reinterpret_cast<USERSETTINGTOUCH*>(buffer.data()),
                                     buffer.size());
    }
    for (const DEFAULTSETTINGSTRUCT* r : {&all, &one}) {
        t.SetDefaultSettingPenButton(r);
        t.SetDefaultSettingHotkey(r);
        t.SetDefaultSettingSoftkey(r);
        t.SetDefaultSettingDial(r);
        t.SetDefaultSettingTouchGesture(r);
    }
    t.GetDefaultSettingDial(reinterpret_cast<USERSETTINGDIAL*>(buffer.data()), buffer.size());
    t.GetDefaultSettingTouchGesture(reinterpret_cast<USERSETTINGTOUCH*>(buffer.data()), 40);
}

// What a save must keep exactly: the profile count and the fixed records. (Control groups
// are counted by their keys, so foreign keys in a group can make a reload see more entries
// than were saved; that is how the file is read, not a loss.)
struct Kept {
    std::size_t profiles = 0;
    USERSETTINGPENINFO pen;
    USERSETTINGWORKAREAINFO work;
    USERSETTINGSCREENMAPINFO map;
    float calibration[5];

    explicit Kept(const CTablet& t) {
        profiles = t.m_AppEntries.size();
        t.GetUserSettingPenInfo(&pen);
        t.GetUserSettingWorkAreaInfo(&work);
        t.GetUserSettingScreenMapInfo(&map);
        const float c[5] = {static_cast<float>(t.bCalibrated), t.kX, t.kY, t.kcLX, t.kcLY};
        std::memcpy(calibration, c, sizeof c);
    }
    bool operator==(const Kept& o) const {
        return profiles == o.profiles && std::memcmp(&pen, &o.pen, sizeof pen) == 0 &&
               std::memcmp(&work, &o.work, sizeof work) == 0 &&
               std::memcmp(&map, &o.map, sizeof map) == 0 &&
               std::memcmp(calibration, o.calibration, sizeof calibration) == 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Service s;
    s.files->Put(kUser, std::string(reinterpret_cast<const char*>(data), size));
    LoadSettingFiles(s.center->PropertyList(), s.sim.platform);
    std::vector<Kept> saved;
    for (const Model& m : kModels) {
        std::unique_ptr<CTablet> t = Arrive(*s.center, m);
        Exercise(*t);
        t->SavePropertyListFile();
        saved.emplace_back(*t);
    }
    if (!s.center->PropertyList().UserSettingRoot()) {
        return 0;  // refused file: nothing was saved
    }
    // A second arrival of each model finds what the first one saved.
    LoadSettingFiles(s.center->PropertyList(), s.sim.platform);
    if (!s.center->PropertyList().UserSettingRoot()) {
        std::abort();  // the service wrote a file it cannot read
    }
    for (std::size_t i = 0; i < std::size(kModels); ++i) {
        std::unique_ptr<CTablet> t = Arrive(*s.center, kModels[i]);
        // A model whose key holds no dictionary is never saved.
        if (t->m_UserSettingFile.RootDictionary() && !(Kept(*t) == saved[i])) {
            std::abort();
        }
        t->SavePropertyListFile();
    }
    return 0;
}
