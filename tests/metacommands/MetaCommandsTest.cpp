// The main form's metadata, script, pre-processing and histogram commands,
// the slide-show disc export and the maker's external tools, driven through
// their menu items on a real main form.
#include "Bitmap.h"
#include "HostServices.h"
#include "CommonTypesUnit.h"
#include "PointListUnit.h"
#include "Registry.h"
#include "TestSupport.h"
#include "ViewSeen.h"
#include "formats/TavixFormatManager.h"
#include "processing/FilterScript.h"
#include "processing/TavixScriptManager.h"
#include "shell/CommandTable.h"
#include "shell/ExportCommands.h"
#include "HttpGetURL.h"
#include "shell/ImageInfoCommands.h"
#include "shell/MainOpening.h"
#include "shell/MainUnit.h"
#include "shell/TavixMessageUnit.h"
#include "windows/HistogramUnit.h"
#include "windows/ImageInfoUnit.h"
#include "windows/ListUnit.h"
#include "processing/dialogs/ScriptEditUnit.h"
#include "windows/ThumbnailPanel.h"
#include "windows/ThumbnailUnit.h"
#include "windows/ViewImageUnit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

using namespace testsupport;

namespace {

// Draws a 40x30 solid red picture with ImageMagick. The format prefix, such as "BMP3:" or "PNG:",
// sets the file type whatever the extension. Parent folders are made first, so names like
// "pics/x.bmp" work.
QString MakeImage(const QString& dir, const QString& name, const char* format = "BMP3:")
{
    EXPECT_TRUE(HaveTool(QStringLiteral("convert"))) << "ImageMagick's convert is needed (package imagemagick)";
    const QString path = QDir(dir).filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    EXPECT_TRUE(Run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("40x30"), QStringLiteral("xc:red"),
                                                QString::fromLatin1(format) + path}));
    return path;
}

QByteArray ReadAll(const QString& file)
{
    QFile f(file);
    // A file that cannot be opened reads as empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Blue, green and red of a pixel of a 24-bit bitmap.
std::array<int, 3> Bgr(const TBitmap& b, int x, int y)
{
    // Each pixel is three bytes in blue, green, red order, which is why kRed below is {0, 0, 255}.
    const uint8_t* p = b.ScanLine(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

constexpr std::array<int, 3> kRed{0, 0, 255};
// Cyan is the negative of red: 255 minus {0, 0, 255} gives {255, 255, 0}, the colour the negative
// script produces.
constexpr std::array<int, 3> kCyan{255, 255, 0};

// A stand-in for an external tool: it writes its arguments, one a line,
// into "<its folder>/args.txt".
QString MakeFakeTool(const QString& file)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The script writes args.tmp and then renames it. WaitForArguments waits only for args.txt to
    // exist, so it never reads a half-written list.
    f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.tmp\"\n"
            "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.txt\"\n");
    f.close();
    // Owner execute permission lets the script be started directly as a program.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return file;
}

QStringList WaitForArguments(const QString& toolFile)
{
    const QString file = QFileInfo(toolFile).absolutePath() + QStringLiteral("/args.txt");
    QDeadlineTimer deadline(10000);
    // Polls every 20 ms for up to 10 s. On timeout the missing file reads as empty, and the result
    // is a single empty string.
    while (!QFileInfo::exists(file) && !deadline.hasExpired())
        QThread::msleep(20);
    QString text = QString::fromUtf8(ReadAll(file));
    // Drops the final newline so that split adds no empty last argument.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

class MetaCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake host services are installed before any form exists and removed again in
        // TearDown.
        SetHostServices(&host);
        dir = MakeTempDir(QStringLiteral("meta"));
        image = MakeImage(dir, QStringLiteral("a.bmp"));
        // These two program settings are written before each test, so every form starts from the
        // same stored values.
        registry::WriteBool(std::string(registry::kProgramKey), "EqueueDirIfOne", false);
        registry::WriteBool(std::string(registry::kProgramKey), "Runned", true);
        // No pre-processing script is left from an earlier test; the tests that need one write it
        // themselves.
        QFile::remove(TScriptManager::PreProcessScript());
    }
    void TearDown() override
    {
        // The form is destroyed while host services are still set. The metadata chooser is cleared
        // afterwards, so a lambda that captures one test's locals is not called later.
        form.reset();
        SetMetadataFileChooser(nullptr);
        SetHostServices(nullptr);
    }
    void Create(const QStringList& args)
    {
        // The first list entry takes the place of the program name, so args are the command-line
        // files. processEvents lets work queued during construction run before the test looks.
        form = std::make_unique<TMainForm>(QStringList{QStringLiteral("orvek5")} + args, false);
        QApplication::processEvents();
    }
    QAction* Act(const char* caption) const
    {
        // Actions are found by caption. An unknown caption gives nullptr, so tests assert on it
        // before using the action.
        auto it = form->FActions.find(QString::fromLatin1(caption));
        return it == form->FActions.end() ? nullptr : it->second;
    }
    TViewImageForm* View() const { return form->ViewImageForm(); }
    const QStringList& Warnings() const { return form->FServices->Warnings(); }
    bool Logged(const QString& text) const
    {
        // Matches on the ending of each log line, so any leading text on the line is ignored.
        for (const QString& line : form->FServices->Log())
            if (line.endsWith(text))
                return true;
        return false;
    }
    // The pre-processing script: the negative of the image.
    void WriteNegativeScript()
    {
        TQelScript script(QStringLiteral("Pre-Processing"), QStringLiteral("Script executed during pre-processing"));
        // A negative result means the filter name was not accepted.
        ASSERT_GE(script.AddFilter(QStringLiteral("QEL_COLOR_NEGATIVE")), 0);
        // The folder is created first, so the save works even where it does not exist yet.
        QDir().mkpath(QFileInfo(TScriptManager::PreProcessScript()).absolutePath());
        ASSERT_EQ(script.SaveToFile(TScriptManager::PreProcessScript()), 0);
    }
    TExportCommands* Export() const { return ExportCommandsOf(form.get()); }

    FakeHostServices host;
    QString dir, image;
    std::unique_ptr<TMainForm> form;
};

