// A tablet's application profiles and the records that carry them and their controls. A
// record arrives as the bytes of a request payload: every element is read only inside the
// given size, and counts beyond what one payload can hold are refused.
#include <algorithm>
#include <cstring>
#include <memory>

#include "inkhost/HotCell.h"
#include "inkhost/Tablet.h"

namespace ink::host {

namespace {

// Every control list has its elements right after DevicePtr, AppIndex and Count.
constexpr std::size_t kListElements = 16;
// GetList and SetList handle all five record types through a void pointer and one common header.
// These checks stop the build if a record's elements begin anywhere else.
static_assert(offsetof(USERSETTINGPENBUTTTON, PenButton) == kListElements);
static_assert(offsetof(USERSETTINGHOTKEY, HotKey) == kListElements);
static_assert(offsetof(USERSETTINGSOFTKEY, SoftKey) == kListElements);
static_assert(offsetof(USERSETTINGDIAL, Dial) == kListElements);
static_assert(offsetof(USERSETTINGTOUCH, Gesture) == kListElements);
constexpr std::size_t kAppEntries = offsetof(USERSETTINGAPPLIST, AppEntry);

// One dial element is a row of four hot cells, and the profile keeps them as four consecutive
// entries of its flat list.
constexpr std::size_t kDialFunctions = 4;

const unsigned char* Bytes(const void* record) {
    return static_cast<const unsigned char*>(record);
}
unsigned char* Bytes(void* record) {
    return static_cast<unsigned char*>(record);
}

// Elements that fit in `size` bytes after a header of `header` bytes.
std::size_t Fitting(std::size_t size, std::size_t header, std::size_t element) {
    // The comparison comes first because the subtraction is unsigned and would wrap for a short
    // payload. With a 16-byte header and 100-byte elements, 250 bytes hold (250 - 16) / 100 = 2
    // elements.
    return size < header ? 0 : (size - header) / element;
}

// The part every list record shares.
struct ListHeader {
    DeviceHandle DevicePtr;
    std::int32_t AppIndex;
    std::int32_t Count;
};
// ReadHeader copies the header in one piece, which needs this struct to span exactly the bytes
// before the first element.
static_assert(sizeof(ListHeader) == kListElements);

// The header is copied out instead of being read in place, so the payload needs no particular
// alignment. On false the caller's header is unchanged.
bool ReadHeader(const void* record, std::size_t size, ListHeader& header) {
    if (record == nullptr || size < sizeof header) {
        return false;
    }
    std::memcpy(&header, record, sizeof header);
    return true;
}

// How one kind of control travels: its element type, how many hot cells one element holds,
// the most elements a payload can carry, and the profile's list.
struct HotCellKind {
    std::size_t elementSize;
    std::size_t cellsPerElement;
    std::size_t maxElements;
    // A pointer to member, so the same code can work on whichever list of a profile the kind
    // names.
    CAppEntry::HotCellList CAppEntry::*list;
    // Selects TOUCH_GESTURE instead of HOTCELL_STRUCT as the element's layout.
    bool gesture;
};

constexpr HotCellKind kPenButtons{sizeof(HOTCELL_STRUCT), 1, kMaxHotCells, &CAppEntry::m_PenButtons,
                                  false};
constexpr HotCellKind kHotKeys{sizeof(HOTCELL_STRUCT), 1, kMaxHotCells, &CAppEntry::m_HotKeys,
                               false};
constexpr HotCellKind kSoftKeys{sizeof(HOTCELL_STRUCT), 1, kMaxHotCells, &CAppEntry::m_SoftKeys,
                                false};
constexpr HotCellKind kDials{sizeof(DIAL_ELEMENT), kDialFunctions, kMaxDials, &CAppEntry::m_Dials,
                             false};
constexpr HotCellKind kGestures{sizeof(TOUCH_GESTURE), 1, kMaxGestures, &CAppEntry::m_TouchGestures,
                                true};
// The cell offsets in GetList and SetList step by sizeof(HOTCELL_STRUCT) inside a dial, which
// holds only while a dial element has no bytes besides its four cells.
static_assert(sizeof(DIAL_ELEMENT) == kDialFunctions * sizeof(HOTCELL_STRUCT));

}  // namespace

// The profile stays owned by the tablet. The pointer is good until the application list is
// replaced, so callers look it up again for each request.
CAppEntry* CTablet::AppEntryAt(std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_AppEntries.size()) {
        return nullptr;
    }
    return m_AppEntries[static_cast<std::size_t>(index)].get();
}

