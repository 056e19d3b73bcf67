// qel5_morphology_plugin: hand-worked shapes, and every filter against
// ImageMagick's -morphology with the same 3 x 3 element on binary, grey and
// colour images.
#include "PluginSupport.h"
#include "TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace fp;

namespace {

// Looks the filter up by name in the morphology library, runs it on the record and returns its
// status.
int32_t Apply(const char* name, Record& r)
{
    return Morphology().Filter(name)(&r.rec);
}

// An 8-bit image drawn with '#' for 255 and '.' for 0, and back.
QelImage* Draw(const std::vector<std::string>& rows)
{
    // Width comes from the first row's length and height from the number of rows.
    QelImage* img = MakeImage(int(rows[0].size()), int(rows.size()), 8);
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            qelImageRow(img, int(y))[x] = rows[y][x] == '#' ? 255 : 0;
    return img;
}

// Any value other than 0 or 255 prints as '?', so grey left behind by a filter shows up in the
// comparison.
std::vector<std::string> Picture(const QelImage* img)
{
    std::vector<std::string> rows;
    for (int y = 0; y < img->height; ++y) {
        std::string s;
        for (int x = 0; x < img->width; ++x)
            s += qelImageRow(img, y)[x] == 255 ? '#' : qelImageRow(img, y)[x] == 0 ? '.' : '?';
        rows.push_back(s);
    }
    return rows;
}

TEST(Morphology, HandWorkedShapes)
{
    const std::vector<std::string> dot = {".......", ".......", ".......", "...#...", ".......", ".......", "......."};
    const std::vector<std::string> square = {".......", ".......", "..###..", "..###..", "..###..", ".......", "......."};
    const std::vector<std::string> hole = {"#######", "#######", "#######", "###.###", "#######", "#######", "#######"};
    // Each case runs one filter for a number of passes on a drawn picture and expects an exact
    // drawing back.
    struct Case {
        const char* name;
        int amount;
        std::vector<std::string> in, out;
    } cases[] = {
        {"filterDilationSquare3x3", 1, dot, square},
        {"filterDilationSquare3x3", 2, dot,
         {".......", ".#####.", ".#####.", ".#####.", ".#####.", ".#####.", "......."}},
        {"filterDilationCross3x3", 1, dot, {".......", ".......", "...#...", "..###..", "...#...", ".......", "......."}},
        {"filterDilationCross3x3", 2, dot, {".......", "...#...", "..###..", ".#####.", "..###..", "...#...", "......."}},
        {"filterErosionSquare3x3", 1, square, dot},
        {"filterErosionCross3x3", 1, square, dot},
        {"filterOpeningSquare3x3", 1, dot, std::vector<std::string>(7, ".......")},
        {"filterOpeningCross3x3", 1, dot, std::vector<std::string>(7, ".......")},
        {"filterOpeningSquare3x3", 1, square, square},
        {"filterClosingSquare3x3", 1, hole, std::vector<std::string>(7, "#######")},
        {"filterClosingCross3x3", 1, hole, std::vector<std::string>(7, "#######")},
        // The outermost rows and columns are never written.
        {"filterDilationSquare3x3", 1, {"#....", ".....", "....."}, {"#....", ".#...", "....."}},
        {"filterErosionSquare3x3", 1, {"#####", "#####", "#####"}, {"#####", "#####", "#####"}},
        {"filterDilationSquare3x3", 1, {"#...", "...#"}, {"#...", "...#"}},
        {"filterDilationSquare3x3", 1, {"#.", "..", "..", ".#"}, {"#.", "..", "..", ".#"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " amount " + std::to_string(c.amount));
        Record r(Draw(c.in));
        // The amount repeats the pass. The dot dilated once by the square becomes the 3 x 3 block,
        // and twice becomes the 5 x 5 block.
        r.SetAmount(c.amount);
        EXPECT_EQ(Apply(c.name, r), 0);
        EXPECT_EQ(Picture(r.Image()), c.out);
    }
}

TEST(Morphology, ChannelsOfColourPixelsAreIndependent)
{
    // A red pixel beside a green one: where both lie under the square, yellow.
    Record r(MakeImage(5, 3, 24, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0, 0, 0, 0,
                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Dilation takes the maximum of each byte separately. Pixel 1 sees its own red byte and pixel
    // 2's green byte, so it becomes (0, 255, 255); pixel 3 sees only the green.
    EXPECT_EQ(Apply("filterDilationSquare3x3", r), 0);
    const uint8_t* mid = qelImageRow(r.Image(), 1);
    // Bytes 3 to 11 are pixels 1 to 3. Pixels 0 and 4 lie on the edge and are not checked.
    EXPECT_EQ(std::vector<int>(mid + 3, mid + 12), (std::vector<int>{0, 255, 255, 0, 255, 255, 0, 255, 0}));
}

TEST(Morphology, SelectionAndOtherDepths)
{
    // Only columns strictly inside each row's span are written.
    Record sel(Draw({"........", "........", "....#...", "........", "........"}));
    // Points pair up by row. Row 1 spans columns 2..4, leaving column 3 strictly inside, and that
    // column takes the dot at (4, 2). Row 3 spans 4..5, leaving nothing inside, so it stays dark;
    // row 2, outside any span, keeps only the dot.
    sel.SetPoints({{2, 1}, {4, 1}, {4, 3}, {5, 3}});
    EXPECT_EQ(Apply("filterDilationSquare3x3", sel), 0);
    EXPECT_EQ(Picture(sel.Image()), (std::vector<std::string>{"........", "...#....", "....#...", "........", "........"}));

    // The other tests run 8 and 24 bits; these four depths must be refused with the bytes
    // unchanged.
    for (int bits : {1, 4, 16, 32}) {
        SCOPED_TRACE(bits);
        QelImage* img = RandomImage(8, 8, bits, 2);
        const std::vector<int> before = Bytes(img);
        Record r(img);
        EXPECT_EQ(Apply("filterClosingSquare3x3", r), 1);
        EXPECT_EQ(Bytes(r.Image()), before);
    }
}

TEST(Morphology, CancelEndsAPassAndTheSecondWorkerStillAsks)
{
    Record r(Draw({".......", ".......", "...#...", ".......", "......."}));
    // Closing runs a dilation and then an erosion, and the log gets one text from each. The dot's
    // row comes out as it went in.
    CallLog::Reset(0);
    CallLog::Attach(r.rec);
    EXPECT_EQ(Apply("filterClosingSquare3x3", r), 0);
    EXPECT_EQ(CallLog::texts, (std::vector<std::string>{"Dilation Square", "Erosion Square"}));
    EXPECT_EQ(Picture(r.Image())[2], "...#...");

    // Each pass asks again at its first row.
    Record twice(Draw({".......", ".......", "...#...", ".......", "......."}));
    // Three passes of the cross dilation must leave three entries in the log.
    twice.SetAmount(3);
    CallLog::Reset(0);
    CallLog::Attach(twice.rec);
    EXPECT_EQ(Apply("filterDilationCross3x3", twice), 0);
    EXPECT_EQ(CallLog::texts.size(), 3u);
}

// ImageMagick's name for a filter's method and element.
struct Reference {
    const char* name;
    const char* method;
    const char* element;
    int reach; // passes whose borders differ: pixels nearer the edge are not compared
};
// Opening and closing are two passes each, so their reach is 2, against 1 for a single dilation or
// erosion.
const Reference kReferences[] = {
    {"filterDilationSquare3x3", "Dilate", "Square:1", 1}, {"filterDilationCross3x3", "Dilate", "Plus:1", 1},
    {"filterErosionSquare3x3", "Erode", "Square:1", 1},   {"filterErosionCross3x3", "Erode", "Plus:1", 1},
    {"filterOpeningSquare3x3", "Open", "Square:1", 2},    {"filterOpeningCross3x3", "Open", "Plus:1", 2},
    {"filterClosingSquare3x3", "Close", "Square:1", 2},   {"filterClosingCross3x3", "Close", "Plus:1", 2},
};

class MorphologyReference : public ::testing::Test {
public:
    // Builds the three fixtures once for the whole suite, in a temporary folder: a plasma colour
    // image, its grey version and a binary pattern.
    static void SetUpTestSuite()
    {
        // The folder path is created here and kept through a pointer, so every test in the suite
        // uses the same folder; TearDownTestSuite deletes it.
        dir = new QString(testsupport::MakeTempDir(QStringLiteral("morphology")));
        ASSERT_TRUE(testsupport::HaveTool(QStringLiteral("convert"))) << "ImageMagick's convert (Debian: imagemagick)";
        const QDir d(*dir);
        // The fixed seed makes the plasma come out the same on every run.
        ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"),
                                     {QStringLiteral("-size"), QStringLiteral("61x43"), QStringLiteral("-seed"),
                                      QStringLiteral("7"), QStringLiteral("plasma:fractal"), QStringLiteral("-depth"),
                                      QStringLiteral("8"), d.filePath(QStringLiteral("colour.ppm"))}));
        ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"),
                                     {d.filePath(QStringLiteral("colour.ppm")), QStringLiteral("-colorspace"),
                                      QStringLiteral("Gray"), QStringLiteral("-depth"), QStringLiteral("8"),
                                      d.filePath(QStringLiteral("grey.pgm"))}));
        // Sparse specks and holes, where the elements differ most.
        QelImage* noise = RandomImage(61, 43, 8, 99);
        for (int y = 0; y < noise->height; ++y)
            for (int x = 0; x < noise->width; ++x) {
                uint8_t& v = qelImageRow(noise, y)[x];
                // The image is split into 12 x 9 blocks of two alternating kinds. In one kind,
                // values under 40 become black and the rest white, making dark holes in white. In
                // the other, only values of 215 and up become white, making white specks on black.
                v = (x / 12 + y / 9) % 2 ? (v < 40 ? 0 : 255) : (v < 215 ? 0 : 255);
            }
        ASSERT_TRUE(WritePnm(noise, d.filePath(QStringLiteral("binary.pgm"))));
        qelImageFree(noise);
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static inline QString* dir = nullptr;
};

// Compares a filter's result with ImageMagick's on every pixel at least
// `reach` from the edge, and checks the outermost ring kept its values.
void Compare(const QString& fixture, const Reference& ref, int amount)
{
    const QDir d(*MorphologyReference::dir);
    const QString in = d.filePath(fixture);
    // The output name carries the filter, the amount and the fixture, so no run overwrites another
    // run's reference.
    const QString out = d.filePath(QStringLiteral("ref-%1-%2-%3").arg(ref.name).arg(amount).arg(fixture));
    // One pass uses the bare method name; more passes use ImageMagick's method:iterations form,
    // such as Dilate:3.
    const QString method = amount == 1 ? QString::fromLatin1(ref.method)
                                       : QStringLiteral("%1:%2").arg(ref.method).arg(amount);
    ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"),
                                 {in, QStringLiteral("-morphology"), method, QString::fromLatin1(ref.element),
                                  QStringLiteral("-depth"), QStringLiteral("8"), out}));
    QelImage* want = ReadPnm(out);
    QelImage* original = ReadPnm(in);
    ASSERT_NE(want, nullptr);
    ASSERT_NE(original, nullptr);
    // A third read gives the filter its own copy, leaving original untouched for checking the
    // outer ring.
    Record r(ReadPnm(in));
    r.SetAmount(amount);
    ASSERT_EQ(Apply(ref.name, r), 0);
    const QelImage* got = r.Image();
    ASSERT_EQ(got->bitsPerPixel, want->bitsPerPixel);
    // bpp is 1 for the pgm fixtures and 3 for the ppm fixture.
    const int bpp = got->bitsPerPixel / 8;
    // Each pass can carry the border difference one pixel further in. Dilation at amount 3 skips
    // pixels closer than 3 to the edge; closing at amount 1 skips those closer than 2.
    const int reach = ref.reach * amount;
    int compared = 0, differ = 0;
    for (int y = 0; y < got->height; ++y)
        for (int x = 0; x < got->width; ++x) {
            // The outermost ring is compared with the input, since the filters leave it unwritten.
            // Pixels between the ring and the reach are skipped.
            const bool edge = x == 0 || y == 0 || x == got->width - 1 || y == got->height - 1;
            const bool inner = x >= reach && y >= reach && x < got->width - reach && y < got->height - reach;
            if (!edge && !inner)
                continue;
            const uint8_t* a = qelImageRow(got, y) + x * bpp;
            const uint8_t* b = qelImageRow(edge ? original : want, y) + x * bpp;
            ++compared;
            // Every difference is counted, but only the first five are reported, each by its first
            // byte.
            if (std::memcmp(a, b, size_t(bpp)) != 0 && differ++ < 5)
                ADD_FAILURE() << (edge ? "edge " : "") << "pixel " << x << "," << y << ": " << int(a[0]) << " want "
                              << int(b[0]);
        }
    EXPECT_EQ(differ, 0) << "of " << compared;
    qelImageFree(want);
    qelImageFree(original);
}

TEST_F(MorphologyReference, EveryFilterMatchesImageMagick)
{
    // Every filter runs one pass on all three fixtures.
    for (const char* fixture : {"binary.pgm", "grey.pgm", "colour.ppm"})
        for (const Reference& ref : kReferences) {
            SCOPED_TRACE(std::string(ref.name) + " on " + fixture);
            Compare(QString::fromLatin1(fixture), ref, 1);
        }
}

TEST_F(MorphologyReference, SeveralPassesMatchImageMagickIterations)
{
    // Only the first four references, dilation and erosion with both elements, run with three
    // passes, on the binary and colour fixtures.
    for (const char* fixture : {"binary.pgm", "colour.ppm"})
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(std::string(kReferences[i].name) + " on " + fixture);
            Compare(QString::fromLatin1(fixture), kReferences[i], 3);
        }
}

} // namespace
