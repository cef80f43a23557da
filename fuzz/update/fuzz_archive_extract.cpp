// libFuzzer target for archive extraction: any bytes are unpacked into a fresh folder "dl"
// inside a fresh temporary folder; afterwards nothing but "dl" may exist there, and every link
// made inside points down from where it stands.
#include <stdlib.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "inkprefs/update/ArchiveExtractor.h"

namespace fs = std::filesystem;

namespace {

void Check(bool ok, const char* what, const std::string& path) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_archive_extract: %s: %s\n", what, path.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string parent = (fs::temp_directory_path() / "inkfuzz-XXXXXX").string();
    if (!mkdtemp(parent.data()))
        return 0;
    const std::string folder = parent + "/dl";
    fs::create_directory(folder);

    // Small bounds: a few kilobytes of input must not fill the disk.
    const ink::prefs::ExtractLimits limits{256, 1u << 20, 4u << 20};
    (void)ink::prefs::ExtractArchive(std::string_view(reinterpret_cast<const char*>(data), size),
                                     folder, limits);

    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(parent, ec))
        Check(entry.path().filename() == "dl", "written outside the folder", entry.path());
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_symlink())
            continue;
        const std::string target = fs::read_symlink(it->path(), ec).string();
        bool climbs = false;
        for (const fs::path& part : fs::path(target))
            climbs = climbs || part == "..";
        Check(!target.empty() && target.front() != '/' && !climbs, "link leaving the folder",
              it->path());
    }
    fs::remove_all(parent, ec);
    return 0;
}
