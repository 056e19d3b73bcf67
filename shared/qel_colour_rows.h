/* Rows of 24-bit (blue, green, red) and 32-bit pixels recoded between RGB
 * and YUV (studio range), HSL (hue byte x 254, saturation and lightness
 * x 255) and CMYK, in exact integer arithmetic, 16 pixels at a time where
 * the processor has AVX-512 byte shuffles. Header only: the program's
 * built-in conversions and the extended filter library each compile their
 * own copy and hand in what differs between them, their double-precision
 * routine for the pixels whose result lies exactly on a half (its rounding
 * errors decide those) and the lightness/saturation table built from it.
 *
 * Why the integer forms give the double routines' bytes: every result the
 * routines round is a fraction of small integers (thousandths for YUV,
 * N / 3d for the hue, (127 Q + (P - Q) W) / 32385 for HSL to RGB). Off a
 * half, such a fraction is at least 1/65000 from the rounding boundary,
 * far beyond the 1e-13 the double arithmetic can stray; on a half the
 * double routine is asked. Lightness and saturation come from a table the
 * double routine filled. The tests run every byte triple through both. */
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QEL_COLOUR_ROWS_SIMD 1
#include <immintrin.h>
#endif

namespace qelcolour {

// Recodes one pixel in place with the double-precision routine.
using PixelFn = void (*)(uint8_t* pixel);

// Nearest integer of n / 1000 for n >= 0, or -1 on an exact half.
inline int RoundThousandths(int n)
{
    const int q = n / 1000, rem = n - 1000 * q;
    if (rem == 500)
        return -1;
    return rem > 500 ? q + 1 : q;
}

// Keeps the numerators of the YUV to RGB sums positive.
constexpr int kShift = 300;

// The hue byte of the table that marks an exact half (hue bytes reach 254).
constexpr uint8_t kHueHalf = 255;

// RGB to HSL by tables: lightness and saturation depend on the largest and
// smallest channel alone; the hue on which channel is largest (red wins a
// tie, then green), their difference d and the difference of the other two.
struct HslTables {
    // lightness | saturation << 8 at max * 256 + min; two spare entries
    // for reads four bytes wide.
    uint16_t ls[256 * 256 + 2];
    // at (largest * 256 + d) * 512 + difference + 255; three spare bytes.
    uint8_t hue[3 * 256 * 512 + 3];

    // lightAndSat(max, min, l, s) gives the library's own bytes.
    template <class LightAndSat>
    explicit HslTables(LightAndSat lightAndSat)
    {
        std::memset(ls, 0, sizeof ls);
        std::memset(hue, 0, sizeof hue);
        for (int mx = 0; mx < 256; ++mx)
            for (int mn = 0; mn <= mx; ++mn) {
                uint8_t l = 0, s = 0;
                lightAndSat(uint8_t(mx), uint8_t(mn), l, s);
                ls[mx * 256 + mn] = uint16_t(l | s << 8);
            }
        // Hue x 254 = N / (3 d), a negative red hue one turn further on.
        const int turn[3] = {0, 254, 508};
        for (int c = 0; c < 3; ++c)
            for (int d = 1; d < 256; ++d)
                for (int diff = -d; diff <= d; ++diff) {
                    const int n = 127 * diff + turn[c] * d + (c == 0 && diff < 0 ? 762 * d : 0);
                    const int q = n / (3 * d), rem2 = 2 * (n - 3 * d * q);
                    hue[(c * 256 + d) * 512 + diff + 255] =
                        rem2 == 3 * d ? kHueHalf : uint8_t(rem2 > 3 * d ? q + 1 : q);
                }
    }
};

// ---------------------------------------------------------------------------
// One pixel at a time.

inline void RgbToYuvPlain(uint8_t* p, size_t n, PixelFn half)
{
    for (size_t i = 0; i < n; ++i, p += 3) {
        const int r = p[2], g = p[1], b = p[0];
        const int y = RoundThousandths(257 * r + 504 * g + 98 * b);
        const int u = RoundThousandths(439 * b - 148 * r - 291 * g + 128000);
        const int v = RoundThousandths(439 * r - 368 * g - 71 * b + 128000);
        if ((y | u | v) < 0) {
            half(p);
            continue;
        }
        p[2] = uint8_t(y + 16);
        p[1] = uint8_t(u);
        p[0] = uint8_t(v);
    }
}

inline void YuvToRgbPlain(uint8_t* p, size_t n, PixelFn half)
{
    for (size_t i = 0; i < n; ++i, p += 3) {
        const int y = p[2], u = p[1] - 128, v = p[0] - 128;
        const int a = 1164 * (y - 16) + 1000 * kShift;
        const int r = RoundThousandths(a + 1596 * v);
        const int g = RoundThousandths(a - 813 * v - 391 * u);
        const int b = RoundThousandths(a + 2018 * u);
        if ((r | g | b) < 0) {
            half(p);
            continue;
        }
        p[2] = uint8_t(std::clamp(r - kShift, 0, 255));
        p[1] = uint8_t(std::clamp(g - kShift, 0, 255));
        p[0] = uint8_t(std::clamp(b - kShift, 0, 255));
    }
}

inline void RgbToHslPlain(uint8_t* p, size_t n, const HslTables& t, PixelFn half)
{
    for (size_t i = 0; i < n; ++i, p += 3) {
        const int r = p[2], g = p[1], b = p[0];
        const int mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
        const uint16_t ls = t.ls[mx * 256 + mn];
        const int c = r == mx ? 0 : g == mx ? 1 : 2;
        const int diff = c == 0 ? g - b : c == 1 ? b - r : r - g;
        const uint8_t h = t.hue[(c * 256 + d) * 512 + diff + 255];
        if (h == kHueHalf) {
            half(p);
            continue;
        }
        p[2] = h;
        p[1] = uint8_t(ls >> 8);
        p[0] = uint8_t(ls);
    }
}

// HSL to RGB: with P = m2 x 255^2 and Q = m1 x 255^2 (whole numbers) and a
// channel's hue as T / 762 of a turn, the channel is
// (127 Q + (P - Q) W) / (127 x 255), W the ramp of T clamped to 0 .. 127.
// The denominator is odd: no result lies on a half.
inline uint8_t HslChannel(int P, int Q, int T)
{
    if (T < 0)
        T += 762;
    else if (T > 762)
        T -= 762;
    const int W = std::clamp(std::min(T, 508 - T), 0, 127);
    return uint8_t((2 * (127 * Q + (P - Q) * W) + 32385) / 64770);
}

inline void HslToRgbPlain(uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i, p += 3) {
        const int h = p[2], s = p[1], l = p[0];
        const int P = l <= 127 ? l * (255 + s) : 255 * (l + s) - l * s;
        const int Q = 510 * l - P;
        p[2] = HslChannel(P, Q, 3 * h + 254);
        p[1] = HslChannel(P, Q, 3 * h);
        p[0] = HslChannel(P, Q, 3 * h - 254);
    }
}

