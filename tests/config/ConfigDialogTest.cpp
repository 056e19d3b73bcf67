/*
 * Drives the settings dialog through its named child controls. Each case builds a default
 * TQELConfig, two timers, an empty show host and a transition player, and points the form's
 * Settings and Player at them. It then checks that LoadControls copies values into the controls
 * and StoreControls copies them back, with their unit conversions and side effects on the player.
 * Tables pair control names with the field they edit, so one loop covers every check box and
 * number box. Later cases run the modal ShowDialog, linked extension selection, the order of
 * Apply's callbacks, the language buttons and the script file.
 */
#include "shell/ConfigUnit.h"

#include "MessageBox.h"
#include "Registry.h"
#include "TestSupport.h"
#include "QELConfig.h"
#include "windows/ImageTransitionClass.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <functional>

namespace {

// Has no files and loads nothing, so the player can be built and have its values set without
// showing anything.
class NullShowHost : public TSlideShowHost {
public:
    int Count() override { return 0; }
    QString GetNextFile() override { return {}; }
    int GetCurrentIndex() override { return -1; }
    QString GetFile(int) override { return {}; }
    void DoEndOfList() override {}
    void OpenFile(const QString&) override {}
    bool LoadImageInto(const QString&, TBitmap&) override { return false; }
    void SetBitmap(const TBitmap&) override {}
    TBitmap* GetGraphic() override { return nullptr; }
    void SetFileCaption(const QString&) override {}
    void RefreshView() override {}
    bool FileExists(const QString&) override { return false; }
};

class ConfigDialogTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the timers and host exist before player takes
    // their addresses, and form is built last and destroyed first while its pointers are still
    // valid.
    ConfigDialogTest()
        : player(&imageTimer, QSize(0, 0), &host, &stepTimer, std::make_unique<TWinamp>())
    {
        // Defaults first, so controls that a case never touches load sensible values.
        SetDefaultConfig(config);
        form.Settings = &config;
        form.Player = &player;
    }