// --- pre-processing ----------------------------------------------------------------

TEST_F(MetaCommandsTest, PreProcessRunsTheScriptFromItsItemButtonAndKey)
{
    Create({image});
    WriteNegativeScript();
    ASSERT_TRUE(Act("Pre-Process")->isEnabled());
    EXPECT_EQ(Act("Pre-Process")->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));
    // Each road inverts the picture once more.
    const std::pair<const char*, std::array<int, 3>> roads[] = {
        {"Pre-Process", kCyan}, {"ToolBar.Pre-Proc", kRed}, {"Pre-Process", kCyan}};
    for (const auto& [action, colour] : roads) {
        SCOPED_TRACE(action);
        Act(action)->trigger();
        QApplication::processEvents();
        EXPECT_EQ(Bgr(*View()->GetGraphic(), 3, 4), colour);
        EXPECT_TRUE(testsupport::AsksToSaveChanges(*View())) << "the image counts as changed, so closing asks to save it";
    }
    // The tool button's drop-down holds the configuration and the command.
    auto* button = qobject_cast<QToolButton*>(form->mainToolBar->widgetForAction(Act("ToolBar.Pre-Proc")));
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->menu(), nullptr);
    EXPECT_EQ(button->menu()->actions(), (QList<QAction*>{Act("Configure Pre-Process"), Act("Pre-Process")}));
}

TEST_F(MetaCommandsTest, PreProcessWithoutAScriptWarnsAndLeavesTheImageAlone)
{
    Create({image});
    // SetUp removed the script, so the pixels must stay red and the image must not count as
    // changed.
    Act("Pre-Process")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(Bgr(*View()->GetGraphic(), 3, 4), kRed);
    EXPECT_FALSE(testsupport::AsksToSaveChanges(*View())) << "nothing ran, so nothing is to be saved";
    ASSERT_FALSE(Warnings().isEmpty());
    // The warning names the missing script file.
    EXPECT_TRUE(Warnings().last().contains(QStringLiteral("\"preProcess.qsc\""))) << Warnings().last().toStdString();
}

TEST_F(MetaCommandsTest, LoadedImagesArePreProcessedOnlyWithPreProcImage)
{
    // Each pass builds a new form with the setting changed. The form is reset at the end of the
    // pass, before the next Create.
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        Create({});
        WriteNegativeScript();
        form->FConfig.PreProcImage = on;
        form->PlayListOpenItem(image);
        QApplication::processEvents();
        ASSERT_FALSE(View()->GetGraphic()->Empty());
        // Cyan at (0, 0) means the negative script ran when the image was opened from the play
        // list.
        EXPECT_EQ(Bgr(*View()->GetGraphic(), 0, 0), on ? kCyan : kRed);
        form.reset();
    }
}

