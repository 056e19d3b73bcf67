/*
 * Rewrites rows of pixel bytes in place: a 256-entry table look-up per byte, a look-up per channel
 * of 3-byte blue, green, red pixels, a reordering of those channels, and grey levels from such
 * pixels into a separate byte row. Each operation has a plain loop and, on x86-64 builds with GCC
 * or Clang, an AVX-512 VBMI version built on 64-byte shuffles. The public functions pick one of
 * the two by their shuffles argument, which callers can take from UseShuffles. UseShuffles
 * combines a cached CPU check with an environment switch.
 */
#include "PixelRows.h"

#include <array>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Defined only where the vector code below can be compiled; whether the running CPU has the
// instructions is checked separately in HaveShuffles.
#define QEL_PIXELROWS_VBMI 1
#include <immintrin.h>
#endif

namespace pixelrows {

namespace {

// ---------------------------------------------------------------------------
// Plain loops.

void LookupBytesPlain(uint8_t* p, size_t n, const uint8_t* t)
{
    size_t i = 0;
    // Eight bytes read and written at once; the look-ups are the work.
    for (; i + 8 <= n; i += 8) {
        // memcpy keeps the unaligned 8-byte access defined. Each byte is taken out and put back at
        // the same shift, so the result does not depend on byte order.
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        const uint64_t o = uint64_t(t[v & 255]) | uint64_t(t[(v >> 8) & 255]) << 8 |
                           uint64_t(t[(v >> 16) & 255]) << 16 | uint64_t(t[(v >> 24) & 255]) << 24 |
                           uint64_t(t[(v >> 32) & 255]) << 32 | uint64_t(t[(v >> 40) & 255]) << 40 |
                           uint64_t(t[(v >> 48) & 255]) << 48 | uint64_t(t[v >> 56]) << 56;
        std::memcpy(p + i, &o, 8);
    }
    // The last n mod 8 bytes, one at a time.
    for (; i < n; ++i)
        p[i] = t[p[i]];
}

// n counts 3-byte pixels: byte 0 goes through b, byte 1 through g and byte 2 through r.
void LookupPixelsPlain(uint8_t* p, size_t n, const uint8_t* b, const uint8_t* g, const uint8_t* r)
{
    for (size_t i = 0; i < n; ++i, p += 3) {
        p[0] = b[p[0]];
        p[1] = g[p[1]];
        p[2] = r[p[2]];
    }
}

// Output channel k takes input channel order[k]; e.g. order {2, 1, 0} swaps bytes 0 and 2. The
// copy in v makes every output read the unchanged pixel.
void PermutePixelsPlain(uint8_t* p, size_t n, const int order[3])
{
    const int o0 = order[0], o1 = order[1], o2 = order[2];
    for (size_t i = 0; i < n; ++i, p += 3) {
        const uint8_t v[3] = {p[0], p[1], p[2]};
        p[0] = v[o0];
        p[1] = v[o1];
        p[2] = v[o2];
    }
}

// One entry per possible weighted sum: 100 x 255 + 1 = 25501 entries, for sums 0 to 25500.
constexpr unsigned kGreySums = 30 * 255 + 59 * 255 + 11 * 255 + 1;

// (30 r + 59 g + 11 b) / 100 rounded half to even, for every sum.
struct GreyTable {
    std::array<uint8_t, kGreySums> level{};
    GreyTable()
    {
        for (unsigned n = 0; n < kGreySums; ++n) {
            unsigned q = n / 100, rem = n % 100;
            // E.g. 150 gives q 1 and remainder 50; q is odd, so it becomes 2. 250 gives q 2 and
            // stays 2.
            if (rem > 50 || (rem == 50 && (q & 1)))
                ++q;
            level[n] = uint8_t(q);
        }
    }
};

const GreyTable& Grey()
{
    // Built once, on first use; since C++11, initialising a function-local static is thread-safe.
    static const GreyTable table;
    return table;
}

void GreyFromPixelsPlain(const uint8_t* src, uint8_t* dst, size_t n)
{
    const uint8_t* level = Grey().level.data();
    // src[2] is weighted as red, src[1] as green and src[0] as blue.
    for (size_t i = 0; i < n; ++i, src += 3)
        dst[i] = level[30u * src[2] + 59u * src[1] + 11u * src[0]];
}

#ifdef QEL_PIXELROWS_VBMI

// ---------------------------------------------------------------------------
// 64-byte shuffles. A 256-entry table is four vectors: two two-source
// shuffles look a byte up in either half and its top bit chooses.

#define QEL_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// GCC 12 warns about the undefined first operands inside its own intrinsics.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

struct Table64 {
    __m512i q0, q1, q2, q3;
};

QEL_VBMI inline Table64 LoadTable(const uint8_t* t)
{
    return {_mm512_loadu_si512(t), _mm512_loadu_si512(t + 64), _mm512_loadu_si512(t + 128),
            _mm512_loadu_si512(t + 192)};
}

// permutex2var uses the low seven bits of each byte to pick from 128 table bytes. The byte's top
// bit (movepi8_mask) then selects the upper pair, entries 128 to 255.
QEL_VBMI inline __m512i Look(const Table64& t, __m512i x)
{
    const __m512i low = _mm512_permutex2var_epi8(t.q0, x, t.q1);
    const __m512i high = _mm512_permutex2var_epi8(t.q2, x, t.q3);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
}

// Shifting by 64 would be undefined, so a full vector gets all bits directly; e.g. n = 5 gives
// 0x1F.
QEL_VBMI inline __mmask64 FirstBytes(size_t n)
{
    return n >= 64 ? ~__mmask64(0) : (__mmask64(1) << n) - 1;
}

QEL_VBMI void LookupBytesVbmi(uint8_t* p, size_t n, const uint8_t* table)
{
    const Table64 t = LoadTable(table);
    size_t i = 0;
    for (; i + 64 <= n; i += 64)
        _mm512_storeu_si512(p + i, Look(t, _mm512_loadu_si512(p + i)));
    // The masked load and store touch only the n - i remaining bytes, none past the end of the
    // run.
    if (i < n) {
        const __mmask64 m = FirstBytes(n - i);
        _mm512_mask_storeu_epi8(p + i, m, Look(t, _mm512_maskz_loadu_epi8(m, p + i)));
    }
}

// Byte j of the k-th vector of a run that starts on a pixel is channel
// (64 k + j) mod 3; the pattern repeats every three vectors.
struct ChannelMasks {
    // Bytes with neither bit set are blue. Since 64 mod 3 is 1, vector k starts on channel k mod
    // 3.
    __mmask64 green[3], red[3];
    ChannelMasks()
    {
        for (int k = 0; k < 3; ++k) {
            green[k] = red[k] = 0;
            for (int j = 0; j < 64; ++j) {
                const int c = (64 * k + j) % 3;
                if (c == 1)
                    green[k] |= __mmask64(1) << j;
                else if (c == 2)
                    red[k] |= __mmask64(1) << j;
            }
        }
    }
};

QEL_VBMI inline __m512i LookThree(const Table64& tb, const Table64& tg, const Table64& tr, __mmask64 green,
                                   __mmask64 red, __m512i x)
{
    // All three tables are looked up for every byte; the masks keep the result matching each
    // byte's channel.
    const __m512i v = _mm512_mask_blend_epi8(green, Look(tb, x), Look(tg, x));
    return _mm512_mask_blend_epi8(red, v, Look(tr, x));
}

QEL_VBMI void LookupPixelsVbmi(uint8_t* p, size_t n, const uint8_t* blue, const uint8_t* green, const uint8_t* red)
{
    static const ChannelMasks masks;
    const Table64 tb = LoadTable(blue), tg = LoadTable(green), tr = LoadTable(red);
    const size_t bytes = n * 3;
    size_t i = 0;
    int phase = 0;
    for (; i + 64 <= bytes; i += 64) {
        _mm512_storeu_si512(p + i, LookThree(tb, tg, tr, masks.green[phase], masks.red[phase], _mm512_loadu_si512(p + i)));
        // Advances with each 64-byte vector so the masks follow the channel of its first byte;
        // this needs p to start on a pixel.
        phase = phase == 2 ? 0 : phase + 1;
    }
    if (i < bytes) {
        const __mmask64 m = FirstBytes(bytes - i);
        _mm512_mask_storeu_epi8(
            p + i, m, LookThree(tb, tg, tr, masks.green[phase], masks.red[phase], _mm512_maskz_loadu_epi8(m, p + i)));
    }
}

// 21 pixels (63 bytes) per step; byte 63 of each vector is not stored.
QEL_VBMI void PermutePixelsVbmi(uint8_t* p, size_t n, const int order[3])
{
    alignas(64) uint8_t index[64];
    // Lane j reads from its own pixel, 3 x (j / 3), at channel order[j % 3]; index 63 reads
    // itself.
    for (int j = 0; j < 63; ++j)
        index[j] = uint8_t(3 * (j / 3) + order[j % 3]);
    index[63] = 63;
    const __m512i idx = _mm512_load_si512(index);
    const size_t bytes = n * 3;
    size_t i = 0;
    // Byte 63 goes back as it was, so whole vectors are loaded and stored
    // while the run holds them.
    for (; i + 64 <= bytes; i += 63)
        _mm512_storeu_si512(p + i, _mm512_permutexvar_epi8(idx, _mm512_loadu_si512(p + i)));
    // bytes is a multiple of 3 and the step is 63, so the tail covers whole pixels; its mask also
    // stops at 63 bytes.
    for (; i < bytes; i += 63) {
        const __mmask64 m = FirstBytes(bytes - i < 63 ? bytes - i : 63);
        _mm512_mask_storeu_epi8(p + i, m, _mm512_permutexvar_epi8(idx, _mm512_maskz_loadu_epi8(m, p + i)));
    }
}

// 16 pixels a step: the three channels in 32-bit lanes, the sum, its
// hundredths by a float product (exact but where the sum is a whole
// multiple of 100, and then one short, which the remainder puts right),
// rounded half to even.
QEL_VBMI void GreyFromPixelsVbmi(const uint8_t* src, uint8_t* dst, size_t n)
{
    // Red with green as the two 16-bit halves of each lane, blue alone:
    // the sum is two dot products.
    alignas(64) uint8_t pick[2][64];
    // In each 32-bit lane j, red (byte 3j + 2) goes to the low 16 bits and green (3j + 1) to the
    // high; blue (3j) goes alone.
    for (int j = 0; j < 16; ++j) {
        const uint8_t rg[4] = {uint8_t(3 * j + 2), 0, uint8_t(3 * j + 1), 0}, b[4] = {uint8_t(3 * j), 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
            pick[0][4 * j + k] = rg[k];
            pick[1][4 * j + k] = b[k];
        }
    }
    const __m512i rgIndex = _mm512_load_si512(pick[0]), bIndex = _mm512_load_si512(pick[1]);
    // pairs keeps the even bytes and low keeps every fourth byte, zeroing the rest so each 16-bit
    // half holds one channel. m48 loads exactly 48 bytes, the 16 pixels.
    const __mmask64 pairs = 0x5555555555555555ull, low = 0x1111111111111111ull, m48 = (__mmask64(1) << 48) - 1;
    // madd multiplies the 16-bit halves and adds each pair: 30 r + 59 g in one product, 11 b + 0
    // in the other.
    const __m512i rgWeights = _mm512_set1_epi32(30 | 59 << 16), bWeight = _mm512_set1_epi32(11);
    const __m512i hundred = _mm512_set1_epi32(100), fifty = _mm512_set1_epi32(50), one = _mm512_set1_epi32(1);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512i raw = _mm512_maskz_loadu_epi8(m48, src + 3 * i);
        const __m512i sum =
            _mm512_add_epi32(_mm512_madd_epi16(_mm512_maskz_permutexvar_epi8(pairs, rgIndex, raw), rgWeights),
                             _mm512_madd_epi16(_mm512_maskz_permutexvar_epi8(low, bIndex, raw), bWeight));
        __m512i q = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(sum), _mm512_set1_ps(0.01f)));
        __m512i rem = _mm512_sub_epi32(sum, _mm512_mullo_epi32(q, hundred));
        // E.g. a sum of 300 whose product truncates to 2 leaves rem 100; this step moves it to q
        // 3, rem 0.
        const __mmask16 over = _mm512_cmpge_epi32_mask(rem, hundred);
        q = _mm512_mask_add_epi32(q, over, q, one);
        rem = _mm512_mask_sub_epi32(rem, over, rem, hundred);
        // Rounds up above 50, and at exactly 50 only when q is odd, as the table does.
        const __mmask16 up = _mm512_cmpgt_epi32_mask(rem, fifty) |
                             (_mm512_cmpeq_epi32_mask(rem, fifty) & _mm512_test_epi32_mask(q, one));
        q = _mm512_mask_add_epi32(q, up, q, one);
        // q is at most 255, so narrowing each lane to a byte loses nothing.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm512_cvtepi32_epi8(q));
    }
    // The fewer than 16 pixels left go through the table loop.
    GreyFromPixelsPlain(src + 3 * i, dst + i, n - i);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#undef QEL_VBMI

