// Re-captioning the tool windows and dialogs from a language file: the
// shipped English texts change nothing, every key reaches a control of its
// window, defaults blank or keep, and the running program picks a new
// language up at the next opening of a dialog.
#include "HostServices.h"
#include "Registry.h"
#include "TestSupport.h"
#include "shell/BatchConvertUnit.h"
#include "shell/BatchRenameUnit.h"
#include "shell/LangFile.h"
#include "shell/LanguageForms.h"
#include "shell/MainOpening.h"
#include "shell/MainUnit.h"
#include "QELConfig.h"
#include "processing/dialogs/AddImageUnit.h"
#include "processing/dialogs/CombChanUnit.h"
#include "windows/FileWorkUnit.h"
#include "processing/dialogs/FilterBrowserUnit.h"
#include "processing/dialogs/FilterPreviewUnit.h"
#include "processing/dialogs/HistogramAdjustUnit.h"
#include "windows/ImageInfoUnit.h"
#include "windows/ListUnit.h"
#include "processing/dialogs/PaletteUnit.h"
#include "processing/dialogs/ScriptEditUnit.h"
#include "windows/ThumbnailUnit.h"
#include "windows/WindowTabsUnit.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QImage>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <map>
#include <memory>

using namespace testsupport;

namespace {

// The shipped English language file in the source tree. The first test checks its keys against
// SectionKeys, and the second uses it as the file whose texts must leave every window unchanged.
const QString kEnglish = QStringLiteral(QEL_TEST_SOURCE_DIR "/Lang/orvek5_ENGLISH.lng");

// Truncate makes a second write under the same name replace the old contents, instead of leaving
// the tail of a longer earlier file.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failed ASSERT here returns from this helper only, so the calling test goes on and fails
    // later on a missing or empty language file.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Every text a window shows or keeps: captions and hints of all its objects,
// list columns and combo-box items, and what extra() adds.
QStringList Texts(QWidget* w, const std::function<QStringList(QWidget*)>& extra = {})
{
    // One line per object, as "class name [caption] [hint]", so a difference names the object it
    // is on. The before/after tests compare these lists by position, so a translator must not add,
    // remove or reorder objects.
    QStringList out;
    // The window itself comes first, so its own title is part of the texts.
    QList<QObject*> all{w};
    all += w->findChildren<QObject*>();
    for (QObject* o : all) {
        out << QStringLiteral("%1 %2 [%3] [%4]")
                   .arg(QString::fromLatin1(o->metaObject()->className()), o->objectName(), CaptionOf(o), HintOf(o));
        // Combo-box items are not captions of any object, so they are listed one by one after
        // their box.
        if (auto* c = qobject_cast<QComboBox*>(o))
            for (int i = 0; i < c->count(); ++i)
                out << QStringLiteral("item [%1]").arg(c->itemText(i));
        // Only views with a model have columns; each header of the model is listed in column
        // order.
        if (auto* v = qobject_cast<QAbstractItemView*>(o); v && v->model())
            for (int i = 0; i < v->model()->columnCount(); ++i)
                out << QStringLiteral("column [%1]").arg(v->model()->headerData(i, Qt::Horizontal).toString());
    }
    // An empty function means no extra texts; otherwise its texts are appended after all objects.
    if (extra)
        out += extra(w);
    return out;
}

// Ignores the window: the sort names are held by the class, so translating one browser changes
// them for every browser made later, which is why TearDown writes the English names back.
QStringList SortNames(QWidget*)
{
    return TThumbnailForm::SortShortNames();
}

using Translate = std::function<void(const TQELLanguage&, QWidget*)>;

// One window: how to make it, how to re-caption it, its section, and the
// keys of its section whose controls this window lacks or whose texts the
// window replaces right away (so they never show).
struct TWindowCase {
    // Used in SCOPED_TRACE, so a failure names the window.
    const char* name;
    // The section whose markers count for this window; the levels and filter browser cases share
    // the filter preview's section.
    const char* section;
    // Each test makes a new window, since a translation changes the one it is given.
    std::function<std::unique_ptr<QWidget>()> make;
    // Every translator brought to the common signature; the ones that also take a main or image
    // object get nullptr here.
    Translate translate;
    // Key numbers of the section left out of the expected markers.
    QList<int> unseen;
    // Texts held outside controls; empty for most windows, and Texts skips an empty function.
    std::function<QStringList(QWidget*)> extra;
};

// One configuration shared by every thumbnail browser in this file. The sort-row test sets its
// sort type and then sets it back to 0, so later browsers start from the same state.
TQELConfig& Config()
{
    static TQELConfig config;
    return config;
}

// Wraps a translator that takes a T* into the common signature; the static_cast is only valid when
// the window made for the case is a T or derives from it.
template <class T> Translate Plain(void (*fn)(const TQELLanguage&, T*))
{
    return [fn](const TQELLanguage& l, QWidget* w) { fn(l, static_cast<T*>(w)); };
}

const std::vector<TWindowCase>& Windows()
{
    // Built once on first use and shared by all tests; only the make functions run each time, so
    // every test step gets new windows.
    static const std::vector<TWindowCase> cases = {
        // The mode buttons show their modes' names (Copy1.., Copy2..) and
        // the delete button's later keys win.
        {"folder manager", "FileWorkForm_Strings", [] { return std::make_unique<TFileWorkForm>(nullptr); },
         Plain(&TranslateFileWorkForm), {0, 1, 2, 3, 15, 16, 17}, {}},
        // No preferences item, third or sixth tool button here; FS0001 is
        // the configuration dialog's.
        {"thumbnail browser", "ThumbnailForm_Strings",
         [] { return std::make_unique<TThumbnailForm>(nullptr, &Config()); }, Plain(&TranslateThumbnailForm),
         {0, 1, 10, 11}, &SortNames},
        {"information panel", "ImageInfoForm_Strings", [] { return std::make_unique<TImageInfoForm>(nullptr); },
         [](const TQELLanguage& l, QWidget* w) { TranslateImageInfoForm(l, static_cast<TImageInfoForm*>(w), nullptr); },
         {}, {}},
        {"window tabs", "WindowTabsForm_Strings", [] { return std::make_unique<TWindowTabsForm>(nullptr); },
         [](const TQELLanguage& l, QWidget* w) { TranslateWindowTabsForm(l, static_cast<TWindowTabsForm*>(w), nullptr); },
         {}, {}},
        {"batch conversion", "BatchConversionForm_Strings",
         [] { return std::make_unique<TBatchConversionForm>(nullptr); },
         [](const TQELLanguage& l, QWidget* w) {
             // Even with no main form, every key of the section must show up, including FS0018
             // through SaveFolderTitle, which the extra texts collect because no control holds it.
             TranslateBatchConversionForm(l, static_cast<TBatchConversionForm*>(w), nullptr);
         },
         {},
         [](QWidget* w) { return QStringList{static_cast<TBatchConversionForm*>(w)->SaveFolderTitle}; }},
        {"batch rename", "BatchRenameForm_Strings", [] { return std::make_unique<TBatchRenameForm>(nullptr); },
         Plain(&TranslateBatchRenameForm), {}, {}},
        {"add image", "AddImageForm_Strings", [] { return std::make_unique<TAddImageForm>(nullptr); },
         Plain(&TranslateAddImageForm), {}, {}},
        {"palette", "PaletteForm_Strings", [] { return std::make_unique<TPaletteForm>(nullptr); },
         Plain(&TranslatePaletteForm), {}, {}},
        {"combine channels", "CombineChannelsForm_Strings",
         [] { return std::make_unique<TCombineChannelsForm>(nullptr); }, Plain(&TranslateCombineChannelsForm), {}, {}},
        {"filter preview", "FilterPreviewForm_Strings", [] { return std::make_unique<TFilterPreviewForm>(nullptr); },
         Plain(&TranslateFilterPreviewForm), {}, {}},
        {"levels", "FilterPreviewForm_Strings", [] { return std::make_unique<THistogramAdjustForm>(nullptr); },
         Plain<TFilterPreviewForm>(&TranslateFilterPreviewForm), {}, {}},
        {"filter browser", "FilterPreviewForm_Strings", [] { return std::make_unique<TFilterBrowserForm>(nullptr); },
         Plain<TFilterPreviewForm>(&TranslateFilterPreviewForm), {}, {}},
        {"script editor", "ScriptEditForm_Strings", [] { return std::make_unique<TScriptEditForm>(nullptr); },
         Plain(&TranslateScriptEditForm), {}, {}},
    };
    return cases;
}

// The keys of each section, as the table of sections gives them.
QList<int> Range(int from, int to)
{
    // Both ends are included: Range(4, 9) gives the six keys 4 through 9, and a from above to
    // gives an empty list.
    QList<int> r;
    for (int i = from; i <= to; ++i)
        r << i;
    return r;
}

// Numbers missing inside a section's range, such as 2 of the thumbnail browser or 3 of the
// information panel, are keys never read. Each list is ascending, so back() is the highest key.
// Markers writes the gaps too, and the English-file test requires them to be absent.
const std::map<QString, QList<int>>& SectionKeys()
{
    static const std::map<QString, QList<int>> keys = {
        {QStringLiteral("FileWorkForm_Strings"), Range(0, 23)},
        {QStringLiteral("ThumbnailForm_Strings"), QList<int>{0, 1} + Range(3, 28)},
        {QStringLiteral("ImageInfoForm_Strings"), Range(0, 2) + Range(4, 9)},
        {QStringLiteral("WindowTabsForm_Strings"), Range(0, 10)},
        {QStringLiteral("BatchConversionForm_Strings"), Range(0, 7) + Range(11, 21) + QList<int>{24, 25}},
        {QStringLiteral("BatchRenameForm_Strings"), Range(0, 17)},
        {QStringLiteral("AddImageForm_Strings"), Range(0, 23)},
        {QStringLiteral("PaletteForm_Strings"), Range(0, 18)},
        {QStringLiteral("CombineChannelsForm_Strings"), Range(0, 11)},
        {QStringLiteral("FilterPreviewForm_Strings"), Range(0, 1)},
        {QStringLiteral("ScriptEditForm_Strings"), Range(0, 20)},
    };
    return keys;
}

QString Key(int n)
{
    // Four digits, zero-padded: Key(7) is "FS0007" and Key(24) is "FS0024".
    return QStringLiteral("FS%1").arg(n, 4, 10, QLatin1Char('0'));
}

class LanguageFormsTest : public ::testing::Test {
protected:
    // Each test gets its own folder for the language files it writes.
    void SetUp() override { dir = MakeTempDir(QStringLiteral("langforms")); }
    void TearDown() override
    {
        // The sort-order names are the program's; give the English back.
        const QStringList english = {QStringLiteral("Name"),    QStringLiteral("Type"),  QStringLiteral("Size"),
                                     QStringLiteral("Date"),    QStringLiteral("Numbers"), QStringLiteral("Smart"),
                                     QStringLiteral("ExifDate")};
        // Index i is a sort order's number; index 3, "Date", is the order the sort-row test
        // selects.
        for (int i = 0; i < english.size(); ++i)
            TThumbnailForm::SetSortShortName(i, english[i]);
    }
    // A language file of the given text (CP1252 unless the name says
    // otherwise), switched on.
    TQELLanguage File(const QByteArray& text, const QString& name = QStringLiteral("test.lng")) const
    {
        // All files of one test share the folder, so two calls with the same name overwrite each
        // other.
        const QString path = dir + QLatin1Char('/') + name;
        WriteFile(path, text);
        // The true switches the language on; a later test passes false to get the same file
        // switched off.
        return TQELLanguage{true, path};
    }
    // Each key of each section (and the keys never read, within the
    // section's numbers) holds "<section>.<key>".
    TQELLanguage Markers() const
    {
        // Every key from 0 to the section's highest is written, gaps included, so a translator
        // that reads a gap key shows a marker the expected set lacks. For example,
        // PaletteForm_Strings gets FS0000 to FS0018 with values such as
        // "PaletteForm_Strings.FS0003".
        QByteArray text;
        for (const auto& [section, keys] : SectionKeys()) {
            text += "[" + section.toLatin1() + "]\r\n";
            for (int n = 0; n <= keys.back(); ++n)
                text += (Key(n) + QLatin1Char('=') + section + QLatin1Char('.') + Key(n) + QStringLiteral("\r\n")).toLatin1();
        }
        // The play list's section supplies the names of the thumbnail browser's sort items; these
        // markers carry another section's name, so MarkersIn never counts them for a window.
        text += "[ListForm_Strings]\r\n";
        for (int n = 0; n <= 46; ++n)
            text += (Key(n) + QStringLiteral("=ListForm_Strings.") + Key(n) + QStringLiteral("\r\n")).toLatin1();
        // Apply and Cancel captions read from the configuration dialog's section, marked so that a
        // dialog using them shows which keys it took.
        text += "[ConfigForm_Strings]\r\nFS0020=ConfigForm_Strings.FS0020\r\nFS0022=ConfigForm_Strings.FS0022\r\n";
        return File(text, QStringLiteral("markers.lng"));
    }
    QString dir;
};

QSet<QString> MarkersIn(const QStringList& texts, const QString& section)
{
    // Captures the section and key of each marker; only markers of the requested section are kept,
    // so a caption copied from another section never counts.
    static const QRegularExpression marker(QStringLiteral("(\\w+_Strings)\\.(FS\\d{4})"));
    QSet<QString> found;
    for (const QString& t : texts)
        for (auto it = marker.globalMatch(t); it.hasNext();) {
            const auto m = it.next();
            if (m.captured(1) == section)
                found << m.captured(2);
        }
    return found;
}

TEST_F(LanguageFormsTest, TheEnglishFileHoldsEveryKeyOfItsSections)
{
    // Checked first, so a missing file fails here plainly rather than as missing sections.
    ASSERT_TRUE(QFile::exists(kEnglish));
    QFile f(kEnglish);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Windows line ends and plain ASCII.
    EXPECT_EQ(bytes.count("\r\n"), bytes.count('\n'));
    // Plain ASCII reads the same in every single-byte code page.
    for (char c : bytes)
        ASSERT_TRUE(static_cast<unsigned char>(c) < 128) << "non-ASCII byte in the English file";
    const TLangFile file(kEnglish);
    for (const auto& [section, keys] : SectionKeys()) {
        SCOPED_TRACE(section.toStdString());
        ASSERT_TRUE(file.SectionExists(section));
        // A number in a gap of the section must be absent and a listed number present, so the file
        // holds exactly the keys of the table.
        for (int n = 0; n <= keys.back(); ++n)
            EXPECT_EQ(file.ValueExists(section, Key(n)), keys.contains(n)) << Key(n).toStdString();
    }
}

TEST_F(LanguageFormsTest, ApplyingTheEnglishFileChangesNoText)
{
    // English is switched on, as a user would choose it.
    const TQELLanguage english{true, kEnglish};
    for (const TWindowCase& c : Windows()) {
        SCOPED_TRACE(c.name);
        auto w = c.make();
        const QStringList before = Texts(w.get(), c.extra);
        c.translate(english, w.get());
        const QStringList after = Texts(w.get(), c.extra);
        // The counts are compared first; otherwise the indexed loop below would compare lines of
        // different objects.
        ASSERT_EQ(before.size(), after.size());
        for (int i = 0; i < before.size(); ++i)
            EXPECT_EQ(after[i].toStdString(), before[i].toStdString());
    }
}

TEST_F(LanguageFormsTest, EveryKeyReachesAControlAndUnlistedKeysAreNeverRead)
{
    const TQELLanguage markers = Markers();
    for (const TWindowCase& c : Windows()) {
        SCOPED_TRACE(c.name);
        auto w = c.make();
        // Translated with the marker file, whose values show which section and key reached each
        // control.
        c.translate(markers, w.get());
        const QStringList texts = Texts(w.get(), c.extra);
        QSet<QString> expected;
        // Expected: each key of the section except the ones the case lists as never seen.
        for (int n : SectionKeys().at(QString::fromLatin1(c.section)))
            if (!c.unseen.contains(n))
                expected << Key(n);
        // Set equality fails both ways: a missing key reached no control, and an extra one is a
        // gap key that was read or an unseen key that shows.
        EXPECT_EQ(MarkersIn(texts, QString::fromLatin1(c.section)), expected);
    }
}

TEST_F(LanguageFormsTest, WindowRowsThatTheTableSpellsOut)
{
    const TQELLanguage markers = Markers();
    {
        // The browser sorted by date shows the translated name of that
        // order; its sort items come from the play list's section.
        Config().Thumbs.ThumbSortType = 3;
        // Sort type 3 is set on the shared configuration before the browser is made, so the
        // browser starts in that order.
        TThumbnailForm thumbs(nullptr, &Config());
        TranslateThumbnailForm(markers, &thumbs);
        // The button's caption only has to begin with the marker; anything after it is not
        // checked.
        EXPECT_TRUE(thumbs.sortBtn->text().startsWith(QStringLiteral("ThumbnailForm_Strings.FS0024")));
        // Item 3 of the sort menu takes its name from the play list's FS0044, and item 6 from the
        // browser's own FS0020.
        EXPECT_EQ(thumbs.sortMenu->actions()[3]->text(), QStringLiteral("ListForm_Strings.FS0044"));
        EXPECT_EQ(thumbs.sortMenu->actions()[6]->text(), QStringLiteral("ThumbnailForm_Strings.FS0020"));
        // Set back, so the shared configuration does not carry the date order into later browsers.
        Config().Thumbs.ThumbSortType = 0;
    }
    {
        // A mode change keeps showing the translated mode names.
        TFileWorkForm manager(nullptr);
        TranslateFileWorkForm(markers, &manager);
        // trimmed drops padding around the mode name: FS0011 shows in the starting mode and FS0013
        // after the switch to opSaveTo.
        EXPECT_EQ(manager.mvBtn->text().trimmed(), QStringLiteral("FileWorkForm_Strings.FS0011"));
        manager.SetFolderMode(TFileWorkForm::opSaveTo);
        EXPECT_EQ(manager.mvBtn->text().trimmed(), QStringLiteral("FileWorkForm_Strings.FS0013"));
        // The delete button takes FS0019 as its caption and FS0018 as its hint, so the later keys
        // of the section win.
        EXPECT_EQ(manager.delBtn->text(), QStringLiteral("FileWorkForm_Strings.FS0019"));
        EXPECT_EQ(manager.delBtn->toolTip(), QStringLiteral("FileWorkForm_Strings.FS0018"));
    }
    {
        // Captions copied from the main form's meta-data items and from
        // the image window's tool items (found by name or by handler).
        QObject main;
        // The main object is a plain QObject: the write item is matched by its object name, and
        // the clear item by the handler name held in its data.
        auto* write = new QAction(QStringLiteral("Main write"), &main);
        write->setObjectName(QStringLiteral("WriteEXIFIPTCtagsintoJPEGfile1"));
        auto* clear = new QAction(QStringLiteral("Main clear"), &main);
        clear->setData(QStringLiteral("Clearmetadatafrommemoryleavefileintact1Click"));
        TImageInfoForm info(nullptr);
        TranslateImageInfoForm(markers, &info, &main);
        EXPECT_EQ(info.findChild<QLabel*>(QStringLiteral("writeExifLabel"))->text(), QStringLiteral("Main write"));
        EXPECT_EQ(info.findChild<QLabel*>(QStringLiteral("clearMetaDataLabel"))->text(), QStringLiteral("Main clear"));
        // Tab 3 takes FS0005 because key 3 is a gap of this section, so tab index and key number
        // differ here.
        EXPECT_EQ(info.PageControl->tabText(3), QStringLiteral("ImageInfoForm_Strings.FS0005"));

        QObject image;
        auto* hand = new QAction(QStringLiteral("Image hand"), &image);
        hand->setObjectName(QStringLiteral("HandMove1"));
        TWindowTabsForm tabs(nullptr);
        // Saved before translating, so the zoom button's hint can be shown unchanged afterwards.
        const QString zoomHint = tabs.ToolButtons[0]->toolTip();
        TranslateWindowTabsForm(markers, &tabs, &image);
        EXPECT_EQ(tabs.ToolButtons[1]->toolTip(), QStringLiteral("Image hand")); // the hand tool's button
        EXPECT_EQ(tabs.ToolButtons[0]->toolTip(), zoomHint); // no Zoom1 item: kept

        QWidget mainWithFilters;
        // A QMenu named Filters1 on a plain widget stands for the main form's Filters menu; the
        // box copies its title.
        auto* filters = new QMenu(QStringLiteral("Main filters"), &mainWithFilters);
        filters->setObjectName(QStringLiteral("Filters1"));
        TBatchConversionForm batch(nullptr);
        TranslateBatchConversionForm(markers, &batch, &mainWithFilters);
        EXPECT_EQ(batch.findChild<QGroupBox*>(QStringLiteral("FilterBox"))->title(), QStringLiteral("Main filters"));
        // SaveFolderTitle is kept on the form, so it is checked directly rather than through a
        // control.
        EXPECT_EQ(batch.SaveFolderTitle, QStringLiteral("BatchConversionForm_Strings.FS0018"));
    }
}

TEST_F(LanguageFormsTest, ASingleByteCodePageFileGivesUnicodeCaptions)
{
    // "Отмена" and "Объединить" in CP1251, the code page the file's name
    // (RUSSIAN) tells.
    const TQELLanguage russian =
        File("[CombineChannelsForm_Strings]\r\nFS0000=\xce\xe1\xfa\xe5\xe4\xe8\xed\xe8\xf2\xfc\r\n"
             "FS0006=\xce\xf2\xec\xe5\xed\xe0\r\n",
             QStringLiteral("orvek5_RUSSIAN.lng"));
    TCombineChannelsForm dialog;
    TranslateCombineChannelsForm(russian, &dialog);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Объединить"));
    EXPECT_EQ(dialog.CancelBtn->text(), QString::fromUtf8("Отмена"));
    EXPECT_EQ(dialog.OkBtn->text(), QString()); // empty default
}

TEST_F(LanguageFormsTest, MissingKeysBlankOrKeepAsTheirDefaultSays)
{
    // Each section exists with one key, so the translators run and every missing key follows its
    // own default.
    const TQELLanguage partial = File("[BatchConversionForm_Strings]\r\nFS0000=Umwandeln\r\n"
                                      "[ScriptEditForm_Strings]\r\nFS0005=Abbrechen\r\n"
                                      "[FilterPreviewForm_Strings]\r\nFS0000=Vorschau\r\n");
    TBatchConversionForm batch;
    TranslateBatchConversionForm(partial, &batch, nullptr);
    EXPECT_EQ(batch.windowTitle(), QStringLiteral("Umwandeln"));
    EXPECT_EQ(batch.ResizeCheck->text(), QString());      // FS0004: empty
    EXPECT_EQ(batch.SaveFolderTitle, QString());           // FS0018: empty
    EXPECT_EQ(batch.findChild<QLabel*>(QStringLiteral("interpLabel"))->text(), QStringLiteral("Interpolation:")); // keep
    EXPECT_EQ(batch.scriptBtn->text(), QStringLiteral("Configure batch conversion script"));                 // keep

    TScriptEditForm editor;
    TranslateScriptEditForm(partial, &editor);
    EXPECT_EQ(editor.CancelBtn->text(), QStringLiteral("Abbrechen"));
    // Not in the file, so it keeps its built-in caption.
    EXPECT_EQ(editor.OkBtn->text(), QStringLiteral("OK"));
    // The first script combo item keeps its built-in text as well.
    EXPECT_EQ(editor.scriptsCombo->itemText(0), QStringLiteral("User's scripts"));

    // The Apply and Cancel texts are read even without their section, and
    // keep what the buttons show.
    TFilterPreviewForm preview;
    // FS0000 of the filter preview section sets the preview button's caption.
    TranslateFilterPreviewForm(partial, &preview);
    EXPECT_EQ(preview.PreviewBtn->text(), QStringLiteral("Vorschau"));
    EXPECT_EQ(preview.fitCheck->text(), QStringLiteral("Fit image to preview window"));
    EXPECT_EQ(preview.ApplyBtn->text(), QStringLiteral("Apply"));
}

TEST_F(LanguageFormsTest, AMissingFirstSectionOrSwitchedOffFilesApplyNothing)
{
    const TQELLanguage markers = Markers();
    // Only later sections: the play list's sort names, the configuration
    // dialog's Apply and Cancel.
    const TQELLanguage later = File("[ListForm_Strings]\r\nFS0040=Nom\r\n[ConfigForm_Strings]\r\nFS0022=Appliquer\r\n");
    // Same file as the marker test but switched off, so any change of text would mean it was read
    // anyway.
    const TQELLanguage off{false, markers.LanguageFile};
    // A path that was never written.
    const TQELLanguage missingFile{true, dir + QStringLiteral("/none.lng")};
    // Each of the three languages is tried on a new window of every case.
    for (const TQELLanguage* language : {&later, &off, &missingFile}) {
        SCOPED_TRACE(language->LanguageFile.toStdString());
        for (const TWindowCase& c : Windows()) {
            SCOPED_TRACE(c.name);
            auto w = c.make();
            const QStringList before = Texts(w.get(), c.extra);
            c.translate(*language, w.get());
            // Whole lists are compared, so any changed, added or removed text fails.
            EXPECT_EQ(Texts(w.get(), c.extra), before);
        }
    }
}

// --- in the running program ----------------------------------------------------

class LanguageProgramTest : public LanguageFormsTest {
protected:
    void SetUp() override
    {
        // Base SetUp first, so dir exists before the running program is made.
        LanguageFormsTest::SetUp();
        // Host services are in place before the main form is built, and they are cleared only
        // after the form is gone.
        SetHostServices(&host);
        registry::WriteBool(std::string(registry::kTavixKey) + "\\Oculen5", "Runned", true);
        form = std::make_unique<TMainForm>(QStringList{QStringLiteral("orvek5")}, false);
        // Lets events posted while the form was built run before the test acts.
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The form goes before the host services it was given; the base then restores the sort
        // names.
        form.reset();
        SetHostServices(nullptr);
        LanguageFormsTest::TearDown();
    }
    QAction* Act(const char* caption) const
    {
        // An unknown caption gives nullptr instead of an end iterator.
        auto it = form->FActions.find(QString::fromLatin1(caption));
        return it == form->FActions.end() ? nullptr : it->second;
    }
    // Opens a modal dialog by its command and answers the title it showed.
    QString TitleOfDialog(const char* command)
    {
        QString title;
        // The poll runs inside the dialog's own event loop, which trigger() enters; every 10 ms it
        // looks for a modal window.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The first modal widget found gives its title and is rejected, which ends the dialog
            // and lets trigger() return. The cast treats it as a QDialog.
            if (QWidget* w = QApplication::activeModalWidget()) {
                title = w->windowTitle();
                static_cast<QDialog*>(w)->reject();
            }
        });
        poll.start();
        QAction* a = Act(command);
        // A missing command fails here, and the title stays empty.
        EXPECT_NE(a, nullptr) << command;
        if (a)
            a->trigger();
        // Empty if no modal window appeared while the command ran; the timer stops when it is
        // destroyed on return.
        return title;
    }
    FakeHostServices host;
    std::unique_ptr<TMainForm> form;
};

