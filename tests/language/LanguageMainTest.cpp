// The language engine on the main form, the image window, the play list and
// the configuration dialog: the shipped English file leaves every text as
// built in, a code-page file shows its own letters, missing keys blank or
// keep their targets as their section says, and the language choices of
// the configuration dialog.
#include "CodePage.h"
#include "HostServices.h"
#include "IniFile.h"
#include "MessageBox.h"
#include "QELStrings.h"
#include "Registry.h"
#include "TestSupport.h"
#include "shell/CommandTable.h"
#include "shell/CompareMode.h"
#include "shell/ConfigUnit.h"
#include "shell/LangFile.h"
#include "shell/LanguageUnit.h"
#include "shell/MainOpening.h"
#include "shell/MainUnit.h"
#include "shell/TavixLangUtils.h"
#include "windows/ListUnit.h"
#include "windows/ViewImageUnit.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QTabWidget>

#include <map>
#include <memory>

using namespace testsupport;

// Readable failures.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using Snapshot = std::map<QString, QString>;

// Every text a user can see on the objects below root, keyed by position.
void Collect(Snapshot& s, const QString& prefix, QObject* root)
{
    // A null root adds nothing, so a window that does not exist leaves no keys.
    if (!root)
        return;
    // The position counter keeps keys unique when several objects share a class and a name, as in
    // "main/QAction#12(Open1).text". It also means the before and after trees must hold the same
    // objects in the same order for their keys to match.
    int i = 0;
    QList<QObject*> objects = root->findChildren<QObject*>();
    // The root comes first, so its title is at position 0.
    objects.prepend(root);
    for (QObject* o : objects) {
        // The tray menu copies the menus' captions; it is looked at apart.
        if (o->parent() && o->parent()->objectName() == QLatin1String("trayPopup"))
            continue;
        const QString at = QStringLiteral("%1/%2#%3(%4)").arg(prefix, QString::fromLatin1(o->metaObject()->className()))
                               .arg(i++)
                               .arg(o->objectName());
        // Actions are not widgets, so they record only text and hint and skip the widget checks.
        if (auto* a = qobject_cast<QAction*>(o)) {
            s[at + QStringLiteral(".text")] = a->text();
            // (The status text follows the hint: an action's built-in
            // status text is empty, a language's hint fills it.)
            s[at + QStringLiteral(".tip")] = a->toolTip();
            continue;
        }
        auto* w = qobject_cast<QWidget*>(o);
        // Other non-widget objects carry no visible text.
        if (!w)
            continue;
        // Every widget records its title and hint, even when both are empty.
        s[at + QStringLiteral(".title")] = w->windowTitle();
        s[at + QStringLiteral(".tip")] = w->toolTip();
        // A menu is also a widget, so it gets a title key besides its window title.
        if (auto* m = qobject_cast<QMenu*>(o))
            s[at + QStringLiteral(".menu")] = m->title();
        if (auto* b = qobject_cast<QAbstractButton*>(o))
            s[at + QStringLiteral(".text")] = b->text();
        if (auto* l = qobject_cast<QLabel*>(o))
            s[at + QStringLiteral(".text")] = l->text();
        if (auto* g = qobject_cast<QGroupBox*>(o))
            s[at + QStringLiteral(".text")] = g->title();
        // Tabs, combo items and columns are keyed by index, as in ".tab3".
        if (auto* t = qobject_cast<QTabWidget*>(o))
            for (int k = 0; k < t->count(); ++k)
                s[at + QStringLiteral(".tab%1").arg(k)] = t->tabText(k);
        if (auto* c = qobject_cast<QComboBox*>(o))
            for (int k = 0; k < c->count(); ++k)
                s[at + QStringLiteral(".item%1").arg(k)] = c->itemText(k);
        if (auto* v = qobject_cast<QAbstractItemView*>(o); v && v->model())
            for (int k = 0; k < v->model()->columnCount(); ++k)
                s[at + QStringLiteral(".col%1").arg(k)] = v->model()->headerData(k, Qt::Horizontal).toString();
    }
}

