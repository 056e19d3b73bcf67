// The colour lookups and ditherers behind ReduceBitmapColors. They are
// templates over the lookup so that the per-pixel path has no virtual call:
// one instantiation per (lookup, ditherer) pair, chosen once per reduction.
#pragma once

#include "qel_contract.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The per-pixel lookups must inline into the ditherers' row loops.
#if defined(__GNUC__)
#define QEL_PIXEL_INLINE [[gnu::always_inline]] inline
#else
#define QEL_PIXEL_INLINE inline
#endif

// ---------------------------------------------------------------------------
// Colour lookups: NearestIndex answers the palette index for a colour and
// sets the colour of that index. FEntryCount 0 makes a lookup unusable.
// ---------------------------------------------------------------------------

// Nearest entry of any palette by squared RGB distance, the first of equal
// entries winning. Exact, but fast: per 4x4x4 cell of the colour cube the
// entries that can be nearest for some colour of the cell, gathered on first
// use, so a pixel compares only a handful of entries and takes no branch
// on their order.
class TSlowColorLookup {
public:
    explicit TSlowColorLookup(const QelPalette* palette);

    QEL_PIXEL_INLINE uint8_t NearestIndex(uint8_t r, uint8_t g, uint8_t b, uint8_t& ro, uint8_t& go, uint8_t& bo)
    {
        const int cell = ((r >> kShift) << (2 * kBits)) | ((g >> kShift) << kBits) | (b >> kShift);
        uint32_t info = FCells[size_t(cell)];
        if (info == kUnbuilt)
            info = BuildCell(cell);
        const uint32_t* cand = FCandidates.data() + (info >> 9);
        const uint32_t n = info & 511;
        // Candidates are index << 24 | red << 16 | green << 8 | blue; the key
        // distance << 32 | candidate orders by distance, then by index.
        auto key = [&](uint32_t c) {
            const int dr = int((c >> 16) & 255) - r, dg = int((c >> 8) & 255) - g, db = int(c & 255) - b;
            return (uint64_t(uint32_t(dr * dr + dg * dg + db * db)) << 32) | c;
        };
        // Lists come in pairs, so most cells take one turn of the loop.
        uint64_t best = ~uint64_t(0);
        for (uint32_t i = 0; i < n; i += 2) {
            const uint64_t k0 = key(cand[i]), k1 = key(cand[i + 1]);
            const uint64_t k = k0 < k1 ? k0 : k1;
            best = k < best ? k : best;
        }
        const uint32_t c = uint32_t(best);
        ro = uint8_t(c >> 16);
        go = uint8_t(c >> 8);
        bo = uint8_t(c);
        return uint8_t(c >> 24);
    }

    int FEntryCount = 0;

private:
    static constexpr uint32_t kUnbuilt = ~uint32_t(0);
    static constexpr int kBits = 6;           // cells per side: 64
    static constexpr int kShift = 8 - kBits;  // a cell is 4 values wide
    uint32_t BuildCell(int cell);
    // The entries of `from` (indices, in order) that can be nearest for some
    // colour of the box of `width` values per side from `lo`.
    void Prune(const uint8_t* from, int n, const int lo[3], int width, std::vector<uint8_t>& out) const;

    std::vector<QelRGBQuad> FEntryCopy;
    std::vector<uint32_t> FCells;      // per cell: offset << 9 | count (even)
    std::vector<uint32_t> FCandidates; // the cells' candidate lists
    // The same per cell of twice the side, from which the cells are pruned,
    // so that building a cell looks at a handful of entries, not all.
    std::vector<uint32_t> FCoarse;
    std::vector<uint8_t> FCoarseCandidates;
    std::vector<uint8_t> FScratch;
};

// The 216-colour cube: level (v + 3) / 51 per component.
class TNetscapeColorLookup {
public:
    TNetscapeColorLookup() = default;
    QEL_PIXEL_INLINE uint8_t NearestIndex(uint8_t r, uint8_t g, uint8_t b, uint8_t& ro, uint8_t& go, uint8_t& bo) const
    {
        int lr = (r + 3) / 51, lg = (g + 3) / 51, lb = (b + 3) / 51;
        ro = uint8_t(lr * 51);
        go = uint8_t(lg * 51);
        bo = uint8_t(lb * 51);
        return uint8_t(36 * lr + 6 * lg + lb);
    }
    int FEntryCount = 216;
};

// 256 greys: y = (77 r + 150 g + 29 b) / 256.
class TGrayScaleLookup {
public:
    TGrayScaleLookup() = default;
    QEL_PIXEL_INLINE uint8_t NearestIndex(uint8_t r, uint8_t g, uint8_t b, uint8_t& ro, uint8_t& go, uint8_t& bo) const
    {
        uint8_t y = uint8_t((77 * r + 150 * g + 29 * b) >> 8);
        ro = go = bo = y;
        return y;
    }
    int FEntryCount = 256;
};

