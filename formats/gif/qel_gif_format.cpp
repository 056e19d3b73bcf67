// CompuServe Image Format Codec: every frame of a GIF is a page (the frames
// composed as the animation shows them); writing makes single images or,
// for multi-page saves, animations.
#include "formats/BuiltinCodecs.h"

#include "formats/QELFormatUtils.h"
#include "formats/TavixGraph.h"
#include "GIFImage.h"
#include "QELFilterUtils.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kName = "TAVIX GIF CODEC";

// The one page-information record of every GIF session; it outlives them.
FormatImageInfo gifPageInfo = {sizeof(FormatImageInfo), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0, 0.0, 0, 0};

const FormatDescriptor kRows[] = {
    MakeFormatRow("GIF", "CompuServe Images", "gif", fmtRead | fmtWrite | fmtPages, FormatWriteLimits{1, 1, 1, 8, 0}),
};

// A file as it lies on disk: the same name with other content (rewritten,
// replaced, touched) is another file.
struct FileIdentity {
    QByteArray name;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    int64_t modified = 0; // nanoseconds
    // All five must match; a rewritten file with the same name and size still differs by inode or
    // modification time.
    bool operator==(const FileIdentity& o) const
    {
        return name == o.name && device == o.device && inode == o.inode && size == o.size && modified == o.modified;
    }
};

struct GifSession {
    TGIFImage image;
    std::unique_ptr<TGIFComposer> composer;
    FileIdentity file; // set for a file read: its pages may follow
};

// codecData holds a GifSession owned by the session until Release.
GifSession* SessionOf(FormatSession* s) { return s ? static_cast<GifSession*>(s->codecData) : nullptr; }

// Paging reads a file once for each page. The last file read keeps its
// parsed stream (the frames' pixels stay in its bytes until drawn) and its
// composed canvas for the next page, which then costs one frame; reading
// another file, or this one changed, drops them. A session takes the entry
// out while it reads, so two threads never share one.
std::mutex gPagesLock;
std::unique_ptr<GifSession> gPages;

std::unique_ptr<GifSession> TakePages(const FileIdentity& file)
{
    std::unique_ptr<GifSession> cached;
    {
        std::lock_guard<std::mutex> lock(gPagesLock);
        // The cached entry is always taken out, so a mismatched one is destroyed when this
        // returns.
        cached = std::move(gPages);
    }
    if (cached && cached->file == file)
        return cached;
    return nullptr; // the other file's pages go now, before this one is read
}

void KeepPages(std::unique_ptr<GifSession> pages)
{
    std::unique_ptr<GifSession> old;
    std::lock_guard<std::mutex> lock(gPagesLock);
    // The previous entry is moved into old so that it is freed after the lock is released, not
    // while other sessions wait on it.
    old = std::move(gPages);
    gPages = std::move(pages);
}

