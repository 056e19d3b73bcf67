// What the reader tests share: running a reference tool, a decoded picture
// as RGB(A) bytes, and where two pictures first differ.
#pragma once

#include "Bitmap.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>

#include <cstdlib>

namespace readertest {

// The tool's standard output; a failure to run it fails the test.
inline QByteArray Tool(const QString& program, const QStringList& args)
{
    QByteArray out;
    EXPECT_TRUE(testsupport::Run(program, args, &out)) << program.toStdString() << " " << args.join(' ').toStdString();
    return out;
}

// Row by row, R G B (and A from a 32-bit picture's fourth byte).
inline QByteArray Rgba(const TBitmap& b, bool alpha)
{
    QByteArray out;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const TColor c = b.Pixel(x, y);
            out.append(char(ColorRed(c)));
            out.append(char(ColorGreen(c)));
            out.append(char(ColorBlue(c)));
            if (alpha)
                out.append(char(b.ScanLine(y)[4 * x + 3]));
        }
    return out;
}

// The first byte that differs by more than the tolerance; -1 for none, -2
// for different sizes.
inline int FirstDifference(const QByteArray& a, const QByteArray& b, int tolerance)
{
    if (a.size() != b.size())
        return -2;
    for (int i = 0; i < a.size(); ++i)
        if (std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i]))) > tolerance)
            return i;
    return -1;
}

} // namespace readertest