// C, M, Y less K are the largest channel less each one; K is 255 less the
// largest. Pixels of four bytes.
inline void RgbToCmykPlain(uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i, p += 4) {
        const uint8_t mx = std::max({p[0], p[1], p[2]});
        p[3] = uint8_t(255 - mx);
        p[2] = uint8_t(mx - p[2]);
        p[1] = uint8_t(mx - p[1]);
        p[0] = uint8_t(mx - p[0]);
    }
}

// RGB to CMYK from n 24-bit pixels at src into 32-bit ones at dst (taken
// from the right end, so dst may also be src itself or lie after it).
inline void RgbToCmykFrom24Plain(const uint8_t* src, uint8_t* dst, size_t n)
{
    for (size_t i = n; i-- > 0;) {
        const uint8_t b = src[3 * i], g = src[3 * i + 1], r = src[3 * i + 2];
        const uint8_t mx = std::max({b, g, r});
        uint8_t* d = dst + 4 * i;
        d[3] = uint8_t(255 - mx);
        d[2] = uint8_t(mx - r);
        d[1] = uint8_t(mx - g);
        d[0] = uint8_t(mx - b);
    }
}

inline void CmykToRgbPlain(uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i, p += 4) {
        const int k = p[3];
        p[2] = uint8_t(255 - std::min(255, p[2] + k));
        p[1] = uint8_t(255 - std::min(255, p[1] + k));
        p[0] = uint8_t(255 - std::min(255, p[0] + k));
    }
}

#ifdef QEL_COLOUR_ROWS_SIMD

// ---------------------------------------------------------------------------
// Sixteen pixels at a time: the three bytes of each pixel spread into 32-bit
// lanes, the integer forms on the lanes, the bytes gathered back.

#define QEL_COLOUR_SIMD __attribute__((target("avx512f,avx512bw,avx512vbmi")))

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

struct Lanes {
    __m512i b, g, r;
};

constexpr __mmask64 kPixels16 = (__mmask64(1) << 48) - 1;
constexpr __mmask64 kLowBytes = 0x1111111111111111ull;  // byte 0 of each 32-bit lane
constexpr __mmask64 kPairBytes = 0x5555555555555555ull; // bytes 0 and 2

// Byte k of each pixel (0 blue, 1 green, 2 red) into byte 0 of a lane,
// `second` >= 0 a second one into byte 2 (the high 16-bit half).
QEL_COLOUR_SIMD inline __m512i PairIndex(int first, int second)
{
    alignas(64) uint8_t pick[64];
    for (int j = 0; j < 16; ++j) {
        pick[4 * j] = uint8_t(3 * j + first);
        pick[4 * j + 1] = 0;
        pick[4 * j + 2] = uint8_t(second < 0 ? 0 : 3 * j + second);
        pick[4 * j + 3] = 0;
    }
    return _mm512_load_si512(pick);
}

