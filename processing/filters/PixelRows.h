// Row kernels of the point filters: lookup tables over runs of bytes or of
// three-byte pixels, the reordering of the bytes of three-byte pixels, and
// 24-bit rows to grey. Each works on one run of memory, so callers share
// rows among threads as they like. Where the processor has byte shuffles
// over 64 bytes (AVX-512 VBMI) they do the work, else plain loops; both
// give the same bytes. `shuffles` is what UseShuffles() answered for the
// whole call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pixelrows {

// Every byte p[0 .. n) becomes table[byte].
void LookupBytes(uint8_t* p, size_t n, const uint8_t* table, bool shuffles);

// n pixels of three bytes: byte 0 of each through `blue`, byte 1 through
// `green`, byte 2 through `red`.
void LookupPixels(uint8_t* p, size_t n, const uint8_t* blue, const uint8_t* green, const uint8_t* red,
                  bool shuffles);

// n pixels of three bytes: new byte i of each pixel = old byte order[i]
// (order is a permutation of 0, 1, 2).
void PermutePixels(uint8_t* p, size_t n, const int order[3], bool shuffles);

// Grey levels of n 24-bit pixels (blue, green, red): (30 R + 59 G + 11 B) /
// 100 rounded half to even. dst may be src itself or lie before it: a grey
// byte is written only after the pixel bytes at and before its place have
// been read.
void GreyFromPixels(const uint8_t* src, uint8_t* dst, size_t n, bool shuffles);

// True where the processor has the shuffles and ORVEK5_PLAIN_PIXEL_LOOPS
// (set to anything but 0) does not ask for the plain loops, which the tests
// use to check both roads.
bool UseShuffles();

} // namespace pixelrows