// The message texts and the other texts the program keeps.
void CollectTexts(Snapshot& s, TMainForm* form, TConfigForm* config)
{
    // Only ids in this range that IsResStringId accepts are read, so gaps in the range add no
    // keys.
    for (int id = 65072; id <= 65135; ++id)
        if (IsResStringId(id))
            s[QStringLiteral("res%1").arg(id)] = LoadResString(id);
    s[QStringLiteral("detach")] = DetachHintText;
    s[QStringLiteral("attach")] = AttachHintText;
    s[QStringLiteral("builtin")] = BuiltInLanguageText;
    // Texts the program holds rather than shows on a control at this moment.
    s[QStringLiteral("tray")] = form->FCommands->TrayCloseCaption;
    // One key per compare button name.
    for (const auto& [name, hint] : form->FCommands->Compare()->ButtonHints)
        s[QStringLiteral("cmp.") + name] = hint;
    // The four popup captions of the configuration dialog.
    for (int i = 0; i < 4; ++i)
        s[QStringLiteral("popup%1").arg(i)] = config->PopupCaptions[i];
}

QString EnglishFile()
{
    // The English file in the build folder; the automatic-selection test copies it again into a
    // test folder.
    return QStringLiteral(QEL_TEST_BIN_DIR "/Lang/orvek5_ENGLISH.lng");
}

// The sections of the English file and their keys, as written.
struct TFileSections {
    // Raw bytes, for the line-end and ASCII checks.
    QByteArray bytes;
    // Parsed keys, for the value checks.
    TIniFile ini;
};

TFileSections ReadEnglish()
{
    TFileSections f;
    QFile file(EnglishFile());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << EnglishFile().toStdString();
    f.bytes = file.readAll();
    // Decoded with the code page of charset 0; since the file must be ASCII, any single-byte code
    // page would read it the same.
    f.ini.ParseText(DecodeCodePage(f.bytes, CodePageOfCharset(0)));
    return f;
}

class LanguageFormsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Host services first, as the form is built with them.
        SetHostServices(&host);
        dir = MakeTempDir(QStringLiteral("language"));
        registry::WriteBool(std::string(registry::kTavixKey) + "\\Oculen5", "Runned", true);
        registry::WriteBool(std::string(registry::kTavixKey) + "\\Oculen5", "ExternalLanguage", false);
        // Message boxes are not shown: their text is kept in messages, and each one answers 1.
        platform::SetMessageBoxHook([this](const QString& text, const QString&, int, int) {
            messages << text;
            return 1;
        });
        form = std::make_unique<TMainForm>(QStringList{QStringLiteral("orvek5")}, false);
        // Lets events posted while the form was built run before the dialog is made.
        QApplication::processEvents();
        // The dialog is a Qt child of the image window.
        config = std::make_unique<TConfigForm>(form->ViewImageForm());
        // Shares the form's settings, so a language chosen on the dialog is the one the form
        // applies.
        config->Settings = &form->FConfig;
        config->ProgramFolder = QStringLiteral(QEL_TEST_BIN_DIR);
        // The dialog's callbacks route back to the form, which the automatic-selection test needs
        // to change captions.
        config->OnTranslate = [this] { form->TranslateConfigForms(config.get()); };
        config->OnLanguageChanged = [this] { form->ApplyLanguage(); };
    }
    void TearDown() override
    {
        // The dialog goes first: deleting a Qt child removes it from its parent, so the image
        // window cannot delete it again when the form goes.
        config.reset();
        form.reset();
        // Messages and the other program-wide texts changed by a language are global; they are put
        // back so the next test starts from built-in texts.
        ResetProgramTexts();
        platform::SetMessageBoxHook(nullptr);
        SetHostServices(nullptr);
    }
    Snapshot Texts()
    {
        // Four object trees under distinct prefixes, plus the kept texts.
        Snapshot s;
        Collect(s, QStringLiteral("main"), form.get());
        Collect(s, QStringLiteral("image"), form->ViewImageForm());
        Collect(s, QStringLiteral("list"), form->FOpening->List());
        Collect(s, QStringLiteral("config"), config.get());
        CollectTexts(s, form.get(), config.get());
        return s;
    }
    // Writes a language file and makes it the chosen one.
    QString Use(const QString& name, const QByteArray& text)
    {
        // The file is written but not applied; callers apply it when they need to.
        const QString path = QDir(dir).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        // Switched on and pointed at the new file.
        form->FConfig.Language.ExternalLanguage = true;
        form->FConfig.Language.LanguageFile = path;
        return path;
    }
    void ApplyAll()
    {
        // The main form first, then the configuration dialog.
        form->ApplyLanguage();
        form->TranslateConfigForms(config.get());
    }
    // at() throws for a caption that is not in FActions, which fails the test.
    QString Caption(const char* key) const { return form->FActions.at(QString::fromLatin1(key))->text(); }
    QAbstractItemView* ListView() const { return form->FOpening->List()->ListView; }

    FakeHostServices host;
    QString dir;
    QStringList messages;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TConfigForm> config;
};

