// ExtFormats Codec: the wrapper around the extended format readers. The
// readers and the TIFF sub-format's writing come with the reader
// registry; until then open answers failure.
#include "BuiltinCodecs.h"

#include <cstring>

namespace {

constexpr const char* kName = "ExtFormats CODEC";

enum ExSub { exTarga, exTiff, exEps, exPcx, exRla, exSgi, exPsd, exPpm, exAutodesk, exPcd, exHalo, exPsp, exPng };

const FormatDescriptor kRows[] = {
    MakeFormatRow("TARGA", "Targa Truevision", "tga|win|vst|vda|icb", fmtRead),
    MakeFormatRow("TIFF", "Tagged Image File Format", "tif|tiff|fax", fmtRead | fmtWrite | fmtMetadata),
    MakeFormatRow("EPS", "Encapsulated Postscript", "eps|ps", fmtRead),
    MakeFormatRow("PCX", "ZSoft Paintbrush Images", "pcx|pcc|scr", fmtRead),
    MakeFormatRow("RLA", "Alias/Wavefront Images", "rla|rpf", fmtRead),
    MakeFormatRow("SGI", "SGI Images", "sgi|rgba|rgb|bw", fmtRead),
    MakeFormatRow("PSD", "Photoshop Images", "psd|pdd", fmtRead),
    MakeFormatRow("PPM", "Portable Map", "ppm|pgm|pbm", fmtRead),
    MakeFormatRow("AUTODESK", "Autodesk Images", "cel|pic", fmtRead),
    MakeFormatRow("PCD", "Kodak Photo-CD Images", "pcd", fmtRead),
    MakeFormatRow("HALO", "Dr. Halo Images", "cut", fmtRead),
    MakeFormatRow("PSP", "Paintshop Pro Images", "psp", fmtRead),
    MakeFormatRow("PNG", "Portable Network Graphic", "png", fmtRead),
};
static_assert(sizeof kRows / sizeof kRows[0] == 13);

// Eight bytes are looked at whatever the count: the host's signature
// buffer is at least as large as this codec's signature size.
int32_t Test(const uint8_t* head, int32_t count)
{
    if (!head)
        return -1;
    // A shorter buffer is read as if padded with zeros, never past its end.
    uint8_t padded[8] = {};
    const uint8_t* h = head;
    if (count < 8) {
        std::memcpy(padded, head, size_t(count > 0 ? count : 0));
        h = padded;
    }
    static const uint8_t png[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    static const uint8_t eps[4] = {0xC5, 0xD0, 0xD3, 0xC6};
    if (std::memcmp(h, "Paint Sh", 8) == 0)
        return exPsp;
    if (std::memcmp(h, png, 8) == 0)
        return exPng;
    if (std::memcmp(h, "PCD_OPA", 7) == 0)
        return exPcd;
    if (std::memcmp(h, eps, 4) == 0)
        return exEps;
    if (std::memcmp(h, "8BPS", 4) == 0)
        return exPsd;
    // Autodesk files start with the little-endian magic 0x9119.
    if (h[0] == 0x19 && h[1] == 0x91)
        return exAutodesk;
    if (h[0] == 'P' && h[1] >= '1' && h[1] <= '6')
        return exPpm;
    if (h[0] == 0x0A || h[0] == 0xCD)
        return exPcx;
    // SGI files start with the big-endian magic 474 (01 DA).
    if (h[0] == 0x01 && h[1] == 0xDA)
        return exSgi;
    return -1;
}

void Close(FormatSession* s)
{
    if (s)
        s->codecData = nullptr;
}

void About(FormatSession*, QelWindow) { ShowCodecAbout(kName); }

int32_t Open(FormatSession* s, int32_t mode)
{
    if (s)
        s->mode = uint8_t(mode);
    return 1;
}

int32_t PageCount(FormatSession*) { return 1; }

FormatImageInfo* ImageInfo(FormatImageInfo* result, FormatSession*, int32_t)
{
    return result ? qelDefaultImageInfo(result) : result;
}

int32_t ReadPage(FormatSession*, int32_t) { return 1; }
int32_t WritePage(FormatSession*) { return 1; }

} // namespace

const FormatHeader& ExtFormatsCodecHeader()
{
    static const FormatHeader header = [] {
        FormatHeader h = MakeBuiltinHeader(kName, "ExtFormats Codec", 8, kRows, 13);
        h.version = "1.0.0";
        h.test = Test;
        h.releaseSession = Close;
        h.about = About;
        h.open = Open;
        h.close = Close;
        h.pageCount = PageCount;
        h.imageInfo = ImageInfo;
        h.readPage = ReadPage;
        h.writePage = WritePage;
        return h;
    }();
    return header;
}