TEST_F(MetaCommandsTest, ThumbnailsArePreProcessedOnlyWithPreProcThumb)
{
    Create({});
    WriteNegativeScript();
    // The same form is kept across passes; only PreProcThumb changes between the two loads.
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        form->FConfig.PreProcThumb = on;
        TBitmap thumb;
        FormatImageInfo info;
        qelDefaultImageInfo(&info);
        // Loads a 20x20 thumbnail through the format manager; 0 means success.
        ASSERT_EQ(FormatManager().LoadThumbnail(image, &thumb, 20, 20, info), 0);
        ASSERT_FALSE(thumb.Empty());
        // Converted to 24 bits so that Bgr's three-byte stride matches the pixel layout.
        thumb.SetPixelFormat(pf24bit);
        EXPECT_EQ(Bgr(thumb, 1, 1), on ? kCyan : kRed);
    }
}

TEST_F(MetaCommandsTest, TheThumbnailBrowserPreProcessesItsTilesOnlyWithPreProcThumb)
{
    Create({});
    WriteNegativeScript();
    const QString folder = MakeTempDir(QStringLiteral("tiles"));
    MakeImage(folder, QStringLiteral("red.bmp"));
    // One BMP and one PNG, so the browser builds tiles from two formats.
    MakeImage(folder, QStringLiteral("red.png"), "PNG:");
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        form->FConfig.PreProcThumb = on;
        // With the cache off, the second pass cannot reuse tiles built in the first pass under the
        // other setting.
        form->FConfig.ThumbsUseCache = false;
        TThumbnailForm browser(nullptr, &form->FConfig);
        browser.show();
        browser.LoadFolder(folder);
        // Runs the event loop in 20 ms slices for up to 30 s while the browser reports it is
        // loading.
        QDeadlineTimer deadline(30000);
        while (browser.IsLoading() && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(browser.Tiles().size(), 2u);
        for (const TThumbnailPanel& t : browser.Tiles()) {
            SCOPED_TRACE(t.FFileName.toStdString());
            ASSERT_TRUE(t.FLoaded);
            EXPECT_EQ(t.FBitmap.pixelColor(2, 2), on ? QColor(Qt::cyan) : QColor(Qt::red));
        }
    }
}

// --- the Scripts menu --------------------------------------------------------------

