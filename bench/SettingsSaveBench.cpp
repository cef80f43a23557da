// SavePropertyListFile of the largest settings one tablet can hold (a pen display, 17
// profiles, every control list as full as one control record can carry, every string at its
// longest), against one write() of the same bytes in the same run. Saved to disk (atomic
// replace: temporary file, fsync, rename, fsync of the folder) and to an in-memory file
// system, which leaves the schema walk and the XML serialisation alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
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
#include "platform/files/PosixFileSystem.h"
#include "platform/sim/SimWorld.h"

namespace {

using namespace ink;
using namespace ink::host;
namespace sim = ink::platform::sim;
using Clock = std::chrono::steady_clock;

double g_WriteNs = 0;  // measured by BM_WriteOnce, which runs first
// Shared by every Rig. An on-disk Rig rewrites the user file here when it is built; an in-memory
// one uses only the paths.
ink::test::TemporaryRoot g_Root;

// N is deduced from the array, so each field gets the longest string it can hold: a field of 100
// bytes receives 99 characters and the terminator.
template <std::size_t N>
void Fill(char (&field)[N], char c) {
    std::memset(field, c, N - 1);
    field[N - 1] = '\0';
}

// A tablet filled to its limits and saved once. The constructor's order matters: file system and
// ROOT first, then the objects built on the platform, then the loaded settings, and only then the
// records.
struct Rig {
    sim::SimTestPlatform sim;
    std::unique_ptr<CAEEventHandler> events;
    std::unique_ptr<CTabletCenter> center;
    std::unique_ptr<CTablet> tablet;

