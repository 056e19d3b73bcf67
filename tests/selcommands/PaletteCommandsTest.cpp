// Modify > Palette on the current image: the order by luminance, the
// palette every image is shown with, palette files, and the palette editor's
// results with the question before a deep image is reduced.
#include "QELStrings.h"
#include "SelCommandsFixture.h"

#include "formats/TavixGraph.h"
#include "shell/DialogCommands.h"
#include "shell/MainSelection.h"
#include "processing/dialogs/PaletteUnit.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>

using namespace selcommands;

namespace {

// White, black, red and green: luminance 255, 0, 76 and 150.
const std::vector<QelRGBQuad> kFour = {{255, 255, 255, 0}, {0, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}};

// Copies the bitmap's colour table into a new table through GetPaletteTriplets, so tests can
// compare palettes entry by entry.
TTavColorTable Triplets(const TBitmap& b)
{
    TTavColorTable t;
    GetPaletteTriplets(b, t);
    return t;
}

// Puts fixture pictures straight into the image window rather than opening files, so that each
// test controls the palette and the modified flag exactly.
class PaletteCommandsTest : public MainFormFixture {
protected:
    // A 4 x 1 8-bit picture with one pixel of each entry of the table.
    void ShowPaletted(const std::vector<QelRGBQuad>& table = kFour)
    {
        TBitmap b;
        b.SetPixelFormat(pf8bit);
        b.SetSize(4, 1);
        b.SetColors(table.data(), int(table.size()));
        b.SyncPaletteFromColors();
        // Pixel x holds index x, so the row starts as 0, 1, 2, 3 and shows the table's entries in
        // their order.
        for (int x = 0; x < 4; ++x)
            b.ScanLine(0)[x] = uint8_t(x);
        Show(b);
    }
    void ShowTrueColour()
    {
        TBitmap b;
        // A 4 x 3 24-bit picture of one colour has no palette, for the cases where a palette
        // command has nothing to work on.
        Fill(b, 4, 3, pf24bit, MakeColor(10, 200, 30));
        Show(b);
    }
    void Show(const TBitmap& b)
    {
        View()->SetBitmap(b);
        // The caption gives the start names that palette files take, such as picture.pal, and it
        // keeps the image tied to a file in the test folder.
        View()->SetFileCaption(Path(QStringLiteral("picture.bmp")));
        // The flag is cleared after loading so that AsksToSave reports only what the command under
        // test changed.
        View()->FModified = false;
    }
};

TEST_F(PaletteCommandsTest, OrderByLuminanceKeepsThePicture)
{
    Create();
    ShowPaletted();
    // The colours are kept before ordering, to prove that reordering the table also renumbers the
    // pixels and leaves what is seen unchanged.
    std::vector<TColor> colours;
    for (int x = 0; x < 4; ++x)
        colours.push_back(Image().Pixel(x, 0));
    Trigger("Order Palette by Luminance");
    const TTavColorTable t = Triplets(Image());
    ASSERT_GE(t.size(), 4u);
    // Black, red, green, white.
    EXPECT_EQ((std::vector<int>{t[0].red, t[0].green, t[0].blue, t[1].red, t[2].green, t[3].blue}),
              (std::vector<int>{0, 0, 0, 255, 255, 255}));
    EXPECT_EQ(t[1].green, 0);
    EXPECT_EQ(t[2].red, 0);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(Image().Pixel(x, 0), colours[size_t(x)]) << x;
    // Old indices white 0, black 1, red 2 and green 3 become 3, 0, 1 and 2, so pixels 0 to 3 now
    // hold 3, 0, 1 and 2.
    EXPECT_EQ((std::vector<int>{Image().ScanLine(0)[0], Image().ScanLine(0)[1], Image().ScanLine(0)[2],
                                Image().ScanLine(0)[3]}),
              (std::vector<int>{3, 0, 1, 2}));
    // Reordering the palette counts as an edit of the image.
    EXPECT_TRUE(AsksToSave());

    // A picture without a palette has nothing to order.
    ShowTrueColour();
    Trigger("Order Palette by Luminance");
    EXPECT_EQ(Image().Pixel(0, 0), MakeColor(10, 200, 30));
    // On a 24-bit picture the command is accepted but changes neither the pixels nor the modified
    // flag.
    EXPECT_FALSE(AsksToSave());
}

TEST_F(PaletteCommandsTest, CurrentPaletteShowsEveryImageUntilEachKeepsItsOwn)
{
    Create();
    // A file with a palette of its own.
    const QString other = Convert(QStringLiteral("other.bmp"), {"-size", "4x40", "gradient:red-blue", "-type", "Palette"});
    ASSERT_TRUE(View()->OpenImageFile(other));
    ASSERT_EQ(Image().BitsPerPixel(), 8);
    const TColor ownColour = Image().Pixel(0, 0);

    ShowTrueColour();
    Trigger("Use current palette to view all images");
    ASSERT_TRUE(View()->OpenImageFile(other));
    // Lending from a 24-bit image must leave later images with their own palette.
    EXPECT_EQ(Image().Pixel(0, 0), ownColour) << "a 24-bit image has no palette to lend";

    ShowPaletted();
    Trigger("Use current palette to view all images");
    const TTavColorTable lent = Triplets(Image());
    // Choosing the palette for viewing is not an edit, so leaving the image asks nothing.
    EXPECT_FALSE(AsksToSave());

    ASSERT_TRUE(View()->OpenImageFile(other));
    ASSERT_EQ(Image().BitsPerPixel(), 8);
    TTavColorTable shown = Triplets(Image());
    // The opened file's table may hold more entries than were lent, so only the first ones are
    // compared.
    shown.resize(lent.size());
    EXPECT_EQ(shown, lent);

    // Going back to each image's own palette must undo the lending for images opened afterwards.
    Trigger("Use each image original palette");
    ASSERT_TRUE(View()->OpenImageFile(other));
    EXPECT_EQ(Image().Pixel(0, 0), ownColour);
}

TEST_F(PaletteCommandsTest, PaletteFilesGoOutAndComeBack)
{
    Create();
    ShowPaletted();
    // The start name is the image caption with its extension replaced by .pal.
    EXPECT_EQ(palettecommands::PaletteStartName(*View()), Path(QStringLiteral("picture.pal")));
    // The name's extension becomes ".pal".
    ASSERT_TRUE(palettecommands::SavePalette(*View(), Path(QStringLiteral("four.txt"))));
    QFile saved(Path(QStringLiteral("four.pal")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    // The written file must begin with these 24 header bytes and be followed by 16 bytes for the
    // four entries; a total size of 44 leaves nothing after them.
    const QByteArray head("RIFF\x24\0\0\0PAL data\x18\0\0\0\0\x03\x04\0", 24);
    EXPECT_EQ(bytes.left(24), head);
    EXPECT_EQ(bytes.mid(24, 16), QByteArray("\xff\xff\xff\0\0\0\0\0\xff\0\0\0\0\xff\0\0", 16));
    EXPECT_EQ(bytes.size(), 44);
    EXPECT_FALSE(AsksToSave()) << "saving the palette does not change the image";

    // Into an image with other colours.
    const std::vector<QelRGBQuad> grey = {{9, 9, 9, 0}, {99, 99, 99, 0}, {199, 199, 199, 0}, {249, 249, 249, 0}};
    ShowPaletted(grey);
    // The loaded table replaces the grey one while the pixel indices stay, so index 2 now shows
    // red and index 0 shows white.
    ASSERT_TRUE(palettecommands::LoadPalette(*View(), saved.fileName()));
    EXPECT_EQ(Image().Pixel(2, 0), MakeColor(255, 0, 0));
    EXPECT_EQ(Image().Pixel(0, 0), clWhite);
    EXPECT_TRUE(AsksToSave());

    // Files that are no palette, or cut short, say so and change nothing.
    QFile text(Path(QStringLiteral("notes.pal")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("these are some notes, not a palette at all");
    text.close();
    QFile cut(Path(QStringLiteral("cut.pal")));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Thirty bytes stop partway through the 44-byte file.
    cut.write(bytes.left(30));
    cut.close();
    // A text file, a cut file and a missing file must each give the same single warning and leave
    // the grey picture unchanged.
    for (const QString& bad : {text.fileName(), cut.fileName(), Path(QStringLiteral("missing.pal"))}) {
        SCOPED_TRACE(bad.toStdString());
        ShowPaletted(grey);
        // Warnings are cleared each time, so every pass checks only its own report.
        host.warnings.clear();
        EXPECT_FALSE(palettecommands::LoadPalette(*View(), bad));
        EXPECT_EQ(host.warnings, QStringList{QStringLiteral("Error reading palette")});
        EXPECT_EQ(Image().Pixel(1, 0), MakeColor(99, 99, 99));
        EXPECT_FALSE(AsksToSave());
    }
}

// The editor's results: what the image window keeps of them.
TEST_F(PaletteCommandsTest, ViewAndModifyResults)
{
    // modifiedBefore seeds the flag, answer works the editor, modifiedAfter is the flag expected
    // afterwards, and fixed tells whether the editor's table must now be lent to other images.
    struct Case {
        const char* what;
        bool modifiedBefore;
        std::function<void(TPaletteForm&)> answer;
        bool modifiedAfter;
        bool fixed;
    };
    const Case cases[] = {
        {"Apply then OK: the image changed", false,
         [](TPaletteForm& e) {
             e.ApplyBtnClick();
             e.OkBtnClick();
         },
         true, false},
        {"Use to view all: not an edit", false, [](TPaletteForm& e) { e.AllBtnClick(); }, false, true},
        {"Use to view all keeps earlier edits", true, [](TPaletteForm& e) { e.AllBtnClick(); }, true, true},
        {"Cancel", false, [](TPaletteForm& e) { e.CancelBtnClick(); }, false, false},
    };
    Create();
    // A file with a palette of its own shows which palette every image gets.
    const QString other = Convert(QStringLiteral("other.bmp"), {"-size", "4x40", "gradient:red-blue", "-type", "Palette"});
    ASSERT_TRUE(View()->OpenImageFile(other));
    const TTavColorTable own = Triplets(Image());
    // Opening it after an edit: the save question is answered No.
    View()->AskSaveQuestion = [] { return int(QMessageBox::No); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A lent palette left over from an earlier case would otherwise change which table the
        // other file shows.
        Trigger("Use each image original palette");
        ShowPaletted();
        View()->FModified = c.modifiedBefore;
        QString startName;
        TTavColorTable table;
        bool seen = false;
        // The modal answer records the editor's start name and working table before clicking,
        // because the editor is gone once Trigger returns.
        AnswerModal(
            [&](QWidget* w) {
                auto* editor = qobject_cast<TPaletteForm*>(w);
                ASSERT_NE(editor, nullptr);
                startName = editor->PaletteFile;
                table = editor->WorkingTable();
                c.answer(*editor);
            },
            &seen);
        Trigger("View and Modify...");
        ASSERT_TRUE(seen);
        EXPECT_EQ(startName, Path(QStringLiteral("picture.pal")));
        EXPECT_EQ(AsksToSave(), c.modifiedAfter);
        // Reopening the other file shows whether the editor lent its table to every image or left
        // the file's own.
        ASSERT_TRUE(View()->OpenImageFile(other));
        TTavColorTable shown = Triplets(Image());
        if (c.fixed) {
            shown.resize(table.size());
            EXPECT_EQ(shown, table);
        } else {
            EXPECT_EQ(shown, own);
        }
    }
}

TEST_F(PaletteCommandsTest, ViewAndModifyAsksBeforeReducingADeepImage)
{
    Create();
    struct Case {
        QMessageBox::StandardButton answer;
        int bitsAfter;
        bool editorShown;
    };
    // No keeps the picture at 24 bits and opens no editor; Yes reduces it to 8 bits and then shows
    // the editor.
    for (const Case& c : {Case{QMessageBox::No, 24, false}, Case{QMessageBox::Yes, 8, true}}) {
        SCOPED_TRACE(c.answer == QMessageBox::Yes ? "Yes" : "No");
        ShowTrueColour();
        bool asked = false, edited = false;
        int answered = 0;
        // The first answer handles the reduce question and the second closes the editor; with No
        // the second is never used, and Trigger's StopAnswering removes the timer.
        AnswerModals({[&](QWidget* w) {
                          auto* box = qobject_cast<QMessageBox*>(w);
                          ASSERT_NE(box, nullptr);
                          asked = true;
                          EXPECT_EQ(box->text(), LoadResString(SReduceTo256Colors));
                          box->button(c.answer)->click();
                      },
                      [&](QWidget* w) {
                          edited = qobject_cast<TPaletteForm*>(w) != nullptr;
                          w->close();
                      }},
                     &answered);
        Trigger("View and Modify...");
        EXPECT_TRUE(asked);
        EXPECT_EQ(edited, c.editorShown);
        EXPECT_EQ(Image().BitsPerPixel(), c.bitsAfter);
        if (c.answer == QMessageBox::No) {
            // The pixel must keep its colour after No, which shows that no reduction happened.
            EXPECT_EQ(Image().Pixel(1, 1), MakeColor(10, 200, 30));
            EXPECT_FALSE(AsksToSave()) << "nothing changes";
        }
    }
}

} // namespace