TEST_F(MetaCommandsTest, AScriptSavedInTheEditorIsListedInBothWindowsAtOnce)
{
    Create({image});
    QMenu* scripts = Act("Scripts")->menu();
    ASSERT_NE(scripts, nullptr);
    // Under Modify, in both windows: Meta-Data, Scripts, Pre-Process.
    QMenu* modify = Act("Modify")->menu();
    const QList<QAction*> items = modify->actions();
    // Scripts needs a neighbour on both sides: at > 0 for Meta-Data before it, and at + 1 in range
    // for Pre-Process after it.
    const qsizetype at = items.indexOf(Act("Scripts"));
    ASSERT_GT(at, 0);
    ASSERT_LT(at + 1, items.size());
    EXPECT_EQ(items[at - 1], Act("Meta-Data"));
    EXPECT_EQ(items[at + 1], Act("Pre-Process"));
    ASSERT_LT(at + 2, items.size());
    EXPECT_EQ(items[at + 2], Act("Filter Browser..."));
    // The same Modify action also sits in the image window's menu bar.
    EXPECT_TRUE(View()->menuBar()->actions().contains(Act("Modify")));

    bool edited = false;
    // The filler is held by a shared_ptr so it can schedule itself again. Capturing a weak_ptr
    // rather than the shared_ptr avoids a reference cycle that would keep the closure alive.
    auto fill = std::make_shared<std::function<void()>>();
    // The retry holds itself weakly, so the function is freed with the test.
    const std::weak_ptr<std::function<void()>> retry = fill;
    *fill = [&edited, retry] {
        TScriptEditForm* editor = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* e = qobject_cast<TScriptEditForm*>(w); e && e->isVisible())
                editor = e;
        // The editor may not be visible yet when the timer fires, so the filler retries every 10
        // ms. lock() fails once the test's shared_ptr is gone, so no retry outlives the test.
        if (!editor) {
            if (const auto again = retry.lock())
                QTimer::singleShot(10, *again);
            return;
        }
        editor->nameEdit->setText(QStringLiteral("Invert All"));
        editor->descrEdit->setText(QStringLiteral("The negative of the image"));
        const auto found = editor->PreProcessListBox->findItems(QStringLiteral("QEL_COLOR_NEGATIVE"), Qt::MatchExactly);
        // An assertion failing here returns only from the lambda. edited then stays false, and the
        // ASSERT_TRUE after trigger fails.
        ASSERT_FALSE(found.isEmpty());
        editor->PreProcessListBox->setCurrentItem(found.first());
        // Adds the selected negative filter to the script; OK then saves it and closes the editor.
        editor->addBtnClick();
        editor->OkBtnClick();
        edited = true;
    };
    // Queued with no delay so that it runs once the editor is open inside the trigger below.
    // ASSERT_TRUE(edited) right after trigger relies on the editor having run within that call.
    QTimer::singleShot(0, *fill);
    ASSERT_EQ(scripts->actions().first()->text(), QStringLiteral("Script Editor..."));
    scripts->actions().first()->trigger();
    ASSERT_TRUE(edited);

    EXPECT_EQ(scripts->actions().first()->text(), QStringLiteral("Script Editor..."));
    EXPECT_TRUE(scripts->actions().at(1)->isSeparator());
    // User scripts sit in a sub-menu titled UserScriptGroup; if several items match, the last one
    // is kept.
    QAction* script = nullptr;
    for (QAction* a : scripts->actions())
        if (a->menu() && a->text() == QLatin1String(UserScriptGroup))
            for (QAction* s : a->menu()->actions())
                if (s->text() == QLatin1String("Invert All"))
                    script = s;
    ASSERT_NE(script, nullptr) << "the saved script is listed under \"User defined\"";
    // The item runs the new script on the current image.
    script->trigger();
    QApplication::processEvents();
    EXPECT_EQ(Bgr(*View()->GetGraphic(), 0, 0), kCyan);
    EXPECT_TRUE(testsupport::AsksToSaveChanges(*View()));
}

// --- the Meta-Data menu ------------------------------------------------------------

TEST_F(MetaCommandsTest, EachMetaDataItemCreatesTheInformationPanelThenRunsItsCommand)
{
    const QString jpeg = MakeImage(dir, QStringLiteral("photo.jpg"), "JPG:");
    const QString other = MakeImage(dir, QStringLiteral("other.jpg"), "JPG:");
    // Each case pairs a Meta-Data item with the log line it must end with.
    const struct {
        const char* caption;
        QString logLine;
    } cases[] = {
        {"Load meta-data from external file", QStringLiteral("Loaded meta-data from ") + other},
        {"Write EXIF/IPTC tags into JPEG file", QStringLiteral("Written EXIF/IPTC to ") + jpeg},
        {"Clear meta-data from memory (leave file intact)", QStringLiteral("Removed all meta-data from memory")},
        {"Remove thumbnail from EXIF meta-data  (leave file intact)", QStringLiteral("Removed thumbnail from EXIF")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        // The panel the last form closed with would come back at the start.
        registry::WriteBool(std::string(registry::kProgramKey), "InfoViewVisible", false);
        Create({jpeg});
        // The chooser always returns other, so the load case reads other.jpg without a dialog.
        SetMetadataFileChooser([&](QWidget*, const QString&, const QString&) { return other; });
        // There is no panel before the item is triggered. After it, the panel must exist and show
        // the current file.
        ASSERT_EQ(ImageInfoFormOf(form.get()), nullptr);
        ASSERT_NE(Act(c.caption), nullptr);
        ASSERT_TRUE(Act(c.caption)->isEnabled());
        Act(c.caption)->trigger();
        QApplication::processEvents();
        TImageInfoForm* panel = ImageInfoFormOf(form.get());
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->CurrentFile, jpeg) << "the panel shows the current image";
        EXPECT_TRUE(Logged(c.logLine)) << form->FServices->Log().join(QLatin1Char('\n')).toStdString();
        // Reset between cases, so each case starts without a panel.
        form.reset();
    }
    // The write reached the file.
    EXPECT_TRUE(ReadAll(jpeg).contains("TAVIX Oculen n5"));
}