#endif // QEL_PIXELROWS_VBMI

bool HaveShuffles()
{
#ifdef QEL_PIXELROWS_VBMI
    // The CPU is asked once; later calls return the stored answer.
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi");
    }();
    return have;
#else
    return false;
#endif
}

} // namespace

bool UseShuffles()
{
    const char* plain = std::getenv("ORVEK5_PLAIN_PIXEL_LOOPS");
    // Vector code is used only when the CPU has it and the environment variable read here is
    // unset, empty or starts with '0'.
    return HaveShuffles() && !(plain && *plain && *plain != '0');
}

#ifdef QEL_PIXELROWS_VBMI
// Picks the function to call. In a build without the vector code only the plain one is named, so
// the shuffles argument has no effect.
#define QEL_SHUFFLE_OR_PLAIN(shuffles, vbmi, plain) ((shuffles) ? (vbmi) : (plain))
#else
#define QEL_SHUFFLE_OR_PLAIN(shuffles, vbmi, plain) (plain)
#endif

void LookupBytes(uint8_t* p, size_t n, const uint8_t* table, bool shuffles)
{
    QEL_SHUFFLE_OR_PLAIN(shuffles, LookupBytesVbmi, LookupBytesPlain)(p, n, table);
}

void LookupPixels(uint8_t* p, size_t n, const uint8_t* blue, const uint8_t* green, const uint8_t* red, bool shuffles)
{
    // Three equal tables turn the pixel run into a byte run of n x 3 bytes through one table.
    if (std::memcmp(blue, green, 256) == 0 && std::memcmp(blue, red, 256) == 0)
        LookupBytes(p, n * 3, blue, shuffles);
    else
        QEL_SHUFFLE_OR_PLAIN(shuffles, LookupPixelsVbmi, LookupPixelsPlain)(p, n, blue, green, red);
}

void PermutePixels(uint8_t* p, size_t n, const int order[3], bool shuffles)
{
    QEL_SHUFFLE_OR_PLAIN(shuffles, PermutePixelsVbmi, PermutePixelsPlain)(p, n, order);
}

void GreyFromPixels(const uint8_t* src, uint8_t* dst, size_t n, bool shuffles)
{
    QEL_SHUFFLE_OR_PLAIN(shuffles, GreyFromPixelsVbmi, GreyFromPixelsPlain)(src, dst, n);
}

#undef QEL_SHUFFLE_OR_PLAIN

} // namespace pixelrows
