// Unpacking the downloaded update archive (zip) into the download folder, with the guards an
// archive from the network needs: no entry may land outside the folder, and the number and
// sizes of the entries are bounded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ink::prefs {

struct ExtractLimits {
    std::uint64_t maxEntries = 20000;
    std::uint64_t maxEntryBytes = 512ull * 1024 * 1024;   // unpacked size of one entry
    std::uint64_t maxTotalBytes = 1024ull * 1024 * 1024;  // unpacked size of all entries
};

enum class ExtractError {
    None,
    NotAnArchive,    // not a zip archive minizip can open, or the folder is not a folder
    TooManyEntries,  // more entries than maxEntries
    UnsafeName,      // absolute, "..", a backslash, empty, or too long
    UnsafeLink,      // a link whose target is absolute, holds "..", or is empty
    SpecialEntry,    // a device, fifo or socket entry, or an encrypted one
    EntryTooLarge,   // one entry past maxEntryBytes
    TotalTooLarge,   // all entries past maxTotalBytes
    Corrupt,         // unreadable data, unknown compression, wrong CRC
    WriteFailed,     // a file or folder could not be made (a link or file in the way)
};

struct ExtractResult {
    ExtractError error = ExtractError::None;
    std::string entry;        // the entry at fault
    std::uint64_t files = 0;  // files, folders and links made
    std::uint64_t bytes = 0;  // bytes written
    bool ok() const { return error == ExtractError::None; }
};

// Unpacks every entry of the zip archive `archive` into `folder`, which must exist. All names,
// kinds, link targets and declared sizes are checked before anything is written, so a refused
// archive writes nothing; the real sizes are counted again while unpacking (a lying header
// stops there, with only files inside `folder` written). Folders are made as needed, files
// overwritten (never through a link), links made last. Unix modes keep only the executable
// bits.
ExtractResult ExtractArchive(std::string_view archive, const std::string& folder,
                             const ExtractLimits& limits = {});

// Short English name of an error, for logs.
const char* ExtractErrorName(ExtractError error);

}  // namespace ink::prefs
