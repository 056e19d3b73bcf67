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
const char kDamaged[] = "Damaged TIFF file, the image may be incomplete";
const char kNoData[] = "Damaged TIFF file: it holds no image data";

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

bool hasPhotometric(TIFF* tif)
{
    uint16_t v = 0;
    return TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &v) == 1;
}

// Why a page's layout cannot be shown, in the user's terms.
std::string unsupportedText(TIFF* tif, const PageFacts& f)
{
    uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    if (format == SAMPLEFORMAT_IEEEFP)
        return formatC("TIFF pictures of %d-bit floating-point samples are not supported", f.bits);
    if (format == SAMPLEFORMAT_COMPLEXINT || format == SAMPLEFORMAT_COMPLEXIEEEFP)
        return "TIFF pictures of complex samples are not supported";
    if (f.bits > 16)
        return formatC("TIFF pictures of %d-bit samples are not supported", f.bits);
    return formatC("This kind of TIFF picture is not supported (%d samples of %d bits, photometric %d, "
                   "compression %d)",
                   f.samples, f.bits, f.photometric, f.compression);
}

// A scanline buffer of libtiff's size, with room for the samples the
// copy takes whatever libtiff reports.
std::vector<uint8_t> lineBuffer(TIFF* tif, size_t atLeast)
{
    const uint64_t n = TIFFScanlineSize64(tif);
    return std::vector<uint8_t>(std::max<size_t>(static_cast<size_t>(n), atLeast) + 16, 0);
}

// ---- what the strips or tiles the file lists can fill -----------------------------

enum StrileKind : uint8_t { kMissing = 0, kData = 1, kHole = 2 };

// The part of the picture the file's strips or tiles can fill, from the top
// (and, for tiles, the left), and what each strip or tile is: data, a hole
// the writer left empty on purpose (offset and count both 0, as sparse
// files have them: it shows black), or missing (no entry, outside the
// file, or too short for what it must hold: the file is damaged).
struct Coverage {
    bool tiled = false;
    uint32_t blockWidth = 0, blockHeight = 0;  // of one strip or tile
    uint32_t across = 1, perPlane = 0;
    uint32_t rows = 0, cols = 0;
    bool damaged = false;
    bool anyData = false;  // some strip or tile holds data (not only holes)
    std::vector<uint8_t> kind;
    uint8_t at(uint32_t index) const { return index < kind.size() ? kind[index] : uint8_t(kMissing); }
};

// The most bytes one stored byte can decode to, 0 where the compression has
// no useful bound.
uint64_t expansionBound(uint16_t compression)
{
    switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 128;
    case COMPRESSION_LZW: return 4096;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1100;
    default: return 0;
    }
}

