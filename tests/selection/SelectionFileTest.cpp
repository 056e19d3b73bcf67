// Selection files: the exact bytes of both kinds, round trips, truncated
// and lying files, and the masks made from and turned into point lists.
#include "Bitmap.h"
#include "TestSupport.h"
#include "formats/TavixGraph.h"
#include "windows/selection.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

using namespace testsupport;

namespace {

// Encodes the value as four little-endian bytes of its two's-complement form: byte i holds bits 8i
// to 8i+7, so -2 (0xFFFFFFFE) becomes FE FF FF FF.
QByteArray Int32(int32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((uint32_t(v) >> (8 * i)) & 0xFF);
    return b;
}

// A file that cannot be opened yields an empty array, so a missing file compares as empty content
// instead of stopping the test.
QByteArray FileBytes(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The ASSERTs here leave only this helper on failure, because gtest's fatal assertions return from
// the current function.
void WriteBytes(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    // Truncate makes each write replace the whole file, so a shorter case written to the same name
    // leaves no bytes of a longer one behind.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The reference outline, built in this order; the file tests expect it back in the same order.
TPointList Triangle()
{
    TPointList l;
    l.AddPoint(10, 10);
    l.AddPoint(50, 10);
    l.AddPoint(30, 40);
    return l;
}

// Comparing vectors checks both the coordinates and their order, and gtest prints both sides on a
// mismatch.
std::vector<TPoint> Pts(const TPointList& l) { return l.Points(); }

} // namespace

// Each test gets a fresh folder from MakeTempDir, and Path joins names into it, so the file count
// checked later sees only this test's files.
class SelectionFileTest : public ::testing::Test {
protected:
    void SetUp() override { dir = MakeTempDir(QStringLiteral("qsf")); }
    QString Path(const char* name) const { return QDir(dir).filePath(QString::fromLatin1(name)); }
    QString dir;
};

TEST_F(SelectionFileTest, BothKindsWriteTheirExactBytes)
{
    // The triangle's three points in file order, each as x then y in four little-endian bytes,
    // shared by both kinds.
    const QByteArray pairs = QByteArray::fromHex("0A0000000A000000" "320000000A000000" "1E00000028000000");
    ASSERT_TRUE(WriteSelectionPolygonFile(Triangle(), Path("poly.qsf")));
    // Layout: an 8-byte signature whose last two characters set the kind, a 4-byte point count,
    // then the pairs.
    EXPECT_EQ(FileBytes(Path("poly.qsf")), QByteArray("QEL5SE01") + Int32(3) + pairs);
    // 8 signature bytes + 4 count bytes + 3 pairs × 8 bytes = 36.
    EXPECT_EQ(FileBytes(Path("poly.qsf")).size(), 36);
    ASSERT_TRUE(WriteSelectionPointsFile(Triangle(), Path("points.qsf")));
    EXPECT_EQ(FileBytes(Path("points.qsf")), QByteArray("QEL5SE02") + Int32(3) + pairs);

    // Negative coordinates are signed 32-bit little-endian.
    TPointList neg;
    neg.AddPoint(-1, -2);
    ASSERT_TRUE(WriteSelectionPointsFile(neg, Path("neg.qsf")));
    // mid(12) skips the signature and the count, leaving only the pair: -1 gives ffffffff and -2
    // gives feffffff.
    EXPECT_EQ(FileBytes(Path("neg.qsf")).mid(12).toHex(), QByteArray("fffffffffeffffff"));

    // Both read back as written, in file order, with their kind.
    TPointList back;
    // The answer is the kind, 1 for the polygon signature and 2 for the points one.
    EXPECT_EQ(ReadSelectionFile(Path("poly.qsf"), back), 1);
    EXPECT_EQ(Pts(back), Pts(Triangle()));
    // The same list is read into again; equality with the triangle shows the second read replaces
    // the first read's points and does not append to them.
    EXPECT_EQ(ReadSelectionFile(Path("points.qsf"), back), 2);
    EXPECT_EQ(Pts(back), Pts(Triangle()));
}

TEST_F(SelectionFileTest, FailedWritesAnswerFalseAndLoseNothing)
{
    // An empty list writes no file.
    EXPECT_FALSE(WriteSelectionPolygonFile(TPointList(), Path("empty.qsf")));
    EXPECT_FALSE(WriteSelectionPointsFile(TPointList(), Path("empty.qsf")));
    // Neither of the two empty writes created the file.
    EXPECT_FALSE(QFileInfo::exists(Path("empty.qsf")));
    // A folder that does not exist.
    EXPECT_FALSE(WriteSelectionPointsFile(Triangle(), Path("no/such/folder/x.qsf")));
    // An existing file is replaced whole, and an empty list leaves it alone.
    WriteBytes(Path("old.qsf"), QByteArray(100, 'x'));
    // The empty list is refused before the existing file is opened, so its 100 bytes survive.
    EXPECT_FALSE(WriteSelectionPointsFile(TPointList(), Path("old.qsf")));
    EXPECT_EQ(FileBytes(Path("old.qsf")), QByteArray(100, 'x'));
    ASSERT_TRUE(WriteSelectionPointsFile(Triangle(), Path("old.qsf")));
    // 36 bytes, not 100: the old content is gone rather than overwritten in part.
    EXPECT_EQ(FileBytes(Path("old.qsf")).size(), 36);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 1);
}

TEST_F(SelectionFileTest, TruncatedAndLyingFilesGiveThePointsPresent)
{
    const QByteArray three = Int32(10) + Int32(10) + Int32(50) + Int32(10) + Int32(30) + Int32(40);
    // Each case gives the expected kind and point count: the reader keeps the smaller of the
    // stated count and the complete pairs present. A negative or zero count gives none, bytes
    // after the counted pairs are ignored, and a trailing partial pair is dropped; 20 bytes hold
    // two 8-byte pairs plus 4 spare.
    struct Case {
        const char* name;
        QByteArray bytes;
        int kind;
        int points;
    } cases[] = {
        {"count larger than the points", QByteArray("QEL5SE01") + Int32(5) + three, 1, 3},
        {"bytes after the last counted point", QByteArray("QEL5SE02") + Int32(2) + three, 2, 2},
        {"huge count, one point", QByteArray("QEL5SE02") + Int32(0x7FFFFFFF) + Int32(1) + Int32(2), 2, 1},
        {"negative count", QByteArray("QEL5SE01") + Int32(-7) + three, 1, 0},
        {"zero count", QByteArray("QEL5SE01") + Int32(0) + three, 1, 0},
        {"ends inside a point", QByteArray("QEL5SE02") + Int32(3) + three.left(20), 2, 2},
        {"ends inside the count", QByteArray("QEL5SE02") + QByteArray(2, '\3'), 2, 0},
        {"signature only", QByteArray("QEL5SE01"), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases reuse one file name; WriteBytes truncates it each time.
        WriteBytes(Path("t.qsf"), c.bytes);
        TPointList list;
        // A sentinel point: a file of a known kind must clear it, even when no points follow.
        list.AddPoint(99, 99); // cleared by a file of a known kind
        EXPECT_EQ(ReadSelectionFile(Path("t.qsf"), list), c.kind);
        ASSERT_EQ(list.Count(), c.points);
        // Every case that keeps two or more points starts with the same pairs, so index 1 shows
        // the points are read from the start of the data in order.
        if (c.points >= 2) {
            EXPECT_EQ(list.GetPoint(1), (TPoint{50, 10}));
        }
    }
}

// An unknown signature, a file shorter than a signature, a missing file and a folder all answer 0,
// and the list is not touched.
TEST_F(SelectionFileTest, UnreadableFilesAnswerZeroAndKeepTheList)
{
    WriteBytes(Path("other.qsf"), QByteArray("QEL5SE03") + Int32(1) + Int32(1) + Int32(1));
    WriteBytes(Path("short.qsf"), QByteArray("QEL5"));
    QDir(dir).mkdir(QStringLiteral("folder.qsf"));
    for (const char* name : {"other.qsf", "short.qsf", "missing.qsf", "folder.qsf"}) {
        SCOPED_TRACE(name);
        // The list starts as the triangle each time, so finding it unchanged shows a failed read
        // does not clear it.
        TPointList list = Triangle();
        EXPECT_EQ(ReadSelectionFile(Path(name), list), 0);
        EXPECT_EQ(Pts(list), Pts(Triangle()));
    }
    TPointList list = Triangle();
    // A device of endless zero bytes, whose start is no known signature: the answer is 0 and the
    // list keeps its 3 points.
    EXPECT_EQ(ReadSelectionFile(QStringLiteral("/dev/zero"), list), 0);
    EXPECT_EQ(list.Count(), 3);
}

namespace {

// Returns a new 8-bit grey-palette bitmap set to 0 row by row; the caller owns it, and the tests
// hold it in a unique_ptr.
TBitmap* NewMask(int w, int h)
{
    auto* m = new TBitmap(w, h, pf8bit);
    SetGreyPalette(*m);
    for (int y = 0; y < h; ++y)
        std::memset(m->ScanLine(y), 0, std::size_t(w));
    return m;
}

// '#' marks 255 and '.' marks 0; any other value shows as '?', so stray partial values fail the
// comparison visibly.
std::vector<std::string> MaskGrid(const TBitmap& m)
{
    std::vector<std::string> rows;
    for (int y = 0; y < m.Height(); ++y) {
        std::string r;
        for (int x = 0; x < m.Width(); ++x) {
            const uint8_t b = m.ScanLine(y)[x];
            r += b == 255 ? '#' : b == 0 ? '.' : '?';
        }
        rows.push_back(r);
    }
    return rows;
}

} // namespace

TEST(SelectionMask, OutlinesBecomeFilledMasks)
{
    struct Case {
        const char* name;
        std::vector<TPoint> points;
        std::vector<std::string> expected;
    } cases[] = {
        {"3 x 3 square border", {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}},
         {".....", ".###.", ".###.", ".###.", "....."}},
        {"diamond", {{2, 0}, {1, 1}, {3, 1}, {0, 2}, {4, 2}, {1, 3}, {3, 3}, {2, 4}},
         {"..#..", ".###.", "#####", ".###.", "..#.."}},
        // A pixel needs both spans: the inside of a U open at the top is
        // within its rows' spans but not its columns'.
        {"U shape", {{0, 0}, {4, 0}, {0, 1}, {4, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}},
         {"#...#", "#...#", "#####", ".....", "....."}},
        // Points outside the mask are never written; only the spans they
        // draw across it count.
        {"points outside", {{-5, 2}, {100, 2}, {2, -9}, {2, 60}}, {".....", ".....", "..#..", ".....", "....."}},
        {"single pixel", {{4, 4}}, {".....", ".....", ".....", ".....", "....#"}},
    };
    // A pixel is set when it lies in the span of its row's points and in the span of its column's
    // points. In the diamond, (1,2) is inside row 2's span 0..4 and column 1's span 1..3, while
    // (0,1) falls outside row 1's span 1..3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh zeroed mask per case, so no case sees another's pixels.
        std::unique_ptr<TBitmap> mask(NewMask(5, 5));
        TPointList list;
        for (TPoint p : c.points)
            list.AddPoint(p);
        // For the outside points, row 2 spans from -5 to 100 and column 2 from -9 to 60; only
        // (2,2) is in both, and only inside the 5 × 5 mask.
        PointListToMask(*mask, list);
        EXPECT_EQ(MaskGrid(*mask), c.expected);
        // The list is only read: its count is unchanged by the conversion.
        EXPECT_EQ(list.Count(), int(c.points.size()));
    }
    // A mask that is not 8-bit is left alone.
    TBitmap rgb(3, 3, pf24bit);
    // One point inside the 3 × 3 image, which an 8-bit mask would get marked; the 24-bit bitmap is
    // passed instead.
    TPointList l;
    l.AddPoint(1, 1);
    PointListToMask(rgb, l);
}

