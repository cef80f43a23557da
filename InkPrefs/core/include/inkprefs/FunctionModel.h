// The Function tab without a window: the application list (add, remove with re-indexing, the
// list record that is sent), the strip of application slots, and the frames of the controls
// of a sub-page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inkprefs/ActionModel.h"
#include "inkprefs/PaneModel.h"

namespace ink::prefs {

// A new profile for `path` (a process name or a program path, UTF-8) stored in both AppName
// and AppPath (at most 99 bytes, else both empty), with copies of entry 0's five records
// under AppIndex = the old entry count; appended and selected. False (nothing changed) when
// the tablet has no entry 0 or the list is full.
bool AddAppEntry(CTablet& tablet, const std::string& path);
// Removes entry `index` (never entry 0), gives every following entry its new position as
// AppIndex in all five records and selects entry 0. False when nothing was removed.
bool RemoveAppEntry(CTablet& tablet, std::int32_t index);
// The USERSETTINGAPPLIST of the tablet's entries in list order (room for the entries plus
// one record), as 8-byte aligned storage.
std::vector<std::uint64_t> AppListRecord(const CTablet& tablet);

// A rectangle in points: x, y, width, height.
struct FrameD {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    bool Contains(double px, double py) const {
        return px >= x && px < x + w && py >= y && py < y + h;
    }
};

// The strip's slots: slot i at (frame.x + 10 + 60 i, frame.y), 50 wide, the frame's height.
std::vector<FrameD> AppStripSlots(const FrameD& frame, std::size_t count);
// The first slot containing the point, or -1.
int AppStripHit(const std::vector<FrameD>& slots, double x, double y);
// Label of slot i: the "allapp" text when entry 0 is the only one, "others" for entry 0 of a
// longer list, the AppName of the others.
std::string AppStripLabel(const CTablet& tablet, std::size_t i);

// The frames that go with the pop-up of a layout record, in the layout's own coordinates:
// the name label and the detail text.
struct ControlFrames {
    FrameD popup;
    FrameD name;
    FrameD detail;
};
ControlFrames PageControlFrames(ActionPage page, const CUSTOM_CONTROL& c);
// The group box of dial k, from its four layout records 4k … 4k + 3.
FrameD DialBoxFrame(const std::vector<CUSTOM_CONTROL>& controls, std::size_t k);
// How many of the layout's records get a control: those with an element in the entry's
// record; on the dial page only whole groups of four.
std::size_t ShownControlCount(ActionPage page, std::size_t layoutCount, int elementCount);

}  // namespace ink::prefs
