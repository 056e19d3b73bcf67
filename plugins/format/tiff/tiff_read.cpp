// Reading one page of a TIFF family file into an image block.
#include "tiff/tiff_family.h"
#include "tiff/tiff_internal.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace qelfmt {

namespace tiff {
int64_t pixelLimit();
}

using namespace tiff;

namespace {

const char kReadingTiff[] = "Reading TIFF image";
const char kReadingStk[] = "Reading STK image";
const char kReadingPsia[] = "Reading PSIA image";

struct PageFacts {
    uint16_t compression = 1;
    uint32_t width = 0, height = 0;
    uint16_t samples = 1, bits = 8, photometric = 0, planar = 1;
};

PageFacts pageFacts(TIFF* tif)
{
    PageFacts f;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &f.compression);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &f.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &f.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &f.samples);
    if (!TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &f.bits))
        f.bits = 8;
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &f.photometric))
        f.photometric = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &f.planar);
    return f;
}

// Width and height a block can hold and the pixel cap allows.
bool sizeAcceptable(uint32_t w, uint32_t h)
{
    if (w == 0 || h == 0 || w > QEL_MAX_IMAGE_SIDE || h > QEL_MAX_IMAGE_SIDE)
        return false;
    return static_cast<int64_t>(w) * h <= pixelLimit();
}

// 8-bit values for every 16-bit sample: (v - min) / step with
// step = max(1, (max - min) / 256), in unsigned arithmetic so values below
// the minimum come out 255.
struct Scale {
    std::unique_ptr<uint8_t[]> table{new uint8_t[65536]};
    uint32_t lo = 65535, hi = 0;
    void see(const uint16_t* v, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            if (v[i] < lo) lo = v[i];
            if (v[i] > hi) hi = v[i];
        }
    }
    void build(bool inverted = false)
    {
        uint32_t step = hi > lo ? (hi - lo) / 256 : 0;
        if (step < 1)
            step = 1;
        for (uint32_t v = 0; v < 65536; ++v) {
            const uint32_t q = (v - lo) / step;
            const uint8_t b = q > 255 ? 255 : static_cast<uint8_t>(q);
            table[v] = inverted ? static_cast<uint8_t>(255 - b) : b;
        }
    }
};

void recordScale(FileState* st, const Scale& s)
{
    st->fileBits = 16;
    st->minSample = s.lo;
    st->maxSample = s.hi;
}

// One scanline into a block row: position -1 takes all samples of a
// contiguous line (RGB stored blue, green, red); position p >= 0 puts the
// line's one sample per pixel into byte p of each pixel.
void copySamples(uint8_t* row, const uint8_t* line, int position, int bits, uint32_t width, int pixelBytes,
                 int samples, const uint8_t* table, size_t lineBytes, size_t rowBytes)
{
    if (position < 0) {
        if (bits == 16) {
            const auto* v = reinterpret_cast<const uint16_t*>(line);
            if (samples == 1) {
                for (uint32_t x = 0; x < width; ++x)
                    row[x] = table[v[x]];
            } else {
                for (uint32_t x = 0; x < width; ++x) {
                    row[3 * x] = table[v[3 * x + 2]];
                    row[3 * x + 1] = table[v[3 * x + 1]];
                    row[3 * x + 2] = table[v[3 * x]];
                }
            }
        } else if (bits == 8 && samples == 3) {
            for (uint32_t x = 0; x < width; ++x) {
                row[3 * x] = line[3 * x + 2];
                row[3 * x + 1] = line[3 * x + 1];
                row[3 * x + 2] = line[3 * x];
            }
        } else {
            memcpy(row, line, std::min(lineBytes, rowBytes));
        }
        return;
    }
    uint8_t* d = row + position;
    if (bits == 16) {
        const auto* v = reinterpret_cast<const uint16_t*>(line);
        for (uint32_t x = 0; x < width; ++x, d += pixelBytes)
            *d = table[v[x]];
    } else {
        for (uint32_t x = 0; x < width; ++x, d += pixelBytes)
            *d = line[x];
    }
}

void invertPixels(QelImage* img)
{
    const size_t n = static_cast<size_t>(img->stride) * static_cast<size_t>(img->height);
    for (size_t i = 0; i < n; ++i)
        img->pixels[i] = static_cast<uint8_t>(255 - img->pixels[i]);
}

// A scanline buffer of libtiff's size, with room for the samples the
// copy takes whatever libtiff reports.
std::vector<uint8_t> lineBuffer(TIFF* tif, size_t atLeast)
{
    const uint64_t n = TIFFScanlineSize64(tif);
    return std::vector<uint8_t>(std::max<size_t>(static_cast<size_t>(n), atLeast) + 16, 0);
}

