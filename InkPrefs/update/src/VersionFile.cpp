/*
 * Builds the address of a version file, then turns its raw bytes into a version number and a
 * download URL. ParseVersionFile drives the work: IsValidUtf8 tests the bytes, cleanUTF8 drops bad
 * ones when that test fails, and the key searches run only on text that passed. VersionDigits and
 * NewVersionMessage format a version for display. IsHttpUrl is a separate check that the parser
 * does not apply, so a caller has to run it on the extracted URL. The functions share no state.
 */
#include "inkprefs/update/VersionFile.h"

#include <iconv.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace ink::prefs {

std::string VersionFileLocation(const std::string& host) {
    return host + "/wp-content/uploads/" + kVersionFileName;
}

// Decodes each sequence to its code point, because correct lead and continuation bytes alone do
// not make it valid. Empty input counts as valid.
bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t value = 0;
        // C0 and C1 are left out because they could only start overlong forms of ASCII, so
        // two-byte sequences need no overlong test further down.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
            value = b0 & 0x1Fu;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            value = b0 & 0x0Fu;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            value = b0 & 0x07u;
        } else {
            return false;
        }
        // i is below n here, so the subtraction cannot wrap; a sequence cut off by the end is
        // refused before its missing bytes are read.
        if (n - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            if ((b & 0xC0u) != 0x80u)
                return false;
            value = (value << 6) | (b & 0x3Fu);
        }
        // E0 80 80 decodes to 0, below 0x800, so it is overlong; ED A0 80 decodes to 0xD800, a
        // surrogate; F4 90 80 80 gives 0x110000, past the last code point.
        const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
        if (overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

std::string cleanUTF8(std::string_view bytes) {
    iconv_t cd = iconv_open("UTF-8//IGNORE", "UTF-8");
    // An iconv that does not know the //IGNORE suffix still works with the plain name, since the
    // loop below skips bad bytes itself.
    if (cd == reinterpret_cast<iconv_t>(-1))
        cd = iconv_open("UTF-8", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    std::vector<char> in(bytes.begin(), bytes.end());
    std::vector<char> out(bytes.size());
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        // Tells whether the call consumed anything. After progress the loop simply calls again;
        // without it a byte must be skipped, or the same error would repeat forever.
        const std::size_t before = inLeft;
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1))
            break;
        if (errno == EILSEQ) {
            // Some iconv builds stop at the bad sequence even with //IGNORE: step over a byte.
            if (inLeft == before) {
                ++inPtr;
                --inLeft;
            }
            continue;
        }
        break;  // EINVAL: a sequence cut off at the end; E2BIG cannot happen (same size)
    }
    iconv_close(cd);
    // outPtr has moved past the last byte written, so its distance from the start is the length of
    // the cleaned text.
    return std::string(out.data(), static_cast<std::size_t>(outPtr - out.data()));
}

namespace {

// The integer value of a short text: leading blanks, an optional sign, then digits up to the
// first other character; 0 when there are none.
int LeadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // The only caller passes at most four characters, so the value stays within 9999 and cannot
    // overflow; longer text would need a range check.
    int value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

// Start of the character that ends just before `end` in valid UTF-8 text.
std::size_t PreviousCharacter(std::string_view text, std::size_t end) {
    // end must be above 0. Continuation bytes (10xxxxxx) are stepped over backwards until a lead
    // or ASCII byte is reached.
    std::size_t i = end - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0u) == 0x80u)
        --i;
    return i;
}

}  // namespace

VersionFileInfo ParseVersionFile(std::string_view bytes) {
    VersionFileInfo info;
    // Declared outside the if because text may become a view into it and is used until the end of
    // the function.
    std::string cleaned;
    std::string_view text = bytes;
    if (!IsValidUtf8(text)) {
        cleaned = cleanUTF8(bytes);
        if (!IsValidUtf8(cleaned))
            return info;
        text = cleaned;
    }
    info.text = true;

    // The four characters include blanks and a sign: "6320" gives 6320, while " 6320" is cut to "
    // 632" and gives 632.
    if (const auto at = text.find(kVersionKey); at != std::string_view::npos)
        info.version = LeadingInteger(text.substr(at + kVersionKey.size(), 4));

    const auto urlAt = text.find(kUrlKey);
    const auto descriptorAt = text.find(kDescriptorKey);
    // Both keys are required, the URL key first; otherwise downloadUrl is left as it was
    // constructed.
    if (urlAt != std::string_view::npos && descriptorAt != std::string_view::npos) {
        const std::size_t start = urlAt + kUrlKey.size();
        if (descriptorAt > start) {
            // The one character just before the descriptor key is treated as a separator and
            // dropped, whatever its byte length. If it is the only character between the keys, the
            // URL is empty.
            const std::size_t end = PreviousCharacter(text, descriptorAt);
            if (end >= start)
                info.downloadUrl = std::string(text.substr(start, end - start));
        }
    }
    return info;
}

std::string VersionDigits(int v) {
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", v / 1000, (v / 100) % 10, (v / 10) % 10,
                  v % 10);
    return text;
}

std::string NewVersionMessage(const std::string& foundText, int version) {
    return " " + foundText + " " + VersionDigits(version);
}

bool IsHttpUrl(std::string_view url) {
    if (url.size() > 2048)
        return false;
    // Only the URL's characters are lowered, so the scheme passed in must already be lower case.
    auto startsWith = [&](std::string_view scheme) {
        if (url.size() < scheme.size())
            return false;
        for (std::size_t i = 0; i < scheme.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != scheme[i])
                return false;
        }
        return true;
    };
    std::size_t rest = 0;
    if (startsWith("http://"))
        rest = 7;
    else if (startsWith("https://"))
        rest = 8;
    else
        return false;
    // Blanks, control characters, DEL and non-ASCII bytes are refused anywhere in the URL; such
    // characters have to arrive percent-encoded.
    for (const char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F)
            return false;
    }
    // Without a path, query or fragment the search gives npos, and substr clamps the huge count to
    // the end of the URL.
    const std::string_view authority = url.substr(rest, url.find_first_of("/?#", rest) - rest);
    // A host is needed after any user part.
    const auto at = authority.rfind('@');
    const std::string_view host =
        at == std::string_view::npos ? authority : authority.substr(at + 1);
    return !host.empty() && host[0] != ':';
}

}  // namespace ink::prefs
