/*
 * Turns a picture into an 8-bit paletted one. Fixed palettes (a 6×6×6 cube, greys, twenty stock
 * colours and a halftone mix of these) are built directly. QuantizedPalette instead feeds the
 * picture through the TColorQuantizer octree, which merges its deepest nodes whenever the leaves
 * exceed the colour limit, and reads the leaves' mean colours. TDIBReader hands out rows as 24-bit
 * blue-green-red bytes, and TDIBWriter collects 8-bit rows into an image block that Finish
 * attaches to the result bitmap. TSlowColorLookup keeps, per cell of colour space, the entries
 * that can be nearest to some colour in it, built on first use. ReduceBitmapColors picks the
 * palette and lookup for a method, then DitherWith and DitherRows run the chosen ditherer row by
 * row with progress and cancel.
 */
#include "readers/ColorReduction.h"

#include "readers/ColorReductionKit.h"
#include "readers/ColorReductionSupport.h"

#include "HostServices.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

// Twenty RGB triples. HalftonePalette and the reserved quantised palette put the first ten at
// entries 0..9 and the last ten at 246..255.
const uint8_t kSystemColors[20][3] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

namespace {

TPaletteHandle NewPalette(int count)
{
    return TPaletteHandle(GdiHandleOrFail(qelPaletteCreate(count)));
}

void SetEntry(QelPalette& pal, int index, int r, int g, int b)
{
    // Arguments come red, green, blue; the quad stores blue, green, red, then a reserved byte of
    // 0.
    pal.entries[index] = QelRGBQuad{uint8_t(b), uint8_t(g), uint8_t(r), 0};
}

TPaletteHandle GreyPalette(std::initializer_list<int> levels)
{
    TPaletteHandle pal = NewPalette(int(levels.size()));
    int i = 0;
    for (int v : levels)
        SetEntry(*pal, i++, v, v, v);
    return pal;
}

} // namespace

TPaletteHandle CubePalette()
{
    TPaletteHandle pal = NewPalette(216);
    // Entry 36 r + 6 g + b holds the levels 0, 51, ..., 255 per channel, so r = 1, g = 2, b = 3
    // lands at entry 51 as (51, 102, 153).
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                SetEntry(*pal, 36 * r + 6 * g + b, 51 * r, 51 * g, 51 * b);
    return pal;
}

TPaletteHandle GreyRampPalette()
{
    TPaletteHandle pal = NewPalette(256);
    for (int i = 0; i < 256; ++i)
        SetEntry(*pal, i, i, i, i);
    return pal;
}

TPaletteHandle BlackWhitePalette()
{
    return GreyPalette({0, 255});
}

TPaletteHandle FourGreyPalette()
{
    return GreyPalette({0, 128, 192, 255});
}

TPaletteHandle SystemColorPalette()
{
    TPaletteHandle pal = NewPalette(20);
    for (int i = 0; i < 20; ++i)
        SetEntry(*pal, i, kSystemColors[i][0], kSystemColors[i][1], kSystemColors[i][2]);
    return pal;
}

TPaletteHandle HalftonePalette()
{
    TPaletteHandle pal = NewPalette(256);
    for (int i = 0; i < 10; ++i) {
        SetEntry(*pal, i, kSystemColors[i][0], kSystemColors[i][1], kSystemColors[i][2]);
        SetEntry(*pal, 246 + i, kSystemColors[10 + i][0], kSystemColors[10 + i][1], kSystemColors[10 + i][2]);
    }
    // Entries 10..225 take the cube, in the same order as CubePalette.
    int n = 10;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                SetEntry(*pal, n++, 51 * r, 51 * g, 51 * b);
    // Greys between the cube's six, so that grey pictures keep their shades.
    for (int i = 1; i <= 20; ++i) {
        // Rounds i · 255 / 21 to the nearest integer: i = 1 gives 531 / 42 = 12 and i = 20 gives
        // 10221 / 42 = 243. The twenty greys fill entries 226..245, just before the last ten stock
        // colours.
        int v = (i * 255 * 2 + 21) / 42;
        SetEntry(*pal, n++, v, v, v);
    }
    return pal;
}

