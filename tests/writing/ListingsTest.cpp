// Dialog filters, format listings and the installed-formats report.
#include "HostServices.h"
#include "RecordingCodec.h"
#include "formats/TavixFormatManager.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Installs the fake host before each test and removes it afterwards. Each test also gets its own
// temporary folder.
class ListingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetHostServices(&host);
        dir = testsupport::MakeTempDir(QStringLiteral("listings"));
    }
    void TearDown() override { SetHostServices(nullptr); }
    FakeHostServices host;
    QString dir;
};

TEST_F(ListingsTest, FiltersOfATableOfCodecs)
{
    struct Case {
        const char* formats; // the recording codec's rows, after the program's codecs
        const char* open;    // expected open filter, beyond the program's entries: what must appear
        const char* save;    // an entry that must appear in the save filter
        const char* absent;  // a text that must not appear in the save filter ("" none)
    };
    // An empty formats text leaves the plug-in unloaded, so only the program's own codecs are
    // listed. A plug-in "rw" JPEG row replaces the built-in "JPEG Images" entry in the save
    // filter. A read-only "r" row shows up in the open filter but not in the save filter.
    // Extensions are lowercased, so "JPE" becomes "*.jpe".
    const Case cases[] = {
        {"", "All Files (*);;Alias/Wavefront Images (*.rla *.rpf)", "[BMP] Bitmap Image (*.bmp *.dib *.rle)", ""},
        {"JPEG,Library JPEG,jpg|jpeg|JPE,rw", "Library JPEG (*.jpg *.jpeg *.jpe)",
         "[JPEG] Library JPEG (*.jpg *.jpeg *.jpe)", "JPEG Images"},
        {"RO,Zz Read Only,zro,r", "Zz Read Only (*.zro)", "[TIFF] Tagged Image File Format (*.tif *.tiff *.fax)",
         "Zz Read Only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formats);
        RecordingCodec rec;
        ASSERT_TRUE(rec.Loaded());
        rec.Reset();
        TFormatManager fm;
        if (*c.formats) {
            rec.Set("formats", QString::fromLatin1(c.formats));
            fm.LoadPlugin(QStringLiteral(QEL_RECORDING_CODEC_PATH));
        }
        const QString open = fm.GetOpenFilter();
        EXPECT_TRUE(open.contains(QString::fromLatin1(c.open))) << open.toStdString();
        EXPECT_TRUE(open.startsWith(QLatin1String("All Files (*);;")));
        const QString save = fm.GetSaveFilter();
        const QStringList entries = save.split(QStringLiteral(";;"));
        EXPECT_TRUE(entries.contains(QString::fromLatin1(c.save))) << save.toStdString();
        if (*c.absent) {
            EXPECT_FALSE(save.contains(QString::fromLatin1(c.absent))) << save.toStdString();
        }
        // Sorted, each short name once.
        QStringList sorted = entries;
        sorted.sort(Qt::CaseInsensitive);
        // The save entries must already be in case-insensitive order, and [JPEG] must appear
        // exactly once, even when the plug-in adds its own JPEG.
        EXPECT_EQ(entries, sorted);
        EXPECT_EQ(entries.filter(QStringLiteral("[JPEG]")).size(), 1);
        fm.UnloadPlugins();
    }
}

TEST_F(ListingsTest, FilterIndexesAndExtensions)
{
    TFormatManager fm;
    QStringList list;
    fm.GetWriteFormatList(list);
    const int bmp = fm.SaveFilterIndexOfFormat(QStringLiteral("BMP"));
    ASSERT_GT(bmp, 0);
    // Filter indexes start at 1, so index bmp matches list[bmp - 1].
    EXPECT_TRUE(list[bmp - 1].startsWith(QLatin1String("[BMP]")));
    // An unknown extension maps to the BMP entry, while a name with no extension gives 0.
    EXPECT_EQ(fm.SaveFilterIndexOfFile(QStringLiteral("x.xyz")), bmp);
    EXPECT_EQ(fm.SaveFilterIndexOfFile(QStringLiteral("x")), 0);
    const int jpeg = fm.SaveFilterIndexOfFormat(QStringLiteral("JPEG"));
    const int cpp = fm.SaveFilterIndexOfFormat(QStringLiteral("CPP"));
    EXPECT_EQ(fm.SaveFilterIndexOfFile(QStringLiteral("/a/b.jpeg")), jpeg);
    // A matching extension is kept as it is and only lowercased, as with "JPG" to "jpg". An
    // extension from another format is replaced.
    EXPECT_EQ(fm.ChangeExtForFilterIndex(QStringLiteral("photo.JPG"), jpeg), QStringLiteral("photo.jpg"));
    EXPECT_EQ(fm.ChangeExtForFilterIndex(QStringLiteral("photo.jpeg"), jpeg), QStringLiteral("photo.jpeg"));
    EXPECT_EQ(fm.ChangeExtForFilterIndex(QStringLiteral("photo.JPG"), cpp), QStringLiteral("photo.cpp"));
    EXPECT_EQ(fm.ChangeExtForFormat(QString(), QStringLiteral("[DAT] x")), QStringLiteral(".dat"));
    EXPECT_EQ(TFormatManager::FormatNameOfFilterText(QStringLiteral("  [GIF] CompuServe (*.gif)")), QStringLiteral("GIF"));
    // The name is the text inside the brackets after any leading spaces. An unclosed bracket still
    // gives the name, and text with no bracket gives an empty string.
    EXPECT_EQ(TFormatManager::FormatNameOfFilterText(QStringLiteral("[GIF")), QStringLiteral("GIF"));
    EXPECT_EQ(TFormatManager::FormatNameOfFilterText(QStringLiteral("GIF")), QString());
    EXPECT_FALSE(fm.IsSupportedExtension(QStringLiteral("a.RAW")));
    EXPECT_TRUE(fm.IsWritableExtension(QStringLiteral("a.RAW")));
    EXPECT_TRUE(fm.IsSupportedExtension(QStringLiteral("a.Jpg")));
    EXPECT_FALSE(fm.IsWritableExtension(QStringLiteral("a.pcx")));
    EXPECT_EQ(fm.GetMultiPageSaveFilter(), QStringLiteral("[GIF] CompuServe Images (*.gif)"));

    fm.RawParams().sizeInName = 1;
    fm.SetCurrentImageSize([] { return QSize(640, 480); });
    QString name = QStringLiteral("pic.raw");
    EXPECT_TRUE(fm.AppendRawSize(name, QStringLiteral("RAW")));
    // With sizeInName set, "_640x480" goes in before the extension.
    EXPECT_EQ(name, QStringLiteral("pic_640x480.raw"));
    name = QStringLiteral("pic640.raw");
    EXPECT_TRUE(fm.AppendRawSizeByFilterIndex(name, fm.SaveFilterIndexOfFormat(QStringLiteral("RAW"))));
    // Here the name already ends in the width digits "640", and the result is "pic640x480.raw",
    // with no underscore and the width not repeated.
    EXPECT_EQ(name, QStringLiteral("pic640x480.raw"));
    name = QStringLiteral("pic.jpg");
    // A non-RAW entry returns false and leaves the name unchanged.
    EXPECT_FALSE(fm.AppendRawSizeByFilterText(name, list[jpeg - 1]));
    EXPECT_EQ(name, QStringLiteral("pic.jpg"));
}

TEST_F(ListingsTest, ReportAndListViewShowEveryCodecAndSubFormat)
{
    RecordingCodec rec;
    ASSERT_TRUE(rec.Loaded());
    rec.Reset();
    rec.Set("formats", QStringLiteral("REC,Recording <Images>,rec|RCD,rwm;NOP,Nothing,nop,"));
    TFormatManager fm;
    fm.LoadPlugin(QStringLiteral(QEL_RECORDING_CODEC_PATH));
    int rows = 0;
    for (int c = 0; c < fm.CodecCount(); ++c)
        rows += int(fm.Codec(c).header.formatCount);

    const QString report = QDir(dir).filePath(QStringLiteral("formats.html"));
    ASSERT_TRUE(fm.SaveFormatsReport(report));
    QFile f(report);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    QStringList lines = html.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.takeLast(), QString());
    // The report is CRLF-terminated, so splitting leaves an empty last piece. The remaining lines
    // are the rows plus 5 fixed lines.
    ASSERT_EQ(lines.size(), rows + 5);
    EXPECT_EQ(lines[0], QStringLiteral("<html><body>"));
    EXPECT_EQ(lines[2], QStringLiteral("<tr><th>Name</th><th>Support</th><th>Ext.</th><th>Codec</th></tr>"));
    EXPECT_EQ(lines.last(), QStringLiteral("</body></html>"));
    for (int c = 0; c < fm.CodecCount(); ++c)
        for (uint32_t s = 0; s < fm.Codec(c).header.formatCount; ++s) {
            const QString longName = QString::fromUtf8(fm.Codec(c).header.formats[s].longName).toHtmlEscaped();
            EXPECT_TRUE(html.contains(QStringLiteral("<tr><td>%1</td>").arg(longName))) << longName.toStdString();
        }
    // Long names are HTML-escaped, support flags are uppercased ("rwm" becomes "RWM"), and
    // extensions are lowercased and joined with ", ". Built-in codecs leave the codec column
    // empty.
    EXPECT_TRUE(html.contains(QStringLiteral(
        "<tr><td>Recording &lt;Images&gt;</td><td>RWM</td><td>rec, rcd</td><td>TAVIX RECORDING CODEC "
        "(qel_recording_codec.so)</td></tr>")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<tr><td>Bitmap Image</td><td>RW</td><td>bmp, dib, rle</td><td></td></tr>")));

    QTreeWidget view;
    view.setColumnCount(7);
    fm.FillFormatListView(&view);
    ASSERT_EQ(view.topLevelItemCount(), rows);
    EXPECT_EQ(view.topLevelItem(0)->text(0), QStringLiteral("Alias/Wavefront Images"));
    const auto found = view.findItems(QStringLiteral("Recording <Images>"), Qt::MatchExactly, 0);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0]->text(1), QStringLiteral("REC"));
    EXPECT_EQ(found[0]->text(4), QStringLiteral("YES"));
    EXPECT_EQ(found[0]->text(6), QStringLiteral("v1.0.0 - TAVIX RECORDING CODEC (qel_recording_codec.so)"));
    // The row's user data holds the codec's index. The last loaded plug-in is CodecCount() - 1.
    EXPECT_EQ(found[0]->data(0, Qt::UserRole).toInt(), fm.CodecCount() - 1);
    fm.UnloadPlugins();
}

} // namespace

