// Windows bitmap (BMP/DIB) reading and writing on memory, free of Qt so
// that the fuzz target can run it on its own.
//
// Reading accepts the core (12-byte), info (40-byte), OS/2 2.x and
// V2 to V5 headers; 1, 4, 8, 16, 24 and 32 bits; BI_RGB, BI_RLE8, BI_RLE4,
// BI_BITFIELDS and BI_ALPHABITFIELDS; bottom-up and top-down rows. Every
// size is checked against the data before anything is allocated or read.
#pragma once

#include "qel_contract.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace winformats {

// A file the readers cannot take; the text says why.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ImageDeleter {
    void operator()(QelImage* img) const { qelImageFree(img); }
};
using ImagePtr = std::unique_ptr<QelImage, ImageDeleter>;

struct DecodeLimits {
    int64_t maxPixels = QEL_MAX_IMAGE_PIXELS;
};

// A new block, or FormatError("not enough memory ...").
ImagePtr NewImage(int64_t width, int64_t height, int bitsPerPixel, const DecodeLimits& limits);

// A whole BMP file (BITMAPFILEHEADER first). The image keeps the file's
// depth: 16-bit 5-5-5 files give 15 bits, 5-6-5 bit fields 16 bits, other
// bit-field layouts 24 bits (32 with an alpha mask).
ImagePtr DecodeBmp(const uint8_t* data, size_t size, const DecodeLimits& limits = {});

// Random access to a file's bytes, for reading large bitmaps without a
// copy of the whole file. Read throws FormatError when the bytes are not
// all there.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    virtual void Read(uint64_t pos, void* dst, size_t count) = 0;
};

class MemorySource : public ByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t Size() const override { return size_; }
    void Read(uint64_t pos, void* dst, size_t count) override;

private:
    const uint8_t* data_;
    size_t size_;
};

// The same as DecodeBmp; uncompressed pixels are read straight into the
// image's rows.
ImagePtr DecodeBmp(ByteSource& source, const DecodeLimits& limits = {});

struct DibResult {
    ImagePtr image;
    size_t pixelEnd = 0;  // offset just past the colour bits
};

// A device-independent bitmap starting at `headerPos` (the info header).
// `pixelPos` is where the bits start, or 0 to take them right after the
// colour table. With `iconRows` the header's height counts the colour and
// the mask bitmap together (icons and cursors), so the image is half as
// high.
DibResult DecodeDib(const uint8_t* data, size_t size, size_t headerPos, size_t pixelPos, bool iconRows,
                    const DecodeLimits& limits);

// Where encoded bytes go.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Write(const void* data, size_t size) = 0;
};

class VectorSink : public ByteSink {
public:
    void Write(const void* data, size_t size) override
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
    std::vector<uint8_t> bytes;
};

// Writes the image as a BMP file in its own depth: 1, 4 and 8 bits with
// their colour table (`colors`, 2^bits entries; null writes black), 15 bits
// as 16-bit BI_RGB, 16 bits as 5-6-5 bit fields, 24 and 32 bits as BI_RGB.
// Rows are written bottom-up. `rowDone` (may be null) is called before each
// row with the number of rows written so far and may answer false to stop;
// the answer is then false.
using RowCallback = bool (*)(void* context, int row, int height);
bool EncodeBmp(const QelImage& img, const QelRGBQuad* colors, ByteSink& sink, RowCallback rowDone = nullptr,
               void* context = nullptr);

} // namespace winformats
