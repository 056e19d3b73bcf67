// The image window's file, edit and print commands under the offscreen
// platform: Save As through the dialog's option panel, the save question,
// failed saves, printing to a PDF file, the clipboard and paste names.
#include "Bitmap.h"
#include "HostServices.h"
#include "TestSupport.h"
#include "ViewSeen.h"
#include "formats/TavixFormatManager.h"
#include "formats/jpeg/qel_jpeg_config.h"
#include "QELConfig.h"
#include "windows/ImageView.h"
#include "windows/TavixDlgs.h"
#include "windows/ViewImageUnit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPrinter>
#include <QSpinBox>

#include <cstring>
#include <memory>

using namespace testsupport;

namespace {

// Each test starts from a shown form holding a freshly made 120x80 BMP file, with the save warning
// on and the fake host services installed; results on disk are read back through ImageMagick's
// identify.
class FileCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Defaults come first, and WarnModified is then forced on, so the save-question test does
        // not depend on the default value; No to All later switches it off.
        SetDefaultConfig(config);
        config.WarnModified = true;
        // Installed before the form exists and removed in TearDown only after the form is
        // destroyed; failed saves leave their warnings in host.warnings.
        SetHostServices(&host);
        dir = MakeTempDir(QStringLiteral("filecmds"));
        form = std::make_unique<TViewImageForm>();
        // FConfig points at the fixture's own config; form is declared after config and is also
        // reset in TearDown, so the form goes away first.
        form->FConfig = &config;
        form->resize(800, 600);
        form->show();
        source = QDir(dir).filePath(QStringLiteral("photo.bmp"));
        // plasma: gives a picture that is not one flat colour, BMP3: fixes the BMP version, and
        // TrueColor keeps it 24-bit, which the clipboard test relies on when it compares 120*3
        // bytes per row.
        ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("120x80"),
                                                    QStringLiteral("plasma:"), QStringLiteral("-type"),
                                                    QStringLiteral("TrueColor"), QStringLiteral("BMP3:") + source}));
        // An ASSERT failing inside SetUp stops the fixture there, and googletest then skips the
        // test body, so no test runs without an opened picture.
        ASSERT_TRUE(form->OpenImageFile(source));
    }
    void TearDown() override
    {
        form.reset();
        SetHostServices(nullptr);
    }
    // Returns identify's trimmed output for the format string; for example "%m %w %h %Q" yields
    // format, width, height and JPEG quality. If the tool fails, the EXPECT records it and the
    // empty text fails the caller's comparison too.
    QString Identify(const QString& format, const QString& file)
    {
        QByteArray out;
        EXPECT_TRUE(testsupport::Run(QStringLiteral("identify"), {QStringLiteral("-format"), format, file}, &out));
        return QString::fromUtf8(out).trimmed();
    }

    TQELConfig config;
    FakeHostServices host;
    QString dir, source;
    std::unique_ptr<TViewImageForm> form;
};

} // namespace

TEST(TavixDlgs, FilterNames)
{
    const QString filter = QStringLiteral("JPEG (*.jpg)|*.jpg|GIF (*.gif)|*.gif");
    // The filter alternates names and patterns separated by '|'. Index 2 gives the second name,
    // index 0 gives the whole string back, and index 5 is past the end and yields the last name.
    EXPECT_EQ(TTavOpenDialog::GetFilterName(filter, 2), QStringLiteral("GIF (*.gif)"));
    EXPECT_EQ(TTavOpenDialog::GetFilterName(filter, 1), QStringLiteral("JPEG (*.jpg)"));
    EXPECT_EQ(TTavOpenDialog::GetFilterName(filter, 0), filter);
    EXPECT_EQ(TTavOpenDialog::GetFilterName(filter, 5), QStringLiteral("GIF (*.gif)"));
}

TEST(PrintSizes, FitThePageAtTheTopLeft)
{
    // The picture fits the page with its aspect ratio kept. For 400x100 on 4000x6000 the factors
    // are 10 across and 60 down, so the smaller, 10, gives 4000x1000. For 100x400 they are 40 and
    // 15, giving 1500x6000. A zero width gives an empty size.
    EXPECT_EQ(TViewImageForm::PrintSize(400, 100, 4000, 6000), QSize(4000, 1000));
    EXPECT_EQ(TViewImageForm::PrintSize(100, 400, 4000, 6000), QSize(1500, 6000));
    EXPECT_EQ(TViewImageForm::PrintSize(0, 400, 4000, 6000), QSize());
}

