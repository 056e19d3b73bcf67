// The first picture of the command line, read on a worker while the main
// form is built: which argument it is, and that taking it from the worker
// gives what the codec host's own read gives (result, pixels, facts of the
// last image, warnings, busy brackets, the pages of a multi-page file),
// with the picture decoded once.
#include "Bitmap.h"
#include "HostServices.h"
#include "TestSupport.h"
#include "formats/TavixFormatManager.h"
#include "shell/FirstPicture.h"
#include "shell/MainFormServices.h"
#include "shell/MainUnit.h"
#include "windows/ListUnit.h"
#include "windows/ViewImageUnit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

using namespace testsupport;

namespace {

// ImageMagick writes the file; `format` (such as "BMP3:") goes before its name.
QString Make(const QString& dir, const QString& name, const QStringList& convertArgs,
             const QString& format = QString())
{
    const QString path = QDir(dir).filePath(name);
    EXPECT_TRUE(Run(QStringLiteral("convert"), convertArgs + QStringList{format + path})) << name.toStdString();
    return path;
}

// What one LoadGraphic left behind.
struct TReadOutcome {
    int result = -1;
    int width = 0, height = 0, bits = 0;
    QByteArray pixels;
    QStringList warnings;
    int brackets = 0;
    QString openError, lastFile, comment, formatName;
    int infoWidth = 0;
    bool exif = false;
    QDateTime exifDate;
    QList<QPair<QString, int>> pages;
};

TReadOutcome Read(const QString& file, bool ahead, bool* taken = nullptr, const QString& askFor = QString())
{
    FakeHostServices host;
    SetHostServices(&host);
    TReadOutcome out;
    {
        TFormatManager manager;
        manager.LoadPlugins();
        manager.LoadSettings();
        manager.SetAddPagesToPlayList([&out](const QString& name, int n) { out.pages.append({name, n}); });
        std::unique_ptr<TFirstPictureRead> read;
        if (ahead) {
            read = std::make_unique<TFirstPictureRead>(manager, file);
            read->ApplicationReady();
        }
        TBitmap bmp;
        out.result = manager.LoadGraphic(askFor.isEmpty() ? file : askFor, &bmp);
        if (taken)
            *taken = read && read->Taken();
        out.width = bmp.Width();
        out.height = bmp.Height();
        out.bits = bmp.BitsPerPixel();
        for (int y = 0; y < bmp.Height(); ++y)
            out.pixels += QByteArray(reinterpret_cast<const char*>(bmp.ScanLine(y)), (bmp.Width() * out.bits + 7) / 8);
        out.openError = manager.LastOpenError();
        out.lastFile = manager.LastFileName();
        out.comment = manager.LastComment();
        out.formatName = manager.LastFileInfo().FormatName;
        out.infoWidth = manager.LastImageInfo().width;
        out.exif = manager.LastExif() != nullptr;
        out.exifDate = manager.LastFileInfo().ExifDate;
    }
    out.warnings = host.warnings;
    out.brackets = host.busyBrackets;
    SetHostServices(nullptr);
    return out;
}

void ExpectSame(const TReadOutcome& a, const TReadOutcome& b)
{
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.bits, b.bits);
    EXPECT_TRUE(a.pixels == b.pixels) << "the pixels differ";
    EXPECT_EQ(a.warnings, b.warnings);
    EXPECT_EQ(a.brackets, b.brackets);
    EXPECT_EQ(a.openError, b.openError);
    EXPECT_EQ(a.lastFile, b.lastFile);
    EXPECT_EQ(a.comment, b.comment);
    EXPECT_EQ(a.formatName, b.formatName);
    EXPECT_EQ(a.infoWidth, b.infoWidth);
    EXPECT_EQ(a.exif, b.exif);
    EXPECT_EQ(a.exifDate, b.exifDate);
    EXPECT_EQ(a.pages, b.pages);
}

} // namespace

