/*
 * Combines 24-bit images byte by byte. Combine maps one pair of channel bytes through the chosen
 * operation, and ArithmeticPass applies it over the rows and bytes two bitmaps share.
 * ApplyArithmeticToFiles reads the files through a reader and shrinks the first bitmap to each
 * later file's size before merging it. It then copies the result into the caller's graphic.
 */
#include "arithmetic.h"

#include "Bitmap.h"
#include "formats/TavixFormatManager.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

inline uint8_t Combine(TArithmeticOp op, int a, int b)
{
    switch (op) {
    // Worked values: Add of 200 and 100 saturates to 255, Subtract of 50 and 80 clamps to 0,
    // Difference of 50 and 80 is 30, and Average of 3 and 4 rounds down to 3; an unknown op keeps
    // a.
    case aoMax: return uint8_t(std::max(a, b));
    case aoMin: return uint8_t(std::min(a, b));
    case aoDifference: return uint8_t(std::abs(a - b));
    case aoAdd: return uint8_t(LimitToByte(a + b));
    case aoSubtract: return uint8_t(LimitToByte(a - b));
    case aoAverage: return uint8_t((a + b) / 2);
    }
    return uint8_t(a);
}

} // namespace

bool ArithmeticPass(TArithmeticOp op, TBitmap& target, const TBitmap& other, const TArithmeticProgress* progress)
{
    // Other depths are left untouched yet answer true, since no cancel ended the pass.
    if (target.BitsPerPixel() != 24 || other.BitsPerPixel() != 24)
        return true;
    // Only what both images hold is touched, whatever sizes they come in.
    const int h = std::min(target.Height(), other.Height());
    // Counted in bytes, not pixels, so each colour channel is combined on its own.
    const int bytes = 3 * std::min(target.Width(), other.Width());
    for (int y = 0; y < h; ++y) {
        if (progress) {
            if (progress->report)
                progress->report(y, h, QStringLiteral("Arithmetic: Max"));
            if (progress->cancelled && progress->cancelled())
                return false;
        }
        uint8_t* a = target.ScanLine(y);
        const uint8_t* b = other.ScanLine(y);
        for (int i = 0; i < bytes; ++i)
            a[i] = Combine(op, a[i], b[i]);
    }
    return true;
}

int ApplyArithmeticToFiles(const QStringList& files, int operation, TBitmap* graphic, const TArithmeticProgress* progress,
                           TArithmeticReader reader)
{
    if (files.size() < 2 || !graphic || operation < aoMax || operation > aoAverage)
        return 1;
    if (!reader)
        reader = [](const QString& name, TBitmap* into) { return FormatManager().LoadGraphicPage(name, into); };
    // Progress goes out only for an empty or large target: 640x480 reports, while 400x300 runs
    // without reporting.
    const bool report = graphic->Empty() || graphic->Width() > 500 || graphic->Height() > 500;
    const TArithmeticProgress* shown = report ? progress : nullptr;

    // The first file goes into a bitmap of its own: a failed read leaves the
    // current image as it was.
    TBitmap first;
    if (reader(files[0], &first) != 0 || first.Empty() || !first.SetPixelFormat(pf24bit))
        return 1;
    const TArithmeticOp op = TArithmeticOp(operation);
    // Max and Min merge every later file (four files give passes 1 to 3); the other operations use
    // only files[1] and ignore the rest.
    const int last = op <= aoMin ? int(files.size()) - 1 : 1;
    for (int i = 1; i <= last; ++i) {
        TBitmap other;
        if (reader(files[i], &other) != 0 || other.Empty() || !other.SetPixelFormat(pf24bit))
            continue; // an unreadable later file is skipped
        const int w = std::min(first.Width(), other.Width());
        const int h = std::min(first.Height(), other.Height());
        // Shrinking first to the common size before each pass makes the result the intersection of
        // all merged sizes: 800x600 with 640x700 gives 640x600.
        if (w <= 0 || h <= 0 || !first.SetSize(w, h))
            continue;
        ArithmeticPass(op, first, other, shown);
    }
    graphic->Assign(first);
    graphic->Modified = true;
    return 0;
}