TEST_F(LanguageProgramTest, TheNextOpeningOfADialogShowsTheNewLanguage)
{
    // The running program's main form is the one the language functions use.
    EXPECT_EQ(LanguageMainForm(), form.get());
    // The built-in title first, before any language is set.
    EXPECT_EQ(TitleOfDialog("Combine from RGB..."), QStringLiteral("Combine RGB Channels"));
    // Only the configuration changes and nothing is applied, so the new title must come from the
    // dialog reading the language when it opens.
    form->FConfig.Language = File("[CombineChannelsForm_Strings]\r\nFS0000=Kan\xe4le vereinen\r\n"
                                  "[ThumbnailForm_Strings]\r\nFS0028=Zeigen\r\n",
                                  QStringLiteral("german.lng"));
    EXPECT_EQ(TitleOfDialog("Combine from RGB..."), QString::fromUtf8("Kanäle vereinen"));

    // A tool window is re-captioned when it is made and after a change.
    Act("Thumbnails")->trigger();
    // The browser is found as a child of the main form.
    auto* thumbs = form->findChild<TThumbnailForm*>();
    ASSERT_NE(thumbs, nullptr);
    auto* current = thumbs->findChild<QAction*>(QStringLiteral("ShowCurrent1"));
    ASSERT_NE(current, nullptr);
    // Applied when the browser was made, from the German file's FS0028.
    EXPECT_EQ(current->text(), QStringLiteral("Zeigen"));
    form->FConfig.Language = File("[ThumbnailForm_Strings]\r\nFS0028=Montrer\r\n", QStringLiteral("french.lng"));
    // An existing window changes only when TranslateToolWindows runs after the file changes.
    TranslateToolWindows(form.get());
    EXPECT_EQ(current->text(), QStringLiteral("Montrer"));

    // With the language switched off, the next opening shows the built-in title again.
    form->FConfig.Language.ExternalLanguage = false;
    EXPECT_EQ(TitleOfDialog("Combine from RGB..."), QStringLiteral("Combine RGB Channels"));
}