#include "formats/fmtConfigUnit.h"
#include "formats/raw/qel_raw_config.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>

namespace {

// A save dialog stand-in: a type index, a name and an option area.
class FakeSaveDialog : public TSaveOptionsDialog {
public:
    int FilterIndex() const override { return index; }
    QString SelectedFilterText() const override { return text; }
    // The override is const, but the panels add child widgets to the area, hence the const_cast.
    QWidget* ConfigurePanel() const override { return const_cast<QWidget*>(&area); }
    QString CurrentFileName() const override { return name; }
    void SetCurrentFileName(const QString& n) override { name = n; }
    int index = 0;
    QString text;
    QString name;
    QWidget area;
};

// Clicking the RAW panel's check box sets sizeInName and renames the dialog's file. The expected
// name keeps only the base name, "pic_640x480.raw", without the folder.
TEST_F(ListingsTest, SaveDialogPanelsFollowTheChosenType)
{
    TFormatManager fm;
    fm.SetCurrentImageSize([] { return QSize(640, 480); });
    FakeSaveDialog dialog;
    dialog.name = QStringLiteral("/home/u/pic.raw");
    dialog.index = fm.SaveFilterIndexOfFormat(QStringLiteral("RAW"));
    fm.ShowSaveOptionsByIndex(dialog);
    auto* check = dialog.area.findChild<QCheckBox*>();
    auto* order = dialog.area.findChild<QComboBox*>();
    ASSERT_TRUE(check && order);
    EXPECT_EQ(order->currentText(), QStringLiteral("RGB"));
    check->click();
    EXPECT_EQ(fm.RawParams().sizeInName, 1);
    EXPECT_EQ(dialog.name, QStringLiteral("pic_640x480.raw"));

    // Another type frees the RAW panel and shows the JPEG one.
    dialog.index = fm.SaveFilterIndexOfFormat(QStringLiteral("JPEG"));
    fm.ShowSaveOptionsByIndex(dialog);
    // Choosing JPEG frees the RAW panel, so its check box is gone, and a list appears instead.
    // FreeSaveOptions then removes that list as well.
    EXPECT_EQ(dialog.area.findChild<QCheckBox*>(), nullptr);
    EXPECT_NE(dialog.area.findChild<QComboBox*>(), nullptr);
    fm.FreeSaveOptions(dialog);
    EXPECT_EQ(dialog.area.findChild<QComboBox*>(), nullptr);
}

} // namespace