TEST_F(MetaCommandsTest, LoadMetadataStartsAtTheImageAndLogsNothingWhenCancelled)
{
    const QString jpeg = MakeImage(dir, QStringLiteral("photo.jpg"), "JPG:");
    Create({jpeg});
    QString start, filter;
    // Records the start path and filter, then returns an empty name, which counts as cancelled.
    SetMetadataFileChooser([&](QWidget*, const QString& s, const QString& f) {
        start = s;
        filter = f;
        return QString();
    });
    EXPECT_TRUE(LoadMetadata(form.get()).isEmpty());
    EXPECT_EQ(start, jpeg);
    // The dialog filter is the same one used for opening images.
    EXPECT_EQ(filter, FormatManager().GetOpenFilter());
    for (const QString& line : form->FServices->Log())
        EXPECT_FALSE(line.contains(QStringLiteral("meta-data"))) << line.toStdString();
    // Without the panel the metadata is read all the same.
    SetMetadataFileChooser([&](QWidget*, const QString&, const QString&) { return image; });
    // No panel exists here, yet LoadMetadata still returns the chosen file and logs the load
    // without creating one.
    EXPECT_EQ(LoadMetadata(form.get()), image);
    EXPECT_EQ(ImageInfoFormOf(form.get()), nullptr);
    EXPECT_TRUE(Logged(QStringLiteral("Loaded meta-data from ") + image));
}

// --- histogram ---------------------------------------------------------------------

TEST_F(MetaCommandsTest, HistogramsOfAFreeHandSelectionCountItsPixelsOnly)
{
    Create({image});
    TViewImageForm* v = View();
    TPointList block;
    // A 10x10 block, x 7..16 and y 5..14, which is 100 pixels of the 40x30 image.
    for (int y = 5; y < 15; ++y)
        for (int x = 7; x < 17; ++x)
            block.AddPoint(x, y);
    v->ChainCodeSelector.SetPixels(block, 40, 30);
    ASSERT_NE(v->SelectionPixels(), nullptr);

    // "Histogram" in the View menu.
    Act("View.Histogram")->trigger();
    QApplication::processEvents();
    auto* window = form->findChild<THistogramForm*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // Only the 100 selected pixels are counted, not all 1200.
    EXPECT_EQ(window->Histogram().grey.Total(), 100u);

    // The information panel's statistics: the same count, also for a
    // histogram window that was never shown.
    Act("View.Histogram")->trigger();
    Act("Image Info")->trigger();
    QApplication::processEvents();
    TImageInfoForm* panel = ImageInfoFormOf(form.get());
    ASSERT_NE(panel, nullptr);
    window->Histogram().grey.Clear();
    UpdateHistogram(form.get());
    EXPECT_EQ(window->Histogram().grey.Total(), 100u);
    EXPECT_GT(panel->statView->topLevelItemCount(), 0);

    // The statistics go to the clipboard as text.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    CopyHistogramStatistics(form.get());
    EXPECT_EQ(QApplication::clipboard()->text(), window->GetStatisticsText().join(QLatin1Char('\n')));
    EXPECT_NE(QApplication::clipboard()->text(), QStringLiteral("before"));

    // Without the selection the whole image counts.
    v->ChainCodeSelector.Reset();
    UpdateHistogram(form.get());
    EXPECT_EQ(window->Histogram().grey.Total(), 40u * 30u);
}

TEST_F(MetaCommandsTest, HistogramStatisticsNeedTheInformationPanel)
{
    Create({image});
    // With no histogram window, an update must not create one.
    UpdateHistogram(form.get());
    EXPECT_EQ(form->findChild<THistogramForm*>(QString(), Qt::FindDirectChildrenOnly), nullptr);
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    // A histogram window now exists but no information panel, so copying must leave "kept" on the
    // clipboard.
    form->CreateHistogramForm();
    CopyHistogramStatistics(form.get());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
}

// --- disc export -------------------------------------------------------------------

struct Box {
    // True when ShowBox was called for a warning rather than an information box.
    bool warning;
    QString text;
};

