// Small utilities: the full-screen start test, version texts, and the two
// comparisons the file lists and the thumbnail browser sort names with.
#pragma once

#include "ConvertError.h"

#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <vector>

// "Round": to the nearest integer, a half to the even neighbour.
inline double RoundHalfToEven(double v)
{
    return std::nearbyint(v); // the default rounding mode is to nearest, ties to even
}
inline int32_t RoundToInt32(double v)
{
    const double r = RoundHalfToEven(v);
    if (!(r > double(INT32_MIN)))
        return INT32_MIN;
    if (!(r < double(INT32_MAX)))
        return INT32_MAX;
    return int32_t(r);
}

// True when any command-line parameter (the program's own name excluded),
// lower-cased, is "-onlyfull", "-pano" or "-nav".
bool HasFullScreenOption();
bool HasFullScreenOption(const QStringList& parameters);

struct VersionNumbers {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t release = 0;
    int32_t build = 0;
};

// "5.1.0.102" into its four numbers; anything but exactly four integer
// parts throws EConvertError.
VersionNumbers SplitVersionText(const QString& text);
// "%d.%d.%d build %d".
QString FormatVersionText(int32_t major, int32_t minor, int32_t release, int32_t build);
QString VersionToDisplayText(const QString& text);
// 1 when the first version is lower than the second, -1 when higher, 0 when
// equal. Throws EConvertError for a text that is no version.
int CompareVersions(const QString& first, const QString& second);

using NumberRuns = std::vector<int32_t>;
using Chunks = std::vector<QString>;

// The values of the digit runs of a text (-1 for a run beyond 32 bits); a
// non-empty text without digits gives {-1}.
NumberRuns ExtractNumberRuns(const QString& text);
int CompareIntArrays(const NumberRuns& a, const NumberRuns& b);
int CompareNumberRuns(const QString& first, const QString& second);

// The text cut into alternating maximal runs of digits and non-digits.
Chunks SplitDigitRuns(const QString& text);
int CompareChunkArrays(const Chunks& a, const Chunks& b);
// Natural order: digit runs compare as numbers, the rest as text without
// regard to the case of 'a' to 'z'. Always -1, 0 or 1.
int NaturalCompareText(const QString& first, const QString& second);
