// Modify > Selection on the current image: the selection files byte for
// byte, the mask of a selection and the selection of a mask, the contours
// and the scale bar drawn into the image, the area with its calibrated text,
// and where the families sit in the Modify menu.
#include "QELStrings.h"
#include "SelCommandsFixture.h"

#include "formats/TavixGraph.h"
#include "shell/MainSelection.h"
#include "windows/SelectionTools.h"
#include "windows/selection.h"

#include <QFile>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

#include <cstring>
#include <set>

using namespace selcommands;

namespace {

// Builds a selection file as expected on disk: the 8-byte signature, then the point count and each
// point's X and Y as 32-bit little-endian values; three points give 8 + 4 + 24 = 36 bytes.
QByteArray SelectionBytes(const char* signature, const std::vector<TPoint>& points)
{
    QByteArray out(signature, 8);
    auto le32 = [&out](int32_t v) {
        for (int i = 0; i < 4; ++i)
            out.append(char((uint32_t(v) >> (8 * i)) & 0xFF));
    };
    le32(int32_t(points.size()));
    for (const TPoint& p : points) {
        le32(p.X);
        le32(p.Y);
    }
    return out;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so a comparison with the expected bytes fails
    // instead of crashing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gathers points into the list type that the selection setters take.
TPointList Points(std::initializer_list<TPoint> points)
{
    TPointList list;
    for (TPoint p : points)
        list.AddPoint(p);
    return list;
}

// Tests put fixture pictures straight into the image window and read the selection back as pixels.
class SelectionCommandsTest : public MainFormFixture {
protected:
    // A 24-bit picture of one colour as the current image, named as a file
    // in the test folder.
    void Show(int w, int h, TColor colour, TPixelFormat pf = pf24bit)
    {
        TBitmap b;
        Fill(b, w, h, pf, colour);
        View()->SetBitmap(b);
        View()->SetFileCaption(Path(QStringLiteral("picture.bmp")));
        View()->FModified = false;
    }
    // The chain code selector's pixels are the selection the commands save, mask and measure.
    std::vector<TPoint> Selected() const { return View()->ChainCodeSelector.GetPixels().Points(); }
};

TEST_F(SelectionCommandsTest, MenusHoldTheCommandsInTheirOrder)
{
    Create();
    // Separators are skipped, so only the command captions and their order are compared.
    auto captions = [this](const char* family) {
        QStringList out;
        for (QAction* a : Act(family)->menu()->actions())
            if (!a->isSeparator())
                out << a->text();
        return out;
    };
    EXPECT_EQ(captions("Selection"),
              (QStringList{"Select none", "Load Selection...", "Save Selection...", "Create Mask from Selection",
                           "Create Selection from Mask", "Print scale bar", "Draw selection contours",
                           "Obtain selected area"}));
    EXPECT_EQ(captions("Palette"),
              (QStringList{"View and Modify...", "Order Palette by Luminance", "Use current palette to view all images",
                           "Use each image original palette", "Load Palette...", "Save Palette..."}));
    EXPECT_EQ(captions("Arithmetic"),
              (QStringList{"Lightest (Max)", "Darkest (Min)", "Difference", "Add", "Subtract", "Average"}));
    // The families in the form's order, whatever else Modify holds between.
    QStringList families;
    // Only submenus are collected, so plain commands that Modify holds between the families do not
    // count.
    for (QAction* a : Act("Modify")->menu()->actions())
        if (a->menu())
            families << a->text();
    QStringList ours;
    // Modify may hold other families as well; keeping just these seven checks their relative
    // order.
    for (const QString& f : families)
        if (QStringList{"Colors", "Palette", "Image", "Selection", "Filters", "Arithmetic", "Effects"}.contains(f))
            ours << f;
    EXPECT_EQ(ours, (QStringList{"Colors", "Palette", "Image", "Selection", "Filters", "Arithmetic", "Effects"}));
    // The adjacency checks require that each pair sits side by side, not merely in order.
    EXPECT_EQ(families.indexOf("Palette"), families.indexOf("Colors") + 1);
    EXPECT_EQ(families.indexOf("Selection"), families.indexOf("Image") + 1);
    EXPECT_EQ(families.indexOf("Arithmetic"), families.indexOf("Filters") + 1);
    // The image window shows the same Modify menu.
    EXPECT_TRUE(View()->menuBar()->actions().contains(Act("Modify")));
}

TEST_F(SelectionCommandsTest, SelectionFilesHoldTheVerticesOrThePixels)
{
    Create();
    Show(20, 16, clBlack);
    // The start name is the caption with .qsf in place of its extension.
    EXPECT_EQ(mainselection::SelectionFileStartName(*View()), Path(QStringLiteral("picture.qsf")));

    // A polygon: its vertices as they are, as kind 1.
    View()->SetPolygonSelection(Points({{2, 2}, {12, 2}, {7, 9}}));
    const std::vector<TPoint> outline = Selected();
    ASSERT_FALSE(outline.empty());
    const QString poly = Path(QStringLiteral("poly.qsf"));
    ASSERT_TRUE(mainselection::SaveSelection(*View(), poly));
    // A polygon is saved as its three vertices as given, under the QEL5SE01 signature.
    EXPECT_EQ(ReadAll(poly), SelectionBytes("QEL5SE01", {{2, 2}, {12, 2}, {7, 9}}));

    // Pixels without vertices (a selection made of pixels): kind 2, in row
    // then column order.
    View()->SetChainSelection(Points({{4, 1}, {3, 1}, {3, 2}}));
    const QString pixels = Path(QStringLiteral("pixels.qsf"));
    ASSERT_TRUE(mainselection::SaveSelection(*View(), pixels));
    // Pixels given as (4,1), (3,1), (3,2) are written sorted by row and then by column, as (3,1),
    // (4,1), (3,2), under QEL5SE02.
    EXPECT_EQ(ReadAll(pixels), SelectionBytes("QEL5SE02", {{3, 1}, {4, 1}, {3, 2}}));

    // Loading gives each kind back as what it was.
    View()->SelectNone1Click();
    ASSERT_TRUE(mainselection::LoadSelection(*View(), poly));
    EXPECT_EQ(Selected(), outline);
    // A loaded polygon gets vertices back, while the pixel file below loads with none; the counts
    // tell the two kinds apart.
    EXPECT_EQ(View()->ChainCodeSelector.Code.Vertices.Count(), 4);
    ASSERT_TRUE(mainselection::LoadSelection(*View(), pixels));
    EXPECT_EQ(Selected(), (std::vector<TPoint>{{3, 1}, {4, 1}, {3, 2}}));
    EXPECT_EQ(View()->ChainCodeSelector.Code.Vertices.Count(), 0);
    // Any warning here would mean a save or a load reported a failure even though it returned
    // true.
    EXPECT_TRUE(host.warnings.isEmpty()) << host.warnings.join('\n').toStdString();
}

TEST_F(SelectionCommandsTest, SelectionFileFailuresNameTheFile)
{
    Create();
    Show(20, 16, clBlack);
    // Only the rectangle tool was used: there are no pixels to write.
    View()->SelectNone1Click();
    // The rectangle tool alone leaves the chain selector without pixels, so saving fails and no
    // file is left behind.
    View()->RectangleSelector.SetRect(TRect{2, 2, 10, 8});
    const QString none = Path(QStringLiteral("rect.qsf"));
    EXPECT_FALSE(mainselection::SaveSelection(*View(), none));
    EXPECT_FALSE(QFile::exists(none));

    // Files of another kind, missing or cut short leave the selection alone.
    View()->SetChainSelection(Points({{1, 1}}));
    QFile other(Path(QStringLiteral("other.qsf")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // A well-formed file with an unknown kind number must be refused just like a missing one.
    other.write(SelectionBytes("QEL5SE03", {{5, 5}}));
    other.close();
    const QString missing = Path(QStringLiteral("missing.qsf"));
    EXPECT_FALSE(mainselection::LoadSelection(*View(), other.fileName()));
    EXPECT_FALSE(mainselection::LoadSelection(*View(), missing));
    // The one-pixel selection set before the failed loads must survive both of them.
    EXPECT_EQ(Selected(), (std::vector<TPoint>{{1, 1}}));
    // Each failure warns once, naming the file, in the order the calls were made.
    EXPECT_EQ(host.warnings, (QStringList{QStringLiteral("Cannot write selection file: ") + none,
                                          QStringLiteral("Cannot read selection file: ") + other.fileName(),
                                          QStringLiteral("Cannot read selection file: ") + missing}));
}

TEST_F(SelectionCommandsTest, MaskFromSelectionIsAGreyImageWhiteInside)
{
    Create();
    Show(8, 6, MakeColor(10, 20, 30));
    // Corners (2,1) and (5,3) enclose columns 2 to 5 and rows 1 to 3, so 12 pixels must come out
    // as 255 in the mask.
    View()->SetPolygonSelection(Points({{2, 1}, {5, 1}, {5, 3}, {2, 3}}));
    Trigger("Create Mask from Selection");
    const TBitmap& mask = Image();
    ASSERT_EQ(mask.BitsPerPixel(), 8);
    ASSERT_EQ(mask.Width(), 8);
    ASSERT_EQ(mask.Height(), 6);
    EXPECT_FALSE(IsColorPalette(&mask)) << "a grey palette";
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x <= 5 && y >= 1 && y <= 3;
            EXPECT_EQ(mask.ScanLine(y)[x], inside ? 255 : 0) << x << "," << y;
        }
    // Replacing the picture with its mask is an edit.
    EXPECT_TRUE(AsksToSave());
}

// A grey 8-bit mask with a white square; the selection comes from its edges.
TEST_F(SelectionCommandsTest, SelectionFromMaskTakesTheEdges)
{
    // colourTable fills the 8-bit table with something other than the grey ramp; asked and answer
    // describe the reduce question, and selects tells whether a selection is expected.
    struct Case {
        const char* what;
        TPixelFormat pf;
        bool colourTable; // an 8-bit table that is not the grey ramp
        bool asked;
        QMessageBox::StandardButton answer;
        bool selects;
    };
    const Case cases[] = {
        {"8-bit grey: no question", pf8bit, false, false, QMessageBox::Yes, true},
        {"24-bit answered Yes", pf24bit, false, true, QMessageBox::Yes, true},
        {"24-bit answered No: nothing changes", pf24bit, false, true, QMessageBox::No, false},
        {"8-bit colour table answered Yes", pf8bit, true, true, QMessageBox::Yes, true},
    };
    Create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Black around a bright square; a colour table holds black at 0 and
        // green at 1.
        TBitmap b;
        b.SetPixelFormat(c.pf);
        b.SetSize(16, 12);
        std::vector<QelRGBQuad> table(256);
        for (int i = 0; i < 256; ++i)
            table[size_t(i)] = c.colourTable ? QelRGBQuad{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0}
                                             : QelRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
        if (c.colourTable) {
            // Black at 0 and green at 1 make the square index 1, which is bright only through the
            // table.
            table[0] = QelRGBQuad{0, 0, 0, 0};
            table[1] = QelRGBQuad{0, 255, 0, 0};
        }
        // Only the 8-bit case takes the table; the 24-bit picture stores colours directly.
        if (c.pf == pf8bit)
            b.SetColors(table.data(), 256);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool in = x >= 5 && x <= 9 && y >= 3 && y <= 7;
                if (c.pf == pf8bit)
                    b.ScanLine(y)[x] = in ? (c.colourTable ? 1 : 255) : 0;
                else
                    b.SetPixel(x, y, in ? clWhite : clBlack);
            }
        View()->SetBitmap(b);
        View()->FModified = false;
        // A one-pixel selection is seeded so that the No case can show that it was left alone.
        View()->SetChainSelection(Points({{0, 0}}));
        host.warnings.clear();

        bool seen = false;
        AnswerModal(
            [&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(box->text(), LoadResString(SReduceTo256Colors));
                box->button(c.answer)->click();
            },
            &seen);
        Trigger("Create Selection from Mask");
        // A grey 8-bit mask is used as it stands, so only the 24-bit and colour table cases raise
        // the question.
        EXPECT_EQ(seen, c.asked);
        EXPECT_TRUE(host.warnings.isEmpty()) << host.warnings.join('\n').toStdString();
        // After No, the picture stays 24-bit with its white square and the seeded selection, and
        // nothing counts as changed.
        if (!c.selects) {
            EXPECT_EQ(Image().BitsPerPixel(), 24);
            EXPECT_EQ(Image().Pixel(6, 4), clWhite);
            EXPECT_EQ(Selected(), (std::vector<TPoint>{{0, 0}}));
            EXPECT_FALSE(AsksToSave());
            continue;
        }
        // The edges lie around the square; they were taken out of the image.
        const std::vector<TPoint> sel = Selected();
        ASSERT_FALSE(sel.empty());
        // Every selected pixel lies within one pixel of the square, in columns 4 to 10 and rows 2
        // to 8.
        for (const TPoint& p : sel)
            EXPECT_TRUE(p.X >= 4 && p.X <= 10 && p.Y >= 2 && p.Y <= 8) << p.X << "," << p.Y;
        ASSERT_EQ(Image().BitsPerPixel(), 8);
        EXPECT_FALSE(IsColorPalette(&Image()));
        // Taking the edges leaves an 8-bit grey picture that is zero everywhere.
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x)
                EXPECT_EQ(Image().ScanLine(y)[x], 0) << x << "," << y;
        // The picture shown is no longer the file's.
        EXPECT_TRUE(AsksToSave());
    }
}