// The three bytes of 16 pixels as 32-bit lanes.
struct Spreader {
    __m512i b, g, r;
    QEL_COLOUR_SIMD Spreader() : b(PairIndex(0, -1)), g(PairIndex(1, -1)), r(PairIndex(2, -1)) {}
    QEL_COLOUR_SIMD Lanes operator()(__m512i raw) const
    {
        return {_mm512_maskz_permutexvar_epi8(kLowBytes, b, raw), _mm512_maskz_permutexvar_epi8(kLowBytes, g, raw),
                _mm512_maskz_permutexvar_epi8(kLowBytes, r, raw)};
    }
};

// Lanes of 0 .. 255 (their low bytes) back into pixels at p: 48 bytes with
// a masked store, or, where the caller keeps the 16 bytes after them inside
// its own run (no other thread may write them meanwhile), all 64 with a
// plain store, those 16 the bytes they held (raw, as loaded).
struct Packer {
    __m512i blueGreen, red;
    __mmask64 firstTwo;
    QEL_COLOUR_SIMD Packer()
    {
        alignas(64) uint8_t bg[64], r[64];
        firstTwo = 0;
        for (int j = 0; j < 64; ++j)
            bg[j] = r[j] = 0;
        for (int j = 0; j < 16; ++j) {
            bg[3 * j] = uint8_t(4 * j);           // blue lane j
            bg[3 * j + 1] = uint8_t(64 + 4 * j);  // green lane j
            r[3 * j + 2] = uint8_t(4 * j);        // red lane j
            firstTwo |= __mmask64(3) << (3 * j);
        }
        for (int j = 48; j < 64; ++j)
            r[j] = uint8_t(64 + j); // raw's own bytes
        blueGreen = _mm512_load_si512(bg);
        red = _mm512_load_si512(r);
    }
    QEL_COLOUR_SIMD void operator()(uint8_t* p, __m512i b, __m512i g, __m512i r, __m512i raw, bool whole) const
    {
        const __m512i out = _mm512_mask_blend_epi8(firstTwo, _mm512_permutex2var_epi8(r, red, raw),
                                                   _mm512_permutex2var_epi8(b, blueGreen, g));
        if (whole)
            _mm512_storeu_si512(p, out);
        else
            _mm512_mask_storeu_epi8(p, kPixels16, out);
    }
};

// Pixels a step takes with plain loads and stores: 16 worked, and the 16
// bytes after them (six more pixels) read and written back unchanged.
constexpr size_t kPlainStep = 22;

QEL_COLOUR_SIMD inline __m512i LoadPixels(const uint8_t* p, bool whole)
{
    return whole ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi8(kPixels16, p);
}

// Nearest integer of n / 1000 given t = n + 500 (0 <= t < 2^22): the floor
// of t / 1000. The float quotient is exact except where t is a whole
// multiple of 1000, which is where n lies on a half: those lanes are added
// to `half` and done again by the double routine.
QEL_COLOUR_SIMD inline __m512i Thousandths(__m512i t, __mmask16& half)
{
    const __m512i q = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(t), _mm512_set1_ps(0.001f)));
    const __m512i rem = _mm512_sub_epi32(t, _mm512_mullo_epi32(q, _mm512_set1_epi32(1000)));
    half |= _mm512_cmpeq_epi32_mask(rem, _mm512_setzero_si512()) | _mm512_cmpeq_epi32_mask(rem, _mm512_set1_epi32(1000));
    return q;
}

// The pixels of the lanes in `half` done again from the original bytes.
inline void Halves(uint8_t* p, const uint8_t* original, __mmask16 half, PixelFn fn)
{
    for (int j = 0; j < 16; ++j)
        if (half & (1u << j)) {
            std::memcpy(p + 3 * j, original + 3 * j, 3);
            fn(p + 3 * j);
        }
}

QEL_COLOUR_SIMD inline __m512i Mul(__m512i a, int k)
{
    return _mm512_mullo_epi32(a, _mm512_set1_epi32(k));
}

QEL_COLOUR_SIMD inline __m512i Pair(int a, int b)
{
    return _mm512_set1_epi32(int(uint32_t(uint16_t(int16_t(a))) | uint32_t(uint16_t(int16_t(b))) << 16));
}

// a x first + b x second of each lane's two 16-bit halves.
QEL_COLOUR_SIMD inline __m512i Dot(__m512i pairs, int a, int b)
{
    return _mm512_madd_epi16(pairs, Pair(a, b));
}

// Whole blocks of 64 pixels: three vectors loaded and three stored, none
// of them overlapping a store of the block before. (A load that overlaps a
// store still under way waits for it, which would chain every step to the
// one before it.) Group g of 16 pixels starts at byte 48 g: groups 0 and 1
// lie in the first two vectors, groups 2 and 3 in the last two.
constexpr size_t kBlock = 64;

