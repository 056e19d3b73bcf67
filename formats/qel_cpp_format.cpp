// C++ Image Codec: the image's size, depth and row bytes as a C source
// fragment with an array of unsigned chars.
#include "BuiltinCodecs.h"

#include "formats/CodecSupport.h"

#include <QFileInfo>

#include <string>

using namespace codecsupport;

namespace {

constexpr const char* kName = "TAVIX C++ CODEC";

const FormatDescriptor kRows[] = {
    MakeFormatRow("CPP", "C++ Const Array Image", "cpp", fmtWrite),
};

void About(FormatSession*, QelWindow) { ShowCodecAbout(kName); }

// Bytes of a row that carry pixels; the padding to 4 bytes is left out.
int64_t RowBytes(const QelImage& img)
{
    // The count excludes row padding. For width 10, 1 bit gives (10 + 7) / 8 = 2 bytes and 4 bits
    // gives (10 + 1) / 2 = 5 bytes. Depths 15 and 16 both take two bytes a pixel, and any other
    // depth, 8 included, counts one byte a pixel.
    switch (img.bitsPerPixel) {
    case 1: return (int64_t(img.width) + 7) / 8;
    case 4: return (int64_t(img.width) + 1) / 2;
    case 15:
    case 16: return int64_t(img.width) * 2;
    case 24: return int64_t(img.width) * 3;
    case 32: return int64_t(img.width) * 4;
    default: return img.width;
    }
}

int32_t WritePage(FormatSession* s)
{
    // 1 is the failure answer everywhere in this body; 0 is returned only after Commit.
    return Guarded<int32_t>(1, [&]() -> int32_t {
        if (!s || !s->bitmap || !s->fileName)
            return 1;
        const QelImage& img = *s->bitmap;
        if (img.width <= 0 || img.height <= 0 || !img.pixels)
            return 1;
        try {
            const QString fileName = QString::fromUtf8(s->fileName);
            // The identifier is the bare file name, as it stands.
            const std::string id = QFileInfo(fileName).completeBaseName().toStdString();
            // Nothing reaches the target until Commit. Leaving this block without it, by an abort
            // or an exception, drops what was written.
            AtomicFileWriter file(fileName);
            std::string text;
            text += "// pixels\r\n";
            text += "#define WIDTH_" + id + " " + std::to_string(img.width) + "\r\n";
            text += "#define HEIGHT_" + id + " " + std::to_string(img.height) + "\r\n";
            text += "// bits\r\n";
            text += "#define DEPTH_" + id + " " + std::to_string(img.bitsPerPixel) + "\r\n";
            text += "// Alignment to byte for each line\r\n\r\n";
            text += "static unsigned char bits_" + id + "[] = {\r\n";
            file.Write(text);

            static const char hex[] = "0123456789ABCDEF";
            const int64_t rowBytes = RowBytes(img);
            // This is the number of items in the whole array, so the last item gets no trailing
            // comma. It is unsigned 64-bit because row bytes times height can pass 32 bits.
            const uint64_t total = uint64_t(rowBytes) * uint64_t(img.height);
            uint64_t n = 0;
            for (int y = 0; y < img.height; ++y) {
                // Progress runs from 0 to height - 1, one step per row.
                ReportFormatProgress(s, y, img.height - 1, "Write CPP Image");
                if (FormatAbortRequested(s))
                    return 1; // the temporary file goes, the target stays
                // Only the first rowBytes bytes of each row are read, so padding at the row's end
                // never enters the array.
                const uint8_t* row = qelImageRow(&img, y);
                text.clear();
                for (int64_t i = 0; i < rowBytes; ++i) {
                    uint8_t v = row[i];
                    // Each byte becomes "0x" and two upper-case hex digits; 171, for example,
                    // becomes 0xAB.
                    char item[4] = {'0', 'x', hex[v >> 4], hex[v & 15]};
                    text.append(item, 4);
                    ++n;
                    if (n < total)
                        text += ", ";
                    // n counts across rows, so the break falls after every tenth item of the whole
                    // array, not of each row, and one text line can hold the end of one image row
                    // and the start of the next.
                    if (n % 10 == 0)
                        text += "\r\n";
                }
                file.Write(text);
            }
            // This closes the array after the last item, which carries no comma.
            file.Write(std::string("};\r\n"));
            file.Commit();
            return 0;
        } catch (const std::exception& e) {
            ReportHostWarning(QStringLiteral("Error saving CPP file\n") + QString::fromUtf8(e.what()));
            return 1;
        }
    });
}

} // namespace

// Testing, opening, page counting and image information come from the shared dumpcodec functions,
// and only writing is this codec's own.
constexpr BuiltinCodecDescriptor kCodec{
    .name = kName,
    .description = "C++ Image Codec",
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

const FormatHeader& CSourceCodecHeader()
{
    // Filled from the descriptor once, on the first call; later calls return the same header.
    static const FormatHeader header = FillCodecHeader(kCodec);
    return header;
}
