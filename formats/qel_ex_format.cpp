// ExtFormats Codec: the wrapper around the extended format readers. A file
// is read by the reader the registry finds for its content; images are
// written as Targa (run-length encoded) or as TIFF.
#include "BuiltinCodecs.h"

#include "formats/Bmp2Tiff.h"
#include "formats/CodecSupport.h"
#include "readers/ExtFormatGraphic.h"
#include "readers/targa/TargaReader.h"

#include <QFile>

#include <cstring>
#include <memory>

namespace {

constexpr const char* kName = "ExtFormats CODEC";

enum ExSub { exTarga, exTiff, exEps, exPcx, exRla, exSgi, exPsd, exPpm, exAutodesk, exPcd, exHalo, exPsp, exPng };

const FormatDescriptor kRows[] = {
    MakeFormatRow("TARGA", "Targa Truevision", "tga|win|vst|vda|icb", fmtRead | fmtWrite),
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

// The Targa header: a file without a signature, known by the values its
// 18 header bytes may take.
bool LooksLikeTarga(const uint8_t* h, int32_t count)
{
    if (count < 18)
        return false;
    const uint8_t type = h[2], mapType = h[1], entry = h[7], depth = h[16];
    const bool typeOk = type == 1 || type == 2 || type == 3 || (type >= 9 && type <= 11);
    const bool entryOk = entry == 15 || entry == 16 || entry == 24 || entry == 32 || (mapType == 0 && entry == 0);
    const bool depthOk = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    const bool sizeOk = (h[12] | h[13]) != 0 && (h[14] | h[15]) != 0;
    // Colour-mapped images need their map, true-colour ones are 15 bits up.
    const bool mapOk = (type == 1 || type == 9) ? (mapType == 1 && depth == 8) : (type == 3 || type == 11 || depth > 8);
    return mapType <= 1 && typeOk && entryOk && depthOk && sizeOk && mapOk;
}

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
    if (LooksLikeTarga(head, count))
        return exTarga;
    return -1;
}

// The decoded image kept between open and close, with its facts: the host
// asks for the image information after readPage took the bitmap.
struct ExPicture {
    std::unique_ptr<TBitmap> bitmap;
    int width = 0;
    int height = 0;
    int bits = 0;
};

ExPicture* PictureOf(FormatSession* s) { return s ? static_cast<ExPicture*>(s->codecData) : nullptr; }

void Close(FormatSession* s)
{
    if (!s)
        return;
    try {
        delete PictureOf(s);
    } catch (...) {
        ReportFormatError(s, 0, "Error closing file");
    }
    s->codecData = nullptr;
}

void About(FormatSession*, QelWindow) { ShowCodecAbout(kName); }

// The reader that stands for each sub-format, for the reason given when the
// bytes claim a format its reader then refuses.
const TGraphicClass* const kSubClasses[] = {&extclasses::Targa, &extclasses::TIFF, &extclasses::EPS,
                                            &extclasses::PCX,   &extclasses::RLA,  &extclasses::SGI,
                                            &extclasses::PSD,   &extclasses::PPM,  &extclasses::Autodesk,
                                            &extclasses::PCD,   &extclasses::CUT,  &extclasses::PSP,
                                            &extclasses::PNG};
static_assert(sizeof kSubClasses / sizeof kSubClasses[0] == 13);

// Why a read failed or is incomplete, through the session's message
// callback (else the main form), before the slot answers.
void TellFailure(FormatSession* s, const std::string& reason)
{
    codecsupport::ReportCodecWarning(s, QStringLiteral("Error opening file: ") + QString::fromStdString(reason));
}

void TellDamaged(FormatSession* s, const std::string& format, const std::string& reason)
{
    codecsupport::ReportCodecWarning(
        s, QStringLiteral("Damaged %1 file, the image may be incomplete: the file is truncated (%2)")
               .arg(QString::fromStdString(format), QString::fromStdString(reason)));
}

// The decoded picture, or null with the reason told. A file the readers
// know nothing of (no reader takes it and its bytes name no format) fails
// without a message.
std::unique_ptr<TBitmap> ReadWithRegistry(FormatSession* s, const std::string& path)
{
    const TGraphicClass* cls = GlobalFileFormatList().ClassForFile(path);
    if (!cls) {
        uint8_t head[18] = {};
        int32_t got = 0;
        try {
            TExtFileStream f(path);
            got = int32_t(f.Read(head, sizeof head));
        } catch (...) {
        }
        const int32_t sub = Test(head, got);
        if (sub >= 0 && size_t(sub) < sizeof kSubClasses / sizeof kSubClasses[0])
            TellFailure(s, InvalidFormatText(kSubClasses[sub]->Create()->FormatName()));
        return nullptr;
    }
    std::unique_ptr<TExtFormatGraphic> reader = cls->Create();
    if (s->progress) {
        reader->OnProgress = [s](TProgressStage stage, int percent, bool, const TExtRect&, const std::string& text) {
            if (stage == psStarting)
                ReportFormatProgress(s, 0, 100, text.c_str());
            else if (stage == psRunning)
                ReportFormatProgress(s, percent, 100, nullptr);
        };
    }
    if (s->cancel)
        reader->OnAbortQuery = [s] { return FormatAbortRequested(s); };
    auto bmp = std::make_unique<TBitmap>();
    try {
        reader->LoadFromFile(path);
    } catch (const EReadError& e) {
        // A file cut short: what was decoded is shown, and said to be
        // damaged.
        if (reader->Empty())
            throw;
        TellDamaged(s, reader->FormatName(), e.what());
    }
    if (reader->Empty()) {
        // Some readers refuse a header by leaving the picture empty.
        TellFailure(s, InvalidFormatText(reader->FormatName()));
        return nullptr;
    }
    // The reader's block itself is handed on: a second copy of a large
    // picture would double the memory the read needs.
    const bool transparent = reader->Transparent();
    const TTransparentMode mode = reader->TransparentMode();
    const TColor colour = reader->TransparentColor();
    bmp->AttachHandles(reader->ReleaseHandle(), reader->ReleasePalette());
    if (mode == tmFixed)
        bmp->SetTransparentColor(colour);
    bmp->SetTransparentMode(mode);
    bmp->SetTransparent(transparent);
    return bmp;
}

int32_t Open(FormatSession* s, int32_t mode)
{
    return codecsupport::Guarded<int32_t>(1, [&]() -> int32_t {
        if (!s)
            return 1;
        s->mode = uint8_t(mode);
        if (mode == FMT_MODE_WRITE)
            return 0;
        if (mode != FMT_MODE_READ || !s->fileName)
            return 1;
        Close(s);
        try {
            std::unique_ptr<TBitmap> bmp = ReadWithRegistry(s, s->fileName);
            if (!bmp)
                return 1;
            auto pic = std::make_unique<ExPicture>();
            pic->width = bmp->Width();
            pic->height = bmp->Height();
            pic->bits = bmp->BitsPerPixel();
            pic->bitmap = std::move(bmp);
            s->codecData = pic.release();
            return 0;
        } catch (const std::exception& e) {
            TellFailure(s, e.what());
            return 1;
        }
    });
}

int32_t PageCount(FormatSession*) { return 1; }

FormatImageInfo* ImageInfo(FormatImageInfo* result, FormatSession* s, int32_t)
{
    if (!result)
        return result;
    qelDefaultImageInfo(result);
    const ExPicture* pic = PictureOf(s);
    if (!pic)
        return result;
    result->width = pic->width;
    result->height = pic->height;
    result->pageCount = 1;
    if (pic->bits == 1 || pic->bits == 4 || pic->bits == 8) {
        result->channels = 1;
        result->bitsPerSample = 8;
    } else if (pic->bits == 15 || pic->bits == 16 || pic->bits == 24) {
        result->channels = 3;
        result->bitsPerSample = 8;
    }
    return result;
}

int32_t ReadPage(FormatSession* s, int32_t)
{
    return codecsupport::Guarded<int32_t>(1, [&]() -> int32_t {
        ExPicture* pic = PictureOf(s);
        if (!pic || !pic->bitmap || pic->bitmap->Empty())
            return 1;
        QelImage* img = pic->bitmap->ReleaseHandle();
        QelPalette* pal = nullptr;
        if (img->bitsPerPixel <= 8) {
            pal = qelPaletteCreate(img->colorCount);
            if (pal && img->colorCount > 0)
                std::memcpy(pal->entries, img->colors, sizeof(QelRGBQuad) * size_t(img->colorCount));
        }
        pic->bitmap.reset();
        s->bitmap = img;
        s->palette = pal;
        return 0;
    });
}

// Writes through a temporary file beside the target, renamed over it only
// when the whole image was written.
class WriterOutput : public TExtOutput {
public:
    explicit WriterOutput(codecsupport::AtomicFileWriter& f) : file_(f) {}
    void Write(const void* data, size_t size) override { file_.Write(data, size); }

private:
    codecsupport::AtomicFileWriter& file_;
};

int32_t WritePage(FormatSession* s)
{
    return codecsupport::Guarded<int32_t>(1, [&]() -> int32_t {
        if (!s || !s->bitmap || !s->fileName)
            return 1;
        const QString target = QString::fromUtf8(s->fileName);
        // The session's image, borrowed for the write and handed back.
        TBitmap bmp;
        bmp.AttachHandles(s->bitmap, nullptr);
        struct GiveBack {
            TBitmap& b;
            FormatSession* s;
            ~GiveBack() { s->bitmap = b.ReleaseHandle(); }
        } giveBack{bmp, s};
        if (bmp.BitsPerPixel() <= 8 && s->palette && s->palette->count > 0 && bmp.ColorCount() == 0)
            bmp.SetColors(s->palette->entries, s->palette->count);
        try {
            if (s->formatIndex == exTiff)
                return SaveBitmapAsTiff(target, bmp, s) ? 0 : 1;
            if (s->formatIndex != exTarga)
                return 1;
            codecsupport::AtomicFileWriter file(target);
            WriterOutput out(file);
            TTargaGraphic writer;
            if (s->progress) {
                const int last = bmp.Height() - 1;
                writer.OnProgress = [s, last](TProgressStage stage, int, bool, const TExtRect& r, const std::string&) {
                    if (stage == psRunning)
                        ReportFormatProgress(s, r.Top, last, "Write Targa Image");
                };
            }
            if (s->cancel)
                writer.OnAbortQuery = [s] { return FormatAbortRequested(s); };
            if (!writer.WriteTarga(bmp, out, true))
                return 1; // cancelled: the temporary file goes, the target stays
            file.Commit();
            return 0;
        } catch (const std::exception& e) {
            codecsupport::ReportCodecWarning(s, QStringLiteral("Error saving file\n") + QString::fromUtf8(e.what()));
            return 1;
        }
    });
}

} // namespace

constexpr BuiltinCodecDescriptor kCodec{
    .name = kName,
    .description = "ExtFormats Codec",
    .signatureSize = 18,
    .formats = kRows,
    .formatCount = std::size(kRows),
    .test = Test,
    .releaseSession = Close,
    .about = About,
    .open = Open,
    .close = Close,
    .pageCount = PageCount,
    .imageInfo = ImageInfo,
    .readPage = ReadPage,
    .writePage = WritePage,
};

const FormatHeader& ExtFormatsCodecHeader()
{
    static const FormatHeader header = FillCodecHeader(kCodec);
    return header;
}
