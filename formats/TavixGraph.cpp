/*
 * Helpers for bitmaps, palettes and palette files: grey conversion, depth reduction, packed pixel
 * indices, page suffixes on file names, and clamping. Palette work runs through two private steps.
 * PaletteEntries gathers a bitmap's colours from its colour table or palette object, and
 * ApplyPalette builds a new palette object and colour table from entries. The palette file
 * functions share WritePaletteFile, which writes a RIFF palette through a QSaveFile, and
 * ReadPaletteFile, which sorts a file into read, not a palette, or failed. The public Load
 * functions then decide what each of those results means for their callers.
 */
#include "formats/TavixGraph.h"

#include "HostServices.h"
#include "ConvertError.h"
#include "TavixSysUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace {

const QString kErrCreatePalette = QStringLiteral("Error creating palette.");
const QString kErrSavePalette = QStringLiteral("Error saving palette");
const QString kErrReadPalette = QStringLiteral("Error reading palette");

constexpr int kMaxPaletteEntries = 256;

void Warn(const QString& text)
{
    HostServices().ReportWarning(0, text);
}

// (30 r + 59 g + 11 b) / 100, rounded half to even: exact integer form of
// 0.3 R + 0.59 G + 0.11 B.
inline uint8_t GreyOf(unsigned r, unsigned g, unsigned b)
{
    // The largest sum is 100 * 255 = 25500, so the quotient stays within a byte. A remainder of
    // exactly 50 goes to the even neighbour: n = 150 gives q = 1, which is odd, so the result is
    // 2.
    unsigned n = 30 * r + 59 * g + 11 * b;
    unsigned q = n / 100, rem = n % 100;
    if (rem > 50 || (rem == 50 && (q & 1)))
        ++q;
    return uint8_t(q);
}

bool IsPaletted(const TBitmap& bmp)
{
    return !bmp.Empty() && bmp.BitsPerPixel() <= 8;
}

// The entries a bitmap's palette consists of: the colour table of a
// paletted bitmap, otherwise its palette object.
std::vector<QelRGBQuad> PaletteEntries(const TBitmap& bmp)
{
    // A paletted bitmap's own colour table wins over its palette object. The palette object's
    // count is clamped to 0..256, so a negative or oversized count cannot overrun.
    if (IsPaletted(bmp) && bmp.ColorCount() > 0)
        return std::vector<QelRGBQuad>(bmp.Colors(), bmp.Colors() + bmp.ColorCount());
    if (const QelPalette* pal = bmp.Palette())
        return std::vector<QelRGBQuad>(pal->entries, pal->entries + std::clamp(pal->count, 0, kMaxPaletteEntries));
    return {};
}

// Makes the entries the bitmap's palette and, for paletted depths, its
// colour table (as far as the depth can index).
bool ApplyPalette(TBitmap& bmp, const QelRGBQuad* entries, int count)
{
    // An empty entry list yields no palette at all; the caller is warned and the bitmap is left
    // untouched.
    QelPalette* pal = count > 0 ? qelPaletteCreate(count) : nullptr;
    if (!pal) {
        Warn(kErrCreatePalette);
        return false;
    }
    for (int i = 0; i < count; ++i)
        pal->entries[i] = QelRGBQuad{entries[i].blue, entries[i].green, entries[i].red, 0};
    bmp.SetPalette(pal);
    // The colour table takes only as many entries as the depth can index, so 256 entries on a
    // 4-bit bitmap give 16 table colours. The palette object keeps all 256.
    if (IsPaletted(bmp))
        bmp.SetColors(pal->entries, std::min(count, 1 << bmp.BitsPerPixel()));
    return true;
}