struct BlockSpreader {
    __m512i pick[4][3]; // [group][blue, green, red]
    QEL_COLOUR_SIMD BlockSpreader()
    {
        for (int g = 0; g < 4; ++g)
            for (int k = 0; k < 3; ++k) {
                alignas(64) uint8_t idx[64] = {};
                const int base = g < 2 ? 48 * g : 48 * g - 64;
                for (int j = 0; j < 16; ++j)
                    idx[4 * j] = uint8_t(base + 3 * j + k);
                pick[g][k] = _mm512_load_si512(idx);
            }
    }
    QEL_COLOUR_SIMD Lanes operator()(int g, const __m512i v[3]) const
    {
        const __m512i a = g < 2 ? v[0] : v[1], b = g < 2 ? v[1] : v[2];
        return {_mm512_maskz_permutex2var_epi8(kLowBytes, a, pick[g][0], b),
                _mm512_maskz_permutex2var_epi8(kLowBytes, a, pick[g][1], b),
                _mm512_maskz_permutex2var_epi8(kLowBytes, a, pick[g][2], b)};
    }
};

// Lanes of 0 .. 255 back into four groups of 48 bytes, then into the three
// vectors of the block.
struct BlockPacker {
    __m512i blueGreen, red, join[3];
    __mmask64 firstTwo;
    QEL_COLOUR_SIMD BlockPacker()
    {
        alignas(64) uint8_t bg[64] = {}, r[64] = {}, j[3][64];
        firstTwo = 0;
        for (int k = 0; k < 16; ++k) {
            bg[3 * k] = uint8_t(4 * k);          // blue lane k
            bg[3 * k + 1] = uint8_t(64 + 4 * k); // green lane k
            r[3 * k + 2] = uint8_t(4 * k);       // red lane k
            firstTwo |= __mmask64(3) << (3 * k);
        }
        // Vector m holds bytes 64 m .. 64 m + 63 of the block: the tail of
        // group m from its byte 16 m, then the head of group m + 1.
        for (int m = 0; m < 3; ++m)
            for (int k = 0; k < 64; ++k) {
                const int from = 16 * m + k;
                j[m][k] = uint8_t(from < 48 ? from : 64 + from - 48);
            }
        blueGreen = _mm512_load_si512(bg);
        red = _mm512_load_si512(r);
        for (int m = 0; m < 3; ++m)
            join[m] = _mm512_load_si512(j[m]);
    }
    QEL_COLOUR_SIMD __m512i Group(__m512i b, __m512i g, __m512i r) const
    {
        return _mm512_mask_blend_epi8(firstTwo, _mm512_permutexvar_epi8(red, r),
                                      _mm512_permutex2var_epi8(b, blueGreen, g));
    }
    QEL_COLOUR_SIMD void Store(uint8_t* p, const __m512i group[4]) const
    {
        for (int m = 0; m < 3; ++m)
            _mm512_storeu_si512(p + 64 * m, _mm512_permutex2var_epi8(group[m], join[m], group[m + 1]));
    }
};

// The whole blocks at the start of a run of n pixels at p through `kernel`,
// which takes the lanes of 16 pixels, gives the lanes of the blue, green and
// red places and answers the pixels `half` is to do again from their
// original bytes. Answers the pixels done.
template <class Kernel>
QEL_COLOUR_SIMD inline size_t Blocks(uint8_t* p, size_t n, const Kernel& kernel, PixelFn half)
{
    if (n < kBlock)
        return 0;
    const BlockSpreader spread;
    const BlockPacker pack;
    size_t i = 0;
    for (; i + kBlock <= n; i += kBlock, p += 3 * kBlock) {
        const __m512i v[3] = {_mm512_loadu_si512(p), _mm512_loadu_si512(p + 64), _mm512_loadu_si512(p + 128)};
        __m512i groups[4];
        uint64_t halves = 0;
        for (int g = 0; g < 4; ++g) {
            __m512i out[3];
            halves |= uint64_t(kernel(spread(g, v), out)) << (16 * g);
            groups[g] = pack.Group(out[0], out[1], out[2]);
        }
        pack.Store(p, groups);
        if (halves) {
            alignas(64) uint8_t original[3 * kBlock];
            for (int m = 0; m < 3; ++m)
                _mm512_store_si512(original + 64 * m, v[m]);
            do {
                const int j = __builtin_ctzll(halves);
                halves &= halves - 1;
                std::memcpy(p + 3 * j, original + 3 * j, 3);
                half(p + 3 * j);
            } while (halves);
        }
    }
    return i;
}

// The pixels after the whole blocks, 16 at a time.
template <class Kernel>
QEL_COLOUR_SIMD inline size_t Groups(uint8_t* p, size_t n, const Kernel& kernel, PixelFn half)
{
    const Spreader spread;
    const Packer pack;
    size_t i = 0;
    for (; i + 16 <= n; i += 16, p += 48) {
        const bool whole = i + kPlainStep <= n;
        const __m512i raw = LoadPixels(p, whole);
        __m512i out[3];
        const __mmask16 halves = kernel(spread(raw), out);
        pack(p, out[0], out[1], out[2], raw, whole);
        if (halves) {
            alignas(64) uint8_t original[64];
            _mm512_store_si512(original, raw);
            Halves(p, original, halves, half);
        }
    }
    return i;
}

