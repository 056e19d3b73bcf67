#include "png/png_codec.h"

#include "common/qel_format_common.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

namespace qelfmt {

namespace {

int64_t g_pixelLimit = QEL_MAX_IMAGE_PIXELS;

struct PngCodecState {
    FormatImageInfo info;  // first, as the frame expects of a reader record
    png_structp png = nullptr;
    png_infop infoPtr = nullptr;
    png_infop endInfo = nullptr;
    uint8_t mode = 0;
    int colorType = 0;
    int bitDepth = 0;
    int interlace = 0;
    bool readDone = false;
    AtomicFile out;
    // The read stream, watched chunk by chunk.
    FILE* in = nullptr;
    int64_t fileSize = 0;
    int64_t position = 0;     // bytes handed to libpng so far
    int64_t nextChunk = 8;    // where the next chunk's length field starts
    uint8_t lengthBytes[4] = {};
};

PngCodecState* stateOf(FormatSession* session)
{
    return session ? static_cast<PngCodecState*>(session->codecData) : nullptr;
}

// libpng's texts never reach the user: errors jump back to the caller's
// jump point, warnings are dropped.
void pngSilentError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}
void pngSilentWarning(png_structp, png_const_charp) {}

int samplesOf(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

void destroyStructs(PngCodecState* st)
{
    if (!st->png)
        return;
    if (st->mode == FMT_MODE_WRITE)
        png_destroy_write_struct(&st->png, st->infoPtr ? &st->infoPtr : nullptr);
    else
        png_destroy_read_struct(&st->png, st->infoPtr ? &st->infoPtr : nullptr,
                                st->endInfo ? &st->endInfo : nullptr);
    st->png = nullptr;
    st->infoPtr = nullptr;
    st->endInfo = nullptr;
}

// libpng learns a chunk's length from its header and may allocate it
// before reading the data (and only warns when the length passes its own
// limit). Every length is checked here as it goes by: a chunk that would
// run past the end of the file stops the read before anything is
// allocated for it.
void pngReadGuarded(png_structp png, png_bytep data, size_t length)
{
    auto* st = static_cast<PngCodecState*>(png_get_io_ptr(png));
    if (!st || !st->in || fread(data, 1, length, st->in) != length)
        png_error(png, "Read error");
    const int64_t start = st->position;
    const int64_t end = start + static_cast<int64_t>(length);
    st->position = end;
    while (st->nextChunk < end) {
        // The length field's bytes seen in this piece.
        for (int i = 0; i < 4; ++i) {
            const int64_t at = st->nextChunk + i;
            if (at >= start && at < end)
                st->lengthBytes[i] = data[at - start];
        }
        if (st->nextChunk + 4 > end)
            break;  // the rest of the field comes with the next read
        const uint32_t chunkLength = (uint32_t(st->lengthBytes[0]) << 24) | (uint32_t(st->lengthBytes[1]) << 16) |
                                     (uint32_t(st->lengthBytes[2]) << 8) | uint32_t(st->lengthBytes[3]);
        const int64_t next = st->nextChunk + 12 + int64_t(chunkLength);
        if (next > st->fileSize)
            png_error(png, "Chunk runs past the end of the file");
        st->nextChunk = next;
    }
}

// Everything between a jump point and the libpng calls lives in these
// functions, which hold no object with a destructor.
int readHeader(PngCodecState* st, FILE* file, int64_t fileSize)
{
    st->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngSilentError, pngSilentWarning);
    if (!st->png)
        return 1;
    st->infoPtr = png_create_info_struct(st->png);
    st->endInfo = png_create_info_struct(st->png);
    if (!st->infoPtr || !st->endInfo)
        return 1;
    if (setjmp(png_jmpbuf(st->png)))
        return 1;
    st->in = file;
    st->fileSize = fileSize;
    st->position = 0;
    st->nextChunk = 8;
    png_set_read_fn(st->png, st, pngReadGuarded);
    // No chunk's stored data is longer than the file (checked as the chunks
    // are read); decompressed text gets headroom of its own.
    png_set_chunk_malloc_max(st->png, static_cast<png_alloc_size_t>(fileSize) + (png_alloc_size_t(16) << 20));
    png_read_info(st->png, st->infoPtr);
    png_uint_32 w = 0, h = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(st->png, st->infoPtr, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
    if (w == 0 || h == 0 || w > QEL_MAX_IMAGE_SIDE || h > QEL_MAX_IMAGE_SIDE)
        return 1;
    st->colorType = type;
    st->bitDepth = depth;
    st->interlace = interlace;
    st->info.width = static_cast<int32_t>(w);
    st->info.height = static_cast<int32_t>(h);
    st->info.pageCount = 1;
    st->info.channels = samplesOf(type);
    st->info.bitsPerSample = depth;
    return 0;
}

struct DecodeArgs {
    FormatSession* session;
    PngCodecState* st;
    bool cancelled;
};

int decodeRows(DecodeArgs* a)
{
    PngCodecState* st = a->st;
    FormatSession* session = a->session;
    png_structp png = st->png;
    png_infop info = st->infoPtr;
    if (setjmp(png_jmpbuf(png)))
        return 1;

    int depth = st->bitDepth;
    int samples = st->info.channels;
    if (depth == 16) {
        png_set_strip_16(png);  // keeps the high byte
        depth = 8;
    }
    if (depth == 2) {
        png_set_packing(png);
        depth = 8;
    }
    if (samples < 4 && (st->colorType & PNG_COLOR_MASK_ALPHA)) {
        png_set_strip_alpha(png);
        samples -= 1;
        st->info.channels = samples;
    }
    if (samples >= 3)
        png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const int bpp = samples * depth;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        return 1;
    const int width = st->info.width;
    const int height = st->info.height;
    if (static_cast<int64_t>(width) * height > g_pixelLimit)
        return 1;

    QelRGBQuad colours[256];
    int colourCount = 0;
    if (st->colorType == PNG_COLOR_TYPE_GRAY || st->colorType == PNG_COLOR_TYPE_PALETTE ||
        st->colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        // The grey ramp by the file's depth; 4-bit grey steps by 17 so that
        // level 15 is full white.
        const int fileDepth = st->bitDepth;
        colourCount = fileDepth == 1 ? 2 : fileDepth == 2 ? 4 : fileDepth == 4 ? 16 : 256;
        const int step = 255 / (colourCount - 1);
        for (int i = 0; i < colourCount; ++i) {
            const auto v = static_cast<uint8_t>(i * step);
            colours[i] = QelRGBQuad{v, v, v, 0};
        }
        if (st->colorType == PNG_COLOR_TYPE_PALETTE) {
            png_colorp plte = nullptr;
            int n = 0;
            if (png_get_PLTE(png, info, &plte, &n) & PNG_INFO_PLTE) {
                // A file may carry more entries than its depth can index.
                if (n > colourCount)
                    n = colourCount;
                for (int i = 0; i < n; ++i)
                    colours[i] = QelRGBQuad{plte[i].blue, plte[i].green, plte[i].red, 0};
            }
        }
    }

    uint8_t* bits = nullptr;
    if (sessionCreateDib(session, width, height, bpp, colourCount, colourCount ? colours : nullptr, &bits) != 0)
        return 1;
    QelImage* img = session->bitmap;
    if (png_get_rowbytes(png, info) > static_cast<size_t>(img->stride))
        return 1;

    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            sessionProgress(session, y, height, "Reading PNG");
            if (sessionAbortRequested(session) == 1) {
                a->cancelled = true;
                return 1;
            }
            png_read_row(png, qelImageRow(img, y), nullptr);
        }
    }
    png_read_end(png, st->endInfo);
    return 0;
}