Coverage coverage(const FileState* st, const PageFacts& f)
{
    Coverage c;
    TIFF* tif = st->tif;
    c.tiled = TIFFIsTiled(tif) != 0;
    if (c.tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &c.blockWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &c.blockHeight);
        if (c.blockWidth == 0 || c.blockHeight == 0)
            return c;
        c.across = (f.width + c.blockWidth - 1) / c.blockWidth;
    } else {
        uint32_t rps = f.height;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
        c.blockWidth = f.width;
        c.blockHeight = std::clamp<uint32_t>(rps, 1, std::max<uint32_t>(f.height, 1));
    }
    const uint32_t down = (f.height + c.blockHeight - 1) / c.blockHeight;
    c.perPlane = c.across * down;
    const uint32_t n = c.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    if (c.perPlane == 0 || n == 0)
        return c;
    // libtiff pads a list shorter than the image needs with zeros; the
    // directory's own entry says how many the file really lists. One
    // uncompressed strip libtiff cut into pieces lists them all.
    uint64_t listed = n;
    bool cut = false;
    const int dir = currentDirectoryIndex(st);
    if (dir >= 0) {
        const DirEntry* e = findEntry(st, static_cast<size_t>(dir), c.tiled ? 324 : 273);
        listed = e ? e->count : 0;
        cut = !c.tiled && listed == 1 && n > 1;
        if (cut)
            listed = n;
    }
    const uint64_t fileSize = static_cast<uint64_t>(st->fileSize);
    const uint64_t bound = expansionBound(f.compression);
    c.kind.assign(n, kMissing);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t inPlane = i % c.perPlane;
        const uint32_t tx = inPlane % c.across, ty = inPlane / c.across;
        const uint64_t row0 = static_cast<uint64_t>(ty) * c.blockHeight;
        if (row0 >= f.height)
            continue;
        const uint32_t rows = static_cast<uint32_t>(std::min<uint64_t>(c.blockHeight, f.height - row0));
        const uint64_t off = TIFFGetStrileOffset(tif, i);
        const uint64_t cnt = TIFFGetStrileByteCount(tif, i);
        uint32_t filled = 0;
        if (i >= listed) {
            c.damaged = true;
        } else if (off == 0 && cnt == 0 && !cut) {
            c.kind[i] = kHole;
            filled = rows;
        } else if (off == 0 || cnt == 0 || off >= fileSize) {
            c.damaged = true;
        } else {
            uint64_t usable = cnt;
            if (cnt > fileSize - off) {
                usable = fileSize - off;
                c.damaged = true;
            }
            filled = rows;
            const uint64_t nominal = c.tiled ? TIFFTileSize64(tif) : TIFFVStripSize64(tif, rows);
            if (bound && nominal > 0 && usable * bound < nominal) {
                // Stored rows are whole rows; compressed ones may end mid-row.
                const unsigned __int128 part = static_cast<unsigned __int128>(usable * bound) * rows;
                filled = static_cast<uint32_t>(bound == 1 ? part / nominal : (part + nominal - 1) / nominal);
                c.damaged = true;
            }
            if (filled > 0) {
                c.kind[i] = kData;
                c.anyData = true;
            }
        }
        if (filled > 0) {
            c.rows = static_cast<uint32_t>(std::max<uint64_t>(c.rows, row0 + filled));
            c.cols = c.tiled ? std::max(c.cols, std::min<uint32_t>(f.width, (tx + 1) * c.blockWidth)) : f.width;
        }
    }
    if (c.rows < f.height || c.cols < f.width)
        c.damaged = true;
    return c;
}

// Mirrorings that put a file's rows and columns in top-left order, as
// libtiff's own decoder applies them (transposing orientations are read
// as their untransposed twins).
struct Flips {
    bool h = false, v = false;
};

Flips flipsOf(TIFF* tif)
{
    uint16_t o = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &o);
    switch (o) {
    case ORIENTATION_TOPRIGHT: case ORIENTATION_RIGHTTOP: return {true, false};
    case ORIENTATION_BOTRIGHT: case ORIENTATION_RIGHTBOT: return {true, true};
    case ORIENTATION_BOTLEFT: case ORIENTATION_LEFTBOT: return {false, true};
    default: return {};
    }
}

