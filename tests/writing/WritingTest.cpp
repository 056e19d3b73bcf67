// The codec host's write roads, with the recording test codec and the
// program's own codecs.
#include "Bitmap.h"
#include "HostServices.h"
#include "RecordingCodec.h"
#include "formats/TavixFormatManager.h"
#include "TestSupport.h"

#include "formats/fmtConfigUnit.h"
#include "QELFilterUtils.h"
#include "processing/TavixFilterManager.h"
#include "processing/filters/ChannelFilters.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTimer>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Returns the whole file, or an empty array when the file cannot be opened, so a missing file
// compares equal to empty content.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A 24-bit picture with many colours.
void MakeColourful(TBitmap& b, int w = 16, int h = 8)
{
    // The channels are red x*15, green y*30 and blue (x+y)*7, cast to uint8_t. At 16x8 they top
    // out at 225, 210 and 154. At 20x10 the red channel wraps: x=19 gives 285, which becomes 29.
    b.SetPixelFormat(pf24bit);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, MakeColor(uint8_t(x * 15), uint8_t(y * 30), uint8_t((x + y) * 7)));
}

class WritingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetHostServices(&host);
        dir = testsupport::MakeTempDir(QStringLiteral("writing"));
        // The tests set the codec's behaviour ("formats", "fail", "null", "applyOptions") through
        // this handle and read back its log and writes. They rely on it reaching the codec that
        // the hosts load from the same path.
        rec = std::make_unique<RecordingCodec>(QStringLiteral(QEL_RECORDING_CODEC_PATH));
        ASSERT_TRUE(rec->Loaded()) << rec->Error().toStdString();
        // Reset starts each test from the codec's default settings.
        rec->Reset();
    }
    void TearDown() override { SetHostServices(nullptr); }

    // A host with only the recording codec, its rows as given.
    std::unique_ptr<TFormatManager> RecordingHost(const QString& formats)
    {
        // Rows are separated by ';' and fields by ','. The tests take the third field as the
        // extension. A row without 'w' refuses saving, and a row without 'p' refuses multi-page
        // saving.
        rec->Set("formats", formats);
        // Codecs::None keeps the manager's own codecs out, so the recording plugin is codec 0 and
        // the only one, as the count check confirms.
        auto fm = std::make_unique<TFormatManager>(TFormatManager::Codecs::None);
        fm->LoadPlugin(QStringLiteral(QEL_RECORDING_CODEC_PATH));
        EXPECT_EQ(fm->CodecCount(), 1);
        // Calls made while loading are cleared, so Calls() shows only what the save does.
        rec->ClearLog();
        return fm;
    }
    QStringList Calls() const
    {
        // Log lines starting with "test " are dropped; the rest are the codec's entry points in
        // the order they were called.
        QStringList out;
        for (const QString& l : rec->Log())
            if (!l.startsWith(QLatin1String("test ")))
                out << l;
        return out;
    }
    QStringList FolderEntries() const
    {
        // Hidden files are listed too, so a leftover temporary file shows up even if its name
        // starts with a dot.
        return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    FakeHostServices host;
    QString dir;
    std::unique_ptr<RecordingCodec> rec;
};

TEST_F(WritingTest, SingleWriteDrivesOpenWritePageCloseAndRenamesIntoPlace)
{
    auto fm = RecordingHost(QStringLiteral("REC,Recording Images,rec,rw"));
    TBitmap b;
    MakeColourful(b, 5, 3);
    const QString target = QDir(dir).filePath(QStringLiteral("out.rec"));
    ASSERT_EQ(fm->SaveGraphic(target, &b), 0);
    // A single-page save drives exactly these three calls, in this order.
    EXPECT_EQ(Calls(), QStringList({"open 1", "writePage 0", "close"}));
    // The record gives page 0, sub-format 0, a 5x3 image at 24 bits and a page count of 1.
    EXPECT_EQ(rec->Writes(), QStringList{"page 0 format 0 image 5x3x24 colours 0 palette -1 meta 0 pageCount 1"});
    EXPECT_EQ(ReadAll(target), QByteArray("REC1\npage 0 5x3x24\n"));
    EXPECT_EQ(FolderEntries(), QStringList{"out.rec"}); // no temporary file left
    EXPECT_EQ(b.Width(), 5);                             // the handles came back
    EXPECT_TRUE(host.warnings.isEmpty());
    EXPECT_FALSE(host.busy);
    // The template keeps its own copy of the name.
    int codec, sub;
    ASSERT_TRUE(fm->FindWritableFormat(QStringLiteral("REC"), codec, sub));
    // The template's fileName must equal the full target path as passed, not only the file name.
    EXPECT_EQ(QString::fromUtf8(fm->FormatTemplate(codec, sub)->fileName), target);
}

