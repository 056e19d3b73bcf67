// Colour reduction: turns any bitmap into an 8-bit palette bitmap by one of
// ten palette methods and one of seven dither modes. Also the fixed
// palettes, the octree quantiser and the row reader and writer the GIF
// classes share.
#pragma once

#include "Bitmap.h"
#include "qel_contract.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Reduction methods; the numbers are stored by GIF images and settings.
enum TReductionMethod : int {
    rmCopy = 0,             // no palette: a 24-bit copy
    rmSystemColors = 1,     // the 20 system colours
    rmHalftone = 2,         // HalftonePalette
    rmFourGrey = 3,         // FourGreyPalette
    rmMonochrome = 4,       // BlackWhitePalette
    rmGreyScale = 5,        // GreyRampPalette
    rmCube = 6,             // CubePalette (216 colours)
    rmQuantize = 7,         // octree palette of 2^bits colours
    rmQuantizeReserved = 8, // octree palette of 236 colours within the system colours
    rmGivenPalette = 9,     // a copy of the caller's palette
};

// Dither modes.
enum TDitherMode : int {
    dmNearest = 0,
    dmFloydSteinberg = 1,
    dmStucki = 2,
    dmSierra = 3,
    dmJaJuNi = 4,     // Jarvis, Judice and Ninke
    dmSteveArche = 5, // Stevenson and Arce
    dmBurkes = 6,
};

// Progress (row, rows, text) and cancel, passed in so that a caller
// without a busy bracket never cancels by accident. Null means none.
using TReduceProgress = std::function<void(int row, int rows, const QString& text)>;
using TReduceCancel = std::function<bool()>;

// Progress and cancel of the current host (HostServices), for callers that
// run the reduction inside a busy bracket.
TReduceProgress HostReduceProgress();
TReduceCancel HostReduceCancel();

struct QelPaletteDeleter {
    void operator()(QelPalette* p) const { qelPaletteFree(p); }
};
// An owned palette object (the stand-in for a palette handle).
using TPaletteHandle = std::unique_ptr<QelPalette, QelPaletteDeleter>;

// A new bitmap holding `bitmap` reduced to a palette; the caller owns it.
// `bits` matters for rmQuantize only (clamped to 1..8), `palette` for
// rmGivenPalette only (it is copied). The source is never changed.
// Progress is reported once per row with the text "Dither", then cancel is
// asked; a cancel stops and answers the 8-bit result with the rows done so
// far (the rest index 0). Methods above 9, modes above 6 and palettes
// without entries answer an empty bitmap. An empty source with a method
// other than 0 raises GIFException "Invalid image dimensions".
std::unique_ptr<TBitmap> ReduceBitmapColors(const TBitmap& bitmap, int method, int ditherMode, int bits,
                                            const QelPalette* palette, const TReduceProgress& progress = {},
                                            const TReduceCancel& cancel = {});

// Fixed palettes, each a new palette the caller owns.
TPaletteHandle CubePalette();        // 216: entry 36r+6g+b = (51r, 51g, 51b)
TPaletteHandle GreyRampPalette();    // 256: entry i = (i, i, i)
TPaletteHandle BlackWhitePalette();  // black, white
TPaletteHandle FourGreyPalette();    // grey 0, 128, 192, 255
TPaletteHandle SystemColorPalette(); // the 20 system colours
// 256 entries: the first ten system colours, the 6x6x6 cube, 20 greys
// between the cube's greys, the last ten system colours.
TPaletteHandle HalftonePalette();

// The 20 system colours as (red, green, blue): the first ten go at the
// start of a 256-entry palette, the last ten at its end.
extern const uint8_t kSystemColors[20][3];

// Row reader: rows of a bitmap in a given row format (24-bit only),
// converted row by row without touching the bitmap.
class TDIBReader {
public:
    // Raises GIFException "Unsupported PixelFormat" for formats other than
    // 24 bits.
    TDIBReader(const TBitmap& bitmap, TPixelFormat format);
    int Width() const { return FHostBitmap->Width(); }
    int Height() const { return FHostBitmap->Height(); }
    // Blue, green, red per pixel; valid until the next call. Raises
    // EInvalidGraphicOperation "Scan line index out of range".
    const uint8_t* RowAddress(int row) const;

private:
    const TBitmap* FHostBitmap;
    mutable std::vector<uint8_t> FRow;
    mutable std::vector<BGRA> FWide;
};