TEST_F(FileCommandsTest, SaveAsUsesThePanelOfTheChosenFormat)
{
    const QString target = QDir(dir).filePath(QStringLiteral("out"));
    bool panelSeen = false;
    // The hook replaces the modal run: the lambda drives the dialog by hand and returns true as if
    // the user accepted.
    form->RunSaveDialog = [&](TTavSaveDialog& d) {
        d.show();
        QApplication::processEvents();
        d.SetFilterIndex(FormatManager().SaveFilterIndexOfFormat(QStringLiteral("JPEG")));
        d.OnTypeChange(d); // what choosing the type in the list does
        if (auto* panel = d.ConfigurePanel()->findChild<TJpegConfig*>()) {
            panelSeen = true;
            // Quality 60 must come back as %Q in the written file.
            panel->QualityEdit()->setValue(60);
        }
        d.setDirectory(dir);
        // No extension is typed; the ".jpg" expected below comes from the chosen format.
        d.SetCurrentFileName(QStringLiteral("out")); // typed into the name field
        d.hide();
        return true;
    };
    form->FModified = true;
    ASSERT_TRUE(form->SaveAs1Click());
    EXPECT_TRUE(panelSeen);
    const QString written = target + QStringLiteral(".jpg");
    EXPECT_EQ(CaptionFile(*form), QStringLiteral("out.jpg"));
    EXPECT_FALSE(AsksToSaveChanges(*form));
    EXPECT_EQ(config.ImgView.SaveFormat, QStringLiteral("JPEG"));
    EXPECT_EQ(Identify(QStringLiteral("%m %w %h %Q"), written), QStringLiteral("JPEG 120 80 60"));
    // The picture is that file now: Save writes it there again.
    ASSERT_TRUE(QFile::remove(written));
    ASSERT_TRUE(form->Save1Click());
    EXPECT_EQ(Identify(QStringLiteral("%m %w %h"), written), QStringLiteral("JPEG 120 80"));
}

TEST_F(FileCommandsTest, TheQuestionComesOnlyForChangesAndKeepsThemWhenTheSaveFails)
{
    int asked = 0;
    int answer = QMessageBox::No;
    // The answer variable is switched between steps to play the user's choices.
    form->AskSaveQuestion = [&] {
        ++asked;
        return answer;
    };
    EXPECT_EQ(form->AskSaveChangesQuestion(), 0); // nothing changed: no question
    EXPECT_EQ(asked, 0);

    // Yes, then a save that fails: the changes stay and the close is off.
    form->FModified = true;
    answer = QMessageBox::Yes;
    form->RunSaveDialog = [&](TTavSaveDialog& d) {
        // A folder that does not exist makes the write fail: the question returns Cancel and a
        // warning reaches the host.
        d.SetCurrentFileName(QStringLiteral("/nonexistent-folder-xyz/out.bmp"));
        return true;
    };
    EXPECT_EQ(form->AskSaveChangesQuestion(), int(QMessageBox::Cancel));
    EXPECT_TRUE(AsksToSaveChanges(*form));
    EXPECT_FALSE(host.warnings.isEmpty());
    form->RunSaveDialog = [](TTavSaveDialog&) { return false; }; // cancelled
    EXPECT_EQ(form->AskSaveChangesQuestion(), int(QMessageBox::Cancel));
    EXPECT_TRUE(AsksToSaveChanges(*form));
    // AskSaveChanges reports false, so closing is refused while the changes are unsaved.
    EXPECT_FALSE(form->AskSaveChanges());

    // No to All ends every later question.
    answer = QMessageBox::NoToAll;
    EXPECT_EQ(form->AskSaveChangesQuestion(), int(QMessageBox::NoToAll));
    EXPECT_FALSE(AsksToSaveChanges(*form));
    EXPECT_FALSE(config.WarnModified);
    // Changed again, yet the question is not asked, because WarnModified is now off.
    form->FModified = true;
    const int before = asked;
    EXPECT_EQ(form->AskSaveChangesQuestion(), 0);
    EXPECT_EQ(asked, before);
}

