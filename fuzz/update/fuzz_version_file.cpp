// libFuzzer target for the version file's text rules: any bytes are either no text or a
// version of at most four characters and a location cut from the text, and well-formed UTF-8
// passes the cleaning unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "inkprefs/update/VersionFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ink::prefs;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string cleaned = cleanUTF8(bytes);
    if (cleaned.size() > bytes.size())
        std::abort();
    if (IsValidUtf8(bytes) && cleaned != bytes)
        std::abort();

    const VersionFileInfo info = ParseVersionFile(bytes);
    if (!info.text && (info.version || info.downloadUrl))
        std::abort();
    if (info.version && (*info.version < -999 || *info.version > 9999))
        std::abort();
    if (info.downloadUrl) {
        if (!IsValidUtf8(*info.downloadUrl) || info.downloadUrl->size() >= size)
            std::abort();
        if (IsHttpUrl(*info.downloadUrl) && info.downloadUrl->find('\r') != std::string::npos)
            std::abort();
    }
    if (info.version)
        (void)VersionDigits(*info.version);
    return 0;
}