    // A missing control records a failure naming it and returns null. The loops then ASSERT on
    // that result before using it.
    template <class W>
    W* Find(const char* name)
    {
        W* w = form.findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    TQELConfig config;
    QTimer imageTimer, stepTimer;
    NullShowHost host;
    TImageTransition player;
    TConfigForm form;
};

// Each check box of the pages and the flag it edits.
struct CheckRow {
    const char* control;
    // Returns a reference, so one lambda both reads the flag and sets it.
    std::function<bool&(TQELConfig&)> field;
};

// One row per check box. A name that does not match a child control fails in Find, so the table
// also checks the control names.
const CheckRow kChecks[] = {
    {"trayCheck", [](TQELConfig& c) -> bool& { return c.TrayControls; }},
    {"multiInstCheck", [](TQELConfig& c) -> bool& { return c.MultipleInstances; }},
    {"mainCaptionsCheck", [](TQELConfig& c) -> bool& { return c.ShowMainCaptions; }},
    {"rememberListCheck", [](TQELConfig& c) -> bool& { return c.RememberPlayList; }},
    {"closeEscCheck", [](TQELConfig& c) -> bool& { return c.CloseWithEsc; }},
    {"confirmDeleteCheck", [](TQELConfig& c) -> bool& { return c.ConfirmDelete; }},
    {"confirmOverwriteCheck", [](TQELConfig& c) -> bool& { return c.ConfirmOverwrite; }},
    {"warnModifiedCheck", [](TQELConfig& c) -> bool& { return c.WarnModified; }},
    {"blockAPMCheck", [](TQELConfig& c) -> bool& { return c.BlockAPM; }},
    {"enqueueDirCheck", [](TQELConfig& c) -> bool& { return c.EqueueDirIfOne; }},
    {"hotkeysCheck", [](TQELConfig& c) -> bool& { return c.Hotkeys; }},
    {"shellMenuCheck", [](TQELConfig& c) -> bool& { return c.Add2ShellMenu; }},
    {"noStretchCheck", [](TQELConfig& c) -> bool& { return c.ImgView.NoStretchSmallImages; }},
    {"stretchFullCheck", [](TQELConfig& c) -> bool& { return c.StretchFullScreen; }},
    {"showFileNameCheck", [](TQELConfig& c) -> bool& { return c.ShowFileName; }},
    {"showFileExtCheck", [](TQELConfig& c) -> bool& { return c.ShowFileExt; }},
    {"showFileInfoCheck", [](TQELConfig& c) -> bool& { return c.FullScreenShowFileInfo; }},
    {"removeUnscCheck", [](TQELConfig& c) -> bool& { return c.FullScreenRemoveUNSC; }},
    {"loopCheck", [](TQELConfig& c) -> bool& { return c.ListLoop; }},
    {"shuffleCheck", [](TQELConfig& c) -> bool& { return c.ListShuffle; }},
    {"sortOnOpenCheck", [](TQELConfig& c) -> bool& { return c.SortOnOpen; }},
    {"sortOnAddCheck", [](TQELConfig& c) -> bool& { return c.SortOnAdd; }},
    {"advanceWheelCheck", [](TQELConfig& c) -> bool& { return c.AdvanceOnWheel; }},
    {"saveFullNameCheck", [](TQELConfig& c) -> bool& { return c.ListSaveFullName; }},
    {"showThumbTypeCheck", [](TQELConfig& c) -> bool& { return c.Thumbs.ShowThumbTypes; }},
    {"rememberTreeCheck", [](TQELConfig& c) -> bool& { return c.Thumbs.RememberTreePos; }},
    {"treeNumCheck", [](TQELConfig& c) -> bool& { return c.Thumbs.TreeShowNumImages; }},
    {"treeOnlyImagesCheck", [](TQELConfig& c) -> bool& { return c.Thumbs.TreeShowFoldersWithImages; }},
    {"thumbCacheCheck", [](TQELConfig& c) -> bool& { return c.ThumbsUseCache; }},
    {"playFullCheck", [](TQELConfig& c) -> bool& { return c.PlayFullScreen; }},
    {"preProcImageCheck", [](TQELConfig& c) -> bool& { return c.PreProcImage; }},
    {"preProcThumbCheck", [](TQELConfig& c) -> bool& { return c.PreProcThumb; }},
    {"autoUpdateCheck", [](TQELConfig& c) -> bool& { return c.Update.UpdateAuto; }},
};

// Number boxes: the control, the setting, a value to store.
struct SpinRow {
    const char* control;
    std::function<int(const TQELConfig&)> get;
    std::function<void(TQELConfig&, int)> set;
    // Each value must lie inside that spin box's range; setValue clamps values outside it, and the
    // stored value would then differ.
    int value;
};

const SpinRow kSpins[] = {
    {"thumbSizeSpin", [](const TQELConfig& c) { return c.Thumbs.ThumbSize; },
     [](TQELConfig& c, int v) { c.Thumbs.ThumbSize = v; }, 250},
    {"memCacheSpin", [](const TQELConfig& c) { return c.ThumbsMaxMemCacheSizeMB; },
     [](TQELConfig& c, int v) { c.ThumbsMaxMemCacheSizeMB = v; }, 77},
    {"previewTimeSpin", [](const TQELConfig& c) { return c.SlideInterval; },
     [](TQELConfig& c, int v) { c.SlideInterval = v; }, 123456},
    {"speedSpin", [](const TQELConfig& c) { return c.StepInterval; },
     [](TQELConfig& c, int v) { c.StepInterval = v; }, 9000},
    {"updateDaysSpin", [](const TQELConfig& c) { return c.Update.UpdateDays; },
     [](TQELConfig& c, int v) { c.Update.UpdateDays = v; }, 300},
};

} // namespace

