// The palette editor under the offscreen platform: cells, gradients, the
// HTML code, Apply/Cancel/"Use to view all", and ".pal" files that round
// trip byte for byte.
#include "Bitmap.h"
#include "formats/TavixGraph.h"
#include "processing/dialogs/PaletteUnit.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QSpinBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Tests the palette editor on 8-bit bitmaps: the grid of colour cells, gradient ends, the HTML
// code, the Apply, Cancel, OK and "Use to view all" results, and loading and saving .pal files.
// Table(n) builds n colours, and Make8Bit installs them and fills the indices with (x + y) mod n,
// so palette writes and index changes can be told apart. Cells collects the form's direct
// TColorPanel children sorted by Index, and Frame samples a rendered cell's corner. HandMadePal
// builds the file bytes expected from SavePalette, so saved files can be compared whole. Execute
// gives 0 for Cancel without Apply, 1 after Apply or OK, and 2 for view all.
TTavColorTable Table(int n)
{
    TTavColorTable t(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        t[std::size_t(i)] = TTavRGB{uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 7)};
    return t;
}

void Make8Bit(TBitmap& b, const TTavColorTable& table, int w = 8, int h = 4)
{
    b.SetPixelFormat(pf8bit);
    b.SetSize(w, h);
    // The third argument is the last index, one less than the size.
    SetBitmapPaletteRGB(b, table, int(table.size()) - 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.ScanLine(y)[x] = uint8_t((x + y) % int(table.size()));
}

TTavColorTable PaletteOf(const TBitmap& b)
{
    TTavColorTable t;
    GetPaletteTriplets(b, t);
    return t;
}

QByteArray ReadAll(const QString& name)
{
    QFile f(name);
    // A missing file reads as an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A palette file laid out by hand: RIFF header, version, count, entries
// with flag 0, four zero bytes.
QByteArray HandMadePal(const TTavColorTable& t)
{
    QByteArray b;
    // Little-endian, lowest byte first.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xff));
    };
    const uint32_t n = uint32_t(t.size());
    b.append("RIFF");
    // The RIFF size counts everything after itself: 8 bytes of "PAL data", 4 of chunk size, 4 of
    // version and count, 4n of entries and 4 trailing, so 16 entries give 84.
    put32(n * 4 + 20);
    b.append("PAL data");
    // The data chunk counts version, count, entries and trailer, which makes 4n + 8, so 16 entries
    // give 72.
    put32(n * 4 + 8);
    b.append(char(0x00));
    b.append(char(0x03));
    // The count is little-endian too: 256 becomes 0x00 then 0x01.
    b.append(char(n & 0xff));
    b.append(char(n >> 8));
    for (const TTavRGB& c : t) {
        b.append(char(c.red));
        b.append(char(c.green));
        b.append(char(c.blue));
        b.append(char(0));
    }
    put32(0);
    return b;
}

// The cells as the user meets them in the colour panel, in palette order.
std::vector<TColorPanel*> Cells(const TPaletteForm& form)
{
    std::vector<TColorPanel*> cells;
    for (TColorPanel* c : form.ColorsPanel->findChildren<TColorPanel*>(Qt::FindDirectChildrenOnly))
        cells.push_back(c);
    // Sorting by Index puts the cells in palette order, whatever order findChildren returned.
    std::sort(cells.begin(), cells.end(), [](TColorPanel* a, TColorPanel* b) { return a->Index < b->Index; });
    return cells;
}

// The frame a cell is painted with: its corner pixel.
QColor Frame(TColorPanel* cell)
{
    // Grabbing renders the cell, so this reads the frame as painted.
    return cell->grab().toImage().pixelColor(0, 0);
}

} // namespace

TEST(PaletteEditor, CellsAreLaidOutSixteenToARow)
{
    for (int n : {16, 256, 2}) {
        TBitmap b;
        Make8Bit(b, Table(n));
        TPaletteForm form;
        form.SetGraphic(&b);
        ASSERT_EQ(int(Cells(form).size()), n);
        const int rows = (n + 15) / 16;
        // Cells are 22 pixels apart with a 4-pixel margin, 16 to a row: 256 cells give 16 rows and
        // a last cell at (334, 334), and 2 cells put the second at x = 26.
        EXPECT_EQ(Cells(form).back()->y(), 4 + (rows - 1) * 22) << n;
        EXPECT_EQ(Cells(form)[std::size_t(n - 1)]->x(), 4 + ((n - 1) % 16) * 22) << n;
        // No gradient end is marked yet: every frame is black.
        for (TColorPanel* c : Cells(form))
            ASSERT_EQ(Frame(c), QColor(Qt::black)) << n << " cell " << c->Index;
    }
}

