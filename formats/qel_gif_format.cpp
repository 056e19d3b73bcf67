// CompuServe Image Format Codec: every frame of a GIF is a page (the frames
// composed as the animation shows them); writing makes single images or,
// for multi-page saves, animations.
#include "BuiltinCodecs.h"

#include "QELFormatUtils.h"
#include "TavixGraph.h"
#include "readers/GIFImage.h"
#include "shared/QELFilterUtils.h"

#include <QString>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

constexpr const char* kName = "TAVIX GIF CODEC";

// The one page-information record of every GIF session; it outlives them.
FormatImageInfo gifPageInfo = {sizeof(FormatImageInfo), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0, 0.0, 0, 0};

const FormatDescriptor kRows[] = {
    MakeFormatRow("GIF", "CompuServe Images", "gif", fmtRead | fmtWrite | fmtPages, FormatWriteLimits{1, 1, 1, 8, 0}),
};

// Holds the frames read or gathered for writing; the composer is made on the first ReadPage and
// kept for later pages.
struct GifSession {
    TGIFImage image;
    std::unique_ptr<TGIFComposer> composer;
};

GifSession* SessionOf(FormatSession* s) { return s ? static_cast<GifSession*>(s->codecData) : nullptr; }

int32_t Test(const uint8_t* head, int32_t count)
{
    // The first four bytes "GIF8" match both the 87a and 89a headers, and 0 is the index of the
    // codec's single format row.
    if (head && count >= 4 && head[0] == 'G' && head[1] == 'I' && head[2] == 'F' && head[3] == '8')
        return 0;
    return -1;
}

FormatSession* InitSession(FormatSession* s)
{
    if (!s)
        return s;
    qelDefaultSession(s);
    // GIF delays count hundredths of a second, so this default of 1000, divided by 10 in
    // WritePage, gives 100, one second.
    s->options[FMT_OPT_GIF_DELAY] = 1000;
    s->pageInfo = &gifPageInfo;
    return s;
}

void Release(FormatSession* s)
{
    if (!s)
        return;
    // Frees the frames and composer; the pointer is then cleared, so a second call does nothing.
    delete SessionOf(s);
    s->codecData = nullptr;
}