struct EncodeArgs {
    FormatSession* session;
    PngCodecState* st;
    const QelImage* img;
    const QelPalette* pal;
    int colorType;
    int depth;
    bool bgr;
    bool filler;             // 32-bit rows whose fourth byte is dropped
    bool convertRows;        // rows go through rowToBGR first
    png_color* palette;
    int paletteCount;
    png_text* texts;
    int textCount;
    uint8_t* rowBuffer;
    bool interlace;
    bool cancelled;
};

int encodeRows(EncodeArgs* a)
{
    png_structp png = a->st->png;
    png_infop info = a->st->infoPtr;
    if (setjmp(png_jmpbuf(png)))
        return 1;
    const QelImage* img = a->img;
    png_init_io(png, a->st->out.stream);
    png_set_IHDR(png, info, static_cast<png_uint_32>(img->width), static_cast<png_uint_32>(img->height),
                 a->depth, a->colorType, a->interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (a->paletteCount > 0)
        png_set_PLTE(png, info, a->palette, a->paletteCount);
    if (a->textCount > 0)
        png_set_text(png, info, a->texts, a->textCount);
    png_write_info(png, info);
    if (a->bgr)
        png_set_bgr(png);
    if (a->filler)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    const int passes = a->interlace ? png_set_interlace_handling(png) : 1;
    const int height = img->height;
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            sessionProgress(a->session, y, height, "Writing PNG");
            if (sessionAbortRequested(a->session) == 1) {
                a->cancelled = true;
                return 1;
            }
            if (a->convertRows) {
                rowToBGR(img, a->pal, y, a->rowBuffer);
                png_write_row(png, a->rowBuffer);
            } else {
                png_write_row(png, qelImageRow(img, y));
            }
        }
    }
    png_write_end(png, info);
    return 0;
}