void ExpectSame(const Snapshot& before, const Snapshot& after)
{
    // The same size, with every key found, means both snapshots hold exactly the same keys.
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [key, text] : before) {
        auto it = after.find(key);
        ASSERT_NE(it, after.end()) << key.toStdString();
        EXPECT_EQ(it->second, text) << key.toStdString();
    }
}

// --- the shipped English file ------------------------------------------------------

TEST_F(LanguageFormsTest, EnglishFileLeavesEveryTextAsBuiltIn)
{
    // Built-in texts first.
    const Snapshot before = Texts();
    form->FConfig.Language.ExternalLanguage = true;
    form->FConfig.Language.LanguageFile = EnglishFile();
    ApplyAll();
    Snapshot after = Texts();
    // The thumbnail browser's section holds the size label's text; without
    // it the label is blank, as any missing key with an empty default.
    if (!ReadEnglish().ini.SectionExists(QStringLiteral("ThumbnailForm_Strings"))) {
        QLabel* size = config->findChild<QLabel*>(QStringLiteral("thumbSizeLabel"));
        ASSERT_TRUE(size);
        EXPECT_EQ(size->text(), QString());
        // A copy with the label's built-in text put back, so only that one expected blank is
        // excused.
        Snapshot fixed = after;
        for (auto& [key, text] : fixed)
            if (key.contains(QStringLiteral("(thumbSizeLabel).text")))
                text = before.at(key);
        after = fixed;
    }
    ExpectSame(before, after);
}

// ORVEK5_WRITE_ENGLISH=path writes this unit's sections with the built-in
// texts to path first (for a developer changing the tables).
void WriteEnglishSections(TMainForm* form, TConfigForm* config, const QString& path)
{
    // Sections in OwnSections order, each key with its current text, followed by a blank line. The
    // divider goes last, so the tool windows' sections can follow it.
    QByteArray out;
    for (const QString& section : OwnSections()) {
        out += "[" + section.toLatin1() + "]\r\n";
        for (const auto& [key, text] : CurrentSectionTexts(form, config, section)) {
            // Blanks at either end stay inside quotes.
            const bool quote = text != text.trimmed() || (text.size() >= 2 && text.front() == text.back() &&
                                                          (text.front() == '"' || text.front() == '\''));
            out += key.toLatin1() + "=" + (quote ? "\"" + text.toLatin1() + "\"" : text.toLatin1()) + "\r\n";
        }
        out += "\r\n";
    }
    out += "; --- tool windows and dialogs ---\r\n";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(out);
}