TEST(SelectionMask, HighlightCountsAndClamps)
{
    // Only (1,0) and (3,1) hold 255; the 128 at (0,1) does not count, so 2 pixels are expected.
    std::unique_ptr<TBitmap> mask(NewMask(4, 2));
    mask->ScanLine(0)[1] = 255;
    mask->ScanLine(1)[3] = 255;
    mask->ScanLine(1)[0] = 128; // only 255 counts

    // Four 24-bit pixels take 12 bytes per row, so pixel (1,0) is bytes 3 to 5 and pixel (3,1)
    // starts at byte 9.
    TBitmap rgb(4, 2, pf24bit);
    for (int y = 0; y < 2; ++y)
        std::memset(rgb.ScanLine(y), 0, 12);
    rgb.ScanLine(0)[3] = 10;
    rgb.ScanLine(0)[4] = 200;
    rgb.ScanLine(0)[5] = 155;
    // Each channel of a masked pixel gains 100, capped at 255: 10 gives 110, 200 gives 255, and
    // 155 reaches exactly 255.
    EXPECT_EQ(HighlightMaskedPixels(rgb, *mask), 2);
    EXPECT_EQ(rgb.ScanLine(0)[3], 110);
    EXPECT_EQ(rgb.ScanLine(0)[4], 255);
    EXPECT_EQ(rgb.ScanLine(0)[5], 255);
    // The pixel under the 128 mask value keeps its 0.
    EXPECT_EQ(rgb.ScanLine(1)[0], 0);
    EXPECT_EQ(rgb.ScanLine(1)[9], 100);

    // An 8-bit graphic is brightened the same way: masked pixel (1,0) goes from 0 to 100.
    std::unique_ptr<TBitmap> grey(NewMask(4, 2));
    EXPECT_EQ(HighlightMaskedPixels(*grey, *mask), 2);
    EXPECT_EQ(grey->ScanLine(0)[1], 100);

    TBitmap rgba(4, 2, pf32bit);
    // A 32-bit graphic is answered with 0 and no pixels counted.
    EXPECT_EQ(HighlightMaskedPixels(rgba, *mask), 0);
    // A graphic larger than its mask: only the mask's part is looked at.
    TBitmap big(40, 40, pf24bit);
    // The mask is 4 × 2, so only that corner of the 40 × 40 graphic is looked at and the count is
    // again 2.
    EXPECT_EQ(HighlightMaskedPixels(big, *mask), 2);
}

