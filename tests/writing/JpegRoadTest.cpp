// A damaged JPEG opened through the program's read road, with the format
// plug-in loaded (it then reads every JPEG) and with the program's own
// codec: the user is told the image may be incomplete.
#include "Bitmap.h"
#include "HostServices.h"
#include "TestSupport.h"
#include "formats/TavixFormatManager.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(JpegRoad, TruncatedFileWarnsOnTheReadRoad)
{
    FakeHostServices host;
    SetHostServices(&host);
    const QString dir = testsupport::MakeTempDir(QStringLiteral("jpegroad"));
    const QString ppm = QDir(dir).filePath(QStringLiteral("s.ppm"));
    const QString jpg = QDir(dir).filePath(QStringLiteral("cut.jpg"));
    ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"),
                                 {QStringLiteral("-size"), QStringLiteral("96x64"), QStringLiteral("plasma:"), ppm}))
        << "ImageMagick's convert is needed (package imagemagick)";
    ASSERT_TRUE(testsupport::Run(QStringLiteral("cjpeg"), {QStringLiteral("-outfile"), jpg, ppm}))
        << "cjpeg is needed (package libjpeg-turbo-progs)";
    QFile f(jpg);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(f.size() / 2)); // small: read without progress
    f.close();

    for (const bool plugin : {true, false}) {
        SCOPED_TRACE(plugin ? "plug-in" : "program's codec");
        TFormatManager fm;
        if (plugin)
            fm.LoadPlugin(QStringLiteral(QEL_FORMAT_PLUGIN_PATH));
        host.warnings.clear();
        host.busyBrackets = 0;
        TBitmap bmp;
        ASSERT_EQ(fm.LoadGraphic(jpg, &bmp), 0);
        EXPECT_EQ(bmp.Width(), 96);
        EXPECT_EQ(bmp.Height(), 64);
        EXPECT_EQ(host.busyBrackets, 1);
        ASSERT_EQ(host.warnings.size(), 1) << host.warnings.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(host.warnings.first().startsWith(QStringLiteral("Damaged JPEG file")))
            << host.warnings.first().toStdString();
    }
    SetHostServices(nullptr);
}

} // namespace
