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

// ---------------------------------------------------------------------------
// Colour lookups: NearestIndex answers the palette index for a colour and
// sets the colour of that index. FEntryCount 0 makes a lookup unusable.
// ---------------------------------------------------------------------------

// Nearest entry of any palette by squared RGB distance, the first of equal
// entries winning. Exact, but fast: a small direct-mapped cache of colours
// seen, and per 8x8x8 cell of the colour cube the list of entries that can
// be nearest for some colour of the cell, built on first use.
class TSlowColorLookup {
public:
    explicit TSlowColorLookup(const QelPalette* palette);

    uint8_t NearestIndex(uint8_t r, uint8_t g, uint8_t b, uint8_t& ro, uint8_t& go, uint8_t& bo)
    {
        uint32_t key = (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
        uint64_t& slot = FCache[(key * 2654435761u) >> (32 - kCacheBits)];
        uint8_t index;
        if ((slot >> 8) == (uint64_t(key) | kValid)) {
            index = uint8_t(slot);
        } else {
            index = Search(r, g, b);
            slot = ((uint64_t(key) | kValid) << 8) | index;
        }
        const QelRGBQuad& e = FEntryCopy[index];
        ro = e.red;
        go = e.green;
        bo = e.blue;
        return index;
    }

    int FEntryCount = 0;

private:
    static constexpr int kCacheBits = 15;
    static constexpr uint64_t kValid = uint64_t(1) << 24;
    uint8_t Search(uint8_t r, uint8_t g, uint8_t b);
    void BuildCell(int cell);

    std::vector<QelRGBQuad> FEntryCopy;
    std::unique_ptr<uint64_t[]> FCache;
    std::vector<int32_t> FCellStart; // -1 until built; else offset into FCandidates
    std::vector<uint16_t> FCellCount;
    std::vector<uint8_t> FCandidates;
};

// The 216-colour cube: level (v + 3) / 51 per component.
class TNetscapeColorLookup {
public:
    TNetscapeColorLookup() = default;
    uint8_t NearestIndex(uint8_t r, uint8_t g, uint8_t b, uint8_t& ro, uint8_t& go, uint8_t& bo) const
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
    uint8_t NearestIndex(uint8_t r, uint8_t g, uint8_t b, uint8_t& ro, uint8_t& go, uint8_t& bo) const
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
    uint8_t NearestIndex(uint8_t r, uint8_t g, uint8_t b, uint8_t& ro, uint8_t& go, uint8_t& bo) const
    {
        uint8_t v = (77 * r + 150 * g + 29 * b) < 32513 ? 0 : 255;
        ro = go = bo = v;
        return v ? 1 : 0;
    }
    int FEntryCount = 2;
};

// ---------------------------------------------------------------------------
// Ditherers. Rows are walked in serpentine order: the caller walks a row
// from FAt while 0 <= FAt < FSpan, calling DitherPixel for the pixel at FAt
// (which moves FAt by FStep), then calls NextRow.
// ---------------------------------------------------------------------------

inline uint8_t ClipChannel(int v)
{
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Nearest colour, no error diffusion.
template <class L>
class TDitherEngine {
public:
    TDitherEngine(int width, L& lookup) : FMatcher(&lookup), FSpan(width) {}

    uint8_t DitherPixel(uint8_t r, uint8_t g, uint8_t b)
    {
        uint8_t ro, go, bo;
        uint8_t index = FMatcher->NearestIndex(r, g, b, ro, go, bo);
        AdvanceColumn();
        return index;
    }
    void NextRow()
    {
        FStep = -FStep;
        FAt = FStep > 0 ? 0 : FSpan - 1;
    }
    void AdvanceColumn() { FAt += FStep; }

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

    uint8_t DitherPixel(uint8_t r, uint8_t g, uint8_t b)
    {
        const int x = this->FAt;
        int32_t* e = FErrors.data();
        const int read = (x + 1) * 3;
        // The entry behind the pixel (in walking direction) is complete now.
        const int write = (this->FStep > 0 ? x : x + 2) * 3;
        int v[3] = {r + (e[read] + FCarry[0] + 8) / 16, g + (e[read + 1] + FCarry[1] + 8) / 16,
                    b + (e[read + 2] + FCarry[2] + 8) / 16};
        uint8_t c[3] = {ClipChannel(v[0]), ClipChannel(v[1]), ClipChannel(v[2])};
        uint8_t o[3];
        uint8_t index = this->FMatcher->NearestIndex(c[0], c[1], c[2], o[0], o[1], o[2]);
        for (int k = 0; k < 3; ++k) {
            int err = int(c[k]) - int(o[k]);
            e[write + k] = FBelowBack[k] + 3 * err;
            FBelowBack[k] = FBelow[k] + 5 * err;
            FBelow[k] = err;
            FCarry[k] = 7 * err;
        }
        this->AdvanceColumn();
        return index;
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

    uint8_t DitherPixel(uint8_t r, uint8_t g, uint8_t b)
    {
        const int p = (this->FAt + K::Pad) * 3;
        const int step3 = this->FStep * 3;
        const int32_t* cur = FRows[0] + p;
        uint8_t c[3] = {ClipChannel(r + (cur[0] + K::Divisor / 2) / K::Divisor),
                        ClipChannel(g + (cur[1] + K::Divisor / 2) / K::Divisor),
                        ClipChannel(b + (cur[2] + K::Divisor / 2) / K::Divisor)};
        uint8_t o[3];
        uint8_t index = this->FMatcher->NearestIndex(c[0], c[1], c[2], o[0], o[1], o[2]);
        for (int k = 0; k < 3; ++k) {
            int err = int(c[k]) - int(o[k]);
            if (err == 0)
                continue;
            for (const TKernelTap& t : K::Taps)
                FRows[t.row][p + t.dx * step3 + k] += t.weight * err;
        }
        this->AdvanceColumn();
        return index;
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