// Row writer: builds a new 8- or 24-bit image block and hands it to the
// host bitmap on Finish (or when destroyed), with the palette as colour
// table and palette for 8 bits.
class TDIBWriter {
public:
    // Raises GIFException "Unsupported PixelFormat" for formats other than 8
    // and 24 bits and "Invalid image dimensions" for a side of 0.
    TDIBWriter(TBitmap& bitmap, TPixelFormat format, int width, int height, const QelPalette* palette);
    ~TDIBWriter();
    TDIBWriter(const TDIBWriter&) = delete;
    TDIBWriter& operator=(const TDIBWriter&) = delete;

    // Allocates the block on first use (EOutOfMemory "Failed to allocate
    // memory for GIF DIB"); EInvalidGraphicOperation "Scan line index out
    // of range" for a row outside the image.
    uint8_t* RowAddress(int row);
    void Finish();

private:
    TBitmap* FHostBitmap;
    TPixelFormat FRowFormat;
    int FWidth, FHeight;
    QelPalette FPalette{};
    bool FHasPalette = false;
    QelImage* FBlock = nullptr;
};

// Octree colour quantiser.
class TColorQuantizer {
public:
    TColorQuantizer(int colourLimit, int depth);
    void AddImage(const TDIBReader& reader);
    // Adds `count` pixels of one colour, then merges while there are more
    // leaves than the colour limit.
    void InsertColour(uint8_t red, uint8_t green, uint8_t blue, uint32_t count = 1);
    // Leaves in depth-first order, children 0 to 7: the average colour of
    // each (blue, green, red, 0); black for a leaf without pixels.
    std::vector<QelRGBQuad> ColourTable() const;
    int LeafCount() const { return FLeaves; }

private:
    struct TOctreeNode {
        bool FLeaf = false;
        uint32_t FHits = 0;
        // 64-bit: one leaf may gather more than 16.8 million pixels.
        uint64_t FRedTotal = 0, FGreenTotal = 0, FBlueTotal = 0;
        int32_t FNextReducible = -1;
        int32_t FLevel = 0;
    };
    int32_t NewNode(int level);
    bool MergeDeepest(); // false when nothing is left to merge
    void Walk(int32_t node, std::vector<QelRGBQuad>& out) const;
    int32_t* Children(int32_t node) { return FChildren.data() + size_t(node) * 8; }
    const int32_t* Children(int32_t node) const { return FChildren.data() + size_t(node) * 8; }

    std::vector<TOctreeNode> FNodes;
    // Eight children per node, apart from the node data so the walk down
    // stays in few cache lines. A leaf's children are the leaf itself, so a
    // walk of FDepth steps ends on the leaf without testing each level.
    std::vector<int32_t> FChildren;
    std::vector<int32_t> FFree;
    // Bumped when a node is freed, so a remembered node id can be checked.
    std::vector<uint32_t> FGeneration;
    // Per top 4 bits of each channel: the leaf (id, generation) that holds
    // all those colours, when it lies that high; saves most of each walk.
    static constexpr int kShortcutLevel = 4;
    std::vector<uint64_t> FShortcut;
    int32_t FRoot = -1;
    int FLeaves = 0;
    int32_t FReducible[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    int FColourLimit;
    int FDepth;
};

// Octree palettes: `colours` entries (at most 256) from the reader's
// pixels. With `reserve`, the palette has 256 entries: the system colours
// at 0-9 and 246-255 and 236 quantised colours from entry 10. Entries past
// the number of colours found are black.
TPaletteHandle QuantizedPalette(const TDIBReader& reader, int colours, int depth, bool reserve);
TPaletteHandle QuantizedPaletteOfBitmap(const TBitmap& bitmap, int colours, int depth, bool reserve);