TEST_F(SelectionCommandsTest, ContoursAndScaleBarDrawIntoTheImage)
{
    Create();
    Show(20, 16, clBlack);
    View()->SetPolygonSelection(Points({{3, 3}, {14, 4}, {8, 12}}));
    const std::vector<TPoint> outline = Selected();
    ASSERT_FALSE(outline.empty());
    Trigger("Draw selection contours");
    const std::set<std::pair<int, int>> on = [&] {
        std::set<std::pair<int, int>> s;
        for (const TPoint& p : outline)
            s.insert({p.X, p.Y});
        return s;
    }();
    // Exactly the outline pixels must turn white; every other pixel stays black.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(Image().Pixel(x, y), on.count({x, y}) ? clWhite : clBlack) << x << "," << y;
    EXPECT_TRUE(AsksToSave());

    Show(200, 160, clBlack);
    // The measuring line runs 160 pixels along row 100; the test checks only that the bar lit some
    // pixels.
    View()->LineLengthMeeter.StartPoint = {20, 100};
    View()->LineLengthMeeter.EndPoint = {180, 100};
    Trigger("Print scale bar");
    int lit = 0;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 200; ++x)
            lit += Image().Pixel(x, y) != clBlack;
    EXPECT_GT(lit, 0) << "the bar is part of the picture";
    EXPECT_TRUE(AsksToSave());

    // Select none must empty the chain selection that the earlier commands used.
    Trigger("Select none");
    EXPECT_TRUE(Selected().empty());
}