void Close(FormatSession* s)
{
    if (!s)
        return;
    try {
        GifSession* g = SessionOf(s);
        // Frames gathered by WritePage for an animation reach the file only here. An error while
        // saving is reported, and the session is released either way.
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
    s->mode = uint8_t(mode);
    if (mode != FMT_MODE_READ && mode != FMT_MODE_WRITE)
        return 1;
    try {
        // Any earlier session data is freed before a new session is made, so reopening does not
        // leak.
        Release(s);
        auto g = std::make_unique<GifSession>();
        if (mode == FMT_MODE_READ) {
            if (!s->fileName)
                return 1;
            if (s->progress)
                g->image.OnProgress = [s](int, int percent, const QString& text) {
                    ReportFormatProgress(s, percent, 100, text.toUtf8().constData());
                };
            g->image.LoadFromFile(QString::fromUtf8(s->fileName));
            // The callback captures the session, so it is cleared as soon as loading ends.
            g->image.OnProgress = nullptr;
            // A file that loads with no frames counts as a failure, reported like any other.
            if (g->image.FrameCount() == 0)
                throw GIFException("No frames");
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
        // These are the logical screen's size, not a single frame's, and the depth is that of the
        // deepest frame.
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
    // Scanning stops once a 257th distinct colour turns up: the inner break ends the row, and the
    // outer condition ends the scan.
    for (int y = 0; y < h && colors.size() <= 256; ++y) {
        const uint8_t* row = canvas.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            const uint32_t key = uint32_t(row[x * 3]) | (uint32_t(row[x * 3 + 1]) << 8) | (uint32_t(row[x * 3 + 2]) << 16);
            // emplace inserts only colours not seen before, so indexes follow the order of first
            // appearance.
            if (index.emplace(key, int(colors.size())).second) {
                colors.push_back(QelRGBQuad{row[x * 3], row[x * 3 + 1], row[x * 3 + 2], 0});
                if (colors.size() > 256)
                    break;
            }
        }
    }
    // More than 256 colours cannot fit a table, so the page is a copy of the canvas at its own
    // depth.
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

int32_t ReadPage(FormatSession* s, int32_t page)
{
    try {
        GifSession* g = SessionOf(s);
        if (!g || page < 0 || page >= g->image.FrameCount())
            return 1;
        if (!g->composer)
            g->composer = std::make_unique<TGIFComposer>(g->image);
        std::unique_ptr<TBitmap> bmp = PageBitmap(g->composer->ComposeTo(page));
        // Pages of 1- and 4-bit GIFs keep that depth when their colours fit.
        const int bits = g->image.MaxBitsPerPixel();
        if (bmp->BitsPerPixel() == 8 && bits <= 4) {
            // A 4-bit GIF whose composed page has 12 colours becomes 4-bit. A 1-bit GIF whose page
            // shows 3 colours also becomes 4-bit, and 17 or more colours stay 8-bit.
            const TPixelFormat pf = bits == 1 && bmp->ColorCount() <= 2 ? pf1bit
                                    : bmp->ColorCount() <= 16        ? pf4bit
                                                                     : pf8bit;
            if (pf != pf8bit) {
                // The table is copied before the format change so the same entries can be set
                // again after it.
                std::vector<QelRGBQuad> colors(bmp->Colors(), bmp->Colors() + bmp->ColorCount());
                if (!bmp->SetPixelFormat(pf))
                    return 1;
                bmp->SetColors(colors.data(), int(colors.size()));
                bmp->SyncPaletteFromColors();
            }
        }
        // The bitmap's image and palette pass to the session, which owns them from here.
        ReleaseBitmapHandles(std::move(bmp), s->bitmap, s->palette);
        return 0;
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
        // While bmp owns the handles the session holds none. GiveBack returns them on every exit,
        // early returns and caught exceptions included.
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
            // Deeper images are reduced to 8 bits, and the reduced copy replaces bmp, so the
            // reduced image is what goes back to the session.
            std::unique_ptr<TBitmap> reduced = ReduceToDepthCode(*bmp, 8);
            if (!reduced || reduced->Empty())
                return 1;
            bmp = std::move(reduced);
        }
        FormatImageInfo* info = s->pageInfo;
        const bool transparent = info && info->transparent;
        // The index is clamped to 0–255, and -1 means no transparent colour.
        const int tIndex = transparent ? std::clamp(info->transparentIndex, 0, 255) : -1;
        // Without page information, or on page 0 of a save of fewer than 2 pages, earlier frames
        // are dropped and the single image is saved at once.
        if (!info || (s->page == 0 && info->pageCount < 2)) {
            g->image.Clear();
            g->image.AddFrame(*bmp, tIndex);
            if (s->options[FMT_OPT_GIF_INTERLACED] != 0)
                g->image.frames[0]->SetInterlaced(true);
            g->image.SaveToFile(QString::fromUtf8(s->fileName));
            return 0;
        }
        // Otherwise the frame is appended, and the whole animation is saved only in Close.
        const int i = g->image.AddFrame(*bmp, tIndex);
        TGIFSubImage& f = *g->image.frames[size_t(i)];
        if (s->options[FMT_OPT_GIF_INTERLACED] != 0)
            f.SetInterlaced(true);
        if (!transparent)
            g->image.backgroundIndex = 0;
        // The looping extension goes at the front of the first frame's extensions only.
        if (i == 0)
            f.extensions.insert(f.extensions.begin(), std::make_unique<TGIFAppExtNSLoop>());
        TGIFGraphicControlExtension* gce = f.EnsureControl();
        // The option is cut to 16 bits before dividing by 10, so 1000 gives 100 and 70000 (4464
        // after masking) gives 446.
        gce->delay = uint16_t((uint32_t(s->options[FMT_OPT_GIF_DELAY]) & 0xFFFF) / 10);
        gce->SetDisposal(2);
        return 0;
    } catch (...) {
        return 1;
    }
}

} // namespace

const FormatHeader& GifCodecHeader()
{
    static const FormatHeader header = [] {
        // The 1 is the number of rows in kRows.
        FormatHeader h = MakeBuiltinHeader(kName, "CompuServe Image Format Codec", 4, kRows, 1);
        h.version = "1.0.2";
        h.test = Test;
        h.initSession = InitSession;
        h.releaseSession = Release;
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