TEST_F(LanguageFormsTest, EnglishFileHoldsEachKeyWithItsBuiltInText)
{
    // Writing, when asked for, happens before the file is read, so the checks below test the file
    // just written.
    if (qEnvironmentVariableIsSet("ORVEK5_WRITE_ENGLISH"))
        WriteEnglishSections(form.get(), config.get(), qEnvironmentVariable("ORVEK5_WRITE_ENGLISH"));
    const TFileSections f = ReadEnglish();
    // CR LF lines in plain ASCII, which every code page reads alike.
    for (char c : f.bytes)
        ASSERT_TRUE(c > 0) << "a byte outside ASCII";
    // With every CR LF pair removed, no LF may remain, so every line ends in CR LF.
    EXPECT_FALSE(QByteArray(f.bytes).replace("\r\n", "").contains('\n'));
    // Every section of this unit must lie before the divider, with the tool windows' sections
    // after it.
    const qsizetype divider = f.bytes.indexOf("; --- tool windows and dialogs ---");
    ASSERT_GE(divider, 0);
    for (const QString& section : OwnSections()) {
        SCOPED_TRACE(section.toStdString());
        const qsizetype at = f.bytes.indexOf("[" + section.toLatin1() + "]");
        ASSERT_GE(at, 0);
        EXPECT_LT(at, divider);
        const auto texts = CurrentSectionTexts(form.get(), config.get(), section);
        QStringList keys;
        for (const auto& [key, text] : texts) {
            keys << key;
            EXPECT_TRUE(f.ini.ValueExists(section, key)) << key.toStdString();
            // An absent key reads as "<missing>" and so fails against the built-in text.
            EXPECT_EQ(f.ini.ReadString(section, key, QStringLiteral("<missing>")), text) << key.toStdString();
        }
        // ReadSection lists the file's keys in file order, so extra keys or a different order
        // fail.
        EXPECT_EQ(f.ini.ReadSection(section), keys); // no other keys, in the order applied
    }
}