namespace {

// The GIF panel writes straight into the format template. Spin box 0 is the transparent index, and
// setting it also turns the transparent flag on. Spin box 1 is the delay stored in
// FMT_OPT_GIF_DELAY.
TEST_F(ListingsTest, GifPanelEditsTheGifTemplate)
{
    TFormatManager fm;
    int codec, sub;
    ASSERT_TRUE(fm.FindWritableFormat(QStringLiteral("GIF"), codec, sub));
    FormatSession* t = fm.FormatTemplate(codec, sub);
    ASSERT_TRUE(t->pageInfo);
    t->pageInfo->transparent = 0;
    FakeSaveDialog dialog;
    dialog.text = QStringLiteral("[GIF] CompuServe Images (*.gif)");
    fm.ShowSaveOptionsByName(dialog);
    const auto spins = dialog.area.findChildren<QSpinBox*>();
    ASSERT_EQ(spins.size(), 2);
    spins[0]->setValue(7); // the colour index ticks the check box
    spins[1]->setValue(250);
    EXPECT_EQ(t->pageInfo->transparentIndex, 7);
    EXPECT_EQ(t->pageInfo->transparent, 1);
    EXPECT_EQ(t->options[FMT_OPT_GIF_DELAY], 250);
    fm.FreeSaveOptions(dialog);
    EXPECT_TRUE(dialog.area.findChildren<QSpinBox*>().isEmpty());
    t->pageInfo->transparent = 0;
    t->pageInfo->transparentIndex = 0;
}

} // namespace