TEST_F(ConfigDialogTest, EveryCheckBoxStoresAndReloadsItsFlag)
{
    for (const CheckRow& row : kChecks) {
        SCOPED_TRACE(row.control);
        auto* box = Find<QCheckBox>(row.control);
        ASSERT_NE(box, nullptr);
        for (bool value : {true, false}) {
            // The flag starts as the opposite of the value about to be set, so each load and each
            // store shows a visible change.
            row.field(config) = !value;
            form.LoadControls();
            EXPECT_EQ(box->isChecked(), !value);
            box->setChecked(value);
            form.StoreControls();
            EXPECT_EQ(row.field(config), value);
            // Another record loads into the same control.
            TQELConfig other = config;
            row.field(other) = !value;
            form.Settings = &other;
            form.LoadControls();
            EXPECT_EQ(box->isChecked(), !value);
            form.Settings = &config;
        }
    }
}

TEST_F(ConfigDialogTest, NumberBoxesStoreAndReloadTheirValues)
{
    for (const SpinRow& row : kSpins) {
        SCOPED_TRACE(row.control);
        auto* spin = Find<QSpinBox>(row.control);
        ASSERT_NE(spin, nullptr);
        // Loading first fills every other control from config, so StoreControls writes back only
        // the one change.
        form.LoadControls();
        spin->setValue(row.value);
        form.StoreControls();
        EXPECT_EQ(row.get(config), row.value);
        // The minimum checks the low end of the range, where a wrong clamp or conversion would
        // show.
        row.set(config, spin->minimum());
        form.LoadControls();
        EXPECT_EQ(spin->value(), spin->minimum());
    }
}

TEST_F(ConfigDialogTest, ChoicesTextsAndConvertedValues)
{
    // The disk cache is shown in MB and stored in KB.
    config.ThumbsMaxCacheSizeKB = 30000;
    form.LoadControls();
    EXPECT_EQ(Find<QSpinBox>("cacheSizeSpin")->value(), 29);
    Find<QSpinBox>("cacheSizeSpin")->setValue(30);
    form.StoreControls();
    EXPECT_EQ(config.ThumbsMaxCacheSizeKB, 30720);

    // The wheel operation is the index of the radio button.
    Find<QRadioButton>("wheelRadio2")->setChecked(true);
    form.StoreControls();
    EXPECT_EQ(config.WheelOperation, 2);
    config.WheelOperation = 1;
    form.LoadControls();
    EXPECT_TRUE(Find<QRadioButton>("wheelRadio1")->isChecked());

    Find<QComboBox>("sortTypeCombo")->setCurrentIndex(2);
    form.StoreControls();
    EXPECT_EQ(config.ListSortType, 2);
    config.ListSortType = 1;
    form.LoadControls();
    EXPECT_EQ(Find<QComboBox>("sortTypeCombo")->currentIndex(), 1);

    // The filter is stored as the combo box's text, not as an index.
    Find<QComboBox>("thumbFilterCombo")->setCurrentText(QStringLiteral("*.png"));
    form.StoreControls();
    EXPECT_EQ(config.Thumbs.ThumbFilter, QStringLiteral("*.png"));

    config.DownloadDir = QStringLiteral("/tmp/dl");
    form.LoadControls();
    EXPECT_EQ(Find<QLineEdit>("DownloadDirEdit")->text(), QStringLiteral("/tmp/dl"));
    Find<QLineEdit>("DownloadDirEdit")->setText(QStringLiteral("/tmp/other"));
    form.StoreControls();
    EXPECT_EQ(config.DownloadDir, QStringLiteral("/tmp/other"));

    // One monitor: only "Default", which is -1.
    auto* monitors = Find<QComboBox>("monitorCombo");
    EXPECT_EQ(monitors->count(), 1);
    EXPECT_EQ(monitors->itemText(0), QStringLiteral("Default"));
    config.FullScreenMonitor = 3;
    form.LoadControls();
    form.StoreControls();
    EXPECT_EQ(config.FullScreenMonitor, -1);

    // The standard icon is -1, else the track bar's position.
    config.FileIcon = 5;
    form.LoadControls();
    EXPECT_EQ(Find<QSlider>("iconTrack")->value(), 5);
    EXPECT_FALSE(Find<QCheckBox>("winIconCheck")->isChecked());
    EXPECT_FALSE(form.IconChanged);
    Find<QCheckBox>("winIconCheck")->setChecked(true);
    form.StoreControls();
    EXPECT_EQ(config.FileIcon, -1);
    form.LoadControls();
    EXPECT_TRUE(Find<QCheckBox>("winIconCheck")->isChecked());
    Find<QSlider>("iconTrack")->setValue(3);
    EXPECT_TRUE(form.IconChanged);
    EXPECT_FALSE(Find<QCheckBox>("winIconCheck")->isChecked());
    form.StoreControls();
    EXPECT_EQ(config.FileIcon, 3);
}