// The rows of a strip image; false when not a single row could be read.
bool readScanlines(FormatSession* s, FileState* st, const PageFacts& f, QelImage* img)
{
    TIFF* tif = st->tif;
    const int samples = f.samples;
    const int bits = f.bits;
    const size_t needed = static_cast<size_t>(f.width) * (f.planar == 2 ? 1 : samples) * (bits / 8);
    if (TIFFScanlineSize64(tif) < needed)
        return false;
    std::vector<uint8_t> line = lineBuffer(tif, needed);
    const int planes = f.planar == 2 ? samples : 1;
    Scale scale;
    if (bits == 16) {
        // The range covers every sample of every row (and plane).
        const size_t values = f.planar == 2 ? f.width : static_cast<size_t>(f.width) * samples;
        for (int p = 0; p < planes; ++p)
            for (uint32_t r = 0; r < f.height; ++r) {
                if (TIFFReadScanline(tif, line.data(), r, static_cast<uint16_t>(p)) < 0)
                    break;
                scale.see(reinterpret_cast<const uint16_t*>(line.data()), values);
            }
        scale.build();
        recordScale(st, scale);
    }
    const int pixelBytes = img->bitsPerPixel / 8;
    const size_t rowBytes = static_cast<size_t>(img->stride);
    size_t rowsRead = 0;
    for (int p = 0; p < planes; ++p) {
        const int position = f.planar == 2 ? (samples == 3 ? 2 - p : p) : -1;
        for (uint32_t r = 0; r < f.height; ++r) {
            if (f.planar == 2)
                sessionProgress(s, static_cast<int>(r * static_cast<uint32_t>(p + 1)),
                                static_cast<int>(f.height * static_cast<uint32_t>(samples)), kReadingTiff);
            else
                sessionProgress(s, static_cast<int>(r), static_cast<int>(f.height), kReadingTiff);
            if (sessionAbortRequested(s) == 1)
                return true;
            // A damaged strip leaves the rest of the plane as it is.
            if (TIFFReadScanline(tif, line.data(), r, static_cast<uint16_t>(p)) < 0)
                break;
            copySamples(qelImageRow(img, static_cast<int32_t>(r)), line.data(), position, bits, f.width, pixelBytes,
                        samples, scale.table.get(), line.size() - 16, rowBytes);
            ++rowsRead;
        }
    }
    return rowsRead > 0;
}

// libtiff's own decoder for every other layout; false when it cannot
// decode the image at all.
bool readRgba(FormatSession* s, FileState* st, const PageFacts& f, QelImage* img)
{
    char message[1024];
    if (!TIFFRGBAImageOK(st->tif, message))
        return false;
    std::vector<uint32_t> raster;
    try {
        raster.resize(static_cast<size_t>(f.width) * f.height);
    } catch (...) {
        return false;
    }
    const int ok = TIFFReadRGBAImageOriented(st->tif, f.width, f.height, raster.data(), ORIENTATION_TOPLEFT, 0);
    for (uint32_t r = 0; r < f.height; ++r) {
        sessionProgress(s, static_cast<int>(r), static_cast<int>(f.height), kReadingTiff);
        if (sessionAbortRequested(s) == 1)
            break;
        const uint32_t* src = raster.data() + static_cast<size_t>(r) * f.width;
        uint8_t* d = qelImageRow(img, static_cast<int32_t>(r));
        for (uint32_t x = 0; x < f.width; ++x) {
            const uint32_t v = src[x];
            d[3 * x] = static_cast<uint8_t>(TIFFGetB(v));
            d[3 * x + 1] = static_cast<uint8_t>(TIFFGetG(v));
            d[3 * x + 2] = static_cast<uint8_t>(TIFFGetR(v));
        }
    }
    return ok != 0;
}

