// LZW coding of GIF image data: decoding from data sub-blocks and encoding
// into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gif {

using WarningFn = std::function<void(const std::string&)>;

// A bounded reader over the bytes of a GIF stream.
struct ByteReader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool AtEnd() const { return pos >= size; }
    size_t Left() const { return pos < size ? size - pos : 0; }
    int Get() { return pos < size ? data[pos++] : -1; }
    int Peek() const { return pos < size ? data[pos] : -1; }
};

// Fills `pixels` (width x height, already holding the fill value) from the
// image data at the reader's position: the minimum code size, then data
// sub-blocks up to their terminator, which the reader is left after. Damage
// gives warnings; pixels the data do not reach keep the fill value.
// Throws std::runtime_error("Circular decoder table entry") on a self-
// referencing table entry.
void DecodePixels(ByteReader& in, uint8_t* pixels, int width, int height, bool interlaced,
                  const WarningFn& warn);

// Writes the minimum code size, the LZW-coded pixels in 255-byte
// sub-blocks and the terminator. Throws std::runtime_error("Color not in
// color table") for a pixel index at or above colourCount.
void EncodeFrame(std::vector<uint8_t>& out, int minCodeSize, int width, int height, bool interlaced,
                 const uint8_t* pixels, int colourCount);

} // namespace gif