TEST_F(FileCommandsTest, SaveOverAnExtensionNoCodecWritesGoesToBmp)
{
    // No codec writes .xyz, so the save goes to picture.bmp instead, and the caption follows the
    // new name.
    const QString odd = QDir(dir).filePath(QStringLiteral("picture.xyz"));
    form->SetFileCaption(odd);
    form->FModified = true;
    ASSERT_TRUE(form->Save1Click());
    EXPECT_EQ(CaptionFile(*form), QStringLiteral("picture.bmp"));
    EXPECT_EQ(Identify(QStringLiteral("%m %w %h"), QDir(dir).filePath(QStringLiteral("picture.bmp"))),
              QStringLiteral("BMP3 120 80"));
    EXPECT_FALSE(QFile::exists(odd));
    EXPECT_FALSE(AsksToSaveChanges(*form));
}

TEST_F(FileCommandsTest, PrintingToAPdfFileHoldsThePictureAndLeavesTheImageAlone)
{
    ASSERT_TRUE(HaveTool(QStringLiteral("pdftoppm")));
    // An 8-bit grey picture: printing must not turn the image into 24 bits.
    TBitmap grey(60, 40, pf8bit);
    for (int i = 0; i < 256; ++i)
        grey.SetColor(i, QelRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0});
    for (int y = 0; y < 40; ++y)
        std::memset(grey.ScanLine(y), y < 20 ? 0 : 255, 60);
    form->SetBitmap(grey);
    const QString pdf = QDir(dir).filePath(QStringLiteral("print.pdf"));
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    ASSERT_TRUE(form->PrintGraphic(*form->GetGraphic(), printer));
    // Printing works on the graphic without replacing it: it stays 8 bits per pixel.
    EXPECT_EQ(form->GetGraphic()->BitsPerPixel(), 8);
    const QString png = QDir(dir).filePath(QStringLiteral("page"));
    // Renders the PDF at 20 dpi into page.png; -singlefile drops the page-number suffix.
    ASSERT_TRUE(testsupport::Run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("20"),
                                                 QStringLiteral("-singlefile"), pdf, png}));
    QImage page(png + QStringLiteral(".png"));
    ASSERT_FALSE(page.isNull());
    // The picture spans the page's width from its top-left corner: black
    // above, white below, then the blank page under it.
    const QRect area = printer.pageLayout().paintRectPixels(printer.resolution());
    // Converts printer pixels into pixels of the 20 dpi rendering, for example 20/96 at 96 dpi.
    const double scale = 20.0 / printer.resolution();
    const int left = int((area.left() + 5) * scale), top = int(area.top() * scale);
    // The picture fills the paint width, so its height is that width times 40/60. A 700-pixel-wide
    // area gives 466 printer pixels before scaling.
    const int printedHeight = int(area.width() * 40 / 60 * scale);
    // A quarter of the way down lies in the black half and three quarters in the white half; the
    // thresholds allow for smoothing.
    EXPECT_LT(qGray(page.pixel(left + 3, top + printedHeight / 4)), 60);
    EXPECT_GT(qGray(page.pixel(left + 3, top + printedHeight * 3 / 4)), 200);
}

TEST_F(FileCommandsTest, ClipboardRoundTripAndPasteNames)
{
    form->Copy1Click();
    const QImage copied = QApplication::clipboard()->image();
    ASSERT_EQ(copied.size(), QSize(120, 80));
    TBitmap original;
    // Kept to compare the pasted rows byte for byte after the round trip.
    original.Assign(*form->GetGraphic());

    ASSERT_TRUE(form->PasteFromClipboard());
    // Pasted pictures get numbered names and count as changed; the second paste below gets Image2.
    EXPECT_EQ(CaptionFile(*form), QStringLiteral("Image1.bmp"));
    EXPECT_TRUE(AsksToSaveChanges(*form));
    ASSERT_EQ(form->GetGraphic()->BitsPerPixel(), 24);
    for (int y = 0; y < 80; ++y)
        ASSERT_EQ(std::memcmp(form->GetGraphic()->ScanLine(y), original.ScanLine(y), 120 * 3), 0) << y;
    ASSERT_TRUE(form->PasteFromClipboard());
    EXPECT_EQ(CaptionFile(*form), QStringLiteral("Image2.bmp"));

    // Another program's picture pastes too; an empty clipboard changes nothing.
    QImage theirs(5, 4, QImage::Format_ARGB32);
    theirs.fill(QColor(10, 20, 30));
    QApplication::clipboard()->setImage(theirs);
    ASSERT_TRUE(form->PasteFromClipboard());
    EXPECT_EQ(form->GetGraphic()->Width(), 5);
    // A 24-bit bitmap row stores blue first, and QColor(10, 20, 30) has blue 30.
    EXPECT_EQ(form->GetGraphic()->ScanLine(0)[0], 30); // blue first
    QApplication::clipboard()->clear();
    // An empty clipboard makes paste return false and keeps the 5-pixel-wide picture.
    EXPECT_FALSE(form->PasteFromClipboard());
    EXPECT_EQ(form->GetGraphic()->Width(), 5);
}