// Opens the file and reads its identity from the same handle, then (unless
// the cached pages are of this file) its bytes.
bool ReadGifFile(const char* name, FileIdentity& id, std::shared_ptr<TGIFBytes>* bytes)
{
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Anything but a regular file is refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    id.name = QByteArray(name);
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (!bytes)
        return true;
    auto data = std::make_shared<TGIFBytes>();
    data->data.reset(new uint8_t[size_t(st.st_size) + 1]);
    size_t got = 0;
    // Retries reads interrupted by a signal; stops at end of file or on error, so a file shortened
    // meanwhile yields only the bytes actually read.
    while (got < size_t(st.st_size)) {
        const ssize_t n = ::read(fd, data->data.get() + got, size_t(st.st_size) - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    data->size = got;
    *bytes = std::move(data);
    return true;
}

int32_t Test(const uint8_t* head, int32_t count)
{
    // Accepts any header starting with GIF8 (GIF87a and GIF89a), returning 0 for a match and -1
    // otherwise.
    if (head && count >= 4 && head[0] == 'G' && head[1] == 'I' && head[2] == 'F' && head[3] == '8')
        return 0;
    return -1;
}

FormatSession* InitSession(FormatSession* s)
{
    if (!s)
        return s;
    qelDefaultSession(s);
    // Multi-page saves default to 1000 ms between frames.
    s->options[FMT_OPT_GIF_DELAY] = 1000;
    s->pageInfo = &gifPageInfo;
    return s;
}

void Release(FormatSession* s)
{
    if (!s)
        return;
    std::unique_ptr<GifSession> g(SessionOf(s));
    s->codecData = nullptr;
    // Only sessions that read a file go to the page cache, with their composer; write sessions are
    // freed here.
    if (g && !g->file.name.isEmpty())
        KeepPages(std::move(g));
}

void Close(FormatSession* s)
{
    if (!s)
        return;
    try {
        GifSession* g = SessionOf(s);
        // Multi-page writes are saved here from the frames WritePage collected.
        if (g && s->mode == FMT_MODE_WRITE && s->pageInfo && s->pageInfo->pageCount != 0 && s->fileName &&
            g->image.FrameCount() > 0)
            g->image.SaveToFile(QString::fromUtf8(s->fileName));
    } catch (...) {
        ReportFormatError(s, 0, "Error closing GIF file");
    }
    Release(s);
}

void About(FormatSession*, QelWindow) { ShowCodecAbout(kName); }

int32_t Open(FormatSession* s, int32_t mode)
{
    if (!s)
        return 1;
    // The mode is recorded even when it is rejected.
    s->mode = uint8_t(mode);
    if (mode != FMT_MODE_READ && mode != FMT_MODE_WRITE)
        return 1;
    try {
        // Any earlier session data is handed to the cache first, so reopening the same file finds
        // it.
        Release(s);
        std::unique_ptr<GifSession> g;
        if (mode == FMT_MODE_READ) {
            if (!s->fileName)
                return 1;
            FileIdentity file;
            // A stat-only pass checks for cached pages; only on a miss are the bytes read, with
            // the identity taken again from that same handle.
            if (!ReadGifFile(s->fileName, file, nullptr))
                throw GIFException("Cannot open the file");
            g = TakePages(file);
            if (!g) {
                std::shared_ptr<TGIFBytes> bytes;
                if (!ReadGifFile(s->fileName, file, &bytes))
                    throw GIFException("Cannot open the file");
                g = std::make_unique<GifSession>();
                if (s->progress)
                    g->image.OnProgress = [s](int, int percent, const QString& text) {
                        ReportFormatProgress(s, percent, 100, text.toUtf8().constData());
                    };
                g->image.LoadDeferred(std::move(bytes));
                g->image.OnProgress = nullptr;
                if (g->image.FrameCount() == 0)
                    throw GIFException("No frames");
                // The identity is set only after a successful load, so failed reads are never
                // cached.
                g->file = file;
            }
        } else {
            g = std::make_unique<GifSession>();
        }
        s->codecData = g.release();
        return 0;
    } catch (...) {
        ReportFormatError(s, 0, "Error opening GIF file");
        return 1;
    }
}

int32_t PageCount(FormatSession* s)
{
    GifSession* g = SessionOf(s);
    return g ? g->image.FrameCount() : 0;
}

FormatImageInfo* ImageInfo(FormatImageInfo* result, FormatSession* s, int32_t)
{
    if (!result)
        return result;
    qelDefaultImageInfo(result);
    if (GifSession* g = SessionOf(s)) {
        // The page number is ignored: every page has the logical screen's size.
        result->width = g->image.screenWidth;
        result->height = g->image.screenHeight;
        result->pageCount = g->image.FrameCount();
        result->channels = 1;
        result->bitsPerSample = g->image.MaxBitsPerPixel();
    }
    return result;
}

// The composed canvas as a paletted bitmap when its colours fit a table,
// else as it is (frames with their own tables can show more than 256).
std::unique_ptr<TBitmap> PageBitmap(const TBitmap& canvas)
{
    auto out = std::make_unique<TBitmap>();
    std::unordered_map<uint32_t, int> index;
    std::vector<QelRGBQuad> colors;
    const int w = canvas.Width(), h = canvas.Height();
    // Collects distinct colours until 257 are found; the inner break and the outer condition stop
    // the scan then.
    for (int y = 0; y < h && colors.size() <= 256; ++y) {
        const uint8_t* row = canvas.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            // Blue, green and red bytes packed into one key.
            const uint32_t key = uint32_t(row[x * 3]) | (uint32_t(row[x * 3 + 1]) << 8) | (uint32_t(row[x * 3 + 2]) << 16);
            if (index.emplace(key, int(colors.size())).second) {
                colors.push_back(QelRGBQuad{row[x * 3], row[x * 3 + 1], row[x * 3 + 2], 0});
                if (colors.size() > 256)
                    break;
            }
        }
    }
    // Example: a canvas with 300 distinct colours is copied as it is; one with 40 becomes 8-bit
    // with a 40-entry table.
    if (colors.size() > 256) {
        out->Assign(canvas);
        return out;
    }
    out->SetPixelFormat(pf8bit);
    if (!out->SetSize(w, h))
        throw GIFException("Out of memory");
    out->SetColors(colors.data(), int(colors.size()));
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = canvas.ScanLine(y);
        uint8_t* dst = out->ScanLine(y);
        for (int x = 0; x < w; ++x)
            dst[x] = uint8_t(index[uint32_t(row[x * 3]) | (uint32_t(row[x * 3 + 1]) << 8) | (uint32_t(row[x * 3 + 2]) << 16)]);
    }
    out->SyncPaletteFromColors();
    return out;
}

