/*
 * Parses, formats and compares version texts, orders names in two ways, and tests the command line
 * for the full-screen switches. A version text goes through SplitVersionText, which cuts three
 * dot-separated parts off the end with CutLastPart and converts each with ToInt32OrThrow.
 * FormatVersionText, VersionToDisplayText and CompareVersions are built on that split.
 * CompareNumberRuns compares only the values of the digit runs, while NaturalCompareText compares
 * alternating digit and non-digit chunks. Both name orders break a tie on a common prefix by
 * putting the shorter sequence first.
 */
#include "TavixSysUtils.h"

#include <QCoreApplication>

namespace {

// Only ASCII '0' to '9' count; digits of other scripts are treated as non-digits everywhere below.
bool IsDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

int Sign(int64_t v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// A decimal integer in 32 bits, with an optional sign; false otherwise.
bool ToInt32(const QString& text, int32_t& out)
{
    if (text.isEmpty())
        return false;
    // A leading '+' or '-' is taken once; a sign on its own ("-") then fails at the length check.
    int i = 0;
    bool negative = false;
    if (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')) {
        negative = text[0] == QLatin1Char('-');
        i = 1;
    }
    if (i >= text.size())
        return false;
    // Sums in 64 bits and stops as soon as the value passes 2147483648, so a long digit string
    // cannot overflow. That bound lets "-2147483648" through, while "+2147483648" is rejected by
    // the range check after negation.
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i]))
            return false;
        value = value * 10 + (text[i].unicode() - '0');
        if (value > int64_t(INT32_MAX) + 1)
            return false;
    }
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return false;
    out = int32_t(value);
    return true;
}

// Any failure, including empty text, a lone sign or more than 32 bits, gives def.
int32_t ToInt32Def(const QString& text, int32_t def)
{
    int32_t v = 0;
    return ToInt32(text, v) ? v : def;
}

// The EConvertError carries the offending text; an empty part, such as a missing version field,
// throws here.
int32_t ToInt32OrThrow(const QString& text)
{
    int32_t v = 0;
    if (!ToInt32(text, v))
        throw EConvertError::NotInteger(text);
    return v;
}

// Like taking a file name's extension: the part after the last point, and
// what stands before it.
void CutLastPart(QString& rest, QString& part)
{
    const qsizetype dot = rest.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        part.clear();
        return;
    }
    part = rest.mid(dot + 1);
    rest.truncate(dot);
}

// Sign of a comparison that folds 'a' to 'z' onto 'A' to 'Z' and takes any
// other character by its code.
int CompareTextAsciiNoCase(const QString& a, const QString& b)
{
    // Example: "abc" against "ABD" folds to "ABC" and "ABD" and gives -1. Non-ASCII letters are
    // compared by code without folding.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t ca = a[i].unicode();
        char16_t cb = b[i].unicode();
        if (ca >= 'a' && ca <= 'z')
            ca = char16_t(ca - 32);
        if (cb >= 'a' && cb <= 'z')
            cb = char16_t(cb - 32);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // When one text is a prefix of the other, the shorter comes first: "ab" against "abc" gives
    // -1.
    return Sign(int64_t(a.size()) - int64_t(b.size()));
}

} // namespace

bool HasFullScreenOption(const QStringList& parameters)
{
    for (const QString& p : parameters) {
        // toLower is the full Unicode lowering, so "-PANO" and "-Pano" match as well.
        const QString lower = p.toLower();
        if (lower == QLatin1String("-onlyfull") || lower == QLatin1String("-pano") || lower == QLatin1String("-nav"))
            return true;
    }
    return false;
}

bool HasFullScreenOption()
{
    // The first argument is taken as the program's own name and dropped, so that name cannot
    // trigger the switch.
    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();
    return HasFullScreenOption(args);
}