TEST_F(LanguageProgramTest, BatchConversionsFiltersBoxFollowsALanguageChange)
{
    // The box takes the main form's "Filters" menu caption as the language
    // file gives it.
    const QString image = dir + QStringLiteral("/one.bmp");
    // A 4x4 image saved as BMP gives the play list one real file before the batch command runs.
    QImage(4, 4, QImage::Format_RGB888).save(image, "BMP");
    form->FOpening->List()->AddFile(image);
    form->FConfig.Language = File("[MainForm_Strings]\r\nFS0122=Filtres\r\n"
                                  "[BatchConversionForm_Strings]\r\nFS0000=Conversion\r\n",
                                  QStringLiteral("french.lng"));
    // Applies the new main-form captions, so the Filters action shows the French text before the
    // dialog opens.
    form->ApplyLanguage();
    ASSERT_NE(Act("Filters"), nullptr);
    EXPECT_EQ(Act("Filters")->text(), QStringLiteral("Filtres"));
    QString box;
    QTimer poll;
    poll.setInterval(10);
    // The same polling as TitleOfDialog, but the box title is read and the dialog closed, which
    // ends its modal loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* w = qobject_cast<TBatchConversionForm*>(QApplication::activeModalWidget())) {
            box = w->findChild<QGroupBox*>(QStringLiteral("FilterBox"))->title();
            w->close();
        }
    });
    poll.start();
    Act("Batch Conversion...")->trigger();
    // The box copied the menu's caption as the language file gave it.
    EXPECT_EQ(box, QStringLiteral("Filtres"));
}

} // namespace