TEST(FirstPicture, WhichArgumentIsReadAhead)
{
    const QString dir = MakeTempDir(QStringLiteral("firstarg"));
    const QString jpg = QDir(dir).filePath(QStringLiteral("a.jpg"));
    const QString list = QDir(dir).filePath(QStringLiteral("l.qls"));
    const QString raw = QDir(dir).filePath(QStringLiteral("r.raw"));
    for (const QString& f : {jpg, list, raw}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    const QString missing = QDir(dir).filePath(QStringLiteral("none.jpg"));
    const struct {
        QStringList args;
        QString first;
    } cases[] = {
        {{}, {}},
        {{jpg}, jpg},
        {{QStringLiteral("-full"), jpg, QStringLiteral("-nosplash")}, jpg},
        {{jpg, dir}, jpg},
        {{dir, jpg}, {}},                                  // the folder's files come first
        {{QStringLiteral("-dir"), dir, jpg}, {}},          // so do those of "-dir"
        {{jpg, QStringLiteral("-dir"), dir}, jpg},
        {{jpg, QStringLiteral("-play")}, {}},              // a slide show opens nothing at the start
        {{QStringLiteral("-unassociateall"), jpg}, {}},
        {{list}, {}},                                      // a play list's first entry is opened
        {{raw}, {}},                                       // the RAW dialog comes first
        {{missing}, {}},                                   // the GUI says why
        {{QStringLiteral("https://example.org/a.jpg")}, {}},
        {{jpg + QStringLiteral("?0002")}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(TFirstPictureRead::FirstPictureOf(QStringList{QStringLiteral("orvek5")} + c.args), c.first);
    }
}

TEST(FirstPicture, TakenReadIsTheHostsOwnRead)
{
    ASSERT_TRUE(HaveTool(QStringLiteral("convert"))) << "ImageMagick's convert is needed (package imagemagick)";
    const QString dir = MakeTempDir(QStringLiteral("firstread"));
    const QString photo = Make(dir, QStringLiteral("photo.jpg"),
                               {QStringLiteral("-size"), QStringLiteral("96x64"), QStringLiteral("plasma:"),
                                QStringLiteral("-comment"), QStringLiteral("a comment"), QStringLiteral("-quality"),
                                QStringLiteral("90")});
    // EXIF with a picture date: the facts of the last image carry it.
    ASSERT_TRUE(HaveTool(QStringLiteral("exiftool"))) << "exiftool is needed (package libimage-exiftool-perl)";
    ASSERT_TRUE(testsupport::Run(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                                  QStringLiteral("-DateTimeOriginal=2020:01:02 03:04:05"),
                                                  QStringLiteral("-Artist=Someone"), photo}));
    // Cut in half: the codec warns that the file is damaged and still
    // gives its rows.
    const QString cut = QDir(dir).filePath(QStringLiteral("cut.jpg"));
    {
        QFile in(photo), out(cut);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
        const QByteArray bytes = in.readAll();
        out.write(bytes.left(bytes.size() / 2));
    }
    const QString bmp = Make(dir, QStringLiteral("grey.bmp"),
                             {QStringLiteral("-size"), QStringLiteral("33x17"), QStringLiteral("gradient:"),
                              QStringLiteral("-type"), QStringLiteral("Grayscale")}, QStringLiteral("BMP3:"));
    const QString gif = Make(dir, QStringLiteral("two.gif"),
                             {QStringLiteral("-size"), QStringLiteral("20x10"), QStringLiteral("xc:red"),
                              QStringLiteral("xc:blue")});
    const QString notImage = QDir(dir).filePath(QStringLiteral("text.jpg"));
    {
        QFile f(notImage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture at all");
    }
    for (const QString& file : {photo, cut, bmp, gif, notImage}) {
        SCOPED_TRACE(file.toStdString());
        const TReadOutcome plain = Read(file, false);
        bool taken = false;
        const TReadOutcome ahead = Read(file, true, &taken);
        EXPECT_TRUE(taken);
        ExpectSame(plain, ahead);
        if (file == cut) {
            ASSERT_EQ(ahead.warnings.size(), 1);
            EXPECT_TRUE(ahead.warnings[0].contains(QStringLiteral("Premature end"))) << ahead.warnings[0].toStdString();
        }
        if (file == gif) {
            ASSERT_EQ(ahead.pages.size(), 1);
            EXPECT_EQ(ahead.pages[0].second, 2);
        }
        if (file == notImage) {
            EXPECT_EQ(ahead.result, 1);
            EXPECT_FALSE(ahead.openError.isEmpty());
        }
        if (file == photo) {
            EXPECT_TRUE(ahead.exif);
            EXPECT_TRUE(ahead.exifDate.isValid());
        }
    }
}

TEST(FirstPicture, AnotherFileFirstIsReadAsUsual)
{
    ASSERT_TRUE(HaveTool(QStringLiteral("convert"))) << "ImageMagick's convert is needed (package imagemagick)";
    const QString dir = MakeTempDir(QStringLiteral("firstother"));
    const QString a = Make(dir, QStringLiteral("a.bmp"), {QStringLiteral("-size"), QStringLiteral("8x6"),
                                                          QStringLiteral("xc:red")}, QStringLiteral("BMP3:"));
    const QString b = Make(dir, QStringLiteral("b.bmp"), {QStringLiteral("-size"), QStringLiteral("5x9"),
                                                          QStringLiteral("xc:blue")}, QStringLiteral("BMP3:"));
    bool taken = true;
    const TReadOutcome other = Read(a, true, &taken, b);
    EXPECT_FALSE(taken);
    ExpectSame(Read(b, false), other);
}

// Started with one file of a folder (the folder's files go into the list
// afterwards), the picture is read once: a damaged file warns once.
TEST(FirstPicture, MainFormReadsTheFirstPictureOnce)
{
    ASSERT_TRUE(HaveTool(QStringLiteral("convert"))) << "ImageMagick's convert is needed (package imagemagick)";
    const QString dir = MakeTempDir(QStringLiteral("firstonce"));
    const QString photo = Make(dir, QStringLiteral("photo.jpg"), {QStringLiteral("-size"), QStringLiteral("64x48"),
                                                                  QStringLiteral("plasma:")});
    Make(dir, QStringLiteral("other.bmp"), {QStringLiteral("-size"), QStringLiteral("8x6"), QStringLiteral("xc:red")},
         QStringLiteral("BMP3:"));
    const QString cut = QDir(dir).filePath(QStringLiteral("cut.jpg"));
    {
        QFile in(photo), out(cut);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
        const QByteArray bytes = in.readAll();
        out.write(bytes.left(bytes.size() / 2));
    }
    for (bool ahead : {false, true}) {
        SCOPED_TRACE(ahead);
        const QStringList args{QStringLiteral("orvek5"), cut};
        std::unique_ptr<TFirstPictureRead> read;
        if (ahead) {
            read = std::make_unique<TFirstPictureRead>(FormatManager(), cut);
            read->ApplicationReady();
        }
        {
            TMainForm form(args, false);
            QApplication::processEvents();
            ASSERT_TRUE(form.FConfig.EqueueDirIfOne);
            EXPECT_EQ(form.ListCount(), 3) << "the folder's files are listed";
            EXPECT_EQ(form.ListGetCurrentFile(), cut);
            ASSERT_TRUE(form.ViewImageForm() && form.ViewImageForm()->GetGraphic());
            EXPECT_EQ(form.ViewImageForm()->GetGraphic()->Width(), 64);
            int damaged = 0;
            for (const QString& w : form.FServices->Warnings())
                damaged += w.contains(QStringLiteral("Premature end")) ? 1 : 0;
            EXPECT_EQ(damaged, 1);
            if (read) {
                EXPECT_TRUE(read->Taken());
            }
        }
        read.reset();
    }
}