// Blocks, then groups of 16, then the plain loop for the last pixels.
template <class Kernel, class Plain>
QEL_COLOUR_SIMD inline void RunSimd(uint8_t* p, size_t n, const Kernel& kernel, PixelFn half, Plain plain)
{
    size_t i = Blocks(p, n, kernel, half);
    i += Groups(p + 3 * i, n - i, kernel, half);
    plain(p + 3 * i, n - i);
}

// Red and green of each pixel as 16-bit halves, and blue with a constant
// 250 whose partner coefficient adds the sum's constant and the 500 that
// makes the floor round: 250 x 2 = 500, 250 x 514 = 128000 + 500.
struct RgbToYuvKernel {
    QEL_COLOUR_SIMD __mmask16 operator()(const Lanes& c, __m512i out[3]) const
    {
        const __m512i rg = _mm512_or_si512(c.r, _mm512_slli_epi32(c.g, 16));
        const __m512i b = _mm512_or_si512(c.b, _mm512_set1_epi32(250 << 16));
        __mmask16 halves = 0;
        const __m512i y = _mm512_add_epi32(Thousandths(_mm512_add_epi32(Dot(rg, 257, 504), Dot(b, 98, 2)), halves),
                                           _mm512_set1_epi32(16));
        const __m512i u = Thousandths(_mm512_add_epi32(Dot(rg, -148, -291), Dot(b, 439, 514)), halves);
        const __m512i v = Thousandths(_mm512_add_epi32(Dot(rg, 439, -368), Dot(b, -71, 514)), halves);
        // Y in the red place, U in the green, V in the blue.
        out[0] = v;
        out[1] = u;
        out[2] = y;
        return halves;
    }
};

QEL_COLOUR_SIMD inline void RgbToYuvSimd(uint8_t* p, size_t n, PixelFn half)
{
    RunSimd(p, n, RgbToYuvKernel{}, half, [half](uint8_t* q, size_t m) { RgbToYuvPlain(q, m, half); });
}

// Y (red place) with V (blue place) as 16-bit halves, and U (green place)
// alone; the constant parts of 1164 (Y - 16) + k (U or V - 128) + 1000 x
// shift + 500 gathered.
struct YuvToRgbKernel {
    QEL_COLOUR_SIMD __mmask16 operator()(const Lanes& c, __m512i out[3]) const
    {
        const int base = -1164 * 16 + 1000 * kShift + 500;
        const __m512i yv = _mm512_or_si512(c.r, _mm512_slli_epi32(c.b, 16));
        const __m512i u = c.g;
        __mmask16 halves = 0;
        const __m512i r = Thousandths(_mm512_add_epi32(Dot(yv, 1164, 1596), _mm512_set1_epi32(base - 1596 * 128)), halves);
        const __m512i g = Thousandths(_mm512_add_epi32(_mm512_add_epi32(Dot(yv, 1164, -813), Dot(u, -391, 0)),
                                                       _mm512_set1_epi32(base + 813 * 128 + 391 * 128)),
                                      halves);
        const __m512i b = Thousandths(_mm512_add_epi32(_mm512_add_epi32(Dot(yv, 1164, 0), Dot(u, 2018, 0)),
                                                       _mm512_set1_epi32(base - 2018 * 128)),
                                      halves);
        const __m512i shift = _mm512_set1_epi32(kShift), zero = _mm512_setzero_si512(), top = _mm512_set1_epi32(255);
        out[0] = _mm512_min_epi32(_mm512_max_epi32(_mm512_sub_epi32(b, shift), zero), top);
        out[1] = _mm512_min_epi32(_mm512_max_epi32(_mm512_sub_epi32(g, shift), zero), top);
        out[2] = _mm512_min_epi32(_mm512_max_epi32(_mm512_sub_epi32(r, shift), zero), top);
        return halves;
    }
};

QEL_COLOUR_SIMD inline void YuvToRgbSimd(uint8_t* p, size_t n, PixelFn half)
{
    RunSimd(p, n, YuvToRgbKernel{}, half, [half](uint8_t* q, size_t m) { YuvToRgbPlain(q, m, half); });
}

