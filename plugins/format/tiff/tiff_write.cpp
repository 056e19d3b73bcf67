// Writing an image block as one page (directory) of a TIFF file.
#include "tiff/tiff_family.h"
#include "tiff/tiff_internal.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace qelfmt {

using namespace tiff;

namespace {

const char kWritingTiff[] = "Writing TIFF image";
const char kSoftware[] = "TAVIX TIFF WRAPPER <https://orvek5.org>";

// Picks the colours that decide 1-bit polarity and the palette map. The image's own table wins
// when it has entries, then the session palette; otherwise the count is 0 and the pointer null,
// which callers read as no table.
const QelRGBQuad* colourTable(const QelImage* img, const QelPalette* pal, int* count)
{
    if (img->colorCount > 0) {
        *count = img->colorCount;
        return img->colors;
    }
    if (pal && pal->count > 0) {
        *count = pal->count;
        return pal->entries;
    }
    *count = 0;
    return nullptr;
}

// Weighted sum of the channels with weights adding to 1000, so white gives 255000 and black 0.
// Only the order of two results is used, to compare palette entries 0 and 1.
int brightness(const QelRGBQuad& q)
{
    return q.red * 299 + q.green * 587 + q.blue * 114;
}

// Carries one tag of the host's list into the directory, in the form
// libtiff's setter takes for that field; tags whose form does not fit are
// left out rather than written wrong.
bool setCarriedTag(TIFF* tif, const MetaTag& t)
{
    // The tag number must fit in 16 bits and the type must lie in 1..12. An item that is empty or
    // has no type is refused before libtiff sees it.
    if (t.tag > 65535 || !t.data || t.count == 0 || t.type == 0 || t.type > 12)
        return false;
    const uint32_t tag = t.tag;
    // TIFF_ANY finds the field under any type; a type mismatch is resolved below.
    const TIFFField* fip = TIFFFindField(tif, tag, TIFF_ANY);
    if (!fip) {
        // Unknown to libtiff: an anonymous counted field of the item's type.
        TIFFFieldInfo info{};
        info.field_tag = tag;
        info.field_readcount = TIFF_VARIABLE2;
        info.field_writecount = TIFF_VARIABLE2;
        info.field_type = static_cast<TIFFDataType>(t.type);
        info.field_bit = FIELD_CUSTOM;
        info.field_oktochange = 1;
        info.field_passcount = 1;
        static char anonymous[] = "CarriedTag";
        info.field_name = anonymous;
        // TIFFMergeFieldInfo returns 0 on success, so any other value means the field could not be
        // registered and the tag is skipped.
        if (TIFFMergeFieldInfo(tif, &info, 1) != 0)
            return false;
        fip = TIFFFindField(tif, tag, static_cast<TIFFDataType>(t.type));
        if (!fip)
            return false;
    }
    // A known tag can be registered under several types, so the lookup is redone for the item's
    // own type. A tag with no definition for that type is skipped.
    if (TIFFFieldDataType(fip) != static_cast<TIFFDataType>(t.type)) {
        fip = TIFFFindField(tif, tag, static_cast<TIFFDataType>(t.type));
        if (!fip)
            return false;
    }
    // Fixed ASCII fields take one C string and no count. The text is cut at its first NUL, so data
    // "abc\0def" with count 7 is written as "abc".
    if (t.type == META_TYPE_ASCII && !TIFFFieldPassCount(fip)) {
        std::string text(static_cast<const char*>(t.data), t.count);
        const auto nul = text.find('\0');
        if (nul != std::string::npos)
            text.resize(nul);
        return TIFFSetField(tif, tag, text.c_str()) == 1;
    }
    // Any other field whose setter takes no count cannot be fed from a counted buffer, so it is
    // left out.
    if (!TIFFFieldPassCount(fip))
        return false;
    // TIFF_VARIABLE2 fields take a 32-bit count. The others take an int count, limited to 65535
    // here, so an item of 70000 values for such a field is dropped.
    if (TIFFFieldReadCount(fip) == TIFF_VARIABLE2)
        return TIFFSetField(tif, tag, static_cast<uint32_t>(t.count), t.data) == 1;
    if (t.count > 65535)
        return false;
    return TIFFSetField(tif, tag, static_cast<int>(t.count), t.data) == 1;
}

// Writes the image top to bottom, one scanline per row, reporting progress before each row. It
// returns false when the session asks to abort or libtiff refuses a row. Colour rows are reordered
// from blue-first to the red-first order the RGB directory declares.
bool writeRows(FormatSession* s, TIFF* tif, const QelImage* img, int fileBpp, const QelPalette* pal)
{
    const int w = img->width;
    const int h = img->height;
    // Four bytes per pixel covers the widest case, 32-bit.
    std::vector<uint8_t> line(static_cast<size_t>(w) * 4 + 16);
    for (int m = 0; m < h; ++m) {
        sessionProgress(s, m, h, kWritingTiff);
        if (sessionAbortRequested(s) == 1)
            return false;
        const uint8_t* src = qelImageRow(img, m);
        void* out = const_cast<uint8_t*>(src);
        if (fileBpp == 24) {
            if (img->bitsPerPixel == 24) {
                for (int x = 0; x < w; ++x) {
                    // For a 24-bit source, bytes 0 and 2 of each pixel trade places, so B,G,R
                    // becomes R,G,B.
                    line[3 * x] = src[3 * x + 2];
                    line[3 * x + 1] = src[3 * x + 1];
                    line[3 * x + 2] = src[3 * x];
                }
            } else {
                // 15- and 16-bit blocks go out as RGB.
                rowToBGR(img, pal, m, line.data());
                // rowToBGR leaves three blue-first bytes per pixel, and the swap makes them
                // red-first like the 24-bit case.
                for (int x = 0; x < w; ++x)
                    std::swap(line[3 * x], line[3 * x + 2]);
            }
            out = line.data();
        } else if (fileBpp == 32) {
            // For 32-bit, the first three bytes are reversed as above and the fourth passes
            // through unchanged as the extra sample.
            for (int x = 0; x < w; ++x) {
                line[4 * x] = src[4 * x + 2];
                line[4 * x + 1] = src[4 * x + 1];
                line[4 * x + 2] = src[4 * x];
                line[4 * x + 3] = src[4 * x + 3];
            }
            out = line.data();
        } else {
            // 1-, 4- and 8-bit rows are copied as packed bytes, with the length rounded up: a
            // 10-pixel 1-bit row copies (10+7)/8 = 2 bytes.
            memcpy(line.data(), src, static_cast<size_t>((static_cast<int64_t>(w) * fileBpp + 7) / 8));
            out = line.data();
        }
        if (TIFFWriteScanline(tif, out, static_cast<uint32_t>(m), 0) != 1)
            return false;
    }
    return true;
}

// Sets the directory fields for the session's image, adds carried metadata, writes every row and
// closes the directory. It returns false when any field or row is refused. 15-, 16- and 24-bit
// images all become 8-bit RGB with fileBpp 24. 32-bit keeps four samples, 1-bit becomes bilevel
// grey, and 4- or 8-bit becomes a palette image.
bool writeDirectory(FormatSession* s, FileState* st)
{
    TIFF* tif = st->tif;
    const QelImage* img = s->bitmap;
    const QelPalette* pal = s->palette;
    if (!img || !img->pixels || img->width <= 0 || img->height <= 0)
        return false;
    const int bpp = img->bitsPerPixel;
    uint16_t bits, samples, photometric;
    int fileBpp = bpp;
    int colourCount = 0;
    const QelRGBQuad* colours = colourTable(img, pal, &colourCount);
    // Depths other than 1, 4, 8, 15, 16, 24 and 32 are refused before any field is set.
    switch (bpp) {
    case 1:
        bits = 1;
        samples = 1;
        // A block whose colour 0 is the brighter keeps its sense.
        photometric = (colours && colourCount >= 2 && brightness(colours[0]) > brightness(colours[1]))
                          ? PHOTOMETRIC_MINISWHITE
                          : PHOTOMETRIC_MINISBLACK;
        break;
    case 4:
    case 8:
        bits = static_cast<uint16_t>(bpp);
        samples = 1;
        photometric = PHOTOMETRIC_PALETTE;
        break;
    case 15:
    case 16:
    case 24:
        bits = 8;
        samples = 3;
        photometric = PHOTOMETRIC_RGB;
        fileBpp = 24;
        break;
    case 32:
        bits = 8;
        samples = 4;
        photometric = PHOTOMETRIC_RGB;
        break;
    default:
        return false;
    }
    // The && chain stops calling setters at the first field libtiff refuses.
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(img->width)) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(img->height)) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_ORIENTATION, static_cast<uint16_t>(ORIENTATION_TOPLEFT)) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_PLANARCONFIG, static_cast<uint16_t>(PLANARCONFIG_CONTIG)) == 1;
    if (samples == 4) {
        // The fourth byte is unused or alpha, nothing a reader should apply.
        const uint16_t extra[1] = {EXTRASAMPLE_UNSPECIFIED};
        ok = ok && TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(1), extra) == 1;
    }
    // The option is read as a compression code truncated to 16 bits, and 0 means none.
    uint32_t request = static_cast<uint16_t>(s->options[FMT_OPT_PROGRESSIVE]);
    if (request == 0)
        request = COMPRESSION_NONE;
    uint16_t compression = COMPRESSION_NONE;
    // A request applies only where it fits the sample size: CCITT G4 for 1-bit, and LZW or
    // PackBits for 8-bit samples (8-bit palette and RGB). A 4-bit image asking for LZW, or any
    // other request, is written uncompressed.
    if (bits == 1 && request == COMPRESSION_CCITTFAX4)
        compression = COMPRESSION_CCITTFAX4;
    else if (bits == 8 && (request == COMPRESSION_LZW || request == COMPRESSION_PACKBITS))
        compression = static_cast<uint16_t>(request);
    ok = ok && TIFFSetField(tif, TIFFTAG_COMPRESSION, compression) == 1;
    // G4 data goes in one strip holding the whole height. Otherwise libtiff's default strip height
    // is used, kept at 1 row or more.
    const uint32_t rows = compression == COMPRESSION_CCITTFAX4
                              ? static_cast<uint32_t>(img->height)
                              : std::max<uint32_t>(1, TIFFDefaultStripSize(tif, static_cast<uint32_t>(-1)));
    ok = ok && TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows) == 1;
    if (compression == COMPRESSION_LZW &&
        (photometric == PHOTOMETRIC_RGB || (photometric == PHOTOMETRIC_MINISBLACK && bits >= 8)))
        ok = ok && TIFFSetField(tif, TIFFTAG_PREDICTOR, static_cast<uint16_t>(PREDICTOR_HORIZONTAL)) == 1;
    if (photometric == PHOTOMETRIC_PALETTE) {
        // The map has 2^bits entries, 16 or 256. Entries beyond the colour table stay black, and a
        // longer table is cut.
        const int entries = 1 << bits;
        std::vector<uint16_t> r(entries, 0), g(entries, 0), b(entries, 0);
        if (colours && colourCount > 0) {
            // 8-bit colours widen to 16 bits as value x 257, so 255 is 65535.
            for (int i = 0; i < entries && i < colourCount && i < 256; ++i) {
                r[i] = static_cast<uint16_t>(colours[i].red * 257);
                g[i] = static_cast<uint16_t>(colours[i].green * 257);
                b[i] = static_cast<uint16_t>(colours[i].blue * 257);
            }
        } else {
            // Without a table the map is a grey ramp. For 16 entries, i = 1 gives 1*255/15 = 17,
            // stored as 17*257 = 4369.
            for (int i = 0; i < entries; ++i)
                r[i] = g[i] = b[i] = static_cast<uint16_t>(i * 255 / (entries - 1) * 257);
        }
        ok = ok && TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data()) == 1;
    }
    // Resolution fields are written only when the session carries page info.
    if (const FormatImageInfo* info = s->pageInfo) {
        double xr = info->xResolution, yr = info->yResolution;
        uint16_t unit = RESUNIT_INCH;
        if ((info->resolutionUnit == 2 || info->resolutionUnit == 3) && xr > 0 && yr > 0) {
            unit = static_cast<uint16_t>(info->resolutionUnit);
        } else {
            // TIFF knows inch and centimetre; anything else is written as
            // the usual 72 dpi.
            xr = yr = 72.0;
        }
        ok = ok && TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, unit) == 1;
        ok = ok && TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(xr)) == 1;
        ok = ok && TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(yr)) == 1;
    }
    if (!ok)
        return false;
    // A carried tag libtiff refuses is left out of the file; its error is
    // no reason to lose the page.
    const bool failedBefore = st->failed;
    const MetaTagList& tags = s->metaTags;
    for (uint32_t i = 0; tags.items && i < tags.count; ++i) {
        const MetaTag& t = tags.items[i];
        if (t.group == META_GROUP_TIFF) {
            // The private and geo tags are the family's own; directory
            // pointers would point nowhere in the new file; the layout tags
            // are this writer's.
            if (isPrivateOrGeoTag(t.tag) || isIfdPointerTag(t.tag) || t.tag == 305)
                continue;
            // Tags numbered up to 532 are skipped unless they are one of the eight numbers listed
            // here; all tags above 532 pass. setCarriedTag's result is ignored.
            if (t.tag <= 532 && t.tag != 269 && t.tag != 270 && t.tag != 271 && t.tag != 272 && t.tag != 285 &&
                t.tag != 306 && t.tag != 315 && t.tag != 316)
                continue;
            setCarriedTag(tif, t);
        } else if (t.group == META_GROUP_GEO && t.tag == META_GEO_KEYS) {
            // Geo keys go through geoWriteKeys instead of setCarriedTag.
            geoWriteKeys(tif, t);
        }
    }
    st->failed = failedBefore;
    // Unlike the carried tags, a refusal here fails the page.
    if (TIFFSetField(tif, TIFFTAG_SOFTWARE, kSoftware) != 1)
        return false;
    if (!writeRows(s, tif, img, fileBpp, pal))
        return false;
    // The directory is written and flushed only after all rows, and a failure in either step fails
    // the page.
    return TIFFWriteDirectory(tif) == 1 && TIFFFlush(tif) == 1;
}

} // namespace

// Writes the session's image as the next page and returns 0 on success, 1 otherwise. Once a page
// has failed the flag stays set, so every later call returns 1 at once and pagesWritten stops
// growing.
int tiffWritePage(FormatSession* s)
{
    FileState* st = stateOf(s);
    if (!s || !st || !st->tif || st->mode != FMT_MODE_WRITE || !st->out.stream)
        return 1;
    if (st->failed)
        return 1;
    // Any libtiff error while the page is written fails it (and the file).
    const bool written = writeDirectory(s, st) && !st->failed;
    if (!written) {
        st->failed = true;
        return 1;
    }
    // The data must be on the disk before the page counts as written.
    if (fsync(fileno(st->out.stream)) != 0) {
        st->failed = true;
        return 1;
    }
    st->pagesWritten += 1;
    return 0;
}

} // namespace qelfmt
