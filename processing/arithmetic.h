// Image arithmetic: the lightest or darkest of several files, or the
// difference, sum, saturated difference or average of two, pixel by pixel
// into the current image. Widget-free.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class TBitmap;

enum TArithmeticOp { aoMax = 0, aoMin = 1, aoDifference = 2, aoAdd = 3, aoSubtract = 4, aoAverage = 5 };

// Progress and cancel of a run; either may be unset.
struct TArithmeticProgress {
    std::function<void(int row, int height, const QString& text)> report;
    std::function<bool()> cancelled;
};

inline int LimitToByte(int x) { return x < 0 ? 0 : x > 255 ? 255 : x; }

// One pass over the rows both share; both bitmaps 24-bit. False when a
// cancel ended it (the rows below keep their values).
bool ArithmeticPass(TArithmeticOp op, TBitmap& target, const TBitmap& other, const TArithmeticProgress* progress);

// Reads files[0] as the new target and merges the others (all for Max and
// Min, only the second for the rest). reader: reads a file into a bitmap,
// 0 on success (the codec host's LoadGraphicPage by default). The target is
// replaced only once the first file has been read. 0 done, 1 not done.
using TArithmeticReader = std::function<int(const QString& name, TBitmap* into)>;
int ApplyArithmeticToFiles(const QStringList& files, int operation, TBitmap* graphic,
                           const TArithmeticProgress* progress = nullptr, TArithmeticReader reader = {});
