// The open road as the user meets it: raw JPEG-2000 code streams made by
// opj_compress opened through the format plug-in, and files that cannot be
// shown, given as the program's argument or reached by paging, saying why
// in the image window's status line.
#include "Bitmap.h"
#include "HostServices.h"
#include "RecordingCodec.h"
#include "Registry.h"
#include "TestSupport.h"
#include "formats/TavixFormatManager.h"
#include "shell/MainFormServices.h"
#include "shell/MainOpening.h"
#include "shell/MainUnit.h"
#include "windows/ListUnit.h"
#include "windows/ViewImageUnit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStandardPaths>

#include <memory>

namespace {

QString WriteBytes(const QString& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(dir).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(bytes);
    return path;
}

// A picture with detail: rows and columns differ, no two neighbours alike.
QByteArray Ppm(int w, int h)
{
    QByteArray p = "P6\n" + QByteArray::number(w) + ' ' + QByteArray::number(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            p += char(x * 255 / (w - 1));
            p += char(y * 255 / (h - 1));
            p += char((x * 7 + y * 13) % 256);
        }
    return p;
}

// Raw code streams carry no box a signature test knows; the codec that
// their extension names reads them, and losslessly coded they give back
// every sample opj_compress was given.
TEST(CodeStreams, AreReadByTheCodecTheirExtensionNames)
{
    ASSERT_TRUE(testsupport::HaveTool(QStringLiteral("opj_compress")));
    FakeHostServices host;
    SetHostServices(&host);
    const QString dir = testsupport::MakeTempDir(QStringLiteral("codestream"));
    const int w = 24, h = 16;
    const QByteArray ppm = Ppm(w, h);
    const QString source = WriteBytes(dir, QStringLiteral("source.ppm"), ppm);
    {
        TFormatManager fm;
        fm.LoadPlugin(QStringLiteral(QEL_TEST_BIN_DIR "/plugin_formats/qel5_format_plugin.so"));
        for (const char* ext : {"j2k", "j2c", "jpc"}) {
            SCOPED_TRACE(ext);
            const QString stream = dir + QStringLiteral("/stream.") + QLatin1String(ext);
            ASSERT_TRUE(testsupport::Run(QStringLiteral("opj_compress"),
                                         {QStringLiteral("-n"), QStringLiteral("3"), QStringLiteral("-i"), source,
                                          QStringLiteral("-o"), stream}));
            TBitmap bmp;
            ASSERT_EQ(fm.LoadGraphic(stream, &bmp), 0) << host.warnings.join(QLatin1Char('\n')).toStdString();
            ASSERT_EQ(bmp.Width(), w);
            ASSERT_EQ(bmp.Height(), h);
            ASSERT_EQ(bmp.BitsPerPixel(), 24);
            int worst = 0;
            for (int y = 0; y < h; ++y) {
                const uint8_t* row = static_cast<const uint8_t*>(bmp.ScanLine(y));
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const int want = uint8_t(ppm[ppm.size() - 3 * w * h + 3 * (y * w + x) + (2 - c)]);
                        worst = std::max(worst, std::abs(int(row[3 * x + c]) - want));
                    }
            }
            EXPECT_EQ(worst, 0);
            EXPECT_EQ(fm.LastOpenError(), QString());
        }
    }
    SetHostServices(nullptr);
}

class StartUpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetHostServices(&host);
        dir = testsupport::MakeTempDir(QStringLiteral("startup"));
        ASSERT_TRUE(rec.Loaded()) << rec.Error().toStdString();
        rec.Reset();
        for (const char* name : {"a.bmp", "b.bmp"})
            ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"),
                                         {QStringLiteral("-size"), QStringLiteral("20x10"), QStringLiteral("xc:red"),
                                          QStringLiteral("BMP3:") + dir + QLatin1Char('/') + QLatin1String(name)}));
        // One image argument lists its folder (the default), no wizard.
        registry::WriteBool(std::string(registry::kTavixKey) + "\\Oculen5", "EqueueDirIfOne", true);
        registry::WriteBool(std::string(registry::kTavixKey) + "\\Oculen5", "Runned", true);
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                      QStringLiteral("/TAVIX/Oculen5/default.qls"));
        // The recording codec stands for a format plug-in that refuses a file.
        FormatManager().LoadPlugin(QStringLiteral(QEL_RECORDING_CODEC_PATH));
    }
    void TearDown() override
    {
        form.reset();
        SetHostServices(nullptr);
    }
    void Create(const QStringList& args)
    {
        form = std::make_unique<TMainForm>(QStringList{QStringLiteral("orvek5")} + args, false);
        QApplication::processEvents();
    }
    QString Status() const { return form->ViewImageForm()->StatusText(2); }
    TListForm* List() const { return form->FOpening->List(); }
    const QStringList& Warnings() const { return form->FServices->Warnings(); }

    FakeHostServices host;
    RecordingCodec rec;
    QString dir;
    std::unique_ptr<TMainForm> form;
};

// "orvek5 /dir/missing.png": the status line says the file does not exist,
// and the play list, which holds only that name, says 1/1.
TEST_F(StartUpTest, AMissingFileIsSaidToBeMissing)
{
    Create({dir + QStringLiteral("/missing.png")});
    EXPECT_EQ(Status(), QStringLiteral("Cannot open \"missing.png\": the file does not exist"));
    EXPECT_EQ(List()->Count(), 1);
    EXPECT_EQ(List()->topLabel->text(), QStringLiteral("[Play List - 1/1]"));
    EXPECT_TRUE(form->ViewImageForm()->FFileName.isEmpty());
}

// A file a plug-in refuses, as the argument: the plug-in's reason stands in
// the status line after the folder is listed, and in the warning; paging
// onto it from another picture says the same.
TEST_F(StartUpTest, AFileAPlugInRefusesSaysWhyAtStartUpAndWhenPagedTo)
{
    rec.Set("fail", QStringLiteral("readPage"));
    const QString refused = dir + QStringLiteral("/c.rec");
    ASSERT_FALSE(WriteBytes(dir, QStringLiteral("c.rec"), "REC1 refused\n").isEmpty());
    const QString why = QStringLiteral("Recording codec: cannot read the page");
    Create({refused});
    EXPECT_EQ(Status(), QStringLiteral("Cannot open \"c.rec\": ") + why);
    EXPECT_EQ(List()->Count(), 3); // the folder is listed around it
    EXPECT_EQ(List()->GetCurrentFile(), refused);
    ASSERT_FALSE(Warnings().isEmpty());
    EXPECT_EQ(Warnings().last(),
              QStringLiteral("Error while reading image: \"c.rec\" [TAVIX RECORDING CODEC]: ") + why);

    List()->GotoIndex(1); // b.bmp
    auto next = form->FActions.find(QStringLiteral("Next"));
    ASSERT_NE(next, form->FActions.end());
    form->FOpening->OpenFile(dir + QStringLiteral("/b.bmp"));
    ASSERT_EQ(form->ViewImageForm()->FFileName, dir + QStringLiteral("/b.bmp"));
    next->second->trigger();
    QApplication::processEvents();
    EXPECT_EQ(Status(), QStringLiteral("Cannot open \"c.rec\": ") + why);
}

// A picture a codec reads with damage shows, and the status line says it is
// damaged, also after the folder listing that follows the start.
TEST_F(StartUpTest, ADamagedPictureSaysSo)
{
    rec.Set("readWarning", QStringLiteral("Recording codec: 2 of 4 rows"));
    ASSERT_FALSE(WriteBytes(dir, QStringLiteral("c.rec"), "REC1 damaged\n").isEmpty());
    Create({dir + QStringLiteral("/c.rec")});
    EXPECT_EQ(form->ViewImageForm()->FFileName, dir + QStringLiteral("/c.rec"));
    EXPECT_EQ(Status(), QStringLiteral("Warning: Damaged file, the image may be incomplete: Recording codec: 2 of 4 rows"));
}

} // namespace