std::vector<QelRGBQuad> QuadsFromTriplets(const TTavColorTable& triplets, int count)
{
    // Entries past the end of the triplet table stay black. For example, count 16 with 10 triplets
    // yields 6 trailing black quads.
    std::vector<QelRGBQuad> quads(size_t(std::max(count, 0)), QelRGBQuad{0, 0, 0, 0});
    for (int i = 0; i < count && i < int(triplets.size()); ++i)
        quads[size_t(i)] = QelRGBQuad{triplets[size_t(i)].blue, triplets[size_t(i)].green, triplets[size_t(i)].red, 0};
    return quads;
}

unsigned IndexAt(const uint8_t* row, int bits, int x)
{
    switch (bits) {
    // Bits are read most significant first, so x = 10 reads byte 1, bit 5. For 4-bit rows the even
    // x is the high nibble, and any other depth is read as one byte per pixel.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4);
    default: return row[x];
    }
}

void SetIndexAt(uint8_t* row, int bits, int x, unsigned index)
{
    switch (bits) {
    case 1:
        if (index & 1)
            row[x >> 3] |= uint8_t(0x80 >> (x & 7));
        else
            row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
        break;
    case 4:
        if (x & 1)
            row[x >> 1] = uint8_t((row[x >> 1] & 0xF0) | (index & 15));
        else
            row[x >> 1] = uint8_t((row[x >> 1] & 0x0F) | ((index & 15) << 4));
        break;
    default: row[x] = uint8_t(index);
    }
}

bool IsExistingFile(const QString& name)
{
    return !name.isEmpty() && QFileInfo::exists(name);
}

void PutLE16(QByteArray& out, uint32_t v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

void PutLE32(QByteArray& out, uint32_t v)
{
    PutLE16(out, v & 0xFFFF);
    PutLE16(out, v >> 16);
}

int WritePaletteFile(const QString& name, const std::vector<TTavRGB>& entries)
{
    // Only the first 256 entries are stored. The RIFF size counts every byte after its own field:
    // for n = 16 it is 84, in a 92-byte file. The chunk size also covers the trailing four zero
    // bytes.
    const uint32_t n = uint32_t(std::min<size_t>(entries.size(), kMaxPaletteEntries));
    QByteArray data;
    data.reserve(int(28 + 4 * n));
    data.append("RIFF", 4);
    PutLE32(data, n * 4 + 20);
    data.append("PAL data", 8);
    PutLE32(data, n * 4 + 8);
    PutLE16(data, 0x0300);
    PutLE16(data, n);
    for (uint32_t i = 0; i < n; ++i) {
        data.append(char(entries[i].red));
        data.append(char(entries[i].green));
        data.append(char(entries[i].blue));
        data.append('\0'); // flags are not stored
    }
    PutLE32(data, 0);

    // Written beside the target and renamed over it only when complete.
    QSaveFile file(PaletteFileName(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        file.cancelWriting();
        Warn(kErrSavePalette);
        return 1;
    }
    return 0;
}

enum class PalRead { Ok, NotPalette, Failed };

PalRead ReadPaletteFile(const QString& name, std::vector<TTavRGB>& entries)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return PalRead::Failed;
    const QByteArray head = file.read(20);
    if (head.size() < 20)
        return PalRead::Failed;
    // Only the two tags are checked; the size fields in the header are not read.
    if (std::memcmp(head.constData(), "RIFF", 4) != 0 || std::memcmp(head.constData() + 8, "PAL data", 8) != 0)
        return PalRead::NotPalette;
    // Version, count and at most 256 entries; the rest of a longer file is
    // not read.
    const QByteArray body = file.read(4 + 4 * kMaxPaletteEntries);
    if (body.size() < 4)
        return PalRead::Failed;
    const auto* p = reinterpret_cast<const uint8_t*>(body.constData());
    // The count is the little-endian word at bytes 2 and 3 of the body, capped at 256. The fourth
    // byte of each entry is skipped.
    const int count = std::min(int(p[2] | (p[3] << 8)), kMaxPaletteEntries);
    if (body.size() < 4 + 4 * count)
        return PalRead::Failed; // truncated: fewer entries than it says
    entries.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = p + 4 + 4 * i;
        entries[size_t(i)] = TTavRGB{e[0], e[1], e[2]};
    }
    return PalRead::Ok;
}

} // namespace