// Load reads the player's values: step, canvas, command line and fill color, which lands in
// config. Store writes the controls back into the player.
TEST_F(ConfigDialogTest, PlayerValuesGoToThePlayer)
{
    player.FTransitionType = TImageTransition::ttNormal;
    player.FStep = 9;
    player.FFillColor = 0x00112233;
    player.FCanvasSize = QSize(800, 600);
    player.FPlayer->FCommandLine = QStringLiteral("/play");
    form.LoadControls();
    EXPECT_EQ(config.FillColor, 0x00112233);
    EXPECT_EQ(Find<QSpinBox>("stepSpin")->value(), 9);
    EXPECT_EQ(Find<QSpinBox>("canvasWidthSpin")->value(), 800);
    EXPECT_EQ(Find<QLineEdit>("winampCmdEdit")->text(), QStringLiteral("/play"));

    Find<QSpinBox>("stepSpin")->setValue(40);
    Find<QCheckBox>("playSoundCheck")->setChecked(true);
    Find<QCheckBox>("songPerImageCheck")->setChecked(true);
    Find<QLineEdit>("winampCmdEdit")->setText(QStringLiteral("/other"));
    // This button clears the canvas limit, which the store turns into QSize(0, 0).
    Find<QPushButton>("NoLimitBtn")->click();
    config.FillColor = 0x00445566;
    // A running show stops before its type changes.
    player.FPlaying = true;
    Find<QComboBox>("slideTypeCombo")->setCurrentIndex(2);
    form.StoreControls();
    EXPECT_FALSE(player.FPlaying);
    EXPECT_EQ(player.FTransitionType, TImageTransition::ttSlideDown);
    EXPECT_EQ(player.FStep, 40);
    EXPECT_TRUE(player.FPlaySound);
    EXPECT_TRUE(player.FSongPerImage);
    EXPECT_EQ(player.FPlayer->FCommandLine, QStringLiteral("/other"));
    EXPECT_EQ(player.FCanvasSize, QSize(0, 0));
    EXPECT_EQ(player.FFillColor, 0x00445566u);
}