TEST_F(MetaCommandsTest, ExportWithAnEmptyPlayListGivesOnlyTheWarningBox)
{
    Create({});
    std::vector<Box> boxes;
    int dialogs = 0;
    // Both hooks are replaced so that no real dialog opens. The counter shows the file dialog is
    // never reached.
    Export()->ShowBox = [&](bool warning, const QString& text) { boxes.push_back({warning, text}); };
    Export()->ChooseAutorunFile = [&] {
        ++dialogs;
        return QString();
    };
    Act("Create autorun for CD slideshow...")->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].warning);
    // The lines of the message are joined with carriage returns.
    EXPECT_EQ(boxes[0].text, QStringLiteral("This will create autorun script to run slideshow from CD automatically.\r"
                                            "To create you need:\r1) Select files into file list\r"
                                            "2) Configure slide show as you wish\r3) Select this item again"));
    EXPECT_EQ(dialogs, 0);
}

TEST_F(MetaCommandsTest, ExportWritesTheDiscFilesAndARelativeList)
{
    const QString disc = MakeTempDir(QStringLiteral("disc"));
    const QString x = MakeImage(disc, QStringLiteral("pics/x.bmp"));
    const QString y = MakeImage(disc, QStringLiteral("y.bmp"));
    Create({});
    form->FOpening->List()->AddFile(x);
    form->FOpening->List()->AddFile(y);
    // Full names are switched on before export; the export must write relative names and turn the
    // setting off.
    form->FConfig.ListSaveFullName = true;
    // An older autorun file is replaced (the dialog asked about it).
    QFile old(disc + QStringLiteral("/autorun.inf"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The old text is longer than the new one, so the exact match below also shows the file was
    // truncated.
    old.write("[autorun]\r\nopen = something else and longer than the new text\r\n");
    old.close();

    std::vector<Box> boxes;
    Export()->ShowBox = [&](bool warning, const QString& text) { boxes.push_back({warning, text}); };
    // Whatever name is typed, the files have their fixed names.
    Export()->ChooseAutorunFile = [&] { return disc + QStringLiteral("/typed.txt"); };
    Act("Create autorun for CD slideshow...")->trigger();

    EXPECT_EQ(ReadAll(disc + QStringLiteral("/autorun.inf")), QByteArray("[autorun]\r\nopen = orvek5 list.qls -play\r\n"));
    EXPECT_EQ(ReadAll(disc + QStringLiteral("/play.bat")), QByteArray("orvek5 list.qls -play\r\n"));
    EXPECT_FALSE(QFileInfo::exists(disc + QStringLiteral("/typed.txt")));
    const QString list = QString::fromUtf8(ReadAll(disc + QStringLiteral("/list.qls")));
    // Entries are relative to the disc folder, so the file in the subfolder is pics/x.bmp.
    EXPECT_TRUE(list.contains(QStringLiteral("File0=pics/x.bmp"))) << list.toStdString();
    EXPECT_TRUE(list.contains(QStringLiteral("File1=y.bmp"))) << list.toStdString();
    EXPECT_FALSE(list.contains(disc)) << "no full names";
    EXPECT_FALSE(form->FConfig.ListSaveFullName) << "cleared for good";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(boxes[0].warning);
    EXPECT_EQ(boxes[0].text, QStringLiteral("The autorun scripts and image list are created!\r"
                                            "You'll have to record these files to CD (same dir):\r"
                                            "1) autorun.inf or play.bat\r2) list.qls\r3) orvek5 (TAVIX Oculen)\r"
                                            "4) All images from list"));
    // A list saved later keeps relative paths too.
    ASSERT_TRUE(form->FOpening->List()->SaveList(disc + QStringLiteral("/later.qls")));
    EXPECT_TRUE(ReadAll(disc + QStringLiteral("/later.qls")).contains("File0=pics/x.bmp"));
}

TEST_F(MetaCommandsTest, ExportThatCannotWriteSaysSoAndLeavesTheSettingAndListAlone)
{
    const QString disc = MakeTempDir(QStringLiteral("disc"));
    Create({image});
    form->FConfig.ListSaveFullName = true;
    // A folder where the file would go: the file cannot be replaced.
    ASSERT_TRUE(QDir(disc).mkdir(QStringLiteral("play.bat")));
    std::vector<Box> boxes;
    Export()->ShowBox = [&](bool warning, const QString& text) { boxes.push_back({warning, text}); };
    Export()->ChooseAutorunFile = [&] { return disc + QStringLiteral("/autorun.inf"); };
    Act("Create autorun for CD slideshow...")->trigger();
    EXPECT_TRUE(boxes.empty()) << "no success box";
    ASSERT_FALSE(Warnings().isEmpty());
    // Writing stops at play.bat with a warning that names it. list.qls is not written and the
    // setting stays on.
    EXPECT_EQ(Warnings().last(), QStringLiteral("Cannot write file: ") + disc + QStringLiteral("/play.bat"));
    EXPECT_FALSE(QFileInfo::exists(disc + QStringLiteral("/list.qls")));
    EXPECT_TRUE(form->FConfig.ListSaveFullName);
    // No temporary file is left behind.
    const QStringList left = QDir(disc).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList{QStringLiteral("autorun.inf")});

    // A cancelled dialog writes nothing.
    const QString other = MakeTempDir(QStringLiteral("disc"));
    Export()->ChooseAutorunFile = [] { return QString(); };
    Act("Create autorun for CD slideshow...")->trigger();
    EXPECT_TRUE(QDir(other).isEmpty());
    EXPECT_TRUE(boxes.empty());
}

// --- external tools ----------------------------------------------------------------

TEST_F(MetaCommandsTest, ToolsAreLookedUpInTheSettingsFolderThenBesideTheProgramFolder)
{
    const QString root = MakeTempDir(QStringLiteral("tools"));
    const QString program = root + QStringLiteral("/app/bin");
    const QString setting = root + QStringLiteral("/set");
    // Beside is Folvane/Folvane under the parent of the program folder, next to bin.
    const QString beside = root + QStringLiteral("/app/Folvane/Folvane");
    QDir().mkpath(program);
    QDir().mkpath(setting);
    // A Path value under this key adds the settings folder to the search.
    const std::string key = std::string(registry::kTavixKey) + "\\Folvane";
    const struct {
        const char* name;
        bool settingPath, inSetting, inProgram, inBeside;
        QString expected;
    } cases[] = {
        {"nowhere", false, false, false, false, QString()},
        {"only beside the program folder", false, false, false, true, beside},
        {"program folder by default", false, false, true, true, program + QStringLiteral("/Folvane")},
        {"settings path first", true, true, true, true, setting + QStringLiteral("/Folvane")},
        {"settings path without it, then beside", true, false, true, true, beside},
        {"settings path without it, nothing beside", true, false, true, false, QString()},
    };
    // With a Path, the lookup tries that folder, then beside; the program folder is skipped even
    // when it holds the tool. Without a Path, it tries the program folder, then beside. No file
    // found gives an empty string.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no key and with exactly the files it lists.
        registry::DeleteKey(key);
        if (c.settingPath)
            registry::WriteString(key, "Path", setting.toStdString());
        const std::pair<bool, QString> files[] = {{c.inSetting, setting + QStringLiteral("/Folvane")},
                                                  {c.inProgram, program + QStringLiteral("/Folvane")},
                                                  {c.inBeside, beside}};
        for (const auto& [present, file] : files) {
            QFile::remove(file);
            if (present)
                MakeFakeTool(file);
        }
        EXPECT_EQ(FindExternalTool(QStringLiteral("Folvane"), program), c.expected);
    }
}

