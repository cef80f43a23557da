#include "inkhost/HotCell.h"

namespace ink::host {

void CHotCell::PlayAction(std::uint8_t /*flag*/) {}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::uint8_t CHotCell::GetCurrentAppIndex(const platform::FrontApplication& front,
                                          std::uint8_t& currentAppIndex) {
    const std::optional<std::string> name = front.Name();
    if (!name) {
        return 0;
    }
    std::uint8_t index = 0;
    if (EqualsIgnoringCase(*name, "Krita")) {
        index = 1;
    } else if (EqualsIgnoringCase(*name, "CLIP STUDIO PAINT")) {
        index = 2;
    }
    currentAppIndex = index;
    return index;
}

CHotCell* CAppEntry::At(const std::vector<std::unique_ptr<CHotCell>>& list, std::size_t index) {
    return index < list.size() ? list[index].get() : nullptr;
}

}  // namespace ink::host