// An indexed canvas as a paletted bitmap holding only the colours on it,
// in the order they first appear: the same page PageBitmap makes of the
// 24-bit canvas.
std::unique_ptr<TBitmap> PageFromIndexes(const TBitmap& canvas, const std::vector<TColor>& palette)
{
    auto out = std::make_unique<TBitmap>();
    const int w = canvas.Width(), h = canvas.Height();
    out->SetPixelFormat(pf8bit);
    if (!out->SetSize(w, h))
        throw GIFException("Out of memory");
    // Maps canvas indexes to their order of first appearance; example: indexes 7, 2, 7 become 0,
    // 1, 0 with the colours of entries 7 and 2.
    int remap[256];
    std::fill(std::begin(remap), std::end(remap), -1);
    QelRGBQuad colors[256];
    int count = 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = canvas.ScanLine(y);
        uint8_t* dst = out->ScanLine(y);
        for (int x = 0; x < w; ++x) {
            const uint8_t v = src[x];
            if (remap[v] < 0) {
                // An index past the palette takes colour 0; at most 256 entries can arise since
                // indexes are bytes.
                const TColor c = v < palette.size() ? palette[v] : 0;
                colors[count] = QelRGBQuad{ColorBlue(c), ColorGreen(c), ColorRed(c), 0};
                remap[v] = count++;
            }
            dst[x] = uint8_t(remap[v]);
        }
    }
    out->SetColors(colors, count);
    out->SyncPaletteFromColors();
    return out;
}

int32_t ReadPage(FormatSession* s, int32_t page)
{
    try {
        GifSession* g = SessionOf(s);
        if (!g || page < 0 || page >= g->image.FrameCount())
            return 1;
        if (!g->composer)
            g->composer = std::make_unique<TGIFComposer>(g->image, true);
        const TBitmap& canvas = g->composer->ComposeTo(page);
        std::unique_ptr<TBitmap> bmp =
            g->composer->Indexed() ? PageFromIndexes(canvas, g->composer->Colours()) : PageBitmap(canvas);
        // Pages of 1- and 4-bit GIFs keep that depth when their colours fit.
        const int bits = g->image.MaxBitsPerPixel();
        if (bmp->BitsPerPixel() == 8 && bits <= 4) {
            // Example: a 4-bit GIF page with 12 colours becomes 4-bit; a 1-bit GIF page with 3
            // colours, possible with local tables, also becomes 4-bit.
            const TPixelFormat pf = bits == 1 && bmp->ColorCount() <= 2 ? pf1bit
                                    : bmp->ColorCount() <= 16        ? pf4bit
                                                                     : pf8bit;
            if (pf != pf8bit) {
                // The colours are copied first and set again after the format change.
                std::vector<QelRGBQuad> colors(bmp->Colors(), bmp->Colors() + bmp->ColorCount());
                if (!bmp->SetPixelFormat(pf))
                    return 1;
                bmp->SetColors(colors.data(), int(colors.size()));
                bmp->SyncPaletteFromColors();
            }
        }
        ReleaseBitmapHandles(std::move(bmp), s->bitmap, s->palette);
        // Damage is reported as a warning after the page was delivered; the read still succeeds.
        const std::string damage = g->composer->DamageAt(page);
        if (!damage.empty())
            ReportFormatError(s, 0, ("Damaged GIF file, the image may be incomplete: " + damage).c_str());
        return 0;
    } catch (const std::exception& e) {
        ReportFormatError(s, 0, (std::string("Error opening GIF file: ") + e.what()).c_str());
        return 1;
    } catch (...) {
        return 1;
    }
}

