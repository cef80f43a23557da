/*
 * Keeps the hidraw nodes in a table keyed by ids it hands out, and packs a USB bus and port path
 * into one number. Ids come from a counter and are not reused after removal, so a stale id finds
 * nothing. Lookups return copies, which stay valid after the entry is removed.
 */
#include "platform/linux/HidrawNodes.h"

#include <charconv>

namespace ink::platform::linux_backend {

// Bus in the top byte, then one nibble per port, at most six; bus 1 with path "2.3" gives
// 0x01230000. Ports above 15 become 15, and a malformed part ends the walk with the earlier ports
// kept.
std::uint32_t UsbLocationId(int busnum, const std::string& portPath) {
    std::uint32_t id = static_cast<std::uint32_t>(busnum & 0xFF) << 24;
    int shift = 20;
    std::size_t pos = 0;
    while (pos < portPath.size() && shift >= 0) {
        std::size_t end = portPath.find('.', pos);
        if (end == std::string::npos)
            end = portPath.size();
        unsigned port = 0;
        const auto [ptr, ec] = std::from_chars(portPath.data() + pos, portPath.data() + end, port);
        if (ec != std::errc() || ptr != portPath.data() + end)
            break;
        id |= (port > 15 ? 15u : port) << shift;
        shift -= 4;
        pos = end + 1;
    }
    return id;
}

HidServiceId HidrawNodes::Add(HidrawNode node) {
    const HidServiceId id = m_NextId++;
    m_Nodes.emplace(id, std::move(node));
    return id;
}

void HidrawNodes::Remove(HidServiceId id) {
    m_Nodes.erase(id);
}

std::optional<HidrawNode> HidrawNodes::Find(HidServiceId id) const {
    auto it = m_Nodes.find(id);
    if (it == m_Nodes.end())
        return std::nullopt;
    return it->second;
}

std::optional<HidServiceId> HidrawNodes::FindBySyspath(const std::string& syspath) const {
    for (const auto& [id, node] : m_Nodes) {
        if (node.syspath == syspath)
            return id;
    }
    return std::nullopt;
}

std::map<HidServiceId, HidrawNode> HidrawNodes::All() const {
    return m_Nodes;
}

}  // namespace ink::platform::linux_backend