// ---------------------------------------------------------------------------
// TSlowColorLookup
// ---------------------------------------------------------------------------

TSlowColorLookup::TSlowColorLookup(const QelPalette* palette)
{
    // A missing or empty palette leaves the tables unset.
    if (!palette || palette->count <= 0)
        return;
    // At most 256 entries are copied, so an entry index fits a byte.
    FEntryCount = std::min(palette->count, 256);
    FEntryCopy.assign(palette->entries, palette->entries + FEntryCount);
    // One slot per cell of kBits bits per channel, and one per coarse cell of kBits − 1 bits
    // (eight cells each), all marked unbuilt until first asked for.
    FCells.assign(size_t(1) << (3 * kBits), kUnbuilt);
    FCoarse.assign(size_t(1) << (3 * (kBits - 1)), kUnbuilt);
}

void TSlowColorLookup::Prune(const uint8_t* from, int n, const int lo[3], int width, std::vector<uint8_t>& out) const
{
    // An entry can be nearest for some colour of the box only when the box's
    // point nearest to it is no farther than the smallest of the entries'
    // farthest points. Ties are kept, so the first entry still wins. Taken
    // over a superset's candidates the bound only grows: still safe.
    int dmin[256];
    int best = INT_MAX;
    // near is the squared distance from an entry to the box's nearest point, and far the squared
    // distance to its farthest corner. On one axis with box 0..7, an entry at 20 has near 169 and
    // one at 3 has far 16 (3 to 7); 169 > 16, so the first is dropped.
    for (int j = 0; j < n; ++j) {
        const QelRGBQuad& e = FEntryCopy[from[j]];
        const int v[3] = {e.red, e.green, e.blue};
        int near = 0, far = 0;
        for (int k = 0; k < 3; ++k) {
            const int a = lo[k], b = lo[k] + width - 1;
            const int dn = v[k] < a ? a - v[k] : (v[k] > b ? v[k] - b : 0);
            const int df = std::max(std::abs(v[k] - a), std::abs(v[k] - b));
            near += dn * dn;
            far += df * df;
        }
        dmin[j] = near;
        best = std::min(best, far);
    }
    out.clear();
    for (int j = 0; j < n; ++j)
        if (dmin[j] <= best)
            out.push_back(from[j]);
}

uint32_t TSlowColorLookup::BuildCell(int cell)
{
    const int mask = (1 << kBits) - 1, width = 1 << kShift;
    // c holds the red, green and blue cell coordinates, red in the top bits, matching the order in
    // which Prune measures.
    const int c[3] = {(cell >> (2 * kBits)) & mask, (cell >> kBits) & mask, cell & mask};

    // The coarse cell first, from all entries.
    const int coarse = ((c[0] >> 1) << (2 * (kBits - 1))) | ((c[1] >> 1) << (kBits - 1)) | (c[2] >> 1);
    uint32_t cinfo = FCoarse[size_t(coarse)];
    if (cinfo == kUnbuilt) {
        uint8_t all[256];
        for (int i = 0; i < FEntryCount; ++i)
            all[i] = uint8_t(i);
        const int lo[3] = {(c[0] >> 1) * 2 * width, (c[1] >> 1) * 2 * width, (c[2] >> 1) * 2 * width};
        Prune(all, FEntryCount, lo, 2 * width, FScratch);
        // The start offset in FCoarseCandidates goes above the low 9 bits, which hold the count of
        // at most 256 entries.
        cinfo = (uint32_t(FCoarseCandidates.size()) << 9) | uint32_t(FScratch.size());
        // The survivors are copied out before the fine Prune below refills FScratch.
        FCoarseCandidates.insert(FCoarseCandidates.end(), FScratch.begin(), FScratch.end());
        FCoarse[size_t(coarse)] = cinfo;
    }

    const int lo[3] = {c[0] * width, c[1] * width, c[2] * width};
    // The fine cell prunes only its coarse cell's survivors, never all the entries again.
    Prune(FCoarseCandidates.data() + (cinfo >> 9), int(cinfo & 511), lo, width, FScratch);
    const size_t start = FCandidates.size();
    for (uint8_t i : FScratch) {
        const QelRGBQuad& e = FEntryCopy[i];
        // Each candidate packs its entry index in the top byte and red, green, blue below it:
        // entry 5 of (255, 0, 16) gives 0x05FF0010.
        FCandidates.push_back((uint32_t(i) << 24) | (uint32_t(e.red) << 16) | (uint32_t(e.green) << 8) | e.blue);
    }
    // An even count, padded with the first again: an equal key changes nothing.
    if ((FCandidates.size() - start) % 2 != 0)
        FCandidates.push_back(FCandidates[start]);
    // Same packing as the coarse info. Once cached, this info lets later lookups of the cell skip
    // BuildCell.
    const uint32_t info = (uint32_t(start) << 9) | uint32_t(FCandidates.size() - start);
    FCells[size_t(cell)] = info;
    return info;
}