// The rows of a strip image, strip by strip into the block; false when not
// a single row could be read.
bool readScanlines(FormatSession* s, FileState* st, const PageFacts& f, const Coverage& c, QelImage* img,
                   bool* damaged)
{
    TIFF* tif = st->tif;
    const int samples = f.samples;
    const int bits = f.bits;
    const size_t needed = static_cast<size_t>(f.width) * (f.planar == 2 ? 1 : samples) * (bits / 8);
    if (TIFFScanlineSize64(tif) < needed)
        return false;
    std::vector<uint8_t> line = lineBuffer(tif, needed);
    const int planes = f.planar == 2 ? samples : 1;
    const uint32_t rows = std::min<uint32_t>(c.rows, static_cast<uint32_t>(img->height));
    const uint32_t rps = c.blockHeight;
    // Walks the rows of a plane that have data; a row that does not decode
    // leaves the rest of its strip as it is.
    auto eachRow = [&](int p, auto&& fn) {
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t strip = static_cast<uint32_t>(p) * c.perPlane + r / rps;
            if (c.at(strip) != kData) {
                r = (r / rps + 1) * rps - 1;
                continue;
            }
            const int more = fn(r);
            if (more < 0)
                return false;
            if (more == 0) {
                *damaged = true;
                r = (r / rps + 1) * rps - 1;
            }
        }
        return true;
    };
    // Stored rows are read straight from the file, so a strip cut short
    // still gives the rows it holds; libtiff decodes the others.
    const bool stored = f.compression == COMPRESSION_NONE;
    const bool swab = bits == 16 && TIFFIsByteSwapped(tif);
    auto readRow = [&](uint32_t r, int p) {
        if (!stored)
            return TIFFReadScanline(tif, line.data(), r, static_cast<uint16_t>(p)) >= 0;
        const uint32_t strip = static_cast<uint32_t>(p) * c.perPlane + r / rps;
        const uint64_t at = TIFFGetStrileOffset(tif, strip) + static_cast<uint64_t>(r % rps) * needed;
        if (!readAt(st, at, line.data(), needed))
            return false;
        if (swab)
            TIFFSwabArrayOfShort(reinterpret_cast<uint16_t*>(line.data()), static_cast<tmsize_t>(needed / 2));
        return true;
    };
    Scale scale;
    if (bits == 16) {
        // The range covers every sample of every row (and plane).
        const size_t values = f.planar == 2 ? f.width : static_cast<size_t>(f.width) * samples;
        for (int p = 0; p < planes; ++p)
            eachRow(p, [&](uint32_t r) {
                if (!readRow(r, p))
                    return 0;
                scale.see(reinterpret_cast<const uint16_t*>(line.data()), values);
                return 1;
            });
        scale.build();
        recordScale(st, scale);
    }
    const int pixelBytes = img->bitsPerPixel / 8;
    const size_t rowBytes = static_cast<size_t>(img->stride);
    size_t rowsRead = 0;
    bool stopped = false;
    for (int p = 0; p < planes && !stopped; ++p) {
        const int position = f.planar == 2 ? (samples == 3 ? 2 - p : p) : -1;
        eachRow(p, [&](uint32_t r) {
            if (f.planar == 2)
                sessionProgress(s, static_cast<int>(r * static_cast<uint32_t>(p + 1)),
                                static_cast<int>(f.height * static_cast<uint32_t>(samples)), kReadingTiff);
            else
                sessionProgress(s, static_cast<int>(r), static_cast<int>(f.height), kReadingTiff);
            if (sessionAbortRequested(s) == 1) {
                stopped = true;
                return -1;
            }
            if (!readRow(r, p))
                return 0;
            copySamples(qelImageRow(img, static_cast<int32_t>(r)), line.data(), position, bits, f.width, pixelBytes,
                        samples, scale.table.get(), line.size() - 16, rowBytes);
            ++rowsRead;
            return 1;
        });
    }
    return stopped || rowsRead > 0 || !c.anyData;
}

// Tiles of 8-bit RGB or grey samples, decoded one at a time straight into
// the 24-bit block, mirrored as the file's orientation asks; the pixels are
// those libtiff's own decoder gives such tiles.
bool readTilesDirect(FormatSession* s, FileState* st, const PageFacts& f, const Coverage& c, QelImage* img,
                     bool* damaged)
{
    TIFF* tif = st->tif;
    const tmsize_t tileBytes = TIFFTileSize(tif);
    const uint32_t tw = c.blockWidth, th = c.blockHeight;
    const int spp = f.samples;
    if (tileBytes <= 0 || static_cast<uint64_t>(tileBytes) < static_cast<uint64_t>(tw) * th * spp)
        return false;
    std::vector<uint8_t> tile(static_cast<size_t>(tileBytes));
    const Flips flip = flipsOf(tif);
    const bool invert = f.photometric == PHOTOMETRIC_MINISWHITE;
    const uint32_t W = static_cast<uint32_t>(img->width), H = static_cast<uint32_t>(img->height);
    size_t decoded = 0;
    for (uint32_t y0 = 0; y0 < H; y0 += th) {
        sessionProgress(s, static_cast<int>(y0), static_cast<int>(f.height), kReadingTiff);
        if (sessionAbortRequested(s) == 1)
            return true;
        for (uint32_t x0 = 0; x0 < W; x0 += tw) {
            const uint32_t index = (y0 / th) * c.across + x0 / tw;
            if (c.at(index) != kData)
                continue;
            if (TIFFReadEncodedTile(tif, index, tile.data(), tileBytes) < 0) {
                *damaged = true;
                continue;
            }
            ++decoded;
            const uint32_t cw = std::min(tw, W - x0), ch = std::min(th, H - y0);
            for (uint32_t y = 0; y < ch; ++y) {
                const uint32_t row = flip.v ? H - 1 - (y0 + y) : y0 + y;
                uint8_t* d = qelImageRow(img, static_cast<int32_t>(row));
                const uint8_t* src = tile.data() + static_cast<size_t>(y) * tw * spp;
                for (uint32_t x = 0; x < cw; ++x) {
                    const uint32_t col = flip.h ? W - 1 - (x0 + x) : x0 + x;
                    uint8_t* px = d + 3 * static_cast<size_t>(col);
                    if (spp == 3) {
                        px[0] = src[3 * x + 2];
                        px[1] = src[3 * x + 1];
                        px[2] = src[3 * x];
                    } else {
                        const uint8_t v = invert ? static_cast<uint8_t>(255 - src[x]) : src[x];
                        px[0] = px[1] = px[2] = v;
                    }
                }
            }
        }
    }
    return decoded > 0 || !c.anyData;
}