int DepthCodeToBits(TPixelFormat format)
{
    return PixelFormatBits(format);
}

uint8_t ClampToByte(int value)
{
    return uint8_t(value < 0 ? 0 : (value > 255 ? 255 : value));
}

uint8_t RoundClampByte(double value)
{
    // The negated test sends 0, negatives and NaN to 0.
    if (!(value > 0)) // also NaN
        return 0;
    if (value > 255)
        return 255;
    return uint8_t(RoundHalfToEven(value));
}

int ClampValue(int value, int low, int high)
{
    // The high bound is tested first, so if low exceeds high the result is high: ClampValue(5, 10,
    // 3) gives 3.
    if (value > high)
        return high;
    if (value < low)
        return low;
    return value;
}

double ClampValue(double value, double low, double high)
{
    if (value > high)
        return high;
    if (value < low)
        return low;
    return value;
}

void SwapBytes(uint8_t& a, uint8_t& b)
{
    std::swap(a, b);
}

void ClearHistogram(std::span<int32_t, 256> table)
{
    std::fill(table.begin(), table.end(), 0);
}

void MakeMaskArray(TMaskArray& mask, int columns, int rows, const std::vector<int32_t>& values)
{
    // With bad sizes or too few values the mask keeps its old content.
    if (columns <= 0 || rows <= 0 || int64_t(values.size()) < int64_t(columns) * rows)
        return;
    // The mask is indexed by column then row, taken from row-major values: with 3 columns,
    // values[4] lands in mask[1][1].
    mask.assign(size_t(columns), std::vector<int32_t>(size_t(rows)));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            mask[size_t(c)][size_t(r)] = values[size_t(r) * size_t(columns) + size_t(c)];
}

int BitmapToGrey8(const TBitmap& source, TBitmap& target)
{
    // Returns 2 for any source that is not 24-bit, 1 for an empty one and 0 on success. Source
    // pixels are stored blue, green, red, which is why src[2] is passed as red.
    if (source.PixelFormat() != pf24bit)
        return 2;
    if (source.Empty())
        return 1;
    const int w = source.Width(), h = source.Height();
    TBitmap grey(w, h, pf8bit);
    if (grey.Empty())
        throw std::bad_alloc();
    SetGreyPalette(grey);
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = source.ScanLine(y);
        uint8_t* dst = grey.ScanLine(y);
        for (int x = 0; x < w; ++x, src += 3)
            dst[x] = GreyOf(src[2], src[1], src[0]);
    }
    // The grey picture is complete before the target is cleared, so the target may be the source
    // itself.
    target.Clear();
    target.AttachHandles(grey.ReleaseHandle(), grey.ReleasePalette());
    return 0;
}

std::unique_ptr<TBitmap> ReduceToDepthCode(const TBitmap& bitmap, int code, const TReduceProgress& progress,
                                           const TReduceCancel& cancel)
{
    if (bitmap.Empty())
        return std::make_unique<TBitmap>();
    // Code 111 means monochrome at 1 bit, 888 greyscale at 8 bits, and 444 a 4-bit quantize. Any
    // other code is used directly as the bit count.
    int method = rmQuantize;
    int bits = code;
    switch (code) {
    case 111: method = rmMonochrome; bits = 1; break;
    case 888: method = rmGreyScale; bits = 8; break;
    case 444: bits = 4; break;
    default: break;
    }
    std::unique_ptr<TBitmap> result =
        ReduceBitmapColors(bitmap, method, dmNearest, bits, bitmap.Palette(), progress, cancel);
    // The reduction result is then narrowed further: codes 444 and 4 are packed into nibbles, and
    // codes 111 and 1 become 1-bit.
    if (code == 444 || code == 4)
        ConvertTo4Bit(*result);
    else if (code == 111 || code == 1)
        result->SetPixelFormat(pf1bit);
    return result;
}