int readStk(FormatSession* s, FileState* st, int page, const PageFacts& f, QelImage* img)
{
    if (f.compression != 1 || (f.bits != 8 && f.bits != 16) || (f.samples != 1 && f.samples != 3) ||
        st->stk.stripOffsets.empty())
        return 1;
    const uint64_t bytesPerSample = (f.bits + 7u) / 8u;
    int64_t plane = 0, at = 0;
    if (!checkedMul(static_cast<int64_t>(f.width) * f.height, f.samples * static_cast<int64_t>(bytesPerSample),
                    &plane) ||
        !checkedMul(plane, page, &at) || !checkedAdd(at, static_cast<int64_t>(st->stk.stripOffsets[0]), &at))
        return 1;
    std::vector<uint8_t> buf;
    try {
        buf.resize(static_cast<size_t>(plane));
    } catch (...) {
        return 1;
    }
    if (!readAt(st, static_cast<uint64_t>(at), buf.data(), buf.size()))
        return 1;
    Scale scale;
    if (f.bits == 16) {
        auto* v = reinterpret_cast<uint16_t*>(buf.data());
        const size_t n = buf.size() / 2;
        if (st->bigEndian)
            TIFFSwabArrayOfShort(v, static_cast<tmsize_t>(n));
        scale.see(v, n);
        scale.build();
        recordScale(st, scale);
    }
    const size_t lineBytes = static_cast<size_t>(f.width) * f.samples * bytesPerSample;
    for (uint32_t r = 0; r < f.height; ++r) {
        sessionProgress(s, static_cast<int>(r), static_cast<int>(f.height), kReadingStk);
        if (sessionAbortRequested(s) == 1)
            break;
        copySamples(qelImageRow(img, static_cast<int32_t>(r)), buf.data() + r * lineBytes, -1, f.bits, f.width,
                    img->bitsPerPixel / 8, f.samples, scale.table.get(), lineBytes, static_cast<size_t>(img->stride));
    }
    if (f.photometric == 0)
        invertPixels(img);
    return 0;
}

int readPsia(FormatSession* s, FileState* st, const QelRGBQuad* colours)
{
    const PsiaFields& p = st->psia;
    if (p.width <= 0 || p.height <= 0 || !sizeAcceptable(static_cast<uint32_t>(p.width), static_cast<uint32_t>(p.height)))
        return 1;
    st->info.width = p.width;
    st->info.height = p.height;
    st->info.channels = 1;
    st->info.bitsPerSample = 8;
    const std::vector<uint8_t> data = entryData(st, 0, 50434);
    const size_t values = static_cast<size_t>(p.width) * static_cast<size_t>(p.height);
    // The height data must fill the picture the header announces.
    if (data.size() / 2 < values)
        return 1;
    uint8_t* bits = nullptr;
    if (sessionCreateDib(s, p.width, p.height, 8, 256, colours, &bits) != 0)
        return 1;
    QelImage* img = s->bitmap;
    std::vector<uint16_t> v(values);
    for (size_t i = 0; i < values; ++i)
        v[i] = static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    Scale scale;
    scale.see(v.data(), values);
    scale.build(true);
    recordScale(st, scale);
    for (int j = 0; j < p.height; ++j) {
        sessionProgress(s, j, p.height, kReadingPsia);
        if (sessionAbortRequested(s) == 1)
            break;
        // Data row 0 is the bottom row of the picture.
        uint8_t* d = qelImageRow(img, p.height - 1 - j);
        const uint16_t* src = v.data() + static_cast<size_t>(j) * p.width;
        for (int x = 0; x < p.width; ++x)
            d[x] = scale.table[src[x]];
    }
    return 0;
}

int readFluoviewChannels(FormatSession* s, FileState* st, int page, const PageFacts& f)
{
    const int channels = st->fluoview.channels;
    const int samples = channels == 4 ? 4 : 3;
    st->info.channels = samples;
    if (sessionCreateDib(s, static_cast<int>(f.width), static_cast<int>(f.height), samples * 8, 0, nullptr, nullptr) != 0)
        return 1;
    QelImage* img = s->bitmap;
    const int perChannel = std::max(1, st->pagesBeforeDivision / channels);
    for (int c = 0; c < channels; ++c) {
        // Colours 0 red, 1 green, 2 blue, 3 alpha become byte positions.
        int colour = st->fluoview.colourOfChannel[c];
        const int position = colour == 0 ? 2 : colour == 2 ? 0 : colour;
        if (position >= samples)
            continue;
        const int dir = c * perChannel + page;
        if (!TIFFSetDirectory(st->tif, static_cast<tdir_t>(dir)))
            continue;
        const PageFacts cf = pageFacts(st->tif);
        // A channel directory of another layout or size is taken only as
        // far as it matches the first.
        if (cf.samples != 1 || (cf.bits != 8 && cf.bits != 16) || TIFFIsTiled(st->tif))
            continue;
        const uint32_t w = std::min(cf.width, f.width);
        const uint32_t h = std::min(cf.height, f.height);
        std::vector<uint8_t> line = lineBuffer(st->tif, static_cast<size_t>(cf.width) * cf.bits / 8);
        Scale scale;
        if (cf.bits == 16) {
            for (uint32_t r = 0; r < cf.height; ++r) {
                if (TIFFReadScanline(st->tif, line.data(), r, 0) < 0)
                    break;
                scale.see(reinterpret_cast<const uint16_t*>(line.data()), cf.width);
            }
            scale.build();
            recordScale(st, scale);
        }
        for (uint32_t r = 0; r < h; ++r) {
            sessionProgress(s, static_cast<int>(r * static_cast<uint32_t>(c + 1)),
                            static_cast<int>(f.height * static_cast<uint32_t>(samples)), kReadingTiff);
            if (sessionAbortRequested(s) == 1)
                break;
            if (TIFFReadScanline(st->tif, line.data(), r, 0) < 0)
                break;
            copySamples(qelImageRow(img, static_cast<int32_t>(r)), line.data(), position, cf.bits, w, samples, 1,
                        scale.table.get(), line.size(), static_cast<size_t>(img->stride));
        }
    }
    TIFFSetDirectory(st->tif, static_cast<tdir_t>(page));
    return 0;
}

} // namespace