// libtiff's own decoder for every other layout, one strip or tile at a
// time; false when it cannot decode the image at all.
bool readRgba(FormatSession* s, FileState* st, const PageFacts& f, const Coverage& c, QelImage* img, bool* damaged)
{
    char message[1024];
    if (!TIFFRGBAImageOK(st->tif, message))
        return false;
    TIFFRGBAImage rgba;
    if (!TIFFRGBAImageBegin(&rgba, st->tif, 0, message))
        return false;
    // Each piece in the file's own order; the block takes it mirrored.
    rgba.req_orientation = rgba.orientation;
    const Flips flip = flipsOf(st->tif);
    const uint32_t W = static_cast<uint32_t>(img->width), H = static_cast<uint32_t>(img->height);
    const uint32_t bw = std::min(c.blockWidth, W), bh = std::min(c.blockHeight, H);
    std::vector<uint32_t> raster;
    try {
        raster.resize(static_cast<size_t>(bw) * bh);
    } catch (...) {
        TIFFRGBAImageEnd(&rgba);
        return false;
    }
    const int planes = f.planar == 2 ? f.samples : 1;
    size_t decoded = 0;
    bool stopped = false;
    for (uint32_t y0 = 0; y0 < H && !stopped; y0 += c.blockHeight) {
        sessionProgress(s, static_cast<int>(y0), static_cast<int>(f.height), kReadingTiff);
        if (sessionAbortRequested(s) == 1) {
            stopped = true;
            break;
        }
        for (uint32_t x0 = 0; x0 < W; x0 += c.blockWidth) {
            const uint32_t index = (y0 / c.blockHeight) * c.across + x0 / c.blockWidth;
            // A piece missing in any plane leaves the whole piece black.
            bool data = true, hole = true;
            for (int p = 0; p < planes; ++p) {
                const uint8_t k = c.at(index + static_cast<uint32_t>(p) * c.perPlane);
                data = data && k == kData;
                hole = hole && k == kHole;
            }
            if (!data) {
                if (!hole)
                    *damaged = true;
                continue;
            }
            const uint32_t cw = std::min(c.blockWidth, W - x0), ch = std::min(c.blockHeight, H - y0);
            rgba.col_offset = static_cast<int>(x0);
            rgba.row_offset = static_cast<int>(y0);
            std::fill(raster.begin(), raster.end(), 0u);
            if (!TIFFRGBAImageGet(&rgba, raster.data(), cw, ch)) {
                *damaged = true;
                continue;
            }
            ++decoded;
            for (uint32_t y = 0; y < ch; ++y) {
                const uint32_t row = flip.v ? H - 1 - (y0 + y) : y0 + y;
                uint8_t* d = qelImageRow(img, static_cast<int32_t>(row));
                const uint32_t* src = raster.data() + static_cast<size_t>(y) * cw;
                for (uint32_t x = 0; x < cw; ++x) {
                    const uint32_t col = flip.h ? W - 1 - (x0 + x) : x0 + x;
                    const uint32_t v = src[x];
                    uint8_t* px = d + 3 * static_cast<size_t>(col);
                    px[0] = static_cast<uint8_t>(TIFFGetB(v));
                    px[1] = static_cast<uint8_t>(TIFFGetG(v));
                    px[2] = static_cast<uint8_t>(TIFFGetR(v));
                }
            }
        }
    }
    TIFFRGBAImageEnd(&rgba);
    return stopped || decoded > 0 || !c.anyData;
}