VersionNumbers SplitVersionText(const QString& text)
{
    QString rest = text;
    QString build, release, minor;
    CutLastPart(rest, build);
    CutLastPart(rest, release);
    CutLastPart(rest, minor);
    VersionNumbers v;
    // Conversion runs build first, so the first part to fail, counted from the right, is the one
    // reported.
    v.build = ToInt32OrThrow(build);
    v.release = ToInt32OrThrow(release);
    v.minor = ToInt32OrThrow(minor);
    v.major = ToInt32OrThrow(rest);
    return v;
}

QString FormatVersionText(int32_t major, int32_t minor, int32_t release, int32_t build)
{
    return QStringLiteral("%1.%2.%3 build %4").arg(major).arg(minor).arg(release).arg(build);
}

QString VersionToDisplayText(const QString& text)
{
    const VersionNumbers v = SplitVersionText(text);
    return FormatVersionText(v.major, v.minor, v.release, v.build);
}

int CompareVersions(const QString& first, const QString& second)
{
    const VersionNumbers a = SplitVersionText(first);
    const VersionNumbers b = SplitVersionText(second);
    const int32_t pa[4] = {a.major, a.minor, a.release, a.build};
    const int32_t pb[4] = {b.major, b.minor, b.release, b.build};
    for (int i = 0; i < 4; ++i) {
        if (pa[i] != pb[i])
            return pa[i] < pb[i] ? 1 : -1;
    }
    return 0;
}

NumberRuns ExtractNumberRuns(const QString& text)
{
    NumberRuns runs;
    qsizetype i = 0;
    bool any = false;
    while (i < text.size()) {
        // Skips any non-digits before the next run; text with no further digits ends the scan.
        while (i < text.size() && !IsDigit(text[i]))
            ++i;
        if (i >= text.size())
            break;
        const qsizetype start = i;
        while (i < text.size() && IsDigit(text[i]))
            ++i;
        // Leading zeros vanish ("007" is 7), and a run too long for 32 bits becomes -1. Example:
        // "img12_3" gives {12, 3}.
        runs.push_back(ToInt32Def(text.mid(start, i - start), -1));
        any = true;
    }
    // Lets a digit-free name sort as {-1} rather than as the empty list that only "" gives.
    if (!any && !text.isEmpty())
        runs.push_back(-1);
    return runs;
}

int CompareIntArrays(const NumberRuns& a, const NumberRuns& b)
{
    // Lexicographic on values, with a prefix first: {1, 2} against {1, 2, 0} gives -1.
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return Sign(int64_t(a.size()) - int64_t(b.size()));
}

int CompareNumberRuns(const QString& first, const QString& second)
{
    return CompareIntArrays(ExtractNumberRuns(first), ExtractNumberRuns(second));
}

Chunks SplitDigitRuns(const QString& text)
{
    Chunks chunks;
    qsizetype i = 0;
    while (i < text.size()) {
        // Each chunk takes the kind of its first character and runs until the kind changes.
        // Example: "file10.png" gives "file", "10", ".png".
        const bool digits = IsDigit(text[i]);
        const qsizetype start = i;
        while (i < text.size() && IsDigit(text[i]) == digits)
            ++i;
        chunks.push_back(text.mid(start, i - start));
    }
    return chunks;
}

int CompareChunkArrays(const Chunks& a, const Chunks& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // A chunk counts as a number only when it parses whole; non-digit chunks and digit runs
        // beyond 32 bits give -1 and fall back to text order.
        const int32_t na = ToInt32Def(a[i], -1);
        const int32_t nb = ToInt32Def(b[i], -1);
        int r;
        // If either side is not a number, both compare as text, so "10" against "abc" compares '1'
        // with 'A' by code. Otherwise "2" against "10" gives -1.
        if (na == -1 || nb == -1)
            r = CompareTextAsciiNoCase(a[i], b[i]);
        else
            r = na < nb ? -1 : (na > nb ? 1 : 0);
        if (r != 0)
            return r;
    }
    return Sign(int64_t(a.size()) - int64_t(b.size()));
}

int NaturalCompareText(const QString& first, const QString& second)
{
    return CompareChunkArrays(SplitDigitRuns(first), SplitDigitRuns(second));
}