// ---------------------------------------------------------------------------
// Row reader and writer
// ---------------------------------------------------------------------------

TDIBReader::TDIBReader(const TBitmap& bitmap, TPixelFormat format) : FHostBitmap(&bitmap)
{
    // Only 24-bit rows are handed out.
    if (format != pf24bit)
        RaiseGifError("Unsupported PixelFormat");
}

const uint8_t* TDIBReader::RowAddress(int row) const
{
    const TBitmap& bmp = *FHostBitmap;
    if (bmp.Empty() || row < 0 || row >= bmp.Height())
        throw EInvalidGraphicOperation("Scan line index out of range");
    // A 24-bit row is returned in place. Any other depth is widened through RowToBGRA into FRow,
    // which the next call overwrites, so a converted row's pointer holds only until then.
    if (bmp.BitsPerPixel() == 24)
        return bmp.ScanLine(row);
    const int w = bmp.Width();
    FWide.resize(size_t(w));
    FRow.resize(size_t(w) * 3);
    RowToBGRA(bmp.ScanLine(row), bmp.BitsPerPixel(), bmp.Colors(), bmp.ColorCount(), w, FWide.data());
    uint8_t* out = FRow.data();
    for (int x = 0; x < w; ++x) {
        out[3 * x] = FWide[size_t(x)].b;
        out[3 * x + 1] = FWide[size_t(x)].g;
        out[3 * x + 2] = FWide[size_t(x)].r;
    }
    return out;
}

TDIBWriter::TDIBWriter(TBitmap& bitmap, TPixelFormat format, int width, int height, const QelPalette* palette)
    : FHostBitmap(&bitmap), FRowFormat(format), FWidth(width), FHeight(height)
{
    if (format != pf8bit && format != pf24bit)
        RaiseGifError("Unsupported PixelFormat");
    if (width <= 0 || height <= 0)
        RaiseGifError("Invalid image dimensions");
    // A palette is kept only for 8-bit output, with its count clamped to 0..256 and its reserved
    // bytes cleared.
    if (palette && format == pf8bit) {
        FPalette = *palette;
        FPalette.count = std::clamp(FPalette.count, 0, 256);
        for (QelRGBQuad& e : FPalette.entries)
            e.reserved = 0;
        FHasPalette = true;
    }
}

TDIBWriter::~TDIBWriter()
{
    try {
        Finish();
    } catch (...) {
        // The reduction that owned the writer is failing already.
    }
}

uint8_t* TDIBWriter::RowAddress(int row)
{
    // The image block is allocated on the first row asked for, and the palette is copied into it.
    if (!FBlock) {
        FBlock = qelImageCreate(FWidth, FHeight, PixelFormatBits(FRowFormat));
        if (!FBlock)
            throw EOutOfMemory("Failed to allocate memory for GIF DIB");
        if (FHasPalette) {
            FBlock->colorCount = FPalette.count;
            std::memcpy(FBlock->colors, FPalette.entries, sizeof(QelRGBQuad) * size_t(FPalette.count));
        }
    }
    if (row < 0 || row >= FHeight)
        throw EInvalidGraphicOperation("Scan line index out of range");
    return qelImageRow(FBlock, row);
}