// libpng 1.6 refuses keywords outside printable Latin-1 (and blank ones);
// such a tag gets a keyword of its own number so the save goes on.
std::string keywordFor(uint32_t tag)
{
    const unsigned c = tag & 0xFF;
    if ((c >= 33 && c <= 126) || c >= 161)
        return std::string(1, static_cast<char>(c));
    return "Tag " + std::to_string(tag);
}

// True when some pixel of a 32-bit block has a fourth byte other than 0.
bool hasAlpha(const QelImage* img)
{
    for (int y = 0; y < img->height; ++y) {
        const uint8_t* row = qelImageRow(img, y);
        for (int x = 0; x < img->width; ++x)
            if (row[4 * x + 3] != 0)
                return true;
    }
    return false;
}

// The highest colour index the pixels of a 1-, 4- or 8-bit block use.
int highestIndex(const QelImage* img)
{
    int hi = 0;
    const int w = img->width;
    for (int y = 0; y < img->height; ++y) {
        const uint8_t* row = qelImageRow(img, y);
        for (int x = 0; x < w; ++x) {
            int v;
            switch (img->bitsPerPixel) {
            case 1: v = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
            case 4: v = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4); break;
            default: v = row[x]; break;
            }
            if (v > hi)
                hi = v;
        }
    }
    return hi;
}

bool isAscii(const std::string& s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

} // namespace

void pngSetPixelLimit(int64_t pixels)
{
    g_pixelLimit = pixels;
}

int pngTest(const uint8_t* head, int count)
{
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return (head && count >= 8 && memcmp(head, sig, 8) == 0) ? 0 : -1;
}

void pngClose(FormatSession* session)
{
    PngCodecState* st = stateOf(session);
    if (st) {
        destroyStructs(st);
        if (st->out.stream && session->fileHandle == st->out.stream)
            session->fileHandle = nullptr;
        atomicAbort(st->out);
        delete st;
        session->codecData = nullptr;
    }
    if (session)
        sessionClose(session);
}

int pngOpen(FormatSession* session, int mode)
{
    if (!session)
        return 1;
    if (stateOf(session))
        pngClose(session);
    auto* st = new PngCodecState;
    fillDefaultImageInfo(&st->info);
    st->mode = static_cast<uint8_t>(mode);
    session->codecData = st;
    session->mode = static_cast<uint8_t>(mode);
    if (!session->fileName)
        return 1;
    if (mode == FMT_MODE_READ) {
        FILE* f = fopen(session->fileName, "rb");
        if (!f)
            return 1;
        session->fileHandle = f;
        int64_t fileSize = sessionFileSize(session);
        if (fileSize < 0)
            fileSize = 0;
        if (readHeader(st, f, fileSize) != 0) {
            destroyStructs(st);
            fillDefaultImageInfo(&st->info);
            sessionClose(session);
            return 1;
        }
        return 0;
    }
    if (mode == FMT_MODE_WRITE) {
        if (!atomicOpen(st->out, session->fileName))
            return 1;
        session->fileHandle = st->out.stream;
        st->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngSilentError, pngSilentWarning);
        if (st->png)
            st->infoPtr = png_create_info_struct(st->png);
        if (!st->png || !st->infoPtr) {
            destroyStructs(st);
            session->fileHandle = nullptr;
            atomicAbort(st->out);
            return 1;
        }
        return 0;
    }
    return 1;
}

int pngPageCount(FormatSession* session)
{
    return stateOf(session) ? 1 : 0;
}

FormatImageInfo* pngImageInfo(FormatImageInfo* result, FormatSession* session)
{
    PngCodecState* st = stateOf(session);
    if (st)
        *result = st->info;
    else
        fillDefaultImageInfo(result);
    return result;
}

int pngReadPage(FormatSession* session, int page)
{
    PngCodecState* st = stateOf(session);
    if (!st || !st->png || st->mode != FMT_MODE_READ || !session->fileHandle || st->readDone)
        return 1;
    session->page = page;
    if (page != 0)
        return 1;
    st->readDone = true;  // libpng reads a stream once
    DecodeArgs args{session, st, false};
    if (decodeRows(&args) != 0) {
        // The structures are spent after an error; the comment text still
        // needs them when the read was only cancelled.
        if (!args.cancelled)
            destroyStructs(st);
        return 1;
    }
    return 0;
}

char* pngCommentText(FormatSession* session)
{
    PngCodecState* st = stateOf(session);
    if (!st || !st->png || !st->infoPtr || st->mode != FMT_MODE_READ)
        return nullptr;
    png_textp text = nullptr;
    int count = 0;
    png_get_text(st->png, st->infoPtr, &text, &count);
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += "[ Key: ";
        out += text[i].key ? text[i].key : "";
        out += " ]\n";
        if (text[i].text)
            out.append(text[i].text, text[i].compression >= PNG_ITXT_COMPRESSION_NONE ? text[i].itxt_length
                                                                                      : text[i].text_length);
        out += "\n\n";
    }
    return newText(out);
}