int tiffReadPage(FormatSession* s, int page)
{
    FileState* st = stateOf(s);
    if (!s || !st || !st->tif || st->mode == FMT_MODE_WRITE)
        return 1;
    s->page = page;
    if (page < 0 || page >= st->info.pageCount)
        return 1;
    st->failed = false;
    st->fileBits = 0;
    if (st->variant != kStk && TIFFCurrentDirectory(st->tif) != static_cast<tdir_t>(page)) {
        if (!TIFFSetDirectory(st->tif, static_cast<tdir_t>(page)) ||
            TIFFCurrentDirectory(st->tif) != static_cast<tdir_t>(page))
            return 1;
        fillImageInfo(st);
    }
    const PageFacts f = pageFacts(st->tif);
    if (st->variant != kPsia && !sizeAcceptable(f.width, f.height))
        return 1;
    // No layout a reader can show has more samples or wider ones.
    if (f.samples < 1 || f.samples > 16 || f.bits < 1 || f.bits > 64)
        return 1;
    int bits = f.bits;
    int depth = f.samples * bits;
    if (bits > 8) {
        depth = f.samples * 8;
        st->info.bitsPerSample = 8;
    }
    st->fileBits = f.bits;

    QelRGBQuad colours[256];
    fillGreyRamp(colours);
    int colourCount = 0;
    if (f.photometric == PHOTOMETRIC_PALETTE) {
        colourCount = bits >= 8 ? 256 : (1 << bits);
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (TIFFGetField(st->tif, TIFFTAG_COLORMAP, &r, &g, &b) && r && g && b) {
            for (int i = 0; i < colourCount; ++i)
                colours[i] = QelRGBQuad{static_cast<uint8_t>(b[i] >> 8), static_cast<uint8_t>(g[i] >> 8),
                                        static_cast<uint8_t>(r[i] >> 8), 0};
        }
    } else if (f.samples == 1 && bits >= 8) {
        colourCount = 256;
    }
    if (st->variant == kFluoview && st->fluoview.channels < 2)
        readFluoviewPalette(st, colours);

    // Strips of one or three samples of 8 or 16 bits in grey, RGB or palette
    // (8 bits) are read row by row; libtiff's decoder takes the rest.
    const bool scanline = !TIFFIsTiled(st->tif) && (f.samples == 1 || f.samples == 3) &&
                          (bits == 8 || (bits == 16 && f.photometric != PHOTOMETRIC_PALETTE)) &&
                          f.photometric <= PHOTOMETRIC_PALETTE &&
                          (f.photometric != PHOTOMETRIC_PALETTE || f.samples == 1);
    if (st->variant == kPsia)
        return readPsia(s, st, colours);
    if (st->variant == kFluoview && scanline && f.samples == 1 && st->fluoview.channels >= 2 &&
        st->fluoview.channels <= 4)
        return readFluoviewChannels(s, st, page, f);
    if (!scanline) {
        depth = 24;
        colourCount = 0;
        st->info.channels = 3;
        st->info.bitsPerSample = 8;
    }
    uint8_t* pixels = nullptr;
    if (sessionCreateDib(s, static_cast<int>(f.width), static_cast<int>(f.height), depth, colourCount, colours,
                         &pixels) != 0)
        return 1;
    if (st->variant == kStk)
        return readStk(s, st, page, f, s->bitmap);
    const bool ok = scanline ? readScanlines(s, st, f, s->bitmap) : readRgba(s, st, f, s->bitmap);
    if (!ok) {
        // Nothing of the picture could be decoded: no image, a failure.
        qelImageFree(s->bitmap);
        s->bitmap = nullptr;
        qelPaletteFree(s->palette);
        s->palette = nullptr;
        return 1;
    }
    if (scanline && f.photometric == PHOTOMETRIC_MINISWHITE)
        invertPixels(s->bitmap);
    return 0;
}

} // namespace qelfmt