void TDIBWriter::Finish()
{
    if (!FHostBitmap)
        return;
    // If no row was ever asked for, the block is still created, so the bitmap always receives an
    // image.
    if (!FBlock)
        RowAddress(0);
    // The bitmap gets its own copy of the palette. pal stays null when there is no palette or when
    // creation fails.
    QelPalette* pal = nullptr;
    if (FHasPalette && FPalette.count > 0) {
        pal = qelPaletteCreate(FPalette.count);
        if (pal)
            std::memcpy(pal->entries, FPalette.entries, sizeof(QelRGBQuad) * size_t(FPalette.count));
    }
    FHostBitmap->AttachHandles(FBlock, pal);
    // Clearing both pointers makes later Finish calls, such as the destructor's, return at once.
    FBlock = nullptr;
    FHostBitmap = nullptr;
}

// ---------------------------------------------------------------------------
// Octree quantiser
// ---------------------------------------------------------------------------

TColorQuantizer::TColorQuantizer(int colourLimit, int depth)
    : FShortcut(size_t(1) << (3 * kShortcutLevel), ~uint64_t(0)), FColourLimit(std::max(1, colourLimit)),
      FDepth(std::clamp(depth, 1, 8))
{
}

int32_t TColorQuantizer::NewNode(int level)
{
    int32_t id;
    // Ids freed by MergeDeepest are reused. The node is reset, but its generation keeps counting,
    // so shortcuts taken before the merge stay stale.
    if (!FFree.empty()) {
        id = FFree.back();
        FFree.pop_back();
        FNodes[size_t(id)] = TOctreeNode{};
    } else {
        id = int32_t(FNodes.size());
        FNodes.emplace_back();
        // Every node owns eight child slots in FChildren.
        FChildren.resize(FChildren.size() + 8);
        FGeneration.push_back(0);
    }
    TOctreeNode& n = FNodes[size_t(id)];
    n.FLevel = level;
    int32_t* kids = Children(id);
    // A leaf's children all point to itself, so a descent that reaches it stays there down to the
    // last level. Inner nodes go to the head of their level's reducible list.
    if (level == FDepth) {
        n.FLeaf = true;
        std::fill(kids, kids + 8, id);
        ++FLeaves;
    } else {
        std::fill(kids, kids + 8, -1);
        n.FNextReducible = FReducible[level];
        FReducible[level] = id;
    }
    return id;
}

namespace {

// The bits of a byte spread to every third place, so that one 24-bit code
// holds each level's child index (red 4, green 2, blue 1) from the top.
struct TSpreadTable {
    uint32_t v[256];
    constexpr TSpreadTable() : v()
    {
        for (int i = 0; i < 256; ++i) {
            uint32_t s = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (i & (1 << bit))
                    s |= uint32_t(1) << (3 * bit);
            v[i] = s;
        }
    }
};
constexpr TSpreadTable kSpread;

} // namespace