// Pasting from an empty clipboard leaves the picture as it was, unchanged
// too: leaving it afterwards puts no save question.
TEST_F(FileCommandsTest, PastingNothingLeavesThePictureUnchanged)
{
    ASSERT_FALSE(AsksToSaveChanges(*form));
    const QString before = CaptionFile(*form);
    QApplication::clipboard()->clear();
    EXPECT_FALSE(form->PasteFromClipboard());
    EXPECT_EQ(CaptionFile(*form), before);
    EXPECT_FALSE(AsksToSaveChanges(*form));
}

TEST_F(FileCommandsTest, APictureWithoutAFileIsSavedThroughTheDialog)
{
    // The process's working folder is no place the user chose.
    const QString cwd = MakeTempDir(QStringLiteral("cwd"));
    const QString savedCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd));
    form->activateWindow();
    QApplication::processEvents();
    // Key presses go straight to ScrollBox, followed by an event pass so the command runs before
    // the checks.
    auto ctrl = [this](int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
        QApplication::sendEvent(form->ScrollBox, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::ControlModifier);
        QApplication::sendEvent(form->ScrollBox, &release);
        QApplication::processEvents();
    };
    int dialogs = 0;
    QString chosen;
    form->RunSaveDialog = [&](TTavSaveDialog& d) {
        ++dialogs;
        d.setDirectory(dir);
        d.SetCurrentFileName(chosen);
        // An empty name stands for cancelling the dialog.
        return !chosen.isEmpty();
    };
    QImage theirs(6, 5, QImage::Format_RGB32);
    theirs.fill(QColor(200, 10, 20));
    QApplication::clipboard()->setImage(theirs);
    ctrl(Qt::Key_V);
    ASSERT_EQ(form->GetGraphic()->Width(), 6);
    ASSERT_EQ(CaptionFile(*form), QStringLiteral("Image1.bmp"));

    // Ctrl+S asks where; cancelled, nothing is written anywhere.
    ctrl(Qt::Key_S);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(QDir(cwd).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(AsksToSaveChanges(*form));
    // Confirmed: the picture is that file from now on, and the next Ctrl+S
    // writes it without asking.
    chosen = QStringLiteral("pasted.bmp");
    ctrl(Qt::Key_S);
    EXPECT_EQ(dialogs, 2);
    const QString written = QDir(dir).filePath(chosen);
    EXPECT_EQ(CaptionFile(*form), chosen);
    EXPECT_EQ(Identify(QStringLiteral("%w %h"), written), QStringLiteral("6 5"));
    ASSERT_TRUE(QFile::remove(written));
    // Marked changed again so that Ctrl+S has something to write; the dialog count staying at 2
    // shows the known file is used.
    form->FModified = true;
    ctrl(Qt::Key_S);
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(Identify(QStringLiteral("%w %h"), written), QStringLiteral("6 5"));
    EXPECT_FALSE(AsksToSaveChanges(*form));

    // A picture dropped from another program keeps the shown name, but is
    // not written over that file.
    ASSERT_TRUE(form->OpenImageFile(source));
    const QByteArray before = [&] {
        QFile f(source);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // The dropped picture keeps photo.bmp as its caption, but Ctrl+S still opens the dialog, and
    // the cancel leaves the source bytes as they were.
    form->BitmapDropped(theirs);
    chosen.clear();
    ctrl(Qt::Key_S);
    EXPECT_EQ(dialogs, 3);
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_TRUE(QDir(cwd).entryList(QDir::Files).isEmpty());
    QDir::setCurrent(savedCwd);
}
