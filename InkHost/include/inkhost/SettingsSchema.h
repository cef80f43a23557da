// The service's settings files as the device center uses them: where they are, how they are
// loaded at start, and the limits that keep a hostile file from costing unbounded memory.
// The per-group functions are CTablet's (Tablet.h); the file layout is in
// docs/settings-files.md.
#pragma once

#include <cstddef>

#include "inkhost/settings/CPropertyListFile.h"
#include "platform/Files.h"
#include "platform/Platform.h"
#include "shared/Records.h"

namespace ink::host {

// Profiles read from "AppList": what one application-list record can carry.
inline constexpr std::size_t kMaxSettingProfiles = kMaxAppEntries;

// A file system without files: every read fails and nothing is written. Used when the
// platform offers no file access, so that the service runs with constructor settings.
platform::FileSystem& NoFileSystem();

// At start: both file names under the configured root ("ROOT", /opt/inkdriver by default),
// then both loads. The results are ignored: a missing file leaves its tree absent.
void LoadSettingFiles(CPropertyListStore& store, platform::Platform& platform);

}  // namespace ink::host