void TColorQuantizer::InsertColour(uint8_t red, uint8_t green, uint8_t blue, uint32_t count)
{
    if (count == 0)
        return;
    if (FRoot < 0)
        FRoot = NewNode(0);
    // Example: red 128, green 0, blue 255 gives a level 0 child index of 4 (red's top bit) + 1
    // (blue's) = 5.
    const uint32_t code = (kSpread.v[red] << 2) | (kSpread.v[green] << 1) | kSpread.v[blue];
    // The top kShortcutLevel child indices select a slot that holds a generation in its high half
    // and a node id in its low half; all ones means never set.
    uint64_t& shortcut = FShortcut[code >> (3 * (8 - kShortcutLevel))];
    int32_t node = int32_t(uint32_t(shortcut));
    // A cached node freed since then has a higher generation, which forces a full descent.
    if (shortcut == ~uint64_t(0) || FGeneration[size_t(node)] != uint32_t(shortcut >> 32)) {
        node = FRoot;
        for (int level = 0; level < FDepth; ++level) {
            const int idx = int(code >> (3 * (7 - level))) & 7;
            int32_t next = Children(node)[idx];
            if (next < 0) {
                next = NewNode(level + 1); // may move the arrays: index again
                Children(node)[idx] = next;
            }
            node = next;
        }
        // Only a leaf no deeper than the shortcut's levels is fixed by the slot's bits alone, so
        // only such a leaf is cached.
        if (FNodes[size_t(node)].FLevel <= kShortcutLevel)
            shortcut = (uint64_t(FGeneration[size_t(node)]) << 32) | uint32_t(node);
    }
    TOctreeNode& n = FNodes[size_t(node)];
    n.FHits += count;
    n.FRedTotal += uint64_t(red) * count;
    n.FGreenTotal += uint64_t(green) * count;
    n.FBlueTotal += uint64_t(blue) * count;
    // Merging goes on until the leaves fit the limit or nothing is left to merge.
    while (FLeaves > FColourLimit && MergeDeepest()) {
    }
}

bool TColorQuantizer::MergeDeepest()
{
    // Searches from FDepth − 1 upward for the deepest level with a reducible node; level 0, the
    // root, is tried last.
    int level = FDepth - 1;
    while (level > 0 && FReducible[level] < 0)
        --level;
    const int32_t id = FReducible[level];
    if (id < 0)
        return false;
    TOctreeNode& n = FNodes[size_t(id)];
    // Unlinking the node from its level's list keeps it from being merged twice.
    FReducible[level] = n.FNextReducible;
    n.FNextReducible = -1;
    // The deepest reducible level's children are all leaves.
    int children = 0;
    int32_t* kids = Children(id);
    for (int k = 0; k < 8; ++k) {
        const int32_t c = kids[k];
        if (c < 0)
            continue;
        const TOctreeNode& child = FNodes[size_t(c)];
        n.FHits += child.FHits;
        n.FRedTotal += child.FRedTotal;
        n.FGreenTotal += child.FGreenTotal;
        n.FBlueTotal += child.FBlueTotal;
        FFree.push_back(c);
        // The bump invalidates every shortcut to the freed child.
        ++FGeneration[size_t(c)];
        ++children;
    }
    // Pointing the slots at the node itself makes it a leaf for later descents.
    std::fill(kids, kids + 8, id);
    n.FLeaf = true;
    // The merged children become one leaf, so merging three leaves lowers the count by 2.
    FLeaves -= children - 1;
    return true;
}

void TColorQuantizer::AddImage(const TDIBReader& reader)
{
    const int w = reader.Width(), h = reader.Height();
    for (int y = 0; y < h; ++y) {
        const uint8_t* p = reader.RowAddress(y);
        int x = 0;
        while (x < w) {
            const uint8_t* px = p + 3 * x;
            // Runs of one colour go in at once: the same leaves and merges as
            // one pixel at a time, as a run adds no leaf after its first pixel.
            int run = 1;
            // A row A A A B B takes two inserts, with counts 3 and 2.
            while (x + run < w && std::memcmp(px, px + 3 * run, 3) == 0)
                ++run;
            // Reader rows are blue, green, red, so the bytes go in reversed.
            InsertColour(px[2], px[1], px[0], uint32_t(run));
            x += run;
        }
    }
}