TEST_F(ConfigDialogTest, HotKeyEditsTakeThePressedKey)
{
    // 300 has no key name, so its name field stays empty. The play key keeps its default, named
    // MEDIA_PLAY_PAUSE.
    config.Hotkeys = true;
    config.vkNext = 300;
    form.LoadControls();
    auto* prev = Find<QLineEdit>("prevEdit");
    EXPECT_EQ(Find<QLineEdit>("nextEdit")->text(), QStringLiteral("300"));
    EXPECT_EQ(Find<QLineEdit>("nextNameEdit")->text(), QString());
    EXPECT_EQ(Find<QLineEdit>("playNameEdit")->text(), QStringLiteral("MEDIA_PLAY_PAUSE"));

    // A key press replaces the field's text with the key's number and fills the matching name
    // field: F5 gives 116, and "7" gives 55.
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(prev, &f5);
    EXPECT_EQ(prev->text(), QStringLiteral("116"));
    EXPECT_EQ(Find<QLineEdit>("prevNameEdit")->text(), QStringLiteral("F5"));
    QKeyEvent seven(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, QStringLiteral("7"));
    QApplication::sendEvent(prev, &seven);
    EXPECT_EQ(prev->text(), QStringLiteral("55"));
    EXPECT_EQ(Find<QLineEdit>("prevNameEdit")->text(), QStringLiteral("7"));
    // Tab is a key like any other here.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(Find<QLineEdit>("playEdit"), &tab);
    EXPECT_EQ(Find<QLineEdit>("playEdit")->text(), QStringLiteral("9"));
    form.StoreControls();
    EXPECT_EQ(config.vkPrev, 55);
    EXPECT_EQ(config.vkPlay, 9);
    // The next key was never pressed, so its loaded 300 is stored back unchanged.
    EXPECT_EQ(config.vkNext, 300);

    // Turning hot keys off disables both the number fields and the name fields.
    Find<QCheckBox>("hotkeysCheck")->setChecked(false);
    EXPECT_FALSE(prev->isEnabled());
    EXPECT_FALSE(Find<QLineEdit>("nextNameEdit")->isEnabled());
}

TEST_F(ConfigDialogTest, ShowDialogOnAPageAndCancelKeepsEverything)
{
    // The list is lower-cased, loses leading dots and duplicates, is sorted, and always has qls
    // first: jpg,PNG,.gif,jpg becomes qls,gif,jpg,png.
    form.SetExtensions({QStringLiteral("jpg"), QStringLiteral("PNG"), QStringLiteral(".gif"), QStringLiteral("jpg")});
    EXPECT_EQ(form.Extensions(),
              (QStringList{QStringLiteral("qls"), QStringLiteral("gif"), QStringLiteral("jpg"), QStringLiteral("png")}));
    config.ConfirmDelete = true;
    form.ShowPage(TConfigForm::pgFileTypes);
    // A zero-delay timer fires inside ShowDialog's modal loop, so the lambda works on the dialog
    // while it is open.
    QTimer::singleShot(0, &form, [this] {
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.Pages->currentIndex(), int(TConfigForm::pgFileTypes));
        EXPECT_EQ(form.Pages->tabText(TConfigForm::pgFileTypes), QStringLiteral("File Types"));
        Find<QPushButton>("SelectAllBtn")->click();
        Find<QCheckBox>("confirmDeleteCheck")->setChecked(false);
        Find<QPushButton>("CancelBtn")->click();
    });
    // Cancel returns false and drops every change. Select All wrote no list file, and
    // ConfirmDelete keeps its true value.
    EXPECT_FALSE(form.ShowDialog());
    EXPECT_TRUE(config.ConfirmDelete);
    EXPECT_FALSE(QFile::exists(assoc::MimeAppsFile()));

    // Ok stores and applies.
    QTimer::singleShot(0, &form, [this] {
        Find<QCheckBox>("confirmDeleteCheck")->setChecked(false);
        Find<QPushButton>("OkBtn")->click();
    });
    // Ok returns true, and the unchecked box reaches config.
    EXPECT_TRUE(form.ShowDialog());
    EXPECT_FALSE(config.ConfirmDelete);
    EXPECT_FALSE(form.AssociationsChanged);
}