int32_t WritePage(FormatSession* s)
{
    try {
        GifSession* g = SessionOf(s);
        if (!g || !s->fileName)
            return 1;
        std::unique_ptr<TBitmap> bmp = BitmapFromHandles(s->bitmap, s->palette);
        if (!bmp)
            return 1;
        // The session gives up its handles; GiveBack returns whatever bitmap bmp holds, original
        // or reduced, on every way out.
        s->bitmap = nullptr;
        s->palette = nullptr;
        struct GiveBack {
            FormatSession* s;
            std::unique_ptr<TBitmap>& b;
            ~GiveBack() { ReleaseBitmapHandles(std::move(b), s->bitmap, s->palette); }
        } giveBack{s, bmp};
        if (bmp->Empty())
            return 1;
        if (bmp->BitsPerPixel() > 8) {
            std::unique_ptr<TBitmap> reduced = ReduceToDepthCode(*bmp, 8);
            if (!reduced || reduced->Empty())
                return 1;
            bmp = std::move(reduced);
        }
        FormatImageInfo* info = s->pageInfo;
        const bool transparent = info && info->transparent;
        // -1 means no transparent colour.
        const int tIndex = transparent ? std::clamp(info->transparentIndex, 0, 255) : -1;
        // A single image: the frames are replaced and the file written at once.
        if (!info || (s->page == 0 && info->pageCount < 2)) {
            g->image.Clear();
            g->image.AddFrame(*bmp, tIndex);
            if (s->options[FMT_OPT_GIF_INTERLACED] != 0)
                g->image.frames[0]->SetInterlaced(true);
            g->image.SaveToFile(QString::fromUtf8(s->fileName));
            return 0;
        }
        // Multi-page: frames are collected and written by Close.
        const int i = g->image.AddFrame(*bmp, tIndex);
        TGIFSubImage& f = *g->image.frames[size_t(i)];
        if (s->options[FMT_OPT_GIF_INTERLACED] != 0)
            f.SetInterlaced(true);
        if (!transparent)
            g->image.backgroundIndex = 0;
        // Only the first frame carries the loop extension, in its default form.
        if (i == 0)
            f.extensions.insert(f.extensions.begin(), std::make_unique<TGIFAppExtNSLoop>());
        TGIFGraphicControlExtension* gce = f.EnsureControl();
        // Milliseconds to hundredths after keeping the low 16 bits: 1000 ms gives 100; 70000 ms
        // becomes 4464 and then 446.
        gce->delay = uint16_t((uint32_t(s->options[FMT_OPT_GIF_DELAY]) & 0xFFFF) / 10);
        // Disposal 2 restores the frame's area to the background before the next frame.
        gce->SetDisposal(2);
        return 0;
    } catch (...) {
        return 1;
    }
}

} // namespace

// The table the program uses to find this codec's entry points.
constexpr BuiltinCodecDescriptor kCodec{
    .name = kName,
    .description = "CompuServe Image Format Codec",
    .version = "1.0.2",
    .signatureSize = 4,
    .formats = kRows,
    .formatCount = std::size(kRows),
    .test = Test,
    .initSession = InitSession,
    .releaseSession = Release,
    .about = About,
    .open = Open,
    .close = Close,
    .pageCount = PageCount,
    .imageInfo = ImageInfo,
    .readPage = ReadPage,
    .writePage = WritePage,
};

const FormatHeader& GifCodecHeader()
{
    // Built once; a function-local static is initialised once even with concurrent first calls.
    static const FormatHeader header = FillCodecHeader(kCodec);
    return header;
}
