// Windows Image Formats Codec: BMP (read and write in every depth), icons,
// cursors and metafiles (read).
#include "formats/BuiltinCodecs.h"

#include "BmpCodec.h"
#include "formats/CodecSupport.h"
#include "IconCodec.h"
#include "formats/metafile/Metafile.h"

#include <QFile>
#include <QImage>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <string>

using namespace codecsupport;
using namespace winformats;

namespace {

constexpr const char* kName = "TAVIX Windows Formats CODEC";
constexpr const char* kOpenError = "Error opening BMP/ICO/CUR/WMF file";
constexpr const char* kCloseError = "Error closing BMP/ICO/CUR/WMF file";
constexpr const char* kSaveError = "Error saving BMP/ICO/CUR/WMF file";

// These values are the row indices of kRows and the results of Test. WritePage compares
// formatIndex with subBmp.
enum WinSub { subBmp = 0, subIco = 1, subCur = 2, subWmf = 3 };

const FormatDescriptor kRows[] = {
    MakeFormatRow("BMP", "Bitmap Image", "bmp|dib|rle", fmtRead | fmtWrite),
    MakeFormatRow("ICO", "Windows Icon", "ico", fmtRead),
    MakeFormatRow("CUR", "Windows Cursor", "cur", fmtRead),
    MakeFormatRow("WMF", "Windows Metafile", "wmf|emf", fmtRead | fmtMetadata),
};

// Accepts either of two fixed three-byte openings.
bool IsWmf(const uint8_t* h, int32_t n)
{
    return n >= 3 && ((h[0] == 0xD7 && h[1] == 0xCD && h[2] == 0xC6) || (h[0] == 0x01 && h[1] == 0x00 && h[2] == 0x00));
}

// "00 00 02" alone also starts every uncompressed true-colour Targa file
// (no image id, no colour map, type 2); a cursor's directory must also
// hold at least one entry whose data lie after it.
bool IsCur(const uint8_t* h, int32_t n)
{
    return n >= 3 && h[0] == 0 && h[1] == 0 && h[2] == 2 && LooksLikeIconDirectory(h, size_t(n), IconKind::Cursor);
}

// Icons get no directory check, so any head that starts 00 00 01 counts as an icon.
bool IsIco(const uint8_t* h, int32_t n) { return n >= 3 && h[0] == 0 && h[1] == 0 && h[2] == 1; }

// Only the first two bytes are compared against each signature.
bool IsBmp(const uint8_t* h, int32_t n)
{
    if (n < 2)
        return false;
    static const char* const kinds[] = {"BM", "BA", "IC", "PI", "CI", "CP"};
    for (const char* k : kinds)
        if (h[0] == uint8_t(k[0]) && h[1] == uint8_t(k[1]))
            return true;
    return false;
}

// Returns a WinSub index, or -1. The order matters: metafile first, then cursor, icon and bitmap,
// so the deeper cursor test runs before the bare icon test.
int32_t Test(const uint8_t* head, int32_t count)
{
    if (!head || count <= 0)
        return -1;
    if (IsWmf(head, count))
        return subWmf;
    if (IsCur(head, count))
        return subCur;
    if (IsIco(head, count))
        return subIco;
    if (IsBmp(head, count))
        return subBmp;
    return -1;
}

// The picture kept in codecData between open and close.
struct WinPicture {
    // Kind chooses which member ReadPage and ImageInfo read: bitmap for Bitmap, icon for Icon,
    // metafile for Meta.
    enum Kind { Bitmap, Icon, Meta } kind = Bitmap;
    ImagePtr bitmap; // BMP, and the drawn cursor
    IconImage icon;
    std::unique_ptr<Metafile> metafile;
    std::string comment;
    // The bitmap's facts, kept when readPage hands the bitmap over: the host
    // asks for the image information after reading the page.
    int width = 0;
    int height = 0;
    int bits = 0;
};

WinPicture* PictureOf(FormatSession* s) { return s ? static_cast<WinPicture*>(s->codecData) : nullptr; }

// Serves as both the close and the release slot. codecData is cleared after the delete, so a
// second call deletes a null pointer. Open calls it before loading, so reopening a session frees
// the earlier picture.
void Close(FormatSession* s)
{
    if (!s)
        return;
    try {
        delete PictureOf(s);
    } catch (...) {
        ReportFormatError(s, 0, kCloseError);
    }
    s->codecData = nullptr;
}

void About(FormatSession*, QelWindow) { ShowCodecAbout(kName); }

// A file read where it is asked for, so that a large bitmap's pixels go
// straight into the image.
class FileSource : public ByteSource {
public:
    // fstat rejects anything that is not a regular file, so Size is a real file length. The
    // descriptor is closed by hand on that path, because a throwing constructor never runs the
    // destructor.
    explicit FileSource(const QString& fileName)
    {
        const QByteArray path = QFile::encodeName(fileName);
        fd_ = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            throw CodecError("cannot open " + fileName.toStdString() + ": " + std::strerror(errno));
        struct stat st;
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd_);
            throw CodecError("cannot read " + fileName.toStdString() + ": not a regular file");
        }
        size_ = uint64_t(st.st_size);
    }
    ~FileSource() override { ::close(fd_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    uint64_t Size() const override { return size_; }
    void Read(uint64_t pos, void* dst, size_t count) override
    {
        uint8_t* p = static_cast<uint8_t*>(dst);
        while (count > 0) {
            // Reads at most 1 GiB a call and loops over partial reads. EINTR is retried. A
            // zero-byte read means the file ended before the requested range.
            ssize_t n = ::pread(fd_, p, std::min<size_t>(count, size_t(1) << 30), off_t(pos));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw CodecError(std::string("read error: ") + std::strerror(errno));
            if (n == 0)
                throw FormatError("the file is truncated");
            p += n;
            pos += uint64_t(n);
            count -= size_t(n);
        }
    }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// Reads up to 64 head bytes. A bitmap is decoded straight from the open file. The other kinds are
// read through a memory map after that file is closed. The result is null when no kind matches or
// the map fails; decoder exceptions reach Open.
std::unique_ptr<WinPicture> LoadPicture(const QString& fileName)
{
    auto pic = std::make_unique<WinPicture>();
    uint8_t head[64] = {};
    int32_t n = 0;
    {
        FileSource file(fileName);
        // n is at most 64, so it fits in int32_t. For a shorter file, the tests get the real byte
        // count, not the zero padding.
        n = int32_t(std::min<uint64_t>(file.Size(), sizeof head));
        file.Read(0, head, size_t(n));
        // The order in which the kinds are tried when a file is opened.
        if (IsBmp(head, n)) {
            pic->kind = WinPicture::Bitmap;
            pic->bitmap = DecodeBmp(file);
        } else if (!IsIco(head, n) && !IsWmf(head, n) && !IsCur(head, n)) {
            return nullptr;
        }
    }
    if (!pic->bitmap) {
        MappedFile file(fileName);
        const uint8_t* data = file.Data();
        if (!data)
            return nullptr;
        // Icon is tried before metafile here. Whatever is left has already passed IsCur.
        if (IsIco(head, n)) {
            pic->kind = WinPicture::Icon;
            pic->icon = DecodeIconFile(data, file.Size(), IconKind::Icon);
        } else if (IsWmf(head, n)) {
            pic->kind = WinPicture::Meta;
            pic->metafile = Metafile::Load(data, file.Size());
        } else {
            // A cursor is shown as the platform draws it at the standard
            // size: 32 x 32 pixels on grey.
            pic->kind = WinPicture::Bitmap;
            IconImage cursor = DecodeIconFile(data, file.Size(), IconKind::Cursor);
            pic->bitmap = RenderIcon(cursor, 32, 32, 128);
        }
    }
    // Copied now because ReadPage moves the bitmap out, and ImageInfo still needs these facts.
    if (pic->bitmap) {
        pic->width = pic->bitmap->width;
        pic->height = pic->bitmap->height;
        pic->bits = pic->bitmap->bitsPerPixel;
    }
    return pic;
}

// Returns 0 on success and 1 on failure. Write mode only records the mode. Read mode needs a file
// name and loads the whole picture now. Load errors become a warning.
int32_t Open(FormatSession* s, int32_t mode)
{
    return Guarded<int32_t>(1, [&]() -> int32_t {
        if (!s)
            return 1;
        s->mode = uint8_t(mode);
        if (mode == FMT_MODE_WRITE)
            return 0;
        if (mode != FMT_MODE_READ || !s->fileName)
            return 1;
        Close(s);
        try {
            std::unique_ptr<WinPicture> pic = LoadPicture(QString::fromUtf8(s->fileName));
            if (!pic)
                return 1; // none of the four kinds: the host reports the failed read
            s->codecData = pic.release();
            return 0;
        } catch (const std::exception& e) {
            ReportCodecWarning(s, QString::fromUtf8(kOpenError) + "\n" + QString::fromUtf8(e.what()));
            return 1;
        }
    });
}

int32_t PageCount(FormatSession*) { return 1; }

// Starts from the host defaults, so any field not set here keeps its default. A bitmap deeper than
// 24 bits, such as 32, is reported with the default channel fields. Icons are reported as 3
// channels because RenderIcon draws 24-bit images.
FormatImageInfo* ImageInfo(FormatImageInfo* result, FormatSession* s, int32_t)
{
    if (!result)
        return result;
    qelDefaultImageInfo(result);
    Guarded<int>(0, [&] {
        const WinPicture* pic = PictureOf(s);
        if (!pic)
            return 0;
        result->pageCount = 1;
        switch (pic->kind) {
        case WinPicture::Bitmap: {
            result->width = pic->width;
            result->height = pic->height;
            int bits = pic->bits;
            if (bits <= 8) {
                result->channels = 1;
                result->bitsPerSample = 8;
            } else if (bits == 15 || bits == 16 || bits == 24) {
                result->channels = 3;
                result->bitsPerSample = 8;
            }
            break;
        }
        case WinPicture::Icon:
            result->width = pic->icon.width;
            result->height = pic->icon.height;
            result->channels = 3;
            result->bitsPerSample = 8;
            break;
        case WinPicture::Meta:
            result->width = pic->metafile->Width();
            result->height = pic->metafile->Height();
            // The resolution of the drawn image, so that its physical size is
            // the picture's; the metafile's own units per inch are in the
            // comment.
            result->xResolution = pic->metafile->PixelsPerInch();
            result->yResolution = pic->metafile->PixelsPerInch();
            result->resolutionUnit = 2;
            result->channels = 3;
            result->bitsPerSample = 8;
            break;
        }
        return 0;
    });
    return result;
}

// Images above 8 bits get no palette. Otherwise colorCount entries are copied from the image's
// colour table.
QelPalette* PaletteOf(const QelImage& img)
{
    if (img.bitsPerPixel > 8)
        return nullptr;
    QelPalette* pal = qelPaletteCreate(img.colorCount);
    if (pal && img.colorCount > 0)
        std::memcpy(pal->entries, img.colors, sizeof(QelRGBQuad) * size_t(img.colorCount));
    return pal;
}

// The bitmap is moved out, so a second read of the same session finds none and returns 1. Icons
// are drawn at their own size on white. Metafiles are drawn on a white canvas, then copied into a
// 24-bit image.
int32_t ReadPage(FormatSession* s, int32_t)
{
    return Guarded<int32_t>(1, [&]() -> int32_t {
        WinPicture* pic = PictureOf(s);
        if (!pic)
            return 1;
        ImagePtr out;
        try {
            switch (pic->kind) {
            case WinPicture::Bitmap:
                out = std::move(pic->bitmap);
                break;
            case WinPicture::Icon:
                out = RenderIcon(pic->icon, pic->icon.width, pic->icon.height, 255);
                break;
            case WinPicture::Meta: {
                const Metafile& m = *pic->metafile;
                QImage canvas(m.Width(), m.Height(), QImage::Format_RGB32);
                if (canvas.isNull())
                    throw FormatError("not enough memory to draw the metafile");
                canvas.fill(Qt::white);
                m.Render(canvas);
                out = NewImage(m.Width(), m.Height(), 24, DecodeLimits{});
                for (int y = 0; y < out->height; ++y) {
                    const uint8_t* src = canvas.constScanLine(y);
                    uint8_t* dst = qelImageRow(out.get(), y);
                    // Each canvas pixel is 4 bytes and each output pixel 3. The first three bytes
                    // are copied in order, so the output keeps the canvas byte order.
                    for (int x = 0; x < out->width; ++x, src += 4, dst += 3) {
                        dst[0] = src[0];
                        dst[1] = src[1];
                        dst[2] = src[2];
                    }
                }
                break;
            }
            }
        } catch (const std::exception& e) {
            ReportCodecWarning(s, QString::fromUtf8(kOpenError) + "\n" + QString::fromUtf8(e.what()));
            return 1;
        }
        if (!out)
            return 1;
        // The session takes ownership of the image and of the palette, which is null above 8 bits.
        s->palette = PaletteOf(*out);
        s->bitmap = out.release();
        return 0;
    });
}

struct WriteContext {
    FormatSession* session;
};

// Returning false cancels the encode. height - 1 is passed as the maximum, so the last row reports
// complete.
bool RowProgress(void* context, int row, int height)
{
    FormatSession* s = static_cast<WriteContext*>(context)->session;
    ReportFormatProgress(s, row, height - 1, "Write BMP Image");
    return !FormatAbortRequested(s);
}

// Writes only the BMP sub-format. The colour table is built from the image and the session
// palette. The file is committed only after a complete encode; a thrown error skips the commit and
// becomes a host warning.
int32_t WritePage(FormatSession* s)
{
    return Guarded<int32_t>(1, [&]() -> int32_t {
        if (!s || !s->bitmap || !s->fileName)
            return 1;
        if (s->formatIndex != subBmp)
            return 1;
        const QelImage& img = *s->bitmap;
        try {
            QelRGBQuad colors[256];
            ImageColors(img, s->palette, colors);
            AtomicFileWriter file(QString::fromUtf8(s->fileName));
            // Adapts the file writer to the ByteSink that EncodeBmp writes to.
            struct Sink : ByteSink {
                AtomicFileWriter& f;
                explicit Sink(AtomicFileWriter& file) : f(file) {}
                void Write(const void* data, size_t size) override { f.Write(data, size); }
            } sink(file);
            WriteContext ctx{s};
            if (!EncodeBmp(img, colors, sink, RowProgress, &ctx))
                return 1; // cancelled: the temporary file goes, the target stays
            file.Commit();
            return 0;
        } catch (const std::exception& e) {
            ReportHostWarning(QString::fromUtf8(kSaveError) + "\n" + QString::fromUtf8(e.what()));
            return 1;
        }
    });
}

// Returns an empty string for anything but a metafile. Creator and description appear only when
// present; the units per inch and the size in millimetres always appear. The pointer returned
// stays valid until the next call or close.
const char* CommentText(FormatSession* s)
{
    static const char empty[] = "";
    return Guarded<const char*>(empty, [&]() -> const char* {
        WinPicture* pic = PictureOf(s);
        if (!pic || pic->kind != WinPicture::Meta)
            return empty;
        const Metafile& m = *pic->metafile;
        QString text;
        if (!m.Creator().isEmpty())
            text += "[ Creator ]\n" + m.Creator();
        if (!m.Description().isEmpty())
            text += "\n[ Description ]\n" + m.Description();
        if (!text.isEmpty())
            text += "\n";
        text += QString::asprintf("Dpi: %d", m.UnitsPerInch());
        text += QString::asprintf("\nWidth: %dmm", m.WidthMM());
        text += QString::asprintf("\nHeight: %dmm", m.HeightMM());
        // Kept until close, so that the host can copy it.
        pic->comment = text.toStdString();
        return pic->comment.c_str();
    });
}

} // namespace

// Close fills both the release and the close slot.
constexpr BuiltinCodecDescriptor kCodec{
    .name = kName,
    .description = "Windows Image Formats Codec",
    .signatureSize = 4,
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
    .commentText = CommentText,
};

// The header is filled once, on first use, and the same object is returned after that.
const FormatHeader& WinFormatsCodecHeader()
{
    static const FormatHeader header = FillCodecHeader(kCodec);
    return header;
}