TEST_F(WritingTest, FailedWriteLeavesTheOriginalByteIdentical)
{
    // A failure is injected at each of the two write steps in turn, with a new host built for each
    // round.
    for (const char* failing : {"openWrite", "writePage"}) {
        SCOPED_TRACE(failing);
        auto fm = RecordingHost(QStringLiteral("REC,Recording Images,rec,rw"));
        rec->Set("fail", QString::fromLatin1(failing));
        const QString target = QDir(dir).filePath(QStringLiteral("keep.rec"));
        const QByteArray original("the original file\n");
        {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(original);
        }
        host.warnings.clear();
        TBitmap b;
        MakeColourful(b);
        // SaveGraphic returns 1 on failure and 0 on success, as the other tests check.
        EXPECT_EQ(fm->SaveGraphic(target, &b), 1);
        EXPECT_EQ(ReadAll(target), original);
        EXPECT_EQ(FolderEntries(), QStringList{"keep.rec"});
        // The codec's own message may come first; the host's names the file.
        ASSERT_FALSE(host.warnings.isEmpty());
        // The host's own warning comes last and quotes the bare file name, not the path.
        EXPECT_TRUE(host.warnings.last().contains(QLatin1String("\"keep.rec\""))) << host.warnings.last().toStdString();
        // The picture still holds its pixels after the failed save.
        EXPECT_FALSE(b.Empty());
    }
}

TEST_F(WritingTest, WriteLimitsApplyToTheFileNotToTheImageOnScreen)
{
    struct Case {
        const char* row;
        int bits;      // of the image on screen
        bool grey;     // an 8-bit grey palette
        int written;   // bits the codec receives
    };
    // Each row bounds what the file may take, and each case checks only the bits the codec
    // receives. From these cases, the GT row sends an 8-bit grey picture as 8 bits, an 8-bit
    // picture without the grey palette as 24 bits, and a 32-bit picture as 24 bits.
    const Case cases[] = {
        {"ONE,One channel,one,rw,1,1,1,8", 24, false, 8},
        {"ONE,One channel,one,rw,1,1,1,8", 8, true, 8},
        {"TRUE,True colour,tru,rw,3,3,8,8", 8, true, 24},
        {"GT,Grey or true colour,gt,rwg", 8, false, 24},
        {"GT,Grey or true colour,gt,rwg", 8, true, 8},
        {"GT,Grey or true colour,gt,rwg", 32, false, 24},
        {"ANY,Anything,any,rw", 32, false, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " from " + std::to_string(c.bits));
        auto fm = RecordingHost(QString::fromLatin1(c.row));
        rec->ClearLog();
        TBitmap b;
        MakeColourful(b);
        // The picture is converted to 8 bits; in grey cases the palette is then replaced by a
        // 256-step grey ramp, while the pixel indexes stay as the conversion left them.
        if (c.bits == 8) {
            ASSERT_TRUE(b.SetPixelFormat(pf8bit));
            if (c.grey) {
                QelRGBQuad grey[256];
                for (int i = 0; i < 256; ++i)
                    grey[i] = QelRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
                b.SetColors(grey, 256);
            }
        } else if (c.bits == 32) {
            ASSERT_TRUE(b.SetPixelFormat(pf32bit));
        }
        // The first row is copied before the save and compared after it, proving that the
        // reduction worked on a copy while the picture keeps its bits and pixels.
        const std::vector<uint8_t> before(b.ScanLine(0), b.ScanLine(0) + b.Stride());
        // The extension is the third comma field, for example "tru" for the TRUE row.
        const QString ext = QString::fromLatin1(c.row).section(QLatin1Char(','), 2, 2);
        ASSERT_EQ(fm->SaveGraphic(QDir(dir).filePath(QStringLiteral("x.") + ext), &b), 0);
        ASSERT_EQ(rec->Writes().size(), 1);
        // The trailing space matters: in "16x8x24 " the height's "x8" is followed by 'x', so "x8 "
        // matches only the bit count.
        EXPECT_TRUE(rec->Writes()[0].contains(QStringLiteral("x%1 ").arg(c.written))) << rec->Writes()[0].toStdString();
        EXPECT_EQ(b.BitsPerPixel(), c.bits);
        EXPECT_EQ(std::vector<uint8_t>(b.ScanLine(0), b.ScanLine(0) + b.Stride()), before);
    }
}