void TColorQuantizer::Walk(int32_t node, std::vector<QelRGBQuad>& out) const
{
    const TOctreeNode& n = FNodes[size_t(node)];
    if (n.FLeaf) {
        // A leaf with no hits gives black.
        if (n.FHits == 0) {
            out.push_back(QelRGBQuad{0, 0, 0, 0});
        } else {
            // Each channel is the truncated mean: a red total of 301 over 4 hits gives 75.
            out.push_back(QelRGBQuad{uint8_t(n.FBlueTotal / n.FHits), uint8_t(n.FGreenTotal / n.FHits),
                                     uint8_t(n.FRedTotal / n.FHits), 0});
        }
        return;
    }
    const int32_t* kids = Children(node);
    // Children are visited in index order 0..7, so the table follows the octree's order.
    for (int k = 0; k < 8; ++k)
        if (kids[k] >= 0)
            Walk(kids[k], out);
}

std::vector<QelRGBQuad> TColorQuantizer::ColourTable() const
{
    std::vector<QelRGBQuad> out;
    out.reserve(size_t(FLeaves));
    if (FRoot >= 0)
        Walk(FRoot, out);
    return out;
}

TPaletteHandle QuantizedPalette(const TDIBReader& reader, int colours, int depth, bool reserve)
{
    // The colour count is held to 1..256.
    colours = std::clamp(colours, 1, 256);
    int count = colours, first = 0, make = colours;
    // With reserve the palette has 256 entries: the twenty stock colours at 0..9 and 246..255, and
    // up to 236 quantised colours at 10..245.
    if (reserve) {
        count = 256;
        first = 10;
        make = 236;
    }
    TPaletteHandle pal = NewPalette(count);
    if (reserve) {
        for (int i = 0; i < 10; ++i) {
            SetEntry(*pal, i, kSystemColors[i][0], kSystemColors[i][1], kSystemColors[i][2]);
            SetEntry(*pal, 246 + i, kSystemColors[10 + i][0], kSystemColors[10 + i][1], kSystemColors[10 + i][2]);
        }
    }
    TColorQuantizer quantizer(make, depth);
    quantizer.AddImage(reader);
    std::vector<QelRGBQuad> table = quantizer.ColourTable();
    // Entries the table does not reach are left as NewPalette made them.
    for (int i = 0; i < make && i < int(table.size()); ++i)
        pal->entries[first + i] = table[size_t(i)];
    return pal;
}

TPaletteHandle QuantizedPaletteOfBitmap(const TBitmap& bitmap, int colours, int depth, bool reserve)
{
    TDIBReader reader(bitmap, pf24bit);
    return QuantizedPalette(reader, colours, depth, reserve);
}

// ---------------------------------------------------------------------------
// ReduceBitmapColors
// ---------------------------------------------------------------------------

TReduceProgress HostReduceProgress()
{
    // Each call reaches HostServices afresh.
    return [](int row, int rows, const QString& text) { HostServices().ReportProgress(row, rows, text); };
}

TReduceCancel HostReduceCancel()
{
    return [] { return HostServices().CancelRequested(); };
}

namespace {

// Holds references only, so it is built and used within one ReduceBitmapColors call.
struct TReduceJob {
    const TDIBReader& reader;
    TBitmap& result;
    const QelPalette* palette;
    const TReduceProgress& progress;
    const TReduceCancel& cancel;
};

template <class D>
void DitherRows(D& ditherer, const TReduceJob& job)
{
    const int w = job.reader.Width(), h = job.reader.Height();
    // The writer takes the reader's size and the job's palette, and receives 8-bit rows.
    TDIBWriter writer(job.result, pf8bit, w, h, job.palette);
    const QString text = QStringLiteral("Dither");
    for (int y = 0; y < h; ++y) {
        // Progress for row y is reported before cancel is asked.
        if (job.progress)
            job.progress(y, h, text);
        // A cancel stops at row y. Rows from y on are not dithered, but Finish still hands the
        // image to the result.
        if (job.cancel && job.cancel())
            break;
        ditherer.DitherRow(job.reader.RowAddress(y), writer.RowAddress(y));
        ditherer.NextRow();
    }
    writer.Finish();
}

template <class L>
void DitherWith(L& lookup, int mode, const TReduceJob& job)
{
    // One ditherer per mode, each sized to the row width and given the lookup.
    const int w = job.reader.Width();
    switch (mode) {
    case dmNearest: {
        TDitherEngine<L> d(w, lookup);
        DitherRows(d, job);
        break;
    }
    case dmFloydSteinberg: {
        TFloydSteinbergDitherer<L> d(w, lookup);
        DitherRows(d, job);
        break;
    }
    case dmStucki: {
        TStuckiDitherer<L> d(w, lookup);
        DitherRows(d, job);
        break;
    }
    case dmSierra: {
        TSierraDitherer<L> d(w, lookup);
        DitherRows(d, job);
        break;
    }
    case dmJaJuNi: {
        TJaJuNiDitherer<L> d(w, lookup);
        DitherRows(d, job);
        break;
    }
    case dmSteveArche: {
        TSteveArcheDitherer<L> d(w, lookup);
        DitherRows(d, job);
        break;
    }
    case dmBurkes: {
        TBurkesDitherer<L> d(w, lookup);
        DitherRows(d, job);
        break;
    }
    default:
        break; // unknown mode: the result stays empty
    }
}

} // namespace

