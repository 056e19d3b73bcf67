// DAT ASCII (X,Y,C) Image Codec: one text line per pixel, "x,y,v" for
// paletted images and "x,y,r,g,b" for the others.
#include "BuiltinCodecs.h"

#include "Bitmap.h"
#include "formats/CodecSupport.h"

#include <charconv>
#include <string>
#include <vector>

using namespace codecsupport;

namespace {

constexpr const char* kName = "TAVIX DAT ASCII CODEC";

const FormatDescriptor kRows[] = {
    MakeFormatRow("DAT", "DAT ASCII (X,Y,C) Image", "dat", fmtWrite),
};

void About(FormatSession*, QelWindow) { ShowCodecAbout(kName); }

inline void AppendNumber(std::string& out, int value)
{
    char buf[16];
    // Sixteen characters hold any int, sign included, so the conversion cannot run out of room.
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

// Lines of one row: paletted depths give the index, the others the colour.
void FormatRow(const QelImage& img, int y, std::vector<BGRA>& colours, std::string& out)
{
    // Each pixel becomes one line; x and y are zero-based, and the row is read at the image's own
    // depth.
    const uint8_t* src = qelImageRow(&img, y);
    const int bits = img.bitsPerPixel;
    const bool indexed = bits <= 8;
    // Deeper pixels are unpacked to BGRA all at once into the caller's buffer, which must hold at
    // least img.width entries.
    if (!indexed)
        RowToBGRA(src, bits, nullptr, 0, img.width, colours.data());
    for (int x = 0; x < img.width; ++x) {
        AppendNumber(out, x);
        out += ',';
        AppendNumber(out, y);
        out += ',';
        if (indexed) {
            // At 4 bits, an even x is the high nibble, so x = 3 reads src[1] & 15. Any paletted
            // depth other than 8 or 4 is read as 1 bit, most significant bit first: x = 10 reads
            // bit 5 of src[1].
            int v = bits == 8   ? src[x]
                    : bits == 4 ? ((x & 1) ? (src[x >> 1] & 15) : (src[x >> 1] >> 4))
                                : ((src[x >> 3] >> (7 - (x & 7))) & 1);
            AppendNumber(out, v);
        } else {
            const BGRA& c = colours[size_t(x)];
            // Only red, green and blue are written; alpha is left out.
            AppendNumber(out, c.r);
            out += ',';
            AppendNumber(out, c.g);
            out += ',';
            AppendNumber(out, c.b);
        }
        out += "\r\n";
    }
}

int32_t WritePage(FormatSession* s)
{
    return Guarded<int32_t>(1, [&]() -> int32_t {
        if (!s || !s->bitmap || !s->fileName)
            return 1;
        const QelImage& img = *s->bitmap;
        if (img.width <= 0 || img.height <= 0 || !img.pixels)
            return 1;
        try {
            AtomicFileWriter file(QString::fromUtf8(s->fileName));
            // Allocated once at the image width and reused for every row.
            std::vector<BGRA> colours(size_t(img.width));
            std::string text;
            for (int y = 0; y < img.height; ++y) {
                ReportFormatProgress(s, y, img.height - 1, "Write DAT Image");
                if (FormatAbortRequested(s))
                    return 1; // the temporary file goes, the target stays
                text.clear();
                // Only one row's text is held at a time, cleared before each row.
                FormatRow(img, y, colours, text);
                file.Write(text);
            }
            file.Commit();
            return 0;
        } catch (const std::exception& e) {
            ReportHostWarning(QStringLiteral("Error saving DAT file\n") + QString::fromUtf8(e.what()));
            return 1;
        }
    });
}

} // namespace

// Only writing is this codec's own; the other slots are the shared dumpcodec functions.
constexpr BuiltinCodecDescriptor kCodec{
    .name = kName,
    .description = "DAT ASCII (X,Y,C) Image Codec",
    .formats = kRows,
    .formatCount = std::size(kRows),
    .test = dumpcodec::Test,
    .releaseSession = dumpcodec::Close,
    .about = About,
    .open = dumpcodec::Open,
    .close = dumpcodec::Close,
    .pageCount = dumpcodec::PageCount,
    .imageInfo = dumpcodec::ImageInfo,
    .writePage = WritePage,
};

const FormatHeader& DatCodecHeader()
{
    // Filled from the descriptor once, on the first call.
    static const FormatHeader header = FillCodecHeader(kCodec);
    return header;
}
