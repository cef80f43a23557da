// Bounds-checked little-endian reads from outside bytes (HID reports, descriptors, requests).
// Every read names its offset; a read past the end yields false and leaves the output alone,
// so a short or hostile buffer can never be read beyond its length.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ink {

class ByteReader {
  public:
    constexpr ByteReader(const std::uint8_t* data, std::size_t size)
        : m_Data(data), m_Size(data ? size : 0) {}

    constexpr std::size_t size() const { return m_Size; }
    constexpr bool Has(std::size_t offset, std::size_t count) const {
        return offset <= m_Size && count <= m_Size - offset;
    }

    constexpr bool U8(std::size_t offset, std::uint8_t& out) const {
        if (!Has(offset, 1))
            return false;
        out = m_Data[offset];
        return true;
    }
    constexpr bool U16(std::size_t offset, std::uint16_t& out) const {
        std::uint32_t v = 0;
        if (!Unsigned(offset, 2, v))
            return false;
        out = static_cast<std::uint16_t>(v);
        return true;
    }
    constexpr bool U24(std::size_t offset, std::uint32_t& out) const {
        return Unsigned(offset, 3, out);
    }
    constexpr bool U32(std::size_t offset, std::uint32_t& out) const {
        return Unsigned(offset, 4, out);
    }

    // Byte at offset, or `fallback` when it lies beyond the end.
    constexpr std::uint8_t At(std::size_t offset, std::uint8_t fallback = 0) const {
        return offset < m_Size ? m_Data[offset] : fallback;
    }

  private:
    constexpr bool Unsigned(std::size_t offset, std::size_t count, std::uint32_t& out) const {
        if (!Has(offset, count))
            return false;
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < count; ++i) {
            v |= static_cast<std::uint32_t>(m_Data[offset + i]) << (8 * i);
        }
        out = v;
        return true;
    }

    const std::uint8_t* m_Data;
    std::size_t m_Size;
};

}  // namespace ink