TEST_F(ConfigDialogTest, ExtensionsOfOneTypeAreChosenTogether)
{
    form.SetExtensions({QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png")});
    QListWidget* list = form.ExtListBox;
    // The three extensions plus the qls item that is always added.
    ASSERT_EQ(list->count(), 4);
    QListWidgetItem* jpg = list->findItems(QStringLiteral("jpg"), Qt::MatchExactly).value(0);
    QListWidgetItem* jpeg = list->findItems(QStringLiteral("jpeg"), Qt::MatchExactly).value(0);
    QListWidgetItem* png = list->findItems(QStringLiteral("png"), Qt::MatchExactly).value(0);
    ASSERT_TRUE(jpg && jpeg && png);
    form.AssociationsChanged = false;
    jpg->setSelected(true);
    // setSelected does not emit itemClicked, so the click is emitted by hand to run the dialog's
    // handler.
    emit list->itemClicked(jpg);
    // jpg and jpeg share a type, so selecting one selects the other, leaves png alone and marks
    // the associations changed.
    EXPECT_TRUE(jpeg->isSelected());
    EXPECT_FALSE(png->isSelected());
    EXPECT_TRUE(form.AssociationsChanged);
    jpeg->setSelected(false);
    emit list->itemClicked(jpeg);
    // Deselecting either member of the pair deselects the other.
    EXPECT_FALSE(jpg->isSelected());
}

TEST_F(ConfigDialogTest, ApplyRunsItsStepsInOrder)
{
    QStringList steps;
    // A bool formats as 1 or 0, so each step records its value.
    form.OnTrayControls = [&](bool on) { steps << QStringLiteral("tray %1").arg(on); };
    form.OnHotkeys = [&](bool on) { steps << QStringLiteral("hotkeys %1").arg(on); };
    form.OnApplyToolbarCaptions = [&] { steps << QStringLiteral("captions"); };
    form.OnListSortType = [&](int t) { steps << QStringLiteral("sort %1").arg(t); };
    config.TrayControls = true;
    config.Hotkeys = false;
    config.ListSortType = 2;
    form.LoadControls();
    form.ApplyBtnClick();
    // Tray, hot keys, captions and sort type, in that order.
    EXPECT_EQ(steps, (QStringList{QStringLiteral("tray 1"), QStringLiteral("hotkeys 0"), QStringLiteral("captions"),
                                  QStringLiteral("sort 2")}));
}

TEST_F(ConfigDialogTest, LanguageChoicesSetTheLanguageAndTellTheMainForm)
{
    int changed = 0;
    form.OnLanguageChanged = [&] { ++changed; };
    QStringList boxes;
    // The hook answers OK without showing a box and records each text, so the cases can check
    // which message appeared.
    platform::SetMessageBoxHook([&](const QString& text, const QString&, int, int) {
        boxes << text;
        return int(platform::idOK);
    });
    // An empty program folder holds no language files.
    form.ProgramFolder = testsupport::MakeTempDir(QStringLiteral("prog"));
    form.UseOriginalLanguageBtnClick();
    EXPECT_EQ(changed, 1);
    EXPECT_FALSE(config.Language.ExternalLanguage);
    // The original language is the English file under Lang in the program folder, with external
    // language off.
    EXPECT_EQ(config.Language.LanguageFile, form.ProgramFolder + QStringLiteral("/Lang/orvek5_ENGLISH.lng"));
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Original language used!")});
    // Without a file for the user's language: the original language.
    form.AutomaticSelectionBtnClick();
    EXPECT_EQ(changed, 2);
    EXPECT_FALSE(config.Language.ExternalLanguage);
    // Removing the hook keeps later cases from calling a lambda whose captured locals no longer
    // exist.
    platform::SetMessageBoxHook(nullptr);
}

TEST_F(ConfigDialogTest, PreProcessingScriptIsMadeWhenMissing)
{
    int edited = 0;
    form.OnEditPreProcessScript = [&] { ++edited; };
    const QString file = TConfigForm::PreProcessScriptFile();
    // The file is removed first, so the button has to create it with its template text before it
    // calls the edit callback once.
    QFile::remove(file);
    form.scriptConfBtnClick();
    EXPECT_EQ(edited, 1);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("Pre-Processing")) << text.toStdString();
    EXPECT_TRUE(text.contains("Script executed during pre-processing"));
}