TEST_F(MetaCommandsTest, TheGalleryToolGetsEachArgumentWhole)
{
    const QString tools = MakeTempDir(QStringLiteral("tools"));
    const QString tool = MakeFakeTool(tools + QStringLiteral("/Folvane"));
    // A folder name a command line would split or unquote.
    const QString first = MakeImage(dir, QStringLiteral("my \"pics\" $HOME/x.bmp"));
    Create({});
    form->FOpening->List()->AddFile(first);
    form->FOpening->List()->AddFile(image);
    // The tool is found in the program folder, which points at the temporary tools folder.
    Export()->ProgramFolder = tools;
    Act("Create thumbnails HTML...")->trigger();
    // -d is the first list file's folder with a trailing slash, and -f is the default download
    // folder.
    const QStringList expected = {QStringLiteral("-d"), dir + QStringLiteral("/my \"pics\" $HOME/"),
                                  QStringLiteral("-f"), GetDefaultDownloadFolder(),
                                  QStringLiteral("-h"), QStringLiteral("schemes/ThumbGallery"),
                                  QStringLiteral("-j"), QStringLiteral("-o"), QStringLiteral("-nr"),
                                  QStringLiteral("-p"), QStringLiteral("-c")};
    EXPECT_EQ(WaitForArguments(tool), expected);
    EXPECT_TRUE(GetDefaultDownloadFolder().endsWith(QLatin1Char('/')));
}

