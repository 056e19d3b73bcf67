// Bounds-checked little-endian reads from a block of memory: every read
// past the end throws FormatError, so readers never touch bytes outside
// the data they were given.
#pragma once

#include "BmpCodec.h"

#include <cstddef>
#include <cstdint>

namespace winformats {

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t Size() const { return size_; }
    bool Has(uint64_t pos, uint64_t count) const { return pos <= size_ && count <= size_ - pos; }

    const uint8_t* Ptr(uint64_t pos, uint64_t count) const
    {
        if (!Has(pos, count))
            throw FormatError("the file is truncated");
        return data_ + pos;
    }
    uint8_t U8(uint64_t pos) const { return *Ptr(pos, 1); }
    uint16_t U16(uint64_t pos) const
    {
        const uint8_t* p = Ptr(pos, 2);
        return uint16_t(p[0] | (p[1] << 8));
    }
    int16_t I16(uint64_t pos) const { return int16_t(U16(pos)); }
    uint32_t U32(uint64_t pos) const
    {
        const uint8_t* p = Ptr(pos, 4);
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }
    int32_t I32(uint64_t pos) const { return int32_t(U32(pos)); }
    float F32(uint64_t pos) const
    {
        uint32_t v = U32(pos);
        float f;
        static_assert(sizeof f == 4);
        __builtin_memcpy(&f, &v, 4);
        return f;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

} // namespace winformats