    explicit Rig(bool onDisk) {
        if (onDisk) {
            sim.platform.files = std::make_unique<ink::platform::files::PosixFileSystem>();
            // The stream is a temporary, closed at the end of this statement, so the empty
            // document is completely written before LoadSettingFiles runs.
            std::ofstream(g_Root.UserFile(), std::ios::binary)
                << ink::test::PlistDocument("<dict/>");
        } else {
            auto memory = std::make_unique<ink::test::MemoryFileSystem>();
            memory->Put(g_Root.UserFile(), ink::test::PlistDocument("<dict/>"));
            sim.platform.files = std::move(memory);
        }
        sim.config->Set("ROOT", g_Root.Root());
        events = std::make_unique<CAEEventHandler>(sim.platform);
        center = std::make_unique<CTabletCenter>(sim.platform, *events);
        // The store is loaded from an empty dictionary, so what is saved later comes from the
        // tablet and not from earlier settings.
        LoadSettingFiles(center->PropertyList(), sim.platform);
        tablet = std::make_unique<CTabletMonitor>(*center, 0x2000);
        CTablet& t = *tablet;
        t.idVendor = 0x3D5B;
        t.idProduct = 0x1004;
        t.m_bPrimary = true;
        t.LoadPropertyListFile();
        // One buffer of the largest payload serves every record type below, each laid over it by a
        // cast.
        std::vector<unsigned char> buffer(kMaxPayload, 0);
        auto* list = reinterpret_cast<USERSETTINGAPPLIST*>(buffer.data());
        list->AppCount = static_cast<std::int32_t>(kMaxAppEntries);
        for (std::size_t p = 0; p < kMaxAppEntries; ++p) {
            Fill(list->AppEntry[p].AppName, 'n');
            Fill(list->AppEntry[p].AppPath, 'p');
        }
        t.SetUserSettingAppList(list, AppListSize(kMaxAppEntries));
        for (std::int32_t p = 0; p < static_cast<std::int32_t>(kMaxAppEntries); ++p) {
            // Needed for each profile, because the previous round leaves gesture data in the
            // buffer.
            std::fill(buffer.begin(), buffer.end(), 0);
            auto* hot = reinterpret_cast<USERSETTINGHOTKEY*>(buffer.data());
            hot->AppIndex = p;
            hot->Count = static_cast<std::int32_t>(kMaxHotCells);
            for (std::size_t k = 0; k < kMaxHotCells; ++k) {
                hot->HotKey[k].ButtonFunction = 7;
                Fill(hot->HotKey[k].KeyStroke, 'k');
                Fill(hot->HotKey[k].AppPath, 'a');
            }
            // The pen-button and soft-key records are treated as having the hot-key layout, so one
            // filling of the buffer serves three calls with the same size.
            t.SetUserSettingPenButton(reinterpret_cast<USERSETTINGPENBUTTTON*>(hot),
                                      HotCellListSize(kMaxHotCells));
            t.SetUserSettingHotkey(hot, HotCellListSize(kMaxHotCells));
            t.SetUserSettingSoftkey(reinterpret_cast<USERSETTINGSOFTKEY*>(hot),
                                    HotCellListSize(kMaxHotCells));
            // Four dials are the same 16 hot cells laid out as dial elements.
            hot->Count = static_cast<std::int32_t>(kMaxDials);
            t.SetUserSettingDial(reinterpret_cast<USERSETTINGDIAL*>(hot), DialListSize(kMaxDials));
            // Clears the dial data but keeps the first 16 bytes, so the AppIndex written through
            // hot is still in place for the touch record. Only Count has to be set again.
            std::fill(buffer.begin() + 16, buffer.end(), 0);
            auto* touch = reinterpret_cast<USERSETTINGTOUCH*>(buffer.data());
            touch->Count = static_cast<std::int32_t>(kMaxGestures);
            for (std::size_t k = 0; k < kMaxGestures; ++k) {
                touch->Gesture[k].HotCell.ButtonFunction = 7;
                Fill(touch->Gesture[k].Name, 'g');
                Fill(touch->Gesture[k].HotCell.KeyStroke, 'k');
                Fill(touch->Gesture[k].HotCell.AppPath, 'a');
            }
            t.SetUserSettingTouchGesture(touch, TouchListSize(kMaxGestures));
        }
        // This first save puts the full settings in the file before any timing; SavedBytes reads
        // them back from there.
        t.SavePropertyListFile();
    }
};

// Building the on-disk Rig already saves the file, so its exact bytes can be read at once. They
// set the size of the plain write that the saves are compared with.
std::vector<char> SavedBytes() {
    Rig rig(true);
    std::ifstream in(g_Root.UserFile(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_WriteOnce(benchmark::State& state) {
    const std::vector<char> bytes = SavedBytes();
    // Placed in the same temporary root as the settings, so the plain write and the save to disk
    // use the same storage.
    const std::string path = g_Root.Folder() + "/plain-write";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::int64_t n = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        // Writing at offset 0 every time replaces the same bytes, so the file does not grow with
        // the iteration count.
        benchmark::DoNotOptimize(::pwrite(fd, bytes.data(), bytes.size(), 0));
        ++n;
    }
    const auto ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    ::close(fd);
    ::unlink(path.c_str());
    g_WriteNs = n ? ns / static_cast<double>(n) : 0;
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.counters["ns_per_write"] = g_WriteNs;
}
BENCHMARK(BM_WriteOnce);

// The common body of both save benchmarks. The Rig is built before the clock starts, so loading
// and filling the tablet are not measured; each iteration saves the same unchanged settings again.
void Save(benchmark::State& state, bool onDisk) {
    Rig rig(onDisk);
    std::int64_t n = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        rig.tablet->SavePropertyListFile();
        ++n;
    }
    const auto ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    const double per = n ? ns / static_cast<double>(n) : 0;
    state.counters["ns_per_save"] = per;
    // Omitted when BM_WriteOnce did not run, for example under a filter, since there is then
    // nothing to divide by.
    if (g_WriteNs > 0)
        state.counters["ratio_to_write"] = per / g_WriteNs;
}

void BM_SaveToDisk(benchmark::State& state) {
    Save(state, true);
}
BENCHMARK(BM_SaveToDisk);

void BM_SaveToMemory(benchmark::State& state) {
    Save(state, false);
}
// Benchmarks run in the order they are registered, so BM_WriteOnce has to stay above both saves.
BENCHMARK(BM_SaveToMemory);

}  // namespace

BENCHMARK_MAIN();