// Black below 77 r + 150 g + 29 b = 32513, else white.
class TMonochromeLookup {
public:
    TMonochromeLookup() = default;
    QEL_PIXEL_INLINE uint8_t NearestIndex(uint8_t r, uint8_t g, uint8_t b, uint8_t& ro, uint8_t& go, uint8_t& bo) const
    {
        uint8_t v = (77 * r + 150 * g + 29 * b) < 32513 ? 0 : 255;
        ro = go = bo = v;
        return v ? 1 : 0;
    }
    int FEntryCount = 2;
};

// ---------------------------------------------------------------------------
// Ditherers. Rows are walked in serpentine order: DitherRow walks a row of
// blue, green, red pixels from column FAt in direction FStep while the
// column lies inside the row, storing each pixel's palette index at its
// column; then the caller calls NextRow, which turns the direction. The
// running values stay in registers along a row.
// ---------------------------------------------------------------------------

namespace dither_detail {

inline uint8_t ClipChannel(int v)
{
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

} // namespace dither_detail

// Nearest colour, no error diffusion.
template <class L>
class TDitherEngine {
public:
    TDitherEngine(int width, L& lookup) : FMatcher(&lookup), FSpan(width) {}

    void NextRow()
    {
        FStep = -FStep;
        FAt = FStep > 0 ? 0 : FSpan - 1;
    }

    void DitherRow(const uint8_t* src, uint8_t* dst)
    {
        L& m = *FMatcher;
        const int step = FStep, w = FSpan;
        int x = FAt;
        for (; x >= 0 && x < w; x += step) {
            uint8_t ro, go, bo;
            dst[x] = m.NearestIndex(src[3 * x + 2], src[3 * x + 1], src[3 * x], ro, go, bo);
        }
        FAt = x;
    }

    int FStep = 1;
    int FAt = 0;
    L* FMatcher;
    int FSpan;
};

// Floyd-Steinberg with one next-row error buffer per channel (column j at
// entry j + 1) and running values for the pixel ahead (carry, 7/16) and the
// two next-row entries still gathering error (below, below-back).
template <class L>
class TFloydSteinbergDitherer : public TDitherEngine<L> {
public:
    TFloydSteinbergDitherer(int width, L& lookup)
        : TDitherEngine<L>(width, lookup), FErrors(size_t(width + 2) * 3, 0)
    {
    }

    void DitherRow(const uint8_t* src, uint8_t* dst)
    {
        L& m = *this->FMatcher;
        const int step = this->FStep, w = this->FSpan;
        int32_t* const e = FErrors.data();
        int cr = FCarry[0], cg = FCarry[1], cb = FCarry[2];
        int br = FBelow[0], bg = FBelow[1], bb = FBelow[2];
        int kr = FBelowBack[0], kg = FBelowBack[1], kb = FBelowBack[2];
        int x = this->FAt;
        for (; x >= 0 && x < w; x += step) {
            // A pixel takes its own column's entry and completes the entry
            // of the column behind it (in walking direction).
            const int32_t* rd = e + (x + 1) * 3;
            int32_t* wr = e + (x + 1 - step) * 3;
            const uint8_t* px = src + 3 * x;
            const uint8_t vr = dither_detail::ClipChannel(px[2] + (rd[0] + cr + 8) / 16);
            const uint8_t vg = dither_detail::ClipChannel(px[1] + (rd[1] + cg + 8) / 16);
            const uint8_t vb = dither_detail::ClipChannel(px[0] + (rd[2] + cb + 8) / 16);
            uint8_t orr, og, ob;
            dst[x] = m.NearestIndex(vr, vg, vb, orr, og, ob);
            const int er = vr - orr, eg = vg - og, eb = vb - ob;
            wr[0] = kr + 3 * er;
            wr[1] = kg + 3 * eg;
            wr[2] = kb + 3 * eb;
            kr = br + 5 * er;
            kg = bg + 5 * eg;
            kb = bb + 5 * eb;
            br = er;
            bg = eg;
            bb = eb;
            cr = 7 * er;
            cg = 7 * eg;
            cb = 7 * eb;
        }
        this->FAt = x;
        FCarry[0] = cr, FCarry[1] = cg, FCarry[2] = cb;
        FBelow[0] = br, FBelow[1] = bg, FBelow[2] = bb;
        FBelowBack[0] = kr, FBelowBack[1] = kg, FBelowBack[2] = kb;
    }

