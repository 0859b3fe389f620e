// The one way the codecs read untrusted bytes: a position and the number of bytes left.
// Asking for more than is left calls the codec's own short-data routine, which raises the
// codec's error and does not return. Numbers are assembled from bytes, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace gi {

class ByteReader {
public:
    using ShortData = void (*)();

    // A negative size counts as no data at all.
    ByteReader(void const* data, int size, ShortData onShortData)
        : m_data(static_cast<unsigned char const*>(data))
        , m_size(size > 0 ? static_cast<std::size_t>(size) : 0)
        , m_position(0)
        , m_onShortData(onShortData)
    {
    }

    std::size_t size() const { return m_size; }
    std::size_t position() const { return m_position; }
    std::size_t remaining() const { return m_size - m_position; }
    bool has(std::size_t count) const { return count <= remaining(); }

    std::uint8_t u8()
    {
        require(1);
        return m_data[m_position++];
    }

    std::uint16_t u16le()
    {
        require(2);
        unsigned char const* p = m_data + m_position;
        m_position += 2;
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }

    std::uint32_t u32le()
    {
        require(4);
        unsigned char const* p = m_data + m_position;
        m_position += 4;
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
            | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }

    void skip(std::size_t count)
    {
        require(count);
        m_position += count;
    }

    // The next count bytes, which stay valid as long as the data; the position moves past them.
    unsigned char const* bytes(std::size_t count)
    {
        require(count);
        unsigned char const* p = m_data + m_position;
        m_position += count;
        return p;
    }

    // Moves to an absolute offset within the data.
    void seek(std::size_t offset)
    {
        if (offset > m_size)
            fail();
        m_position = offset;
    }

private:
    void require(std::size_t count) const
    {
        if (count > remaining())
            fail();
    }

    // The routine raises; should it ever return, reading on would leave the data.
    [[noreturn]] void fail() const
    {
        m_onShortData();
        std::abort();
    }

    unsigned char const* m_data;
    std::size_t m_size;
    std::size_t m_position;
    ShortData m_onShortData;
};

} // namespace gi
