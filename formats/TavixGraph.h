// Small bitmap and palette routines shared by codecs, filters, the image
// window and the main form: depths, clamps, filter masks, grey conversion,
// reduction to a filter pixel-format code, page suffixes of file names,
// palettes as RGB triplets, luminance, histograms, 4-bit conversion and
// palette files in the RIFF "PAL data" format.
#pragma once

#include "Bitmap.h"
#include "readers/ColorReduction.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// One palette entry as red, green, blue.
struct TTavRGB {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const TTavRGB&) const = default;
};
static_assert(sizeof(TTavRGB) == 3);

// A palette as triplets; its length is the number of colours.
using TTavColorTable = std::vector<TTavRGB>;
// A filter mask: mask[column][row].
using TMaskArray = std::vector<std::vector<int32_t>>;

// 1, 4, 8, 15, 16, 24, 32 for those formats; 0 for device and custom.
int DepthCodeToBits(TPixelFormat format);

uint8_t ClampToByte(int value);
// Rounded half to even, then clamped to 0..255.
uint8_t RoundClampByte(double value);
int ClampValue(int value, int low, int high);
double ClampValue(double value, double low, double high);
void SwapBytes(uint8_t& a, uint8_t& b);
void ClearHistogram(std::span<int32_t, 256> table);

// With at least columns x rows values: the mask becomes columns x rows,
// filled row by row (the column index running fastest). Otherwise the mask
// is left as it was.
void MakeMaskArray(TMaskArray& mask, int columns, int rows, const std::vector<int32_t>& values);

// 2 when the source is not 24-bit, 1 when it is empty; otherwise the target
// becomes an 8-bit grey bitmap (SetGreyPalette) of the source's size, each
// pixel 0.3 R + 0.59 G + 0.11 B rounded, and 0.
int BitmapToGrey8(const TBitmap& source, TBitmap& target);

// A new bitmap reduced to a filter pixel-format code: 111 two colours (1 bit),
// 888 8-bit grey, 444 and 4 an octree palette of 16 colours (4 bits), any
// other code an octree palette with the code as bits (at most 8), 8 bits
// deep. Never dithered. The source is unchanged; an empty source gives an
// empty bitmap. Raises what ReduceBitmapColors raises (memory).
std::unique_ptr<TBitmap> ReduceToDepthCode(const TBitmap& bitmap, int code, const TReduceProgress& progress = {},
                                           const TReduceCancel& cancel = {});

// The graphic takes the bitmap's picture.
void AssignBitmapToGraphic(const TBitmap& bitmap, TBitmap& graphic);
// The palette index at (x, y) of an 8-bit bitmap; 0 outside or for other depths.
int GetPixelIndex8(const TBitmap& graphic, int x, int y);
// The target becomes a 24-bit copy of the rectangle, cut to the graphic
// (negative left and top become 0); empty when nothing is left.
void CopyBitmapRect(const TBitmap& graphic, TBitmap& target, int left, int top, int width, int height);

// Page suffixes: "name?3" is page 3 of "name". A "?" is legal in file names
// here, so a name that is an existing file is always taken whole, and the
// suffix is the text after the last "?" (a page number holds none).
bool HasPageSuffix(const QString& name);
// The part before the suffix's "?" when it has at least 2 characters;
// otherwise the whole name.
QString FileNameWithoutPage(const QString& name);
// The integer after the suffix's "?"; 0 without a suffix. Raises
// std::invalid_argument when the suffix is not an integer.
int PageFromFileName(const QString& name);

// Palettes. Failures give the warning "Error creating palette.".
void SetGreyPalette(TBitmap& bitmap);
// The graphic's palette (at most 256 entries): the colour table of a
// paletted bitmap, otherwise its palette object. Answers the count.
int GetPaletteTriplets(const TBitmap& graphic, TTavColorTable& triplets);
// Entries 0 .. lastIndex from the triplets (black past their end) become
// the bitmap's palette and, for paletted depths, its colour table.
void SetBitmapPaletteRGB(TBitmap& bitmap, const TTavColorTable& triplets, int lastIndex);
void SetPaletteTriplets(TBitmap& graphic, const TTavColorTable& triplets, int lastIndex);
// The colour of palette entry index; entry 0 when the index is out of range.
TColor PaletteColor(const TBitmap& bitmap, int index);
// False only for a non-empty 8-bit bitmap whose first 256 palette entries
// are the grey ramp (i, i, i); true otherwise, also for null.
bool IsColorPalette(const TBitmap* bitmap);
// 0.3 R + 0.59 G + 0.11 B, rounded half to even.
uint8_t Luminance(TColor colour);
// For a non-empty bitmap of 8 bits or fewer: reorders the palette by
// ascending luminance (equal entries keep their order) and remaps the
// pixels so the picture stays the same; false. True (nothing done) for
// empty or deeper bitmaps.
bool SortPaletteByLuminance(TBitmap& graphic);
// For 8-bit bitmaps: the count of each palette index; others leave the
// table as it is.
void Histogram8(const TBitmap& bitmap, std::span<int32_t, 256> table);
// An 8-bit bitmap whose indices are all below 16 becomes 4-bit with the
// first 16 palette entries; anything else is left as it is.
void ConvertTo4Bit(TBitmap& bitmap);

// RIFF "PAL data" palette files. The name's extension becomes ".pal".
// 0 when saved; 1 with the warning "Error saving palette".
int SavePaletteFile(const QString& name, const TBitmap& graphic);
int SavePaletteTriplets(const QString& name, const TTavColorTable& triplets);
// 0 when read (and for LoadPaletteFile also for a file that is no palette
// file, which changes nothing); 1 for LoadPaletteTriplets on a file that is
// no palette file; 1 with the warning "Error reading palette" when the file
// cannot be read or is truncated.
int LoadPaletteFile(const QString& name, TBitmap& graphic);
int LoadPaletteTriplets(const QString& name, TTavColorTable& triplets);
// The palette file's name for a name: the extension replaced by ".pal".
QString PaletteFileName(const QString& name);