    void NextRow()
    {
        // FAt stands one past the row's last pixel: its entry takes the last
        // pending error.
        const int last = (this->FStep > 0 ? this->FAt : this->FAt + 2) * 3;
        for (int k = 0; k < 3; ++k) {
            FErrors[size_t(last + k)] = FBelowBack[k];
            FCarry[k] = FBelow[k] = FBelowBack[k] = 0;
        }
        TDitherEngine<L>::NextRow();
    }

private:
    std::vector<int32_t> FErrors;
    int FCarry[3] = {0, 0, 0};
    int FBelow[3] = {0, 0, 0};
    int FBelowBack[3] = {0, 0, 0};
};

// One weight of an error-diffusion kernel: `dx` pixels ahead in walking
// direction (negative: behind), `row` rows down.
struct TKernelTap {
    int row;
    int dx;
    int weight;
};

struct TStuckiKernel {
    static constexpr int Rows = 3, Pad = 2, Divisor = 42;
    static constexpr std::array<TKernelTap, 12> Taps{{{0, 1, 8}, {0, 2, 4},
        {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2},
        {2, -2, 1}, {2, -1, 2}, {2, 0, 4}, {2, 1, 2}, {2, 2, 1}}};
};
struct TSierraKernel {
    static constexpr int Rows = 3, Pad = 2, Divisor = 32;
    static constexpr std::array<TKernelTap, 10> Taps{{{0, 1, 5}, {0, 2, 3},
        {1, -2, 2}, {1, -1, 4}, {1, 0, 5}, {1, 1, 4}, {1, 2, 2},
        {2, -1, 2}, {2, 0, 3}, {2, 1, 2}}};
};
struct TJaJuNiKernel {
    static constexpr int Rows = 3, Pad = 2, Divisor = 48;
    static constexpr std::array<TKernelTap, 12> Taps{{{0, 1, 7}, {0, 2, 5},
        {1, -2, 3}, {1, -1, 5}, {1, 0, 7}, {1, 1, 5}, {1, 2, 3},
        {2, -2, 1}, {2, -1, 3}, {2, 0, 5}, {2, 1, 3}, {2, 2, 1}}};
};
struct TBurkesKernel {
    static constexpr int Rows = 2, Pad = 2, Divisor = 32;
    static constexpr std::array<TKernelTap, 7> Taps{{{0, 1, 8}, {0, 2, 4},
        {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2}}};
};
struct TSteveArcheKernel {
    static constexpr int Rows = 4, Pad = 3, Divisor = 200;
    static constexpr std::array<TKernelTap, 12> Taps{{{0, 2, 32},
        {1, -3, 12}, {1, -1, 26}, {1, 1, 30}, {1, 3, 16},
        {2, -2, 12}, {2, 0, 26}, {2, 2, 12},
        {3, -3, 5}, {3, -1, 12}, {3, 1, 12}, {3, 3, 5}}};
};

// Error diffusion by a fixed kernel. Each row buffer holds width + 2 Pad
// entries per channel (column x at entry x + Pad), interleaved red, green,
// blue; the rows rotate by pointer after each image row.
template <class L, class K>
class TKernelDitherer : public TDitherEngine<L> {
public:
    TKernelDitherer(int width, L& lookup)
        : TDitherEngine<L>(width, lookup), FStride(size_t(width + 2 * K::Pad) * 3),
          FStorage(FStride * K::Rows, 0)
    {
        for (int i = 0; i < K::Rows; ++i)
            FRows[i] = FStorage.data() + FStride * size_t(i);
    }

    void DitherRow(const uint8_t* src, uint8_t* dst)
    {
        L& m = *this->FMatcher;
        const int step = this->FStep, w = this->FSpan;
        const int step3 = step * 3;
        int32_t* rows[K::Rows];
        for (int i = 0; i < K::Rows; ++i)
            rows[i] = FRows[i];
        int x = this->FAt;
        for (; x >= 0 && x < w; x += step) {
            const int p = (x + K::Pad) * 3;
            const int32_t* cur = rows[0] + p;
            const uint8_t* px = src + 3 * x;
            uint8_t c[3] = {dither_detail::ClipChannel(px[2] + (cur[0] + K::Divisor / 2) / K::Divisor),
                            dither_detail::ClipChannel(px[1] + (cur[1] + K::Divisor / 2) / K::Divisor),
                            dither_detail::ClipChannel(px[0] + (cur[2] + K::Divisor / 2) / K::Divisor)};
            uint8_t o[3];
            dst[x] = m.NearestIndex(c[0], c[1], c[2], o[0], o[1], o[2]);
            for (int k = 0; k < 3; ++k) {
                const int err = int(c[k]) - int(o[k]);
                if (err == 0)
                    continue;
                for (const TKernelTap& t : K::Taps)
                    rows[t.row][p + t.dx * step3 + k] += t.weight * err;
            }
        }
        this->FAt = x;
    }

    void NextRow()
    {
        int32_t* done = FRows[0];
        std::fill(done, done + FStride, 0);
        for (int i = 0; i + 1 < K::Rows; ++i)
            FRows[i] = FRows[i + 1];
        FRows[K::Rows - 1] = done;
        TDitherEngine<L>::NextRow();
    }

private:
    size_t FStride;
    std::vector<int32_t> FStorage;
    int32_t* FRows[K::Rows];
};

template <class L>
using TStuckiDitherer = TKernelDitherer<L, TStuckiKernel>;
template <class L>
using TSierraDitherer = TKernelDitherer<L, TSierraKernel>;
template <class L>
using TJaJuNiDitherer = TKernelDitherer<L, TJaJuNiKernel>;
template <class L>
using TBurkesDitherer = TKernelDitherer<L, TBurkesKernel>;
template <class L>
using TSteveArcheDitherer = TKernelDitherer<L, TSteveArcheKernel>;