// Lightness and saturation from the table (one gather); the hue N / (3 d)
// by a float division: N and 3 d are whole numbers below 2^18, exact in
// floats, and the correctly rounded quotient is within 8e-6 of the true
// one, which lies at least 6.5e-4 off a half unless it is one, and then
// the quotient is that half exactly. The pixels whose hue lies on a half
// are answered.
struct RgbToHslKernel {
    const HslTables& t;
    QEL_COLOUR_SIMD __mmask16 operator()(const Lanes& c, __m512i out[3]) const
    {
        const __m512i byte = _mm512_set1_epi32(255);
        const __m512i mx = _mm512_max_epi32(_mm512_max_epi32(c.r, c.g), c.b);
        const __m512i mn = _mm512_min_epi32(_mm512_min_epi32(c.r, c.g), c.b);
        const __m512i ls = _mm512_i32gather_epi32(_mm512_add_epi32(_mm512_slli_epi32(mx, 8), mn), t.ls, 2);
        // Which channel is largest, red first, then green; the difference
        // of the other two; the turns before the hue's sector.
        const __mmask16 redMax = _mm512_cmpeq_epi32_mask(c.r, mx);
        const __mmask16 greenMax = _mm512_kandn(redMax, _mm512_cmpeq_epi32_mask(c.g, mx));
        __m512i diff = _mm512_sub_epi32(c.r, c.g);
        diff = _mm512_mask_sub_epi32(diff, greenMax, c.b, c.r);
        diff = _mm512_mask_sub_epi32(diff, redMax, c.g, c.b);
        __m512 turn = _mm512_set1_ps(508.0f);
        turn = _mm512_mask_mov_ps(turn, greenMax, _mm512_set1_ps(254.0f));
        turn = _mm512_mask_mov_ps(turn, redMax, _mm512_setzero_ps());
        turn = _mm512_mask_mov_ps(turn, redMax & _mm512_cmplt_epi32_mask(diff, _mm512_setzero_si512()),
                                  _mm512_set1_ps(762.0f));
        const __m512 d = _mm512_cvtepi32_ps(_mm512_sub_epi32(mx, mn));
        const __m512 num =
            _mm512_fmadd_ps(_mm512_cvtepi32_ps(diff), _mm512_set1_ps(127.0f), _mm512_mul_ps(turn, d));
        // A grey pixel (d = 0) makes q not a number: no half, and the
        // integer of it, 0x80000000, has the hue byte 0 the grey needs.
        const __m512 q = _mm512_div_ps(num, _mm512_mul_ps(d, _mm512_set1_ps(3.0f)));
        // H in the red place, S in the green, L in the blue.
        out[0] = _mm512_and_si512(ls, byte);
        out[1] = _mm512_and_si512(_mm512_srli_epi32(ls, 8), byte);
        out[2] = _mm512_cvtps_epi32(q);
        return _mm512_cmp_ps_mask(_mm512_sub_ps(q, _mm512_floor_ps(q)), _mm512_set1_ps(0.5f), _CMP_EQ_OQ);
    }
};

QEL_COLOUR_SIMD inline void RgbToHslSimd(uint8_t* p, size_t n, const HslTables& t, PixelFn half)
{
    RunSimd(p, n, RgbToHslKernel{t}, half, [&t, half](uint8_t* q, size_t m) { RgbToHslPlain(q, m, t, half); });
}

// One channel: numerator 127 Q + (P - Q) W, below 2^24, exact in floats
// (the fused multiply-add rounds an exact whole number once); the
// correctly rounded quotient by 32385 is within 8e-6 of the true one,
// which lies at least 1.5e-5 from a half, so rounding it gives the byte.
// T is the channel's hue turned into 0 .. 762 already.
QEL_COLOUR_SIMD inline __m512i HslChannelSimd(__m512 base, __m512 span, __m512i T)
{
    const __m512i W = _mm512_min_epi32(
        _mm512_max_epi32(_mm512_min_epi32(T, _mm512_sub_epi32(_mm512_set1_epi32(508), T)), _mm512_setzero_si512()),
        _mm512_set1_epi32(127));
    const __m512 n = _mm512_fmadd_ps(span, _mm512_cvtepi32_ps(W), base);
    return _mm512_cvtps_epi32(_mm512_div_ps(n, _mm512_set1_ps(32385.0f)));
}

// No result lies on a half: nothing is answered.
struct HslToRgbKernel {
    QEL_COLOUR_SIMD __mmask16 operator()(const Lanes& c, __m512i out[3]) const
    {
        // H from the red place, S from the green, L from the blue; P and Q
        // are whole numbers below 2^16, exact in floats.
        const __m512 l = _mm512_cvtepi32_ps(c.b), s = _mm512_cvtepi32_ps(c.g);
        const __m512 ls = _mm512_mul_ps(l, s), c255 = _mm512_set1_ps(255.0f);
        const __m512 dark = _mm512_fmadd_ps(l, c255, ls);
        const __m512 light = _mm512_fmsub_ps(_mm512_add_ps(l, s), c255, ls);
        const __m512 P = _mm512_mask_mov_ps(light, _mm512_cmple_epi32_mask(c.b, _mm512_set1_epi32(127)), dark);
        const __m512 Q = _mm512_fmsub_ps(l, _mm512_set1_ps(510.0f), P);
        const __m512 base = _mm512_mul_ps(Q, _mm512_set1_ps(127.0f)), span = _mm512_sub_ps(P, Q);
        // The hues of the three channels as T / 762 of a turn: red's lies
        // in 254 .. 1019 and green's in 0 .. 765, so they can only pass a
        // whole turn; blue's in -254 .. 511 can only fall below none.
        const __m512i h3 = _mm512_add_epi32(_mm512_add_epi32(c.r, c.r), c.r);
        const __m512i third = _mm512_set1_epi32(254), turn = _mm512_set1_epi32(762);
        __m512i tr = _mm512_add_epi32(h3, third), tg = h3, tb = _mm512_sub_epi32(h3, third);
        tr = _mm512_mask_sub_epi32(tr, _mm512_cmpgt_epi32_mask(tr, turn), tr, turn);
        tg = _mm512_mask_sub_epi32(tg, _mm512_cmpgt_epi32_mask(tg, turn), tg, turn);
        tb = _mm512_mask_add_epi32(tb, _mm512_cmplt_epi32_mask(tb, _mm512_setzero_si512()), tb, turn);
        out[0] = HslChannelSimd(base, span, tb);
        out[1] = HslChannelSimd(base, span, tg);
        out[2] = HslChannelSimd(base, span, tr);
        return 0;
    }
};