TEST_F(WritingTest, NamesNoCodecWritesAreRefused)
{
    // Each save below meets one refusal: an unknown extension, a read-only row, a null picture,
    // and sub-format 5 when only 0 and 1 exist. The empty log and empty folder show the refusal
    // comes before the codec opens anything.
    auto fm = RecordingHost(QStringLiteral("REC,Recording Images,rec,rw;RO,Read only,ro,r"));
    TBitmap b;
    MakeColourful(b);
    EXPECT_EQ(fm->SaveGraphic(QDir(dir).filePath(QStringLiteral("a.xyz")), &b), 1);
    EXPECT_EQ(fm->SaveGraphic(QDir(dir).filePath(QStringLiteral("a.ro")), &b), 1);
    EXPECT_EQ(fm->SaveGraphic(QDir(dir).filePath(QStringLiteral("a.rec")), nullptr), 1);
    EXPECT_EQ(fm->SaveWithCodec(QDir(dir).filePath(QStringLiteral("a.rec")), &b, 0, 5), 1);
    EXPECT_TRUE(Calls().isEmpty());
    EXPECT_TRUE(FolderEntries().isEmpty());
}

TEST_F(WritingTest, MultiPageWritesEveryPageAndFailsWhenOneIsLost)
{
    auto fm = RecordingHost(QStringLiteral("REC,Recording Images,rec,rwp"));
    // Pages to read: files of the recording format (signature REC1).
    QStringList pages;
    // Each input holds only the signature line, and the write records show each one read as a 3x2
    // picture at 24 bits.
    for (int i = 0; i < 3; ++i) {
        const QString p = QDir(dir).filePath(QStringLiteral("in%1.rec").arg(i));
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("REC1\n");
        pages << p;
    }
    const QString target = QDir(dir).filePath(QStringLiteral("all.rec"));
    rec->ClearLog();
    ASSERT_EQ(fm->SaveMultiPage(target, pages), 0);
    const QStringList writes = rec->Writes();
    ASSERT_EQ(writes.size(), 3);
    // The last page's record carries index 2 and the full count of 3.
    EXPECT_TRUE(writes[2].startsWith(QLatin1String("page 2 format 0 image 3x2x24")));
    EXPECT_TRUE(writes[2].endsWith(QLatin1String("pageCount 3")));
    EXPECT_EQ(ReadAll(target), QByteArray("REC1\npage 0 3x2x24\npage 1 3x2x24\npage 2 3x2x24\n"));

    // The second name cannot be read: nothing replaces the file written before.
    const QByteArray before = ReadAll(target);
    // The second name now points to a file that does not exist.
    pages[1] = QDir(dir).filePath(QStringLiteral("missing.rec"));
    host.warnings.clear();
    EXPECT_EQ(fm->SaveMultiPage(target, pages), 1);
    EXPECT_EQ(ReadAll(target), before);
    EXPECT_FALSE(host.warnings.isEmpty());
    // Filtering on "all", hidden files included, catches any temporary named after the target.
    EXPECT_EQ(QDir(dir).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral("all")), QStringList{"all.rec"});

    // A row without several pages is refused.
    auto single = RecordingHost(QStringLiteral("REC,Recording Images,rec,rw"));
    // The same pages go to a host whose row lacks 'p'.
    EXPECT_EQ(single->SaveMultiPage(target, pages), 1);
}

TEST_F(WritingTest, BuiltinCodecsWriteRealFiles)
{
    // This manager is built with its default codecs, unlike RecordingHost's Codecs::None, so bmp
    // and jpg names reach real writers.
    TFormatManager fm;
    TBitmap b;
    MakeColourful(b, 20, 10);
    for (const char* name : {"p.bmp", "p.jpg"}) {
        SCOPED_TRACE(name);
        const QString target = QDir(dir).filePath(QString::fromLatin1(name));
        ASSERT_EQ(fm.SaveGraphic(target, &b), 0) << host.warnings.join(QLatin1Char('\n')).toStdString();
        TBitmap back;
        ASSERT_EQ(fm.LoadGraphic(target, &back), 0);
        EXPECT_EQ(back.Width(), 20);
        EXPECT_EQ(back.Height(), 10);
    }
    // The thumbnail cache's JPEG.
    const QString cache = QDir(dir).filePath(QStringLiteral("thumb.jpg"));
    ASSERT_EQ(fm.SaveForCache(cache, &b), 0);
    // FF D8 is the JPEG start-of-image marker.
    EXPECT_TRUE(ReadAll(cache).startsWith("\xFF\xD8"));
    // The lookup goes by extension only, so "x.tiff" need not exist. An unknown extension gives an
    // empty string.
    EXPECT_EQ(fm.WriteFormatNameOfFile(QStringLiteral("x.tiff")), QStringLiteral("TIFF"));
    EXPECT_EQ(fm.WriteFormatNameOfFile(cache), QStringLiteral("JPEG"));
    EXPECT_EQ(fm.WriteFormatNameOfFile(QDir(dir).filePath(QStringLiteral("none.xyz"))), QString());
}

