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
#include "windows/ImageView.h"
#include "windows/ListUnit.h"
#include "windows/ViewImageUnit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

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
    // As typed in a shell in the picture's folder, or with its whole path:
    // the name read ahead is the one the window asks for either way.
    struct TBackHome {
        QString here = QDir::currentPath();
        ~TBackHome() { QDir::setCurrent(here); }
    } backHome;
    ASSERT_TRUE(QDir::setCurrent(dir));
    const struct {
        bool ahead;
        QString typed;
    } starts[] = {{false, cut}, {true, cut}, {true, QStringLiteral("cut.jpg")}, {true, QStringLiteral("./cut.jpg")}};
    for (const auto& start : starts) {
        SCOPED_TRACE(start.typed.toStdString() + (start.ahead ? " read ahead" : ""));
        const QStringList args{QStringLiteral("orvek5"), start.typed};
        std::unique_ptr<TFirstPictureRead> read;
        if (start.ahead) {
            const QString first = TFirstPictureRead::FirstPictureOf(args);
            ASSERT_EQ(first, cut);
            read = std::make_unique<TFirstPictureRead>(FormatManager(), first);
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

namespace {

// What the image window showed at its first paint of a picture.
struct TFirstPaint {
    bool seen = false;
    int shownWidth = 0, shownHeight = 0; // of the block painted
    uint32_t imageWidth = 0, imageHeight = 0, scaledWidth = 0, scaledHeight = 0;
    int zoomStep = 0;
    qint64 displayWidth = 0, displayHeight = 0;
    int horz = 0, vert = 0;
    QString size;
    QImage pixels;
    bool waitCursor = false; // the application's wait cursor was on
};

// Watches the image window's first paint of a picture, and lets the worker
// read the full picture only then: the full picture comes after whatever
// was painted first, however fast it decodes. `between` runs at that paint.
class TFirstPaintProbe : public QObject {
public:
    TFirstPaintProbe(TFirstPictureRead& read, std::function<void(TViewImageForm*)> between)
        : read_(read), between_(std::move(between))
    {
        qApp->installEventFilter(this);
    }
    ~TFirstPaintProbe() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || paint.seen)
            return false;
        auto* box = qobject_cast<TImageScrollBox*>(watched->parent());
        auto* view = box ? qobject_cast<TViewImageForm*>(box->window()) : nullptr;
        if (!view || box->viewport() != watched || !view->GetGraphic() || view->GetGraphic()->Empty())
            return false;
        paint.seen = true;
        const TBitmap& g = *view->GetGraphic();
        paint.shownWidth = g.Width();
        paint.shownHeight = g.Height();
        paint.pixels = g.ToQImage();
        paint.imageWidth = view->FImageWidth;
        paint.imageHeight = view->FImageHeight;
        paint.scaledWidth = view->FScaledWidth;
        paint.scaledHeight = view->FScaledHeight;
        paint.zoomStep = view->FZoomStep;
        paint.displayWidth = box->DisplayWidth();
        paint.displayHeight = box->DisplayHeight();
        paint.horz = box->HorzPosition();
        paint.vert = box->VertPosition();
        paint.size = view->StatusText(0);
        paint.waitCursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        if (between_)
            between_(view);
        read_.ApplicationReady();
        return false;
    }
    TFirstPaint paint;

private:
    TFirstPictureRead& read_;
    std::function<void(TViewImageForm*)> between_;
};

// The pixels of a plain read by a codec host as the program's.
QImage PlainRead(const QString& file)
{
    FakeHostServices host;
    SetHostServices(&host);
    TFormatManager manager;
    manager.LoadPlugins();
    manager.LoadSettings();
    TBitmap bmp;
    EXPECT_EQ(manager.LoadGraphic(file, &bmp), 0);
    SetHostServices(nullptr);
    return bmp.ToQImage();
}

// The main form started on `file` with the first picture read ahead. With
// `hold`, the worker may read only once the window has painted a picture
// (or after a few seconds, should it never).
// The window's first paint of the picture drew a reduced copy: a block
// smaller than the picture whose place it takes.
bool ReducedCopyPaintedFirst(const TFirstPaintProbe& probe)
{
    return probe.paint.seen && probe.paint.shownWidth < int(probe.paint.imageWidth);
}

struct TStartedOn {
    std::unique_ptr<TFirstPictureRead> read;
    std::unique_ptr<TFirstPaintProbe> probe;
    std::unique_ptr<TMainForm> form;
    std::thread fallback;
    std::atomic<bool> stop{false};

    TStartedOn(const QString& file, bool hold, std::function<void(TViewImageForm*)> between = {})
    {
        read = std::make_unique<TFirstPictureRead>(FormatManager(), file);
        probe = std::make_unique<TFirstPaintProbe>(*read, std::move(between));
        if (!hold)
            read->ApplicationReady();
        fallback = std::thread([this] {
            for (int i = 0; i < 500 && !stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            read->ApplicationReady();
        });
        form = std::make_unique<TMainForm>(QStringList{QStringLiteral("orvek5"), file}, false, read.get());
        QApplication::processEvents();
    }
    ~TStartedOn()
    {
        stop = true;
        fallback.join();
        form.reset();
        probe.reset();
        read.reset();
    }
};

} // namespace

// A JPEG the window shows reduced is painted first from a copy decoded at
// the DCT scale of its size on the screen, in the full picture's place;
// the full picture then takes its place, pixel for pixel a plain read, and
// a command given in between works on the full picture.
TEST(FirstPicture, ReducedCopyIsPaintedFirstInThePicturesPlace)
{
    ASSERT_TRUE(HaveTool(QStringLiteral("convert"))) << "ImageMagick's convert is needed (package imagemagick)";
    const QString dir = MakeTempDir(QStringLiteral("firstreduced"));
    const struct {
        const char* name;
        QStringList make;
    } cases[] = {
        {"colour.jpg",
         {QStringLiteral("-size"), QStringLiteral("2000x1500"), QStringLiteral("gradient:red-blue"),
          QStringLiteral("-attenuate"), QStringLiteral("0.4"), QStringLiteral("+noise"), QStringLiteral("Gaussian"),
          QStringLiteral("-quality"), QStringLiteral("90")}},
        {"grey.jpg",
         {QStringLiteral("-size"), QStringLiteral("1700x2100"), QStringLiteral("gradient:"), QStringLiteral("-attenuate"),
          QStringLiteral("0.4"), QStringLiteral("+noise"), QStringLiteral("Gaussian"), QStringLiteral("-colorspace"),
          QStringLiteral("Gray"), QStringLiteral("-quality"), QStringLiteral("85")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = Make(dir, QString::fromLatin1(c.name), c.make);
        const QImage plain = PlainRead(file);
        ASSERT_FALSE(plain.isNull());
        QClipboard* clipboard = QApplication::clipboard();
        clipboard->clear();
        TStartedOn start(file, true, [](TViewImageForm* view) {
            // Given while the copy shows: it runs once the full picture is in.
            QMetaObject::invokeMethod(view, [view] { view->Copy1Click(); }, Qt::QueuedConnection);
        });
        QApplication::processEvents();
        EXPECT_TRUE(ReducedCopyPaintedFirst(*start.probe));
        TViewImageForm* view = start.form->ViewImageForm();
        ASSERT_TRUE(view && view->GetGraphic());
        const TFirstPaint& first = start.probe->paint;
        ASSERT_TRUE(first.seen);
        // (a) The copy, at the display's own size, in the picture's geometry.
        EXPECT_LT(first.shownWidth, plain.width());
        EXPECT_EQ(first.shownWidth, int(first.scaledWidth));
        EXPECT_EQ(first.shownHeight, int(first.scaledHeight));
        EXPECT_EQ(first.imageWidth, uint32_t(plain.width()));
        EXPECT_EQ(first.imageHeight, uint32_t(plain.height()));
        EXPECT_LT(first.zoomStep, 0);
        // The wait cursor comes after the copy is on the screen (making it
        // takes longer than the paint) and goes with the read.
        EXPECT_FALSE(first.waitCursor);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(first.size.startsWith(QStringLiteral("(%1*%2*").arg(plain.width()).arg(plain.height())))
            << first.size.toStdString();
        // The copy looks like the picture: against the picture reduced by
        // averaging, only the scaling filter differs.
        const QImage reduced = plain.scaled(first.shownWidth, first.shownHeight, Qt::IgnoreAspectRatio,
                                            Qt::SmoothTransformation);
        double diff = 0;
        for (int y = 0; y < reduced.height(); ++y)
            for (int x = 0; x < reduced.width(); ++x) {
                const QRgb a = reduced.pixel(x, y), b = first.pixels.pixel(x, y);
                diff += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            }
        EXPECT_LT(diff / (3.0 * reduced.width() * reduced.height()), 12.0);
        // (b) The full picture in its place, nothing else changed.
        const TBitmap& g = *view->GetGraphic();
        EXPECT_EQ(g.ToQImage(), plain);
        EXPECT_EQ(view->FZoomStep, first.zoomStep);
        EXPECT_EQ(view->FScaledWidth, first.scaledWidth);
        EXPECT_EQ(view->FScaledHeight, first.scaledHeight);
        EXPECT_EQ(view->ScrollBox->DisplayWidth(), first.displayWidth);
        EXPECT_EQ(view->ScrollBox->DisplayHeight(), first.displayHeight);
        EXPECT_EQ(view->ScrollBox->HorzPosition(), first.horz);
        EXPECT_EQ(view->ScrollBox->VertPosition(), first.vert);
        EXPECT_EQ(view->StatusText(0), first.size);
        EXPECT_EQ(view->FFileName, file);
        EXPECT_TRUE(view->windowTitle().contains(QFileInfo(file).fileName()));
        // (c) The copy command took the full picture.
        const QImage copied = clipboard->image();
        EXPECT_EQ(copied.size(), plain.size());
    }
}

// Not a JPEG, or shown at 100 %: no copy, the first paint is the picture.
TEST(FirstPicture, PicturesNotShownReducedTakeTheFullRoad)
{
    ASSERT_TRUE(HaveTool(QStringLiteral("convert"))) << "ImageMagick's convert is needed (package imagemagick)";
    const QString dir = MakeTempDir(QStringLiteral("firstfull"));
    const QString png = Make(dir, QStringLiteral("big.png"),
                             {QStringLiteral("-size"), QStringLiteral("2000x1500"), QStringLiteral("gradient:red-blue")});
    const QString small = Make(dir, QStringLiteral("small.jpg"),
                               {QStringLiteral("-size"), QStringLiteral("320x200"), QStringLiteral("plasma:"),
                                QStringLiteral("-quality"), QStringLiteral("90")});
    for (const QString& file : {png, small}) {
        SCOPED_TRACE(file.toStdString());
        const QImage plain = PlainRead(file);
        TStartedOn start(file, false);
        EXPECT_FALSE(ReducedCopyPaintedFirst(*start.probe));
        const TFirstPaint& first = start.probe->paint;
        ASSERT_TRUE(first.seen);
        EXPECT_EQ(first.shownWidth, plain.width());
        EXPECT_EQ(first.shownHeight, plain.height());
        EXPECT_EQ(start.form->ViewImageForm()->GetGraphic()->ToQImage(), plain);
    }
}

// A JPEG cut short or with a broken header on the reduced road: the full
// read says what is wrong, as it does without the copy, and holds the
// pixels a plain read gives.
TEST(FirstPicture, DamagedJpegOnTheReducedRoad)
{
    ASSERT_TRUE(HaveTool(QStringLiteral("convert"))) << "ImageMagick's convert is needed (package imagemagick)";
    const QString dir = MakeTempDir(QStringLiteral("firstdamaged"));
    const QString whole = Make(dir, QStringLiteral("whole.jpg"),
                               {QStringLiteral("-size"), QStringLiteral("2000x1500"), QStringLiteral("gradient:red-blue"),
                                QStringLiteral("-attenuate"), QStringLiteral("0.4"), QStringLiteral("+noise"),
                                QStringLiteral("Gaussian"), QStringLiteral("-quality"), QStringLiteral("90")});
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    QByteArray badFrame = bytes;
    const qsizetype sof = badFrame.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    badFrame[sof + 9] = char(7); // seven components
    const struct {
        const char* name;
        QByteArray data;
        bool opens;
    } cases[] = {
        {"cut.jpg", bytes.left(bytes.size() / 2), true},
        {"frame.jpg", badFrame, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = QDir(dir).filePath(QString::fromLatin1(c.name));
        {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.data);
        }
        FakeHostServices host;
        SetHostServices(&host);
        TFormatManager manager;
        manager.LoadPlugins();
        manager.LoadSettings();
        TBitmap plain;
        const int plainResult = manager.LoadGraphic(file, &plain);
        SetHostServices(nullptr);
        EXPECT_EQ(plainResult == 0, c.opens);
        // A file that gets no copy is read at once.
        TStartedOn start(file, c.opens);
        EXPECT_EQ(ReducedCopyPaintedFirst(*start.probe), c.opens);
        TViewImageForm* view = start.form->ViewImageForm();
        ASSERT_TRUE(view && view->GetGraphic());
        if (c.opens) {
            EXPECT_EQ(view->GetGraphic()->ToQImage(), plain.ToQImage());
            int damaged = 0;
            for (const QString& w : start.form->FServices->Warnings())
                damaged += w.contains(QStringLiteral("Premature end")) ? 1 : 0;
            EXPECT_EQ(damaged, 1);
        } else {
            EXPECT_TRUE(view->GetGraphic()->Empty());
            EXPECT_EQ(view->FImageWidth, 0u);
            EXPECT_FALSE(view->StatusText(2).isEmpty());
        }
    }
}