QEL_COLOUR_SIMD inline void HslToRgbSimd(uint8_t* p, size_t n)
{
    RunSimd(p, n, HslToRgbKernel{}, nullptr, [](uint8_t* q, size_t m) { HslToRgbPlain(q, m); });
}

QEL_COLOUR_SIMD inline void RgbToCmykSimd(uint8_t* p, size_t n)
{
    const __m512i byte = _mm512_set1_epi32(255);
    size_t i = 0;
    for (; i + 16 <= n; i += 16, p += 64) {
        const __m512i v = _mm512_loadu_si512(p);
        const __m512i b = _mm512_and_si512(v, byte), g = _mm512_and_si512(_mm512_srli_epi32(v, 8), byte),
                      r = _mm512_and_si512(_mm512_srli_epi32(v, 16), byte);
        const __m512i mx = _mm512_max_epi32(_mm512_max_epi32(r, g), b);
        __m512i out = _mm512_sub_epi32(mx, b);
        out = _mm512_or_si512(out, _mm512_slli_epi32(_mm512_sub_epi32(mx, g), 8));
        out = _mm512_or_si512(out, _mm512_slli_epi32(_mm512_sub_epi32(mx, r), 16));
        out = _mm512_or_si512(out, _mm512_slli_epi32(_mm512_sub_epi32(byte, mx), 24));
        _mm512_storeu_si512(p, out);
    }
    RgbToCmykPlain(p, n - i);
}

QEL_COLOUR_SIMD inline void RgbToCmykFrom24Backward(const uint8_t* src, uint8_t* dst, size_t n)
{
    const Spreader spread;
    const __m512i byte = _mm512_set1_epi32(255);
    // Groups of 16 from the right end; each group is loaded before it is
    // stored, and stores never reach the bytes of pixels to its left.
    size_t i = n;
    for (; i >= 16; i -= 16) {
        const Lanes c = spread(_mm512_maskz_loadu_epi8(kPixels16, src + 3 * (i - 16)));
        const __m512i mx = _mm512_max_epi32(_mm512_max_epi32(c.r, c.g), c.b);
        __m512i out = _mm512_sub_epi32(mx, c.b);
        out = _mm512_or_si512(out, _mm512_slli_epi32(_mm512_sub_epi32(mx, c.g), 8));
        out = _mm512_or_si512(out, _mm512_slli_epi32(_mm512_sub_epi32(mx, c.r), 16));
        out = _mm512_or_si512(out, _mm512_slli_epi32(_mm512_sub_epi32(byte, mx), 24));
        _mm512_storeu_si512(dst + 4 * (i - 16), out);
    }
    RgbToCmykFrom24Plain(src, dst, i);
}

// Where the two runs do not overlap: whole blocks of 64 pixels from the
// left, three vectors read and four written. Each group of 16 pixels is
// spread with its bytes in place in 32-bit lanes (the fourth 0), the
// largest of the three spread over the lane; the lane less each byte gives
// C, M, Y less K and, inverted in the fourth byte, K.
QEL_COLOUR_SIMD inline void RgbToCmykFrom24Simd(const uint8_t* src, uint8_t* dst, size_t n)
{
    const uintptr_t from = reinterpret_cast<uintptr_t>(src), to = reinterpret_cast<uintptr_t>(dst);
    const bool apart = to >= from + 3 * n || to + 4 * n <= from;
    size_t i = 0;
    if (apart && n >= kBlock) {
        __m512i pick[4];
        for (int g = 0; g < 4; ++g) {
            alignas(64) uint8_t idx[64];
            const int base = g < 2 ? 48 * g : 48 * g - 64;
            for (int j = 0; j < 16; ++j) {
                for (int k = 0; k < 3; ++k)
                    idx[4 * j + k] = uint8_t(base + 3 * j + k);
                idx[4 * j + 3] = 0;
            }
            pick[g] = _mm512_load_si512(idx);
        }
        alignas(64) uint8_t first[64];
        for (int j = 0; j < 64; ++j)
            first[j] = uint8_t(j & ~3);
        const __m512i spreadFirst = _mm512_load_si512(first);
        const __mmask64 colour = 0x7777777777777777ull;
        const __m512i fourth = _mm512_set1_epi32(int(0xFF000000u));
        for (; i + kBlock <= n; i += kBlock) {
            const uint8_t* s = src + 3 * i;
            uint8_t* d = dst + 4 * i;
            const __m512i v[3] = {_mm512_loadu_si512(s), _mm512_loadu_si512(s + 64), _mm512_loadu_si512(s + 128)};
            for (int g = 0; g < 4; ++g) {
                const __m512i c = _mm512_maskz_permutex2var_epi8(colour, g < 2 ? v[0] : v[1], pick[g], g < 2 ? v[1] : v[2]);
                const __m512i mx = _mm512_max_epu8(_mm512_max_epu8(c, _mm512_srli_epi32(c, 8)), _mm512_srli_epi32(c, 16));
                const __m512i cmy = _mm512_sub_epi8(_mm512_shuffle_epi8(mx, spreadFirst), c);
                _mm512_storeu_si512(d + 64 * g, _mm512_xor_si512(cmy, fourth));
            }
        }
    }
    RgbToCmykFrom24Backward(src + 3 * i, dst + 4 * i, n - i);
}