TEST(SelectionAreaText, ByUnitAndResolution)
{
    struct Case {
        int unit;
        double x, y;
        int64_t pixels;
        const char* text;
    };
    const Case cases[] = {
        {2, 100, 50, 10000, "Area: 2.0000 inches\u00B2"},  // dots per inch: N / x / y
        {4, 0.001, 0.002, 500, "Area: 0.0010 m\u00B2"},     // the size of one pixel: N * x * y
        {5, 0.5, 0.25, 12, "Area: 1.5000 \u00B5m\u00B2"},
        {3, 100, 100, 10, ""},                              // centimetres have no area text
        {0, 72, 72, 10, ""},
        {1, 72, 72, 10, ""},
        {2, 0, 72, 10, ""},                                 // a zero resolution divides nothing
        {2, 72, 0, 10, ""},
        {5, 0, 0.5, 10, ""},
        {2, -72, 72, 10, ""},
    };
    // The C locale gives a point as the decimal sign; the previous default is restored afterwards.
    const QLocale before;
    QLocale::setDefault(QLocale::c());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.unit << " " << c.x << " x " << c.y);
        // 10000 / 100 / 50 = 2 square inches, 500 x 0.001 x 0.002 = 0.001 square metres, and 12 x
        // 0.5 x 0.25 = 1.5 square micrometres; the other units, and a zero or negative resolution,
        // give empty text.
        EXPECT_EQ(mainselection::AreaText(c.pixels, TCalibration{c.unit, c.x, c.y}), QString::fromUtf8(c.text));
    }
    QLocale::setDefault(before);
}

