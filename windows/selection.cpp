/*
 * Reads and writes point lists as little-endian files made of an 8-byte signature, a 32-bit count
 * and 32-bit X,Y pairs, and converts between point lists and 8-bit masks. Writing builds the whole
 * byte image in memory before handing it to QSaveFile. Reading checks the signature before it
 * touches the list, then reads points in bounded blocks. PointListToMask fills an outline by
 * crossing row spans with column spans. HighlightMaskedPixels brightens what a mask selects, and
 * MaskToPointList turns a mask back into points while emptying it.
 */
#include "selection.h"

#include "Bitmap.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr char kPolygonSignature[] = "QEL5SE01";
constexpr char kPointsSignature[] = "QEL5SE02";
constexpr int kSignatureSize = 8;

// Bytes go out low first whatever the host byte order, so 0x01020304 is written as 04 03 02 01.
void PutInt32(std::vector<char>& out, int32_t v)
{
    const uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i)
        out.push_back(char((u >> (8 * i)) & 0xFF));
}

int32_t GetInt32(const char* p)
{
    uint32_t u = 0;
    // Each byte passes through uint8_t first; a negative char would otherwise sign-extend and set
    // the upper bits.
    for (int i = 0; i < 4; ++i)
        u |= uint32_t(uint8_t(p[i])) << (8 * i);
    return int32_t(u);
}

bool WriteSelectionFile(const TPointList& list, const QString& fileName, const char* signature)
{
    if (list.Empty() || fileName.isEmpty())
        return false;
    // Only the eight signature characters are copied, without the terminating zero.
    std::vector<char> bytes(signature, signature + kSignatureSize);
    // 8 signature bytes, 4 count bytes and 8 per point: 3 points make 36 bytes.
    bytes.reserve(12 + 8 * std::size_t(list.Count()));
    PutInt32(bytes, list.Count());
    for (const TPoint& p : list.Points()) {
        PutInt32(bytes, p.X);
        PutInt32(bytes, p.Y);
    }
    // Written beside the target and renamed over it only when complete.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
        // A short write discards the temporary file and leaves any existing target as it was.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

bool WriteSelectionPolygonFile(const TPointList& list, const QString& fileName)
{
    return WriteSelectionFile(list, fileName, kPolygonSignature);
}

bool WriteSelectionPointsFile(const TPointList& list, const QString& fileName)
{
    return WriteSelectionFile(list, fileName, kPointsSignature);
}

int ReadSelectionFile(const QString& fileName, TPointList& list)
{
    // Only regular files: a device or pipe could feed points for ever.
    const QFileInfo info(fileName);
    if (!info.exists() || !info.isFile())
        return 0;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    char signature[kSignatureSize];
    if (file.read(signature, kSignatureSize) != kSignatureSize)
        return 0;
    int kind = 0;
    if (std::memcmp(signature, kPolygonSignature, kSignatureSize) == 0)
        kind = 1;
    else if (std::memcmp(signature, kPointsSignature, kSignatureSize) == 0)
        kind = 2;
    else
        return 0;
    // The list is cleared only after a known signature; a file that ends before the count still
    // answers its kind, with an empty list.
    list.Clear();
    char countBytes[4];
    if (file.read(countBytes, 4) != 4)
        return kind;
    // The count is never trusted for allocation: points are read in blocks
    // as the file holds them, and at most as many as it announces.
    int64_t remaining = std::max<int32_t>(0, GetInt32(countBytes));
    constexpr int kBlockPoints = 8192;
    // 8192 points of 8 bytes each make one 64 KiB buffer, reused for every block.
    std::vector<char> block(8 * std::size_t(kBlockPoints));
    while (remaining > 0) {
        const int64_t want = std::min<int64_t>(remaining, kBlockPoints);
        const qint64 got = file.read(block.data(), 8 * want);
        if (got <= 0)
            break;
        const int64_t whole = got / 8;
        for (int64_t i = 0; i < whole; ++i)
            list.AddPoint(GetInt32(&block[std::size_t(8 * i)]), GetInt32(&block[std::size_t(8 * i + 4)]));
        remaining -= whole;
        // Example: a count of 10 with 23 bytes left reads 2 whole points, finds 7 bytes over and
        // stops with 2 points in the list.
        if (got % 8 != 0 || whole < want)
            break; // the file ends here, possibly inside a point
    }
    return kind;
}

void PointListToMask(TBitmap& mask, TPointList& list)
{
    if (mask.Empty() || mask.BitsPerPixel() != 8 || list.Empty())
        return;
    const int w = mask.Width(), h = mask.Height();
    // Row pass: each row's span of the outline becomes 128.
    list.SortPoints();
    const std::vector<TPoint>* pts = &list.Points();
    for (std::size_t i = 0; i < pts->size();) {
        std::size_t j = i;
        while (j < pts->size() && (*pts)[j].Y == (*pts)[i].Y)
            ++j;
        const int32_t y = (*pts)[i].Y;
        // Rows outside the mask are skipped, and the span is clamped to 0..w-1; a span lying
        // wholly off one side gives from > to and marks nothing.
        if (y >= 0 && y < h) {
            const int32_t from = std::max<int32_t>((*pts)[i].X, 0), to = std::min<int32_t>((*pts)[j - 1].X, w - 1);
            uint8_t* row = mask.ScanLine(y);
            for (int32_t x = from; x <= to; ++x)
                row[x] = 128;
        }
        i = j;
    }
    // Column pass: inside each column's span, 128 becomes 255 and anything
    // else 0.
    list.SortByColumn();
    pts = &list.Points();
    for (std::size_t i = 0; i < pts->size();) {
        std::size_t j = i;
        while (j < pts->size() && (*pts)[j].X == (*pts)[i].X)
            ++j;
        const int32_t x = (*pts)[i].X;
        if (x >= 0 && x < w) {
            const int32_t from = std::max<int32_t>((*pts)[i].Y, 0), to = std::min<int32_t>((*pts)[j - 1].Y, h - 1);
            for (int32_t y = from; y <= to; ++y) {
                uint8_t& b = mask.ScanLine(y)[x];
                // Only pixels inside both spans reach 255; a 0 in the column span stays 0, and a
                // 128 outside every column span is cleared by the final sweep.
                b = b == 128 ? 255 : 0;
            }
        }
        i = j;
    }
    // The outline itself, then everything not yet 255 back to 0.
    for (const TPoint& p : *pts)
        if (p.X >= 0 && p.X < w && p.Y >= 0 && p.Y < h)
            mask.ScanLine(p.Y)[p.X] = 255;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = mask.ScanLine(y);
        for (int x = 0; x < w; ++x)
            if (row[x] < 255)
                row[x] = 0;
    }
}