TEST(LanguageKeys, SectionsReadTheirKeysWithTheirDefaults)
{
    // Key counts and the keys' defaults of each section.
    struct Case {
        const char* section;
        // The number of keys SectionKeys gives; the main form's keys run past 215, up to 227,
        // because of the never-read gaps.
        int keys;
        std::vector<int> empty, keep; // a few keys of each kind
        std::vector<int> never;       // numbers that are never read
    } cases[] = {
        {"MainForm_Strings", 215, {1, 7, 9, 24, 67, 93, 113, 122, 123, 134, 145}, {124, 125, 127, 133, 146, 177, 227, 69, 71, 121, 126},
         {0, 6, 27, 29, 30, 32, 50, 68, 70, 75, 76, 77, 117}},
        {"MainUnit_Strings", 56, {0, 1, 24, 26, 53, 57, 58}, {}, {54, 55, 56}},
        {"ViewImage_Strings", 45, {0, 7, 10, 19, 22, 24, 26, 38, 40, 41}, {20, 21, 42, 46, 47, 48}, {8, 9, 25, 39}},
        {"ListForm_Strings", 43, {0, 10, 12, 17, 23, 25, 27}, {19, 20, 26, 28, 46}, {11, 18, 21, 22}},
        {"ConfigForm_Strings", 80, {}, {0, 20, 22, 33, 35, 80}, {34}},
        {"ExtAssociationForm_Strings", 2, {}, {5, 6}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // Pairs of a key number and whether a missing key blanks its target.
        const auto keys = SectionKeys(QString::fromLatin1(c.section));
        EXPECT_EQ(int(keys.size()), c.keys);
        // Gives 1 for an empty default, 0 for a kept one and -1 for a number never read.
        auto find = [&keys](int n) {
            for (const auto& k : keys)
                if (k.first == n)
                    return k.second ? 1 : 0;
            return -1;
        };
        for (int n : c.empty)
            EXPECT_EQ(find(n), 1) << n;
        for (int n : c.keep)
            EXPECT_EQ(find(n), 0) << n;
        for (int n : c.never)
            EXPECT_EQ(find(n), -1) << n;
    }
}

// --- code pages ------------------------------------------------------------------

TEST_F(LanguageFormsTest, CodePageFilesShowTheirOwnLetters)
{
    // "Файл", "Открыть..." and "Копировать" in Windows-1251, by the name.
    Use(QStringLiteral("orvek5_RUSSIAN.lng"),
        "[MainForm_Strings]\r\nFS0008=\xD4\xE0\xE9\xEB\r\nFS0009=\xCE\xF2\xEA\xF0\xFB\xF2\xFC...\r\n"
        "[ViewImage_Strings]\r\nFS0000=\xD4\xE0\xE9\xEB\r\nFS0001=\xCE\xF2\xEA\xF0\xFB\xF2\xFC...\r\n"
        "FS0012=\xCA\xEE\xEF\xE8\xF0\xEE\xE2\xE0\xF2\xFC\r\n");
    // Applying on the main form re-captions the image window as well.
    form->ApplyLanguage();
    TViewImageForm* v = form->ViewImageForm();
    // The main form's File item takes FS0008 of MainForm_Strings, and the image window's File menu
    // takes FS0000 of ViewImage_Strings.
    EXPECT_EQ(Caption("Menu.File"), QString::fromUtf8("Файл"));
    EXPECT_EQ(v->FileMenu->title(), QString::fromUtf8("Файл"));
    EXPECT_EQ(v->Open1->text(), QString::fromUtf8("Открыть..."));
    EXPECT_EQ(v->Copy1->text(), QString::fromUtf8("Копировать"));

    // A name without a known language reads as the neutral slot's (1252).
    Use(QStringLiteral("orvek5_KLINGON.lng"), "[MainForm_Strings]\r\nFS0008=Fich\xE9r\r\n");
    form->ApplyLanguage();
    EXPECT_EQ(Caption("Menu.File"), QString::fromUtf8("Fichér"));
}

// --- missing sections and keys ---------------------------------------------------

TEST_F(LanguageFormsTest, MissingKeysBlankOrKeepTheirTargets)
{
    // Each section present with nothing in it but an unread key.
    for (const QString& section : OwnSections()) {
        SCOPED_TRACE(section.toStdString());
        const auto before = CurrentSectionTexts(form.get(), config.get(), section);
        // FS0000 is a number the main section never reads, so it changes nothing while making the
        // section present.
        QByteArray text = "[MainForm_Strings]\r\nFS0000=unread\r\n";
        if (section != QLatin1String("MainForm_Strings"))
            text += "[" + section.toLatin1() + "]\r\nFS9999=unread\r\n";
        Use(QStringLiteral("orvek5_GERMAN.lng"), text);
        // Only the first section of each operation is tested for presence,
        // so the later ones apply here although they are empty.
        const auto keys = SectionKeys(section);
        std::map<QString, bool> empty;
        // MainUnit_Strings keys are named S and the others FS: n = 24 gives "S0024" there and
        // "FS0024" elsewhere.
        for (const auto& [n, e] : keys)
            empty[(section == QLatin1String("MainUnit_Strings") ? QStringLiteral("S%1") : QStringLiteral("FS%1"))
                      .arg(n, 4, 10, QLatin1Char('0'))] = e;
        ApplyAll();
        const auto after = CurrentSectionTexts(form.get(), config.get(), section);
        // The same entries in the same order, so before[i] and after[i] are the same key.
        ASSERT_EQ(before.size(), after.size());
        // Keys that keep a target an earlier key of their section blanks:
        // the tray's close item, the play list's first tool button and its
        // second column.
        // The view buttons' hints follow their View items, blank here too.
        const std::map<QString, QStringList> blankedFirst = {
            {QStringLiteral("MainForm_Strings"),
             {QStringLiteral("FS0177"), QStringLiteral("FS0157"), QStringLiteral("FS0159"), QStringLiteral("FS0161")}},
            {QStringLiteral("ListForm_Strings"), {QStringLiteral("FS0030"), QStringLiteral("FS0033")}},
        };
        for (size_t i = 0; i < before.size(); ++i) {
            const QString& key = before[i].first;
            SCOPED_TRACE(key.toStdString());
            if (blankedFirst.count(section) && blankedFirst.at(section).contains(key))
                EXPECT_EQ(after[i].second, QString());
            else if (key == QLatin1String("S0024") || key == QLatin1String("S0026"))
                EXPECT_EQ(after[i].second, before[i].second); // a blank format would lose its placeholders
            else if (empty.at(key))
                EXPECT_EQ(after[i].second, QString());
            else
                EXPECT_EQ(after[i].second, before[i].second);
        }
        // Back to English for the next section.
        form->FConfig.Language.LanguageFile = EnglishFile();
        ApplyAll();
    }
}

TEST_F(LanguageFormsTest, OpenBlanksWithoutItsKeyWhileRecursiveOpenKeepsItsCaption)
{
    // Only Open Directory and the List menu get keys; the image window's Open item gets no text
    // from this file and is blank.
    Use(QStringLiteral("orvek5_GERMAN.lng"), "[MainForm_Strings]\r\nFS0010=Ordner \xF6" "ffnen...\r\nFS0018=&Liste\r\n");
    form->ApplyLanguage();
    // The image window's own List menu shows the main form's caption.
    EXPECT_EQ(form->ViewImageForm()->ListMenu->title(), QStringLiteral("&Liste"));
    EXPECT_EQ(form->ViewImageForm()->Open1->text(), QString());
    EXPECT_EQ(Caption("Open Directory..."), QString::fromUtf8("Ordner öffnen..."));
    // Recursive open keeps its built-in caption.
    EXPECT_EQ(Caption("Open Directory Recursively..."), QStringLiteral("Open Directory Recursively..."));
}

TEST_F(LanguageFormsTest, WithoutTheMainSectionNothingIsAppliedButTheMenuCopies)
{
    // Tray controls are shown first, so the tray menu exists to be checked.
    form->FCommands->ShowTrayControls();
    Use(QStringLiteral("orvek5_GERMAN.lng"),
        "[MainUnit_Strings]\r\nS0002=Willkommen\r\n[ViewImage_Strings]\r\nFS0000=Datei\r\n"
        "[ListForm_Strings]\r\nFS0006=Dateien...\r\n[ConfigForm_Strings]\r\nFS0022=Anwenden\r\nFS0020=Abbrechen\r\n");
    // A caption set elsewhere reaches the tray menu by the refresh alone.
    form->FActions.at(QStringLiteral("Prev"))->setText(QStringLiteral("Zur\u00fcck"));
    const Snapshot before = Texts();
    ApplyAll();
    // Without the main section, every collected text stays; the tray's children are outside the
    // snapshot.
    ExpectSame(before, Texts());
    QMenu* tray = testsupport::Control<QMenu>(*form->ViewImageForm(), "trayPopup");
    ASSERT_TRUE(tray);
    bool found = false;
    for (QAction* a : tray->actions())
        found = found || a->text() == QStringLiteral("Zur\u00fcck");
    EXPECT_TRUE(found);
    // The dialogs' own operations still read their sections.
    QPushButton apply(QStringLiteral("Apply")), cancel(QStringLiteral("Cancel"));
    // TranslateApplyCancel reads the configuration dialog's section straight from the file.
    TranslateApplyCancel(TLangFile(form->FConfig.Language.LanguageFile), &apply, &cancel);
    EXPECT_EQ(apply.text(), QStringLiteral("Anwenden"));
    EXPECT_EQ(cancel.text(), QStringLiteral("Abbrechen"));
}

TEST_F(LanguageFormsTest, PlayListSecondColumnTakesTheLaterKey)
{
    struct Case {
        const char* keys;
        const char* column1;
    } cases[] = {
        {"FS0033=Ordner\r\n", "Ordner"},
        {"FS0001=Pfad\r\n", "Pfad"},
        {"FS0001=Pfad\r\nFS0033=Ordner\r\n", "Ordner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Use(QStringLiteral("orvek5_GERMAN.lng"),
            QByteArray("[MainForm_Strings]\r\nFS0008=Datei\r\n[ListForm_Strings]\r\n") + c.keys);
        form->ApplyLanguage();
        // For column 1, FS0033 wins when both keys are given, and either one alone sets it.
        EXPECT_EQ(ListView()->model()->headerData(1, Qt::Horizontal).toString(), QString::fromLatin1(c.column1));
        form->FConfig.Language.LanguageFile = EnglishFile();
        // English puts "Path" back before the next case.
        form->ApplyLanguage();
        EXPECT_EQ(ListView()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Path"));
    }
}

TEST_F(LanguageFormsTest, SwitchedOffNothingIsRead)
{
    Use(QStringLiteral("orvek5_GERMAN.lng"),
        "[MainForm_Strings]\r\nFS0008=Datei\r\nFS0071=Symbol\r\n[MainUnit_Strings]\r\nS0002=Willkommen\r\n"
        "[ConfigForm_Strings]\r\nFS0000=Einstellungen\r\n");
    // The file exists and holds keys of three sections, but the language is switched off.
    form->FConfig.Language.ExternalLanguage = false;
    const Snapshot before = Texts();
    ApplyAll();
    ExpectSame(before, Texts());
}

// --- texts of the program --------------------------------------------------------

TEST_F(LanguageFormsTest, MessageTextsAndFormatsFromTheFile)
{
    Use(QStringLiteral("orvek5_GERMAN.lng"),
        "[MainForm_Strings]\r\nFS0008=Datei\r\n[MainUnit_Strings]\r\nS0001=Originalsprache!\r\nS0002=Willkommen\r\n"
        "S0024=%s%s%n\r\nS0026=Fertig in %dm %ds %dms\r\nS0053=Maximale H\xF6he\r\nS0057=L\xF6sen\r\nS0058=Andocken\r\n");
    form->ApplyLanguage();
    // S0001 gives the built-in language text.
    EXPECT_EQ(BuiltInLanguageText, QStringLiteral("Originalsprache!"));
    EXPECT_EQ(LoadResString(SWelcome), QStringLiteral("Willkommen"));
    EXPECT_EQ(LoadResString(SSelectMaxImageHeight), QString::fromUtf8("Maximale Höhe"));
    EXPECT_EQ(DetachHintText, QString::fromUtf8("Lösen"));
    EXPECT_EQ(AttachHintText, QStringLiteral("Andocken"));
    // Placeholders that differ from the English ones are not taken.
    EXPECT_EQ(LoadResString(SProgressEscToStop), QStringLiteral("%s : %d%% \"Esc\" to stop."));
    // S0026 keeps the English placeholders, three %d, so its German text is taken, while S0024's
    // differ and the English format stays.
    EXPECT_EQ(LoadResString(SDoneIn), QStringLiteral("Fertig in %dm %ds %dms"));
    // Texts without a key are blank (S0003 was not given).
    EXPECT_EQ(LoadResString(SWizardAssociate), QString());
}

TEST_F(LanguageFormsTest, ConfigurationDialogPopUpWheelAndCompareTexts)
{
    Use(QStringLiteral("orvek5_GERMAN.lng"),
        "[MainForm_Strings]\r\nFS0008=Datei\r\nFS0080=Normal\r\nFS0124=Nach unten\r\n"
        "[ViewImage_Strings]\r\nFS0042=Vergleich schlie\xDF" "en\r\n"
        "[ConfigForm_Strings]\r\nFS0045=Beschreibung\r\nFS0053=Beschreibung\r\nFS0056=\xDC" "ber das Format\r\n"
        "FS0065=Zoomen\r\nFS0033=Normal\r\n");
    // Compare is started before applying, so an open pane is there to be re-captioned.
    form->FCommands->Compare()->StartCompare();
    ApplyAll();
    // Item 1 takes FS0056; item 0 has no key in the file and keeps its text.
    EXPECT_EQ(config->PopupCaptions[1], QString::fromUtf8("Über das Format"));
    EXPECT_EQ(config->PopupCaptions[0], QStringLiteral("Configure Format")); // kept
    EXPECT_EQ(config->wheelRadio[0]->text(), QStringLiteral("Zoomen"));
    EXPECT_EQ(config->formatList->headerItem()->text(0), QStringLiteral("Beschreibung"));
    EXPECT_EQ(config->filterList->headerItem()->text(2), QStringLiteral("Beschreibung"));
    // Item 2 of the slide types takes the main section's FS0124; item 3 has no key given and keeps
    // its text.
    EXPECT_EQ(config->slideTypeCombo->itemText(2), QStringLiteral("Nach unten"));
    EXPECT_EQ(config->slideTypeCombo->itemText(3), QStringLiteral("Slide Left"));
    // The open compare pane and the one made next show the new hint.
    auto* close = form->FCommands->Compare()->MidPanel()->findChild<QAbstractButton*>(QStringLiteral("closeCmpBtn"));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->toolTip(), QString::fromUtf8("Vergleich schließen"));
    // Ended and started again, so the newly made pane must show the hint too.
    form->FCommands->Compare()->EndCompare();
    form->FCommands->Compare()->StartCompare();
    close = form->FCommands->Compare()->MidPanel()->findChild<QAbstractButton*>(QStringLiteral("closeCmpBtn"));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->toolTip(), QString::fromUtf8("Vergleich schließen"));
    form->FCommands->Compare()->EndCompare();
}