TEST_F(WritingTest, CodecsThatNameTheContentSeeTheFinalName)
{
    TFormatManager fm;
    TBitmap b;
    MakeColourful(b, 4, 2);
    // The ".cpp" name reaches a codec that writes C source with identifiers taken from the base
    // name, so "pic.cpp" must give WIDTH_pic. "WIDTH_." would come from a name starting with a
    // dot.
    const QString target = QDir(dir).filePath(QStringLiteral("pic.cpp"));
    ASSERT_EQ(fm.SaveGraphic(target, &b), 0) << host.warnings.join(QLatin1Char('\n')).toStdString();
    const QByteArray text = ReadAll(target);
    EXPECT_TRUE(text.contains("#define WIDTH_pic 4")) << text.left(200).toStdString();
    EXPECT_FALSE(text.contains("WIDTH_.")) << "an identifier made from a temporary name";
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"pic.cpp"});
}

TEST_F(WritingTest, NamesUpToTheFileSystemLimitCanBeSaved)
{
    TFormatManager fm;
    TBitmap b;
    MakeColourful(b, 6, 4);
    struct Case {
        int length; // bytes of the whole name
        const char* extension;
    } cases[] = {{248, "bmp"}, {255, "bmp"}, {255, "jpg"}, {252, "cpp"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " " + c.extension);
        const QString ext = QLatin1Char('.') + QLatin1String(c.extension);
        // Each name is all 'n' plus the extension. For 248 bytes with ".bmp", that is 244 'n'
        // characters followed by the 4-byte extension.
        const QString name = QString(c.length - ext.size(), QLatin1Char('n')) + ext;
        const QString target = QDir(dir).filePath(name);
        ASSERT_EQ(fm.SaveGraphic(target, &b), 0) << host.warnings.join(QLatin1Char('\n')).toStdString();
        EXPECT_GT(QFileInfo(target).size(), 0);
        // Saved again over itself, through the replacing road.
        ASSERT_EQ(fm.SaveGraphic(target, &b), 0);
        // The file is removed so the next case starts from an empty folder, which the check after
        // confirms.
        QFile::remove(target);
        EXPECT_TRUE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }
}

