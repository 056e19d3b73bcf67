// Byte-wise minimum, maximum and the median of nine, on single bytes and on
// sixteen bytes at once, so the neighbourhood filters treat 8-bit and 24-bit
// rows alike as runs of channel bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qelfp {

inline uint8_t vmin(uint8_t a, uint8_t b) { return a < b ? a : b; }
inline uint8_t vmax(uint8_t a, uint8_t b) { return a < b ? b : a; }
inline uint8_t loadLane(const uint8_t* p) { return *p; }
inline void storeLane(uint8_t* p, uint8_t v) { *p = v; }

#if defined(__SSE2__)
using Lane16 = __m128i;
inline Lane16 vmin(Lane16 a, Lane16 b) { return _mm_min_epu8(a, b); }
inline Lane16 vmax(Lane16 a, Lane16 b) { return _mm_max_epu8(a, b); }
inline Lane16 load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store16(uint8_t* p, Lane16 v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
constexpr bool kHaveLane16 = true;
#else
struct Lane16 {
    uint8_t b[16];
};
inline Lane16 vmin(Lane16 a, Lane16 b)
{
    for (int i = 0; i < 16; ++i)
        a.b[i] = std::min(a.b[i], b.b[i]);
    return a;
}
inline Lane16 vmax(Lane16 a, Lane16 b)
{
    for (int i = 0; i < 16; ++i)
        a.b[i] = std::max(a.b[i], b.b[i]);
    return a;
}
inline Lane16 load16(const uint8_t* p)
{
    Lane16 v;
    std::memcpy(v.b, p, 16);
    return v;
}
inline void store16(uint8_t* p, Lane16 v) { std::memcpy(p, v.b, 16); }
constexpr bool kHaveLane16 = false;
#endif

template <class T>
inline void sort2(T& a, T& b)
{
    const T lo = vmin(a, b);
    b = vmax(a, b);
    a = lo;
}

// The fifth smallest of nine values (Paeth's exchange network, 19 steps).
template <class T>
inline T median9(T p0, T p1, T p2, T p3, T p4, T p5, T p6, T p7, T p8)
{
    sort2(p1, p2); sort2(p4, p5); sort2(p7, p8);
    sort2(p0, p1); sort2(p3, p4); sort2(p6, p7);
    sort2(p1, p2); sort2(p4, p5); sort2(p7, p8);
    sort2(p0, p3); sort2(p5, p8); sort2(p4, p7);
    sort2(p3, p6); sort2(p1, p4); sort2(p2, p5);
    sort2(p4, p7); sort2(p4, p2); sort2(p6, p4);
    sort2(p4, p2);
    return p4;
}

} // namespace qelfp

namespace qelfp {

// One row of a 3 x 3 neighbourhood operation on channel bytes: for every
// byte b in [b0, b1), dst[b] = op(the nine bytes around b), neighbours
// `step` bytes apart in a row (the bytes of a pixel). The rows above, at and
// below must hold b0 - step .. b1 + step - 1.
template <class Op>
inline void neighbourRow(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* dst, int64_t b0,
                         int64_t b1, int step, Op op)
{
    int64_t b = b0;
    if constexpr (kHaveLane16) {
        for (; b + 16 <= b1; b += 16)
            store16(dst + b, op(load16(up + b - step), load16(up + b), load16(up + b + step), load16(mid + b - step),
                                load16(mid + b), load16(mid + b + step), load16(down + b - step), load16(down + b),
                                load16(down + b + step)));
    }
    for (; b < b1; ++b)
        dst[b] = op(up[b - step], up[b], up[b + step], mid[b - step], mid[b], mid[b + step], down[b - step], down[b],
                    down[b + step]);
}

} // namespace qelfp