// --- the language choices ----------------------------------------------------------

TEST(AutomaticLanguage, KnownLanguagesWithAFileAndTheFallBacks)
{
    // A folder of its own, holding a Lang folder of empty files.
    const QString folder = MakeTempDir(QStringLiteral("autolang"));
    QDir(folder).mkpath(QStringLiteral("Lang"));
    for (const char* name : {"GERMAN", "ENGLISH", "NEUTRAL"}) {
        QFile f(folder + QStringLiteral("/Lang/orvek5_") + QString::fromLatin1(name) + QStringLiteral(".lng"));
        // The files are left empty; the expected results below depend only on their names.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct Case {
        int id;
        const char* file; // under Lang, or empty for the built-in English
    } cases[] = {
        {7, "orvek5_GERMAN.lng"}, {9, ""}, {0, ""}, {25, ""} /* no Russian file */, {23, ""} /* unnamed slot */,
        {257, ""}, {0x3FF, ""}, {-1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // An empty name means the built-in English, given as an empty path.
        const QString expected = *c.file ? folder + QStringLiteral("/Lang/") + QString::fromLatin1(c.file) : QString();
        EXPECT_EQ(AutomaticLanguageFile(c.id, folder), expected);
    }
}

TEST_F(LanguageFormsTest, SelectAutomaticallyAndBackToTheOriginalLanguage)
{
    // A program folder with the English file and a German one.
    QDir(dir).mkpath(QStringLiteral("Lang"));
    // The program folder is pointed at the test folder, so the automatic choice looks in its Lang
    // folder.
    config->ProgramFolder = dir;
    ASSERT_TRUE(QFile::copy(EnglishFile(), dir + QStringLiteral("/Lang/orvek5_ENGLISH.lng")));
    const QString german = dir + QStringLiteral("/Lang/orvek5_GERMAN.lng");
    {
        QFile f(german);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // FS0073 gives the caption of the original-language button.
        f.write("[MainForm_Strings]\r\nFS0008=Datei\r\nFS0073=Originalsprache\r\n");
    }
    // The user's language number is stubbed; 7 picks the German file here, as the
    // automatic-language table also expects.
    config->UserLanguage = [] { return 7; };
    // Chooses the file, switches the language on and applies it through the dialog's callbacks.
    config->AutomaticSelectionBtnClick();
    EXPECT_TRUE(form->FConfig.Language.ExternalLanguage);
    EXPECT_EQ(form->FConfig.Language.LanguageFile, german);
    EXPECT_EQ(Caption("Menu.File"), QStringLiteral("Datei"));
    EXPECT_EQ(config->findChild<QPushButton*>(QStringLiteral("UseOriginalLanguageBtn"))->text(),
              QStringLiteral("Originalsprache"));
    // The choice is reported in a message, which the hook caught.
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.last(), QStringLiteral("Selected language: GERMAN"));

    // A number beyond the table goes back to English, as the button does.
    config->UserLanguage = [] { return 0x3FF; };
    config->AutomaticSelectionBtnClick();
    EXPECT_FALSE(form->FConfig.Language.ExternalLanguage);
    // The built-in captions return.
    EXPECT_EQ(Caption("Menu.File"), QStringLiteral("&File"));
    EXPECT_EQ(config->findChild<QPushButton*>(QStringLiteral("UseOriginalLanguageBtn"))->text(),
              QStringLiteral("Use original language"));
    EXPECT_EQ(messages.last(), QStringLiteral("Original language used!"));
}

} // namespace