std::unique_ptr<TBitmap> ReduceBitmapColors(const TBitmap& bitmap, int method, int ditherMode, int bits,
                                            const QelPalette* palette, const TReduceProgress& progress,
                                            const TReduceCancel& cancel)
{
    auto result = std::make_unique<TBitmap>();
    // rmCopy gives a 24-bit copy, with no palette and no dithering.
    if (method == rmCopy) {
        result->Assign(bitmap);
        if (!result->SetPixelFormat(pf24bit))
            throw EOutOfMemory("Out of memory");
        return result;
    }
    // Unknown methods and modes answer the empty result (checked before the
    // palette is made, which may cost a pass over the picture).
    if (method < 0 || method > rmGivenPalette || ditherMode < dmNearest || ditherMode > dmBurkes)
        return result;

    TDIBReader reader(bitmap, pf24bit);
    TPaletteHandle pal;
    switch (method) {
    case rmSystemColors: pal = SystemColorPalette(); break;
    case rmHalftone: pal = HalftonePalette(); break;
    case rmFourGrey: pal = FourGreyPalette(); break;
    case rmMonochrome: pal = BlackWhitePalette(); break;
    case rmGreyScale: pal = GreyRampPalette(); break;
    case rmCube: pal = CubePalette(); break;
    // bits sets the colour count as a power of two, with bits clamped to 1..8: bits 4 gives 16
    // colours.
    case rmQuantize: pal = QuantizedPalette(reader, 1 << std::clamp(bits, 1, 8), 8, false); break;
    case rmQuantizeReserved: pal = QuantizedPalette(reader, 256, 8, true); break;
    case rmGivenPalette:
        // A null palette leaves count 0, so the lookup below has no entries and the empty result
        // is returned.
        pal = NewPalette(0);
        if (palette) {
            // All entries are copied, and the count is clamped to 0..256.
            pal->count = std::clamp(palette->count, 0, 256);
            std::memcpy(pal->entries, palette->entries, sizeof(pal->entries));
        }
        break;
    }

    // The job's palette goes to the writer for every method, including those that have lookups of
    // their own.
    const TReduceJob job{reader, *result, pal.get(), progress, cancel};
    switch (method) {
    case rmMonochrome: {
        // Monochrome, grey and cube use their own lookups; every other palette is searched through
        // TSlowColorLookup.
        TMonochromeLookup lookup;
        DitherWith(lookup, ditherMode, job);
        break;
    }
    case rmGreyScale: {
        TGrayScaleLookup lookup;
        DitherWith(lookup, ditherMode, job);
        break;
    }
    case rmCube: {
        TNetscapeColorLookup lookup;
        DitherWith(lookup, ditherMode, job);
        break;
    }
    default: {
        TSlowColorLookup lookup(pal.get());
        // A palette without entries gets no dithering, and the result stays empty.
        if (lookup.FEntryCount == 0)
            return result;
        DitherWith(lookup, ditherMode, job);
        break;
    }
    }
    return result;
}