void AssignBitmapToGraphic(const TBitmap& bitmap, TBitmap& graphic)
{
    graphic.Assign(bitmap);
}

int GetPixelIndex8(const TBitmap& graphic, int x, int y)
{
    // Anything outside the picture or not 8-bit reads as index 0, the same as a real index 0.
    if (graphic.Empty() || graphic.BitsPerPixel() != 8 || x < 0 || y < 0 || x >= graphic.Width() ||
        y >= graphic.Height())
        return 0;
    return graphic.ScanLine(y)[x];
}

void CopyBitmapRect(const TBitmap& graphic, TBitmap& target, int left, int top, int width, int height)
{
    left = std::max(left, 0);
    top = std::max(top, 0);
    // The size is clipped against the right and bottom edges in 64-bit arithmetic, so a huge width
    // cannot overflow. If nothing is left, the target ends up empty at 24-bit.
    width = int(std::min<int64_t>(width, int64_t(graphic.Width()) - left));
    height = int(std::min<int64_t>(height, int64_t(graphic.Height()) - top));
    // Built apart, so the target may be the graphic itself.
    TBitmap part;
    part.SetPixelFormat(pf24bit);
    if (!graphic.Empty() && width > 0 && height > 0) {
        if (!part.SetSize(width, height))
            throw std::bad_alloc();
        // Each source row of any depth is expanded whole to BGRA through its colour table, and
        // only the window is copied out.
        std::vector<BGRA> row(size_t(graphic.Width()));
        for (int y = 0; y < height; ++y) {
            RowToBGRA(graphic.ScanLine(top + y), graphic.BitsPerPixel(), graphic.Colors(), graphic.ColorCount(),
                      graphic.Width(), row.data());
            uint8_t* dst = part.ScanLine(y);
            for (int x = 0; x < width; ++x) {
                const BGRA& px = row[size_t(left + x)];
                dst[3 * x] = px.b;
                dst[3 * x + 1] = px.g;
                dst[3 * x + 2] = px.r;
            }
        }
    }
    target.Clear();
    target.SetPixelFormat(pf24bit);
    // The copy is always 24-bit and carries no palette.
    target.AttachHandles(part.ReleaseHandle(), nullptr);
}

bool HasPageSuffix(const QString& name)
{
    // A '?' counts as a page marker only when no file of that exact name exists, so an existing
    // file whose name holds a '?' is taken whole.
    return name.contains(QLatin1Char('?')) && !IsExistingFile(name);
}

QString FileNameWithoutPage(const QString& name)
{
    if (!HasPageSuffix(name))
        return name;
    const qsizetype q = name.lastIndexOf(QLatin1Char('?'));
    // The name is cut only when the '?' sits at index 2 or later: "ab?3" gives "ab", while "a?3"
    // is returned unchanged.
    return q >= 2 ? name.left(q) : name;
}

int PageFromFileName(const QString& name)
{
    if (!HasPageSuffix(name))
        return 0;
    // The text after the last '?' must be an integer: "pic.tif?2" gives 2, while "pic.tif?x" or a
    // bare trailing '?' throws.
    const QString text = name.mid(name.lastIndexOf(QLatin1Char('?')) + 1);
    bool ok = false;
    const int page = text.toInt(&ok);
    if (!ok)
        throw EConvertError::NotInteger(text);
    return page;
}

void SetGreyPalette(TBitmap& bitmap)
{
    QelRGBQuad grey[256];
    for (int i = 0; i < 256; ++i)
        grey[i] = QelRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    ApplyPalette(bitmap, grey, 256);
}