TEST_F(SelectionCommandsTest, ObtainSelectedAreaBrightensAndCounts)
{
    Create();
    // Read through the codec host like any file: a file without a
    // resolution counts as 72 dots per inch.
    const QString file = Convert(QStringLiteral("area.bmp"), {"-size", "10x8", "xc:rgb(50,60,70)", "-type", "TrueColor"});
    ASSERT_TRUE(View()->OpenImageFile(file));
    ASSERT_EQ(Image().BitsPerPixel(), 24);
    const TCalibration cal = TViewImageForm::Calibration();
    ASSERT_EQ(cal.unit, 2);
    ASSERT_EQ(cal.xResolution, 72.0);
    // Corners (2,2) and (5,4) cover 4 x 3 = 12 pixels, and 12 / 72 / 72 is about 0.0023 square
    // inches.
    View()->SetPolygonSelection(Points({{2, 2}, {5, 2}, {5, 4}, {2, 4}}));
    const QLocale before;
    // The status text is built under the C locale, so the decimal sign is a point whatever the
    // test machine's locale.
    QLocale::setDefault(QLocale::c());
    Trigger("Obtain selected area");
    QLocale::setDefault(before);
    EXPECT_EQ(host.status, QStringLiteral("Area: 12 pixels = Area: 0.0023 inches\u00B2"));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x <= 5 && y >= 2 && y <= 4;
            // Inside the selection each channel rises by 100, from 50, 60 and 70 to 150, 160 and
            // 170; outside it nothing changes.
            EXPECT_EQ(Image().Pixel(x, y), inside ? MakeColor(150, 160, 170) : MakeColor(50, 60, 70)) << x << "," << y;
        }
    EXPECT_TRUE(AsksToSave());
}

} // namespace
