// Selection files (".qsf") from hostile bytes: the reader, then the points
// made a pixel selection and a polygon of a small image and rasterised
// into its mask. No point may land outside the image.
#include "Bitmap.h"
#include "windows/SelectionTools.h"
#include "windows/selection.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = QDir::tempPath() + QStringLiteral("/fuzz_selection_%1.qsf").arg(getpid());
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            return 0;
    }
    TPointList list;
    const int kind = ReadSelectionFile(path, list);
    if (kind == 0)
        return 0;
    if (list.Count() > 0 && uint64_t(list.Count()) * 8 + 12 > size)
        std::abort(); // more points than the file holds
    constexpr int W = 37, H = 23;
    TChainCodeSelector sel;
    if (kind == 1 && list.Count() <= 64)
        sel.LoadPoints(list, W, H);
    else
        sel.SetPixels(list, W, H);
    for (const TPoint& p : sel.GetPixels().Points())
        if (p.X < 0 || p.X >= W || p.Y < 0 || p.Y >= H)
            std::abort();
    TBitmap mask(W, H, pf8bit);
    for (int y = 0; y < H; ++y)
        std::memset(mask.ScanLine(y), 0, std::size_t(mask.Stride()));
    PointListToMask(mask, list); // unclipped points must not write outside
    TPointList pixels;
    pixels.CopyFrom(sel.GetPixels());
    PointListToMask(mask, pixels);
    return 0;
}