int pngWritePage(FormatSession* session)
{
    PngCodecState* st = stateOf(session);
    if (!st || !st->png || st->mode != FMT_MODE_WRITE || !st->out.stream || !session->bitmap)
        return 1;
    const QelImage* img = session->bitmap;
    const QelPalette* pal = session->palette;
    if (!img->pixels || img->width <= 0 || img->height <= 0 ||
        qelImageStride(img->width, img->bitsPerPixel) != img->stride)
        return 1;

    EncodeArgs a{};
    a.session = session;
    a.st = st;
    a.img = img;
    a.pal = pal;
    a.interlace = session->options[kPngInterlaceOption] != 0;
    std::vector<uint8_t> rowBuffer;
    std::vector<png_color> palette;
    switch (img->bitsPerPixel) {
    case 32:
        // A fourth byte that is zero everywhere is the unused byte of a
        // 32-bit picture, not a wholly transparent one.
        a.filler = !hasAlpha(img);
        a.colorType = a.filler ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;
        a.depth = 8;
        a.bgr = true;
        break;
    case 24:
        a.colorType = PNG_COLOR_TYPE_RGB;
        a.depth = 8;
        a.bgr = true;
        break;
    case 15:
    case 16:
        // 5-5-5 and 5-6-5 pixels go out as the colours they show.
        a.colorType = PNG_COLOR_TYPE_RGB;
        a.depth = 8;
        a.bgr = true;
        a.convertRows = true;
        rowBuffer.resize(static_cast<size_t>(img->width) * 3);
        break;
    case 1:
    case 4:
    case 8: {
        a.colorType = PNG_COLOR_TYPE_PALETTE;
        a.depth = img->bitsPerPixel;
        const int levels = 1 << a.depth;
        const QelRGBQuad* table = nullptr;
        int n = 0;
        if (pal && pal->count > 0) {
            table = pal->entries;
            n = pal->count;
        } else if (img->colorCount > 0) {
            table = img->colors;
            n = img->colorCount;
        }
        // PNG allows no more entries than the depth can index.
        if (n > levels)
            n = levels;
        if (n > 0) {
            for (int i = 0; i < n; ++i)
                palette.push_back(png_color{table[i].red, table[i].green, table[i].blue});
            // libpng refuses to write an index beyond the palette: pad a
            // short palette up to the highest index the pixels use.
            const int used = highestIndex(img) + 1;
            if (used > n)
                palette.resize(static_cast<size_t>(used), png_color{0, 0, 0});
        } else {
            for (int i = 0; i < levels; ++i) {
                const auto v = static_cast<uint8_t>(i * 255 / (levels - 1));
                palette.push_back(png_color{v, v, v});
            }
        }
        a.palette = palette.data();
        a.paletteCount = static_cast<int>(palette.size());
        break;
    }
    default:
        return 1;
    }
    a.rowBuffer = rowBuffer.data();

    // Text chunks from the session's tags, in list order.
    std::vector<std::string> keys, values;
    std::vector<png_text> texts;
    const MetaTagList& tags = session->metaTags;
    if (tags.items && tags.count) {
        keys.reserve(tags.count);
        values.reserve(tags.count);
        for (uint32_t i = 0; i < tags.count; ++i) {
            const MetaTag& t = tags.items[i];
            std::string value;
            if (t.type == META_TYPE_ASCII && t.data && t.count)
                value.assign(static_cast<const char*>(t.data), strnlen(static_cast<const char*>(t.data), t.count));
            keys.push_back(keywordFor(t.tag));
            values.push_back(value);
        }
        for (size_t i = 0; i < keys.size(); ++i) {
            png_text t{};
            const bool longText = values[i].size() >= 40;
            // tEXt and zTXt hold Latin-1; a UTF-8 text beyond ASCII goes
            // into an iTXt chunk so it survives.
            if (isAscii(values[i]))
                t.compression = longText ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
            else
                t.compression = longText ? PNG_ITXT_COMPRESSION_zTXt : PNG_ITXT_COMPRESSION_NONE;
            t.key = keys[i].data();
            t.text = values[i].data();
            t.text_length = values[i].size();
            texts.push_back(t);
        }
        a.texts = texts.data();
        a.textCount = static_cast<int>(texts.size());
    }

    const int r = encodeRows(&a);
    destroyStructs(st);
    session->fileHandle = nullptr;
    if (r != 0) {
        atomicAbort(st->out);
        return 1;
    }
    return atomicCommit(st->out) ? 0 : 1;
}

} // namespace qelfmt