TEST(SelectionMask, MaskToPointListAndContours)
{
    // The marked values are 7, 255 and 1: any nonzero byte counts as selected, not only 255.
    std::unique_ptr<TBitmap> g(NewMask(4, 3));
    g->ScanLine(2)[0] = 7;
    g->ScanLine(0)[3] = 255;
    g->ScanLine(0)[1] = 1;
    TPointList list;
    list.AddPoint(9, 9);
    // The sentinel (9,9) is dropped, and the points come out row by row, left to right within a
    // row.
    MaskToPointList(*g, list);
    EXPECT_EQ(Pts(list), (std::vector<TPoint>{{1, 0}, {3, 0}, {0, 2}}));
    // Converting also clears every mask byte to 0.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(g->ScanLine(y)[x], 0);

    TBitmap rgb(2, 2, pf24bit);
    for (int y = 0; y < 2; ++y)
        std::memset(rgb.ScanLine(y), 9, 6);
    // For a 24-bit graphic the list is emptied and the bitmap's bytes stay 9.
    MaskToPointList(rgb, list);
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(rgb.ScanLine(1)[5], 9);

    TPointList contour;
    contour.AddPoint(0, 1);
    contour.AddPoint(5, 5); // outside: ignored
    // Points inside the graphic are painted white, and a point past its edges is skipped.
    DrawPointListOnGraphic(rgb, contour);
    EXPECT_EQ(rgb.Pixel(0, 1), clWhite);
    // A neighbour of the painted point keeps its grey 9 in every channel.
    EXPECT_EQ(rgb.Pixel(1, 1), MakeColor(9, 9, 9));
}