// ---- Application list ------------------------------------------------------------------

std::size_t CTablet::GetUserSettingAppList(USERSETTINGAPPLIST* list, std::size_t size) const {
    // The result is the number of bytes filled in, and 0 means the buffer cannot even hold the
    // part before the entries.
    if (list == nullptr || size < kAppEntries) {
        return 0;
    }
    std::size_t count = m_AppEntries.size();
    // A buffer too small for all profiles gets the leading ones that fit, and AppCount reports
    // that smaller number.
    count = std::min(count, Fitting(size, kAppEntries, sizeof(APP_ENTRY)));
    count = std::min(count, kMaxAppEntries);
    const auto appCount = static_cast<std::int32_t>(count);
    // Of the part before the entries only AppCount is written; the other bytes stay as the caller
    // supplied them.
    std::memcpy(Bytes(list) + offsetof(USERSETTINGAPPLIST, AppCount), &appCount, sizeof appCount);
    unsigned char* entries = Bytes(list) + kAppEntries;
    std::memset(entries, 0, count * sizeof(APP_ENTRY));
    for (std::size_t k = 0; k < count; ++k) {
        std::memcpy(entries + k * sizeof(APP_ENTRY), &m_AppEntries[k]->m_AppEntry,
                    sizeof(APP_ENTRY));
    }
    return kAppEntries + count * sizeof(APP_ENTRY);
}

bool CTablet::SetUserSettingAppList(const USERSETTINGAPPLIST* list, std::size_t size) {
    if (list == nullptr || size < kAppEntries) {
        return false;
    }
    std::int32_t appCount = 0;
    std::memcpy(&appCount, Bytes(list) + offsetof(USERSETTINGAPPLIST, AppCount), sizeof appCount);
    // The sign is tested before the casts, since a negative count would turn into a huge unsigned
    // one. All checks precede the clear below, so a refused record leaves the present profiles
    // alone. A count of 0 is accepted and removes every profile.
    if (appCount < 0 || static_cast<std::size_t>(appCount) > kMaxAppEntries ||
        static_cast<std::size_t>(appCount) > Fitting(size, kAppEntries, sizeof(APP_ENTRY))) {
        return false;
    }
    // Every profile goes, with all its hot cells; the new ones have no controls until the
    // client sends them.
    m_AppEntries.clear();
    const unsigned char* entries = Bytes(list) + kAppEntries;
    for (std::int32_t k = 0; k < appCount; ++k) {
        auto profile = std::make_unique<CAppEntry>();
        std::memcpy(&profile->m_AppEntry, entries + static_cast<std::size_t>(k) * sizeof(APP_ENTRY),
                    sizeof(APP_ENTRY));
        m_AppEntries.push_back(std::move(profile));
    }
    return true;
}

// ---- Control lists ---------------------------------------------------------------------