// Whether the stack's plane for the page lies inside the file, so that no
// picture is made for a plane the file cannot hold.
bool stkPlaneInFile(const FileState* st, int page, const PageFacts& f)
{
    if (st->stk.stripOffsets.empty())
        return false;
    int64_t plane = 0, end = 0;
    return checkedMul(static_cast<int64_t>(f.width) * f.height, f.samples * static_cast<int64_t>((f.bits + 7u) / 8u),
                      &plane) &&
           checkedMul(plane, static_cast<int64_t>(page) + 1, &end) &&
           checkedAdd(end, static_cast<int64_t>(st->stk.stripOffsets[0]), &end) && end <= st->fileSize;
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
    if (st->variant != kPsia && !sizeAcceptable(f.width, f.height)) {
        sessionMessage(s, f.width == 0 || f.height == 0
                              ? std::string("Damaged TIFF file: the picture has no size")
                              : formatC("TIFF picture too large to open: %u x %u pixels", f.width, f.height));
        return 1;
    }
    // No layout a reader can show has more samples or wider ones, nor
    // floating-point samples.
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(st->tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    if (f.samples < 1 || f.samples > 16 || f.bits < 1 || f.bits > 64 || sampleFormat == SAMPLEFORMAT_IEEEFP ||
        sampleFormat == SAMPLEFORMAT_COMPLEXIEEEFP) {
        sessionMessage(s, unsupportedText(st->tif, f));
        return 1;
    }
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
    Coverage c;
    if (st->variant != kStk) {
        c = coverage(st, f);
        if (c.rows == 0 || c.cols == 0) {
            sessionMessage(s, kNoData);
            return 1;
        }
    } else if (!stkPlaneInFile(st, page, f)) {
        sessionMessage(s, kNoData);
        return 1;
    }
    if (st->variant == kFluoview && scanline && f.samples == 1 && st->fluoview.channels >= 2 &&
        st->fluoview.channels <= 4) {
        // The channels are composited over the part the page's own
        // directory can fill.
        PageFacts part = f;
        part.width = c.cols;
        part.height = c.rows;
        st->failed = false;
        const int r = readFluoviewChannels(s, st, page, part);
        if (r == 0 && (c.damaged || st->failed))
            sessionMessage(s, kDamaged);
        return r;
    }
    const bool direct = !scanline && c.tiled && bits == 8 && f.planar == 1 && hasPhotometric(st->tif) &&
                        ((f.samples == 3 && f.photometric == PHOTOMETRIC_RGB) ||
                         (f.samples == 1 && f.photometric <= PHOTOMETRIC_MINISBLACK));
    if (!scanline) {
        depth = 24;
        colourCount = 0;
        st->info.channels = 3;
        st->info.bitsPerSample = 8;
        char why[1024];
        if (!direct && !TIFFRGBAImageOK(st->tif, why)) {
            sessionMessage(s, unsupportedText(st->tif, f));
            return 1;
        }
    }
    // The block holds what the file's data can fill, no more.
    const uint32_t width = st->variant == kStk ? f.width : c.cols;
    const uint32_t height = st->variant == kStk ? f.height : c.rows;
    uint8_t* pixels = nullptr;
    if (sessionCreateDib(s, static_cast<int>(width), static_cast<int>(height), depth, colourCount, colours,
                         &pixels) != 0) {
        sessionMessage(s, formatC("Not enough memory for a picture of %u x %u pixels", width, height));
        return 1;
    }
    if (st->variant == kStk)
        return readStk(s, st, page, f, s->bitmap);
    // libtiff's errors while decoding (a strip cut short, bad compressed
    // data) mean part of the picture is missing.
    st->failed = false;
    bool damaged = c.damaged;
    bool ok = false;
    if (scanline) {
        ok = readScanlines(s, st, f, c, s->bitmap, &damaged);
    } else if (direct) {
        ok = readTilesDirect(s, st, f, c, s->bitmap, &damaged);
    } else if (c.tiled && f.compression == COMPRESSION_NONE) {
        // libtiff's decoder reads uncompressed tiles only through a mapping
        // of the file: a second handle of that kind serves this page.
        TIFF* const own = st->tif;
        TIFF* mapped = openRead(st, s->fileName, true);
        if (mapped && TIFFSetDirectory(mapped, TIFFCurrentDirectory(own))) {
            st->tif = mapped;
            ok = readRgba(s, st, f, c, s->bitmap, &damaged);
        }
        st->tif = own;
        closeHandle(mapped);
    } else {
        ok = readRgba(s, st, f, c, s->bitmap, &damaged);
    }
    if (!ok) {
        // Nothing of the picture could be decoded: no image, a failure.
        qelImageFree(s->bitmap);
        s->bitmap = nullptr;
        qelPaletteFree(s->palette);
        s->palette = nullptr;
        sessionMessage(s, kNoData);
        return 1;
    }
    if (scanline && f.photometric == PHOTOMETRIC_MINISWHITE)
        invertPixels(s->bitmap);
    // What was decoded is shown, and the user is told it is not all.
    if (damaged || st->failed)
        sessionMessage(s, kDamaged);
    return 0;
}

} // namespace qelfmt