TEST_F(WritingTest, ACodecWithoutAPageWriterFailsTheSave)
{
    auto fm = RecordingHost(QStringLiteral("REC,Recording Images,rec,rw"));
    // The "null" setting names writePage as the entry point the codec leaves out.
    rec->Set("null", QStringLiteral("writePage"));
    // The host is built again after the setting, replacing the first one.
    fm = RecordingHost(QStringLiteral("REC,Recording Images,rec,rw"));
    TBitmap b;
    MakeColourful(b);
    const QString target = QDir(dir).filePath(QStringLiteral("none.rec"));
    EXPECT_EQ(fm->SaveGraphic(target, &b), 1);
    // After the failure, no file exists at the target, not even an empty one.
    EXPECT_FALSE(QFileInfo::exists(target)) << "no empty target";
    ASSERT_FALSE(host.warnings.isEmpty());
    EXPECT_TRUE(host.warnings.last().contains(QLatin1String("\"none.rec\"")));
    EXPECT_TRUE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    // The thumbnail cache's road too.
    EXPECT_EQ(fm->SaveForCache(target, &b), 1);
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(WritingTest, SubFormatsOfALibraryKeepTheirOwnOptions)
{
    // Two sub-formats of one library: codec 0, sub-formats 0 and 1.
    auto fm = RecordingHost(QStringLiteral("AAA,A Images,aaa,rw;BBB,B Images,bbb,rw"));
    // Changing sub-format 0's quality leaves sub-format 1 at 100, and saving a ".bbb" file reports
    // format 1.
    fm->FormatTemplate(0, 0)->options[FMT_OPT_QUALITY] = 33;
    EXPECT_EQ(fm->FormatTemplate(0, 1)->options[FMT_OPT_QUALITY], 100);
    EXPECT_EQ(fm->FormatTemplate(0, 1)->formatIndex, 1);
    TBitmap b;
    MakeColourful(b);
    ASSERT_EQ(fm->SaveGraphic(QDir(dir).filePath(QStringLiteral("x.bbb")), &b), 0);
    // value(0) gives an empty string when nothing was written, so a missing write fails the check
    // instead of indexing out of range.
    EXPECT_TRUE(rec->Writes().value(0).contains(QLatin1String("format 1 "))) << rec->Writes().value(0).toStdString();
}

TEST_F(WritingTest, ConfigureFormatCallsTheLibrarysPanelAndApplySlots)
{
    auto fm = RecordingHost(QStringLiteral("JPEG,Library JPEG,jpg,rw;REC,Recording Images,rec,rw"));
    // The codec's applyOptions sets option 1 to 42, as the checks at the end show.
    rec->Set("applyOptions", QStringLiteral("1=42"));
    // The modal window closes itself once shown; its caption is checked then.
    for (const char* format : {"REC", "JPEG"}) {
        SCOPED_TRACE(format);
        rec->ClearLog();
        QString caption;
        // singleShot(0) fires once the modal dialog's event loop runs. Clicking OK ends the dialog
        // so that ConfigureFormatByName returns; without this, the test would wait for a user.
        QTimer::singleShot(0, [&] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                caption = w->windowTitle();
                if (auto* form = qobject_cast<TfmtConfigForm*>(w))
                    form->OkBtn()->click();
            }
        });
        fm->ConfigureFormatByName(QString::fromLatin1(format));
        EXPECT_EQ(caption, QStringLiteral("Configure Format: ") + QString::fromLatin1(format));
        // Each configuration makes exactly one createOptions call and one applyOptions call.
        EXPECT_EQ(Calls(), QStringList({"createOptions", "applyOptions"}));
    }
    // Each sub-format's own template took the library's values.
    EXPECT_EQ(fm->FormatTemplate(0, 1)->options[1], 42);
    EXPECT_EQ(fm->FormatTemplate(0, 0)->options[1], 42);
    int codec, sub;
    ASSERT_TRUE(fm->FindFormat(QStringLiteral("REC"), codec, sub));
    EXPECT_EQ(fm->FormatTemplate(codec, sub)->formatIndex, 1);
}

} // namespace

namespace {

// The recording filter sets these two globals: parameter 0 of its last run and the number of runs.
int32_t gDepthAsked = -1;
int gDepthRuns = 0;
// The C linkage matches the filter entry point. After recording the call, it hands the record to
// ColorDepthFilter so the reduction still happens.
extern "C" int32_t RecordingDepthFilter(FilterRecord* record)
{
    ++gDepthRuns;
    GetIntParam(record, 0, gDepthAsked);
    return ColorDepthFilter(record);
}

TEST_F(WritingTest, OneChannelFormatsReduceThroughTheDepthFilter)
{
    // The filter found by identifier does the reduction, so a library that
    // serves "QEL_COLOR_DEPTH" serves the write limits too.
    static const FilterHeader replacement{uint32_t(sizeof(FilterHeader)), "QEL_COLOR_DEPTH", "Recording depth",
                                          RecordingDepthFilter, 0, nullptr, nullptr};
    // The header is static, so its address stays valid after the test returns. It is added only
    // when the identifier does not already lead to the recording filter, so a repeat run in the
    // same process adds it once.
    if (FilterManager().FindFilter(QStringLiteral("QEL_COLOR_DEPTH"))->filter != RecordingDepthFilter)
        FilterManager().AddBuiltinFilter(&replacement);
    gDepthRuns = 0;
    auto fm = RecordingHost(QStringLiteral("ONE,One channel,one,rw,1,1,1,8"));
    TBitmap b;
    MakeColourful(b);
    ASSERT_EQ(fm->SaveGraphic(QDir(dir).filePath(QStringLiteral("x.one")), &b), 0);
    // Exactly one run asked for 8 bits. The codec received 8 bits while the picture kept its 24.
    EXPECT_EQ(gDepthRuns, 1);
    EXPECT_EQ(gDepthAsked, 8);
    EXPECT_TRUE(rec->Writes()[0].contains(QStringLiteral("x8 "))) << rec->Writes()[0].toStdString();
    EXPECT_EQ(b.BitsPerPixel(), 24);
}

} // namespace