int64_t HighlightMaskedPixels(TBitmap& graphic, const TBitmap& mask)
{
    if (graphic.Empty() || mask.Empty() || mask.BitsPerPixel() != 8)
        return 0;
    // Bytes per pixel: 1 for 8-bit and 3 for 24-bit; any other depth gives 0 and leaves the
    // graphic unchanged.
    const int bytes = graphic.BitsPerPixel() == 8 ? 1 : graphic.BitsPerPixel() == 24 ? 3 : 0;
    if (bytes == 0)
        return 0;
    // Only the overlap of the two bitmaps is visited.
    const int w = std::min(graphic.Width(), mask.Width()), h = std::min(graphic.Height(), mask.Height());
    int64_t count = 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* m = mask.ScanLine(y);
        uint8_t* row = graphic.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            if (m[x] != 255)
                continue;
            uint8_t* p = row + std::ptrdiff_t(x) * bytes;
            for (int k = 0; k < bytes; ++k)
                p[k] = uint8_t(std::min(255, p[k] + 100));
            // Counts pixels, not channels.
            ++count;
        }
    }
    return count;
}

void DrawPointListOnGraphic(TBitmap& graphic, const TPointList& list)
{
    const std::vector<TPoint>& pts = list.Points();
    for (auto it = pts.rbegin(); it != pts.rend(); ++it)
        graphic.SetPixel(it->X, it->Y, clWhite); // ignores points outside
}

void MaskToPointList(TBitmap& graphic, TPointList& list)
{
    list.Clear();
    if (graphic.Empty() || graphic.BitsPerPixel() != 8)
        return;
    for (int y = 0; y < graphic.Height(); ++y) {
        uint8_t* row = graphic.ScanLine(y);
        for (int x = 0; x < graphic.Width(); ++x) {
            if (row[x] != 0) {
                list.AddPoint(x, y);
                // Zeroing as it goes leaves the mask empty, so a second call on the same graphic
                // gives an empty list.
                row[x] = 0;
            }
        }
    }
}