namespace {

// The record is both input and output: its AppIndex chooses the profile, then Count and the
// elements are overwritten.
std::size_t GetList(CTablet& tablet, const HotCellKind& kind, void* record, std::size_t size) {
    ListHeader header{};
    if (!ReadHeader(record, size, header)) {
        return 0;
    }
    CAppEntry* profile = tablet.AppEntryAt(header.AppIndex);
    if (!profile) {
        // An unknown profile still gets a Count of 0 written back, so a caller that looks at the
        // record instead of the result finds an empty list.
        header.Count = 0;
        std::memcpy(record, &header, sizeof header);
        return 0;
    }
    const CAppEntry::HotCellList& cells = (*profile).*kind.list;
    // The division drops an incomplete dial: 6 hot cells at 4 per element give 1 dial.
    std::size_t count = cells.size() / kind.cellsPerElement;
    count = std::min(count, Fitting(size, kListElements, kind.elementSize));
    count = std::min(count, kind.maxElements);
    header.Count = static_cast<std::int32_t>(count);
    std::memcpy(record, &header, sizeof header);

    unsigned char* out = Bytes(record) + kListElements;
    for (std::size_t e = 0; e < count; ++e) {
        for (std::size_t f = 0; f < kind.cellsPerElement; ++f) {
            const CHotCell* cell = cells[e * kind.cellsPerElement + f].get();
            // For the second dial's third function, e is 1 and f is 2: the source is cell 1 * 4 +
            // 2 = 6 and the target lies one dial and two cells behind the header.
            unsigned char* at = out + e * kind.elementSize + f * sizeof(HOTCELL_STRUCT);
            if (kind.gesture) {
                // A fresh record for every cell keeps an empty slot from carrying the values of
                // the cell before it.
                TOUCH_GESTURE g = ZeroRecord<TOUCH_GESTURE>();
                if (cell) {
                    cell->GetTouchGesture(&g);
                }
                std::memcpy(at, &g, sizeof g);
            } else {
                HOTCELL_STRUCT h = ZeroRecord<HOTCELL_STRUCT>();
                if (cell) {
                    cell->GetHotcellStruct(&h);
                }
                std::memcpy(at, &h, sizeof h);
            }
        }
    }
    return kListElements + count * kind.elementSize;
}

// The new list replaces the old one as a whole. It is built aside and moved in at the end, so a
// refused record changes nothing.
bool SetList(CTablet& tablet, const HotCellKind& kind, const void* record, std::size_t size) {
    ListHeader header{};
    if (!ReadHeader(record, size, header)) {
        return false;
    }
    CAppEntry* profile = tablet.AppEntryAt(header.AppIndex);
    // Count must pass both the limit of the kind and the room in this payload, because the loop
    // below trusts it for its reads. A Count of 0 is valid and empties the list.
    if (!profile || header.Count < 0 || static_cast<std::size_t>(header.Count) > kind.maxElements ||
        static_cast<std::size_t>(header.Count) > Fitting(size, kListElements, kind.elementSize)) {
        return false;
    }
    CAppEntry::HotCellList cells;
    const unsigned char* in = Bytes(record) + kListElements;
    for (std::size_t e = 0; e < static_cast<std::size_t>(header.Count); ++e) {
        for (std::size_t f = 0; f < kind.cellsPerElement; ++f) {
            const unsigned char* at = in + e * kind.elementSize + f * sizeof(HOTCELL_STRUCT);
            auto cell = std::make_unique<CHotCell>(&tablet);
            if (kind.gesture) {
                TOUCH_GESTURE g;
                // Copied into a local first because the element may sit at any alignment in the
                // payload.
                std::memcpy(&g, at, sizeof g);
                cell->SetTouchGesture(&g);
            } else {
                HOTCELL_STRUCT h;
                std::memcpy(&h, at, sizeof h);
                cell->SetHotcellStruct(&h);
            }
            cells.push_back(std::move(cell));
        }
    }
    (*profile).*kind.list = std::move(cells);
    return true;
}

}  // namespace

std::size_t CTablet::GetUserSettingPenButton(USERSETTINGPENBUTTTON* record, std::size_t size) {
    return GetList(*this, kPenButtons, record, size);
}
bool CTablet::SetUserSettingPenButton(const USERSETTINGPENBUTTTON* record, std::size_t size) {
    return SetList(*this, kPenButtons, record, size);
}
std::size_t CTablet::GetUserSettingHotkey(USERSETTINGHOTKEY* record, std::size_t size) {
    return GetList(*this, kHotKeys, record, size);
}
bool CTablet::SetUserSettingHotkey(const USERSETTINGHOTKEY* record, std::size_t size) {
    return SetList(*this, kHotKeys, record, size);
}
std::size_t CTablet::GetUserSettingSoftkey(USERSETTINGSOFTKEY* record, std::size_t size) {
    return GetList(*this, kSoftKeys, record, size);
}
bool CTablet::SetUserSettingSoftkey(const USERSETTINGSOFTKEY* record, std::size_t size) {
    return SetList(*this, kSoftKeys, record, size);
}
// Count is in dials here, not in hot cells, so a record with Count 2 stands for 8 entries of
// m_Dials.
std::size_t CTablet::GetUserSettingDial(USERSETTINGDIAL* record, std::size_t size) {
    return GetList(*this, kDials, record, size);
}
bool CTablet::SetUserSettingDial(const USERSETTINGDIAL* record, std::size_t size) {
    return SetList(*this, kDials, record, size);
}
std::size_t CTablet::GetUserSettingTouchGesture(USERSETTINGTOUCH* record, std::size_t size) {
    return GetList(*this, kGestures, record, size);
}
bool CTablet::SetUserSettingTouchGesture(const USERSETTINGTOUCH* record, std::size_t size) {
    return SetList(*this, kGestures, record, size);
}

}  // namespace ink::host