QEL_COLOUR_SIMD inline void CmykToRgbSimd(uint8_t* p, size_t n)
{
    size_t i = 0;
    // Each byte less K's byte, saturating at 255, then inverted; K stays.
    alignas(64) uint8_t pick[64];
    for (int j = 0; j < 64; ++j)
        pick[j] = uint8_t(4 * (j / 4) + 3);
    const __m512i kIndex = _mm512_load_si512(pick);
    const __mmask64 colour = 0x7777777777777777ull;
    for (; i + 16 <= n; i += 16, p += 64) {
        const __m512i v = _mm512_loadu_si512(p);
        const __m512i k = _mm512_permutexvar_epi8(kIndex, v);
        const __m512i rgb = _mm512_xor_si512(_mm512_adds_epu8(v, k), _mm512_set1_epi8(char(0xFF)));
        _mm512_storeu_si512(p, _mm512_mask_blend_epi8(colour, v, rgb));
    }
    CmykToRgbPlain(p, n - i);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#undef QEL_COLOUR_SIMD

inline bool HaveSimd()
{
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi");
    }();
    return have;
}

#endif // QEL_COLOUR_ROWS_SIMD

// ---------------------------------------------------------------------------
// The rows: n pixels from p, the codes in the red, green and blue places;
// `simd` as UseSimd() answered for the whole call.

// True where the processor has the shuffles and ORVEK5_PLAIN_PIXEL_LOOPS
// (set to anything but 0) does not ask for the plain loops, which the tests
// use to check both roads.
inline bool UseSimd()
{
#ifdef QEL_COLOUR_ROWS_SIMD
    const char* plain = std::getenv("ORVEK5_PLAIN_PIXEL_LOOPS");
    return HaveSimd() && !(plain && *plain && *plain != '0');
#else
    return false;
#endif
}

inline void RgbToYuvRow(uint8_t* p, size_t n, PixelFn half, bool simd)
{
#ifdef QEL_COLOUR_ROWS_SIMD
    if (simd)
        return RgbToYuvSimd(p, n, half);
#endif
    (void)simd;
    RgbToYuvPlain(p, n, half);
}

inline void YuvToRgbRow(uint8_t* p, size_t n, PixelFn half, bool simd)
{
#ifdef QEL_COLOUR_ROWS_SIMD
    if (simd)
        return YuvToRgbSimd(p, n, half);
#endif
    (void)simd;
    YuvToRgbPlain(p, n, half);
}

inline void RgbToHslRow(uint8_t* p, size_t n, const HslTables& t, PixelFn half, bool simd)
{
#ifdef QEL_COLOUR_ROWS_SIMD
    if (simd)
        return RgbToHslSimd(p, n, t, half);
#endif
    (void)simd;
    RgbToHslPlain(p, n, t, half);
}

inline void HslToRgbRow(uint8_t* p, size_t n, bool simd)
{
#ifdef QEL_COLOUR_ROWS_SIMD
    if (simd)
        return HslToRgbSimd(p, n);
#endif
    (void)simd;
    HslToRgbPlain(p, n);
}

inline void RgbToCmykRow(uint8_t* p, size_t n, bool simd)
{
#ifdef QEL_COLOUR_ROWS_SIMD
    if (simd)
        return RgbToCmykSimd(p, n);
#endif
    (void)simd;
    RgbToCmykPlain(p, n);
}

inline void RgbToCmykFrom24Row(const uint8_t* src, uint8_t* dst, size_t n, bool simd)
{
#ifdef QEL_COLOUR_ROWS_SIMD
    if (simd)
        return RgbToCmykFrom24Simd(src, dst, n);
#endif
    (void)simd;
    RgbToCmykFrom24Plain(src, dst, n);
}

inline void CmykToRgbRow(uint8_t* p, size_t n, bool simd)
{
#ifdef QEL_COLOUR_ROWS_SIMD
    if (simd)
        return CmykToRgbSimd(p, n);
#endif
    (void)simd;
    CmykToRgbPlain(p, n);
}

} // namespace qelcolour