TEST(PaletteEditor, ClickShowsTheCellAndHtmlCode)
{
    TTavColorTable t = Table(16);
    t[3] = TTavRGB{255, 0, 0};
    TBitmap b;
    Make8Bit(b, t);
    TPaletteForm form;
    form.SetGraphic(&b);
    // A left click makes the cell the gradient's first element.
    form.CellClick(Cells(form)[3]);
    EXPECT_EQ(form.HTMLEdit->text(), QStringLiteral("#ff0000"));
    // The clicked cell is the gradient's first: framed red, its index in
    // the first-element box.
    EXPECT_EQ(form.BGradEdit->value(), 3);
    EXPECT_EQ(Frame(Cells(form)[3]), QColor(Qt::red));
    // A right-button release makes the cell the last element, shown in the second box and framed
    // blue.
    form.CellRightUp(Cells(form)[9]);
    EXPECT_EQ(form.EGradEdit->value(), 9);
    EXPECT_EQ(Frame(Cells(form)[9]), QColor(Qt::blue));
    form.CellClick(Cells(form)[5]);
    // Moving the first element clears the old red frame; the blue one stays.
    EXPECT_EQ(Frame(Cells(form)[3]), QColor(Qt::black));
    EXPECT_EQ(Frame(Cells(form)[5]), QColor(Qt::red));
    EXPECT_EQ(Frame(Cells(form)[9]), QColor(Qt::blue));
    form.CopyBtnClick();
    EXPECT_EQ(QApplication::clipboard()->text(), form.HTMLEdit->text());
}

TEST(PaletteEditor, Gradients)
{
    TTavColorTable t(256, TTavRGB{9, 9, 9});
    t[0] = TTavRGB{0, 0, 0};
    t[255] = TTavRGB{255, 255, 255};
    TBitmap b;
    Make8Bit(b, t);
    TPaletteForm form;
    form.SetGraphic(&b);
    // Black at 0 and white at 255 over 255 steps give exactly (k, k, k) at each cell, overwriting
    // the grey 9s between them.
    form.CellClick(Cells(form)[0]);
    form.CellRightUp(Cells(form)[255]);
    form.GradientBtnClick();
    for (int k = 0; k < 256; ++k)
        ASSERT_EQ(Cells(form)[std::size_t(k)]->Color(), QColor(k, k, k)) << k;

    // Reversed, and past the cells: nothing changes.
    TBitmap small;
    Make8Bit(small, Table(16));
    TPaletteForm other;
    other.SetGraphic(&small);
    std::vector<QColor> before;
    for (TColorPanel* c : Cells(other))
        before.push_back(c->Color());
    // A begin after the end is refused.
    other.BGradEdit->setValue(10);
    other.EGradEdit->setValue(5);
    other.GradientBtnClick();
    other.BGradEdit->setValue(2);
    // An end of 40 lies past the 16 cells and is refused too.
    other.EGradEdit->setValue(40);
    other.GradientBtnClick();
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(Cells(other)[i]->Color(), before[i]);
    // Halves go to even: 0 -> 5 over 2 steps gives 2.5 -> 2 at k = 1.
    other.StartPanel->SetColor(QColor(0, 0, 0));
    other.StopPanel->SetColor(QColor(5, 7, 3));
    other.BGradEdit->setValue(0);
    other.EGradEdit->setValue(2);
    // Green 7 / 2 = 3.5 goes to 4 and blue 3 / 2 = 1.5 goes to 2, both to even.
    EXPECT_EQ(other.GradientColor(1), QColor(2, 4, 2));
}