TEST_F(MetaCommandsTest, MissingToolsGiveTheirWarningAndStartNothing)
{
    Create({image});
    int started = 0;
    // This bin folder does not exist, so no tool can be found there.
    Export()->ProgramFolder = MakeTempDir(QStringLiteral("empty")) + QStringLiteral("/bin");
    // Counts start attempts without starting anything; the comma expression increments, then
    // returns true.
    Export()->StartTool = [&](const QString&, const QStringList&) { return ++started, true; };
    // 0 means no capture window was found, so the start path is taken.
    Export()->FindCaptureWindow = [] { return quint64(0); };

    Act("Create thumbnails HTML...")->trigger();
    ASSERT_FALSE(Warnings().isEmpty());
    // The gallery tool's message goes to Warnings.
    EXPECT_EQ(Warnings().last(), QStringLiteral("Can't localize Folvane !\rInstall or run it, then try again !"));

    Act("Video for Windows")->trigger();
    QApplication::processEvents();
    QStringList popups;
    // The capture tool's message shows up as a visible TTavMessageForm, so the top-level widgets
    // are searched for it.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<TTavMessageForm*>(w); m && m->isVisible())
            popups << m->msgLabel->text();
    EXPECT_TRUE(popups.contains(QStringLiteral("Can't localize Murtasc !\rInstall or run it, then try again !")))
        << popups.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(started, 0);
}

TEST_F(MetaCommandsTest, TheCaptureToolIsStartedWithTheWindowUnlessItRuns)
{
    const QString tools = MakeTempDir(QStringLiteral("tools"));
    const QString tool = MakeFakeTool(tools + QStringLiteral("/Murtasc"));
    Create({image});
    Export()->ProgramFolder = tools;
    // Running already: nothing is started, and the user is told that a
    // running tool cannot be handed the window.
    int started = 0;
    // A nonzero handle means the capture tool is already running.
    Export()->FindCaptureWindow = [] { return quint64(77); };
    const auto realStart = Export()->StartTool;
    // Wraps the real start so calls are counted while the script still runs.
    Export()->StartTool = [&](const QString& p, const QStringList& a) { return ++started, realStart(p, a); };
    Act("Video for Windows")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(started, 0);
    QStringList popups;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<TTavMessageForm*>(w); m && m->isVisible())
            popups << m->msgLabel->text();
    EXPECT_TRUE(popups.contains(QStringLiteral("Murtasc is running already. It is given this window only when \"Video "
                                               "for Windows\" starts it:\rif it was started otherwise, close it and try "
                                               "again.")))
        << popups.join(QLatin1Char('|')).toStdString();
    // Not running: started, told the window that holds the main menus.
    Export()->FindCaptureWindow = [] { return quint64(0); };
    Act("Video for Windows")->trigger();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(WaitForArguments(tool), (QStringList{QStringLiteral("-owner"), QString::number(quint64(View()->winId()))}));
}

// Every new row of the command table is connected once the form is made.
TEST_F(MetaCommandsTest, TheCommandsAreReachableFromTheMenus)
{
    Create({});
    const std::pair<const char*, const char*> items[] = {
        {"Import", "Video for Windows"},
        {"Export", "Create autorun for CD slideshow..."},
        {"Export", "Create thumbnails HTML..."},
        {"Meta-Data", "Load meta-data from external file"},
        {"Meta-Data", "Write EXIF/IPTC tags into JPEG file"},
        {"Meta-Data", "Clear meta-data from memory (leave file intact)"},
        {"Meta-Data", "Remove thumbnail from EXIF meta-data  (leave file intact)"},
        {"Modify", "Pre-Process"},
    };
    // Each item must sit in its parent's sub-menu and be enabled right after the form is built.
    for (const auto& [menu, caption] : items) {
        SCOPED_TRACE(caption);
        ASSERT_NE(Act(menu), nullptr);
        ASSERT_NE(Act(menu)->menu(), nullptr);
        EXPECT_TRUE(Act(menu)->menu()->actions().contains(Act(caption)));
        EXPECT_TRUE(Act(caption)->isEnabled());
    }
    // Import and Export sit in the image window's File menu.
    for (const char* sub : {"Import", "Export"})
        EXPECT_TRUE(View()->FileMenu->actions().contains(Act(sub))) << sub;
}

} // namespace