int GetPaletteTriplets(const TBitmap& graphic, TTavColorTable& triplets)
{
    const std::vector<QelRGBQuad> entries = PaletteEntries(graphic);
    triplets.resize(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        triplets[i] = TTavRGB{entries[i].red, entries[i].green, entries[i].blue};
    return int(triplets.size());
}

void SetBitmapPaletteRGB(TBitmap& bitmap, const TTavColorTable& triplets, int lastIndex)
{
    const int count = std::min(lastIndex + 1, kMaxPaletteEntries);
    if (count <= 0) {
        Warn(kErrCreatePalette);
        return;
    }
    const std::vector<QelRGBQuad> quads = QuadsFromTriplets(triplets, count);
    ApplyPalette(bitmap, quads.data(), count);
}

void SetPaletteTriplets(TBitmap& graphic, const TTavColorTable& triplets, int lastIndex)
{
    SetBitmapPaletteRGB(graphic, triplets, lastIndex);
}

TColor PaletteColor(const TBitmap& bitmap, int index)
{
    const std::vector<QelRGBQuad> entries = PaletteEntries(bitmap);
    if (entries.empty())
        return clBlack;
    if (index < 0 || index >= int(entries.size()))
        index = 0;
    const QelRGBQuad& e = entries[size_t(index)];
    return MakeColor(e.red, e.green, e.blue);
}

bool IsColorPalette(const TBitmap* bitmap)
{
    // A missing, empty or non-8-bit bitmap, or one with fewer than 256 colours, counts as colour.
    // Only an exact 0..255 grey ramp returns false.
    if (!bitmap || bitmap->Empty() || bitmap->BitsPerPixel() != 8 || bitmap->ColorCount() < 256)
        return true;
    const QelRGBQuad* c = bitmap->Colors();
    for (int i = 0; i < 256; ++i)
        if (c[i].red != i || c[i].green != i || c[i].blue != i)
            return true;
    return false;
}

uint8_t Luminance(TColor colour)
{
    return GreyOf(ColorRed(colour), ColorGreen(colour), ColorBlue(colour));
}

bool SortPaletteByLuminance(TBitmap& graphic)
{
    // Returns true, with nothing changed, for bitmaps above 8 bits, and false after sorting.
    if (!IsPaletted(graphic))
        return true;
    const std::vector<QelRGBQuad> entries = PaletteEntries(graphic);
    const int n = int(entries.size());
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    auto lum = [&](int i) { return GreyOf(entries[size_t(i)].red, entries[size_t(i)].green, entries[size_t(i)].blue); };
    // The stable sort keeps colours of equal luminance in their old order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return lum(a) < lum(b); });

    // The pixels follow their colours to the new places.
    unsigned remap[256];
    // The remap table maps each old index to its new one. With luminances 200, 10 and 90 the order
    // is 1, 2, 0, so pixels of index 0 become 2. Indices beyond the palette keep their own value.
    std::iota(remap, remap + 256, 0u);
    std::vector<QelRGBQuad> sorted(static_cast<size_t>(n));
    bool moved = false;
    for (int k = 0; k < n; ++k) {
        sorted[size_t(k)] = entries[size_t(order[size_t(k)])];
        remap[order[size_t(k)]] = unsigned(k);
        moved = moved || order[size_t(k)] != k;
    }
    if (moved) {
        const int bits = graphic.BitsPerPixel(), w = graphic.Width();
        for (int y = 0; y < graphic.Height(); ++y) {
            uint8_t* row = graphic.ScanLine(y);
            if (bits == 8) {
                for (int x = 0; x < w; ++x)
                    row[x] = uint8_t(remap[row[x]]);
            } else {
                for (int x = 0; x < w; ++x)
                    SetIndexAt(row, bits, x, remap[IndexAt(row, bits, x)]);
            }
        }
    }
    if (n > 0)
        ApplyPalette(graphic, sorted.data(), n);
    return false;
}

void Histogram8(const TBitmap& bitmap, std::span<int32_t, 256> table)
{
    // A bitmap that is not 8-bit leaves the table as it was, not cleared.
    if (bitmap.Empty() || bitmap.BitsPerPixel() != 8)
        return;
    ClearHistogram(table);
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < bitmap.Width(); ++x)
            ++table[row[x]];
    }
}