TEST(PaletteEditor, ApplyCancelAndViewAll)
{
    const TTavColorTable original = Table(16);
    TBitmap b;
    Make8Bit(b, original);
    int applies = 0;
    {
        TPaletteForm form;
        // OnApply counts each write into the image.
        form.OnApply = [&](QObject*) { ++applies; };
        form.SetGraphic(&b);
        Cells(form)[2]->SetColor(QColor(1, 2, 3));
        form.ApplyBtnClick();
        EXPECT_EQ(PaletteOf(b)[2], (TTavRGB{1, 2, 3}));
        EXPECT_EQ(form.Result(), 1);
        QTimer::singleShot(0, &form, [&form] { form.CancelBtn->click(); });
        // Cancel after an Apply puts the original palette back and still returns 1, and OnApply
        // runs a second time for that restore.
        EXPECT_EQ(form.Execute(), 1);
        EXPECT_EQ(PaletteOf(b), original);
        EXPECT_EQ(applies, 2);
    }
    {
        // Cancel without Apply: nothing written, result 0.
        TPaletteForm form;
        form.SetGraphic(&b);
        Cells(form)[2]->SetColor(QColor(1, 2, 3));
        QTimer::singleShot(0, &form, [&form] { form.CancelBtn->click(); });
        EXPECT_EQ(form.Execute(), 0);
        EXPECT_EQ(PaletteOf(b), original);
    }
    {
        TPaletteForm form;
        form.SetGraphic(&b);
        Cells(form)[4]->SetColor(QColor(40, 50, 60));
        // View all returns 2 and writes the palette, leaving it in the working table as well.
        QTimer::singleShot(0, &form, [&form] { form.AllBtn->click(); });
        EXPECT_EQ(form.Execute(), 2);
        EXPECT_EQ(PaletteOf(b)[4], (TTavRGB{40, 50, 60}));
        EXPECT_EQ(form.WorkingTable()[4], (TTavRGB{40, 50, 60}));
    }
    {
        TPaletteForm form;
        form.SetGraphic(&b);
        // All these blocks share b, so each starts from the palette the previous block left.
        Cells(form)[5]->SetColor(QColor(7, 7, 7));
        QTimer::singleShot(0, &form, [&form] { form.OkBtn->click(); });
        EXPECT_EQ(form.Execute(), 1);
        EXPECT_EQ(PaletteOf(b)[5], (TTavRGB{7, 7, 7}));
    }
    // The picture's indices never change.
    for (int x = 0; x < b.Width(); ++x)
        EXPECT_EQ(b.ScanLine(1)[x], uint8_t((x + 1) % 16));
}

TEST(PaletteEditor, PalFilesRoundTripByteForByte)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (int n : {1, 2, 16, 200, 256}) {
        SCOPED_TRACE(n);
        const TTavColorTable t = Table(n);
        const QString hand = dir.filePath(QStringLiteral("hand%1.pal").arg(n));
        {
            QFile f(hand);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(HandMadePal(t));
        }
        TBitmap b;
        // The bitmap starts with one or two colours, a different count from the file, so loading
        // must rebuild the cell grid.
        Make8Bit(b, Table(n == 1 ? 1 : 2));
        TPaletteForm form;
        form.SetGraphic(&b);
        ASSERT_TRUE(form.LoadPalette(hand));
        EXPECT_EQ(int(Cells(form).size()), n);
        EXPECT_EQ(form.WorkingTable(), t);
        // Loading writes nothing into the image yet.
        EXPECT_EQ(PaletteOf(b), Table(n == 1 ? 1 : 2));
        const QString again = dir.filePath(QStringLiteral("again%1.pal").arg(n));
        ASSERT_TRUE(form.SavePalette(again));
        // Saving what was loaded gives back the hand-made bytes exactly.
        EXPECT_EQ(ReadAll(again), ReadAll(hand));
    }
    // A changed cell is in the saved file.
    TBitmap b;
    Make8Bit(b, Table(16));
    TPaletteForm form;
    form.PickColor = [](QColor& c) {
        c = QColor(11, 22, 33);
        return true;
    };
    form.SetGraphic(&b);
    // A double click asks PickColor, which answers (11, 22, 33) without a modal window.
    form.CellDoubleClick(Cells(form)[6]);
    const QString changed = dir.filePath(QStringLiteral("changed.pal"));
    ASSERT_TRUE(form.SavePalette(changed));
    TTavColorTable expected = Table(16);
    expected[6] = TTavRGB{11, 22, 33};
    EXPECT_EQ(ReadAll(changed), HandMadePal(expected));
    // A file that is no palette leaves the cells as they were.
    const QString junk = dir.filePath(QStringLiteral("junk.pal"));
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RIFX not a palette at all");
    }
    // A bad header is refused.
    EXPECT_FALSE(form.LoadPalette(junk));
    EXPECT_EQ(int(Cells(form).size()), 16);
    EXPECT_EQ(Cells(form)[6]->Color(), QColor(11, 22, 33));
}