void ConvertTo4Bit(TBitmap& bitmap)
{
    if (bitmap.Empty() || bitmap.BitsPerPixel() != 8)
        return;
    const int w = bitmap.Width(), h = bitmap.Height();
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        // If any index is 16 or more the bitmap stays 8-bit and unchanged.
        for (int x = 0; x < w; ++x)
            if (row[x] >= 16)
                return; // would not survive 4 bits
    }
    QelImage* nibbles = qelImageCreate(w, h, 4);
    if (!nibbles)
        return;
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = bitmap.ScanLine(y);
        uint8_t* dst = qelImageRow(nibbles, y);
        // Two pixels go to each byte, high nibble first, and an odd width pads the last low nibble
        // with 0: the row 1, 2, 3 becomes 0x12, 0x30.
        for (int k = 0; 2 * k < w; ++k) {
            const uint8_t hi = src[2 * k] & 15;
            const uint8_t lo = 2 * k + 1 < w ? (src[2 * k + 1] & 15) : 0;
            dst[k] = uint8_t((hi << 4) | lo);
        }
    }
    std::vector<QelRGBQuad> entries = PaletteEntries(bitmap);
    // Only the first 16 colours survive, since 4 bits cannot index more.
    if (entries.size() > 16)
        entries.resize(16);
    nibbles->colorCount = int(entries.size());
    if (!entries.empty())
        std::memcpy(nibbles->colors, entries.data(), sizeof(QelRGBQuad) * entries.size());
    QelPalette* pal = entries.empty() ? nullptr : qelPaletteCreate(int(entries.size()));
    if (pal)
        std::memcpy(pal->entries, entries.data(), sizeof(QelRGBQuad) * entries.size());
    bitmap.AttachHandles(nibbles, pal);
    if (!pal)
        bitmap.SetPalette(nullptr);
}

QString PaletteFileName(const QString& name)
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The extension is replaced only when the last dot comes after the last slash: "x/p.png" gives
    // "x/p.pal", while "/a.b/c" gives "/a.b/c.pal".
    if (dot > slash)
        return name.left(dot) + QStringLiteral(".pal");
    return name + QStringLiteral(".pal");
}

int SavePaletteFile(const QString& name, const TBitmap& graphic)
{
    TTavColorTable triplets;
    GetPaletteTriplets(graphic, triplets);
    // The name passes through PaletteFileName inside WritePaletteFile, so saving for "img.bmp"
    // writes "img.pal". The Load functions, by contrast, open the name exactly as given.
    return WritePaletteFile(name, triplets);
}

int SavePaletteTriplets(const QString& name, const TTavColorTable& triplets)
{
    return WritePaletteFile(name, triplets);
}

int LoadPaletteFile(const QString& name, TBitmap& graphic)
{
    std::vector<TTavRGB> entries;
    switch (ReadPaletteFile(name, entries)) {
    // A file that is not a palette, or a palette with no entries, returns 0 and leaves the graphic
    // as it was.
    case PalRead::NotPalette: return 0;
    case PalRead::Failed: Warn(kErrReadPalette); return 1;
    case PalRead::Ok: break;
    }
    if (entries.empty())
        return 0;
    const std::vector<QelRGBQuad> quads = QuadsFromTriplets(entries, int(entries.size()));
    return ApplyPalette(graphic, quads.data(), int(quads.size())) ? 0 : 1;
}

int LoadPaletteTriplets(const QString& name, TTavColorTable& triplets)
{
    std::vector<TTavRGB> entries;
    switch (ReadPaletteFile(name, entries)) {
    // Unlike LoadPaletteFile, a file that is not a palette is a failure here, though without a
    // warning.
    case PalRead::NotPalette: return 1;
    case PalRead::Failed: Warn(kErrReadPalette); return 1;
    case PalRead::Ok: break;
    }
    triplets = std::move(entries);
    return 0;
}
