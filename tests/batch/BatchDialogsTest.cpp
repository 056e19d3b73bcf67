// The dialogs and the file manager bar on the offscreen platform.
#include "FolderBarSeen.h"
#include "HostServices.h"
#include "Registry.h"
#include "TestSupport.h"
#include "shell/BatchConvertUnit.h"
#include "shell/BatchRenameUnit.h"
#include "windows/FileWorkUnit.h"
#include "windows/PlayListModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

void Touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

TPlayListFileFacts PlainFacts()
{
    TPlayListFileFacts f;
    f.IsSupportedExtension = [](const QString&) { return true; };
    f.FormatNameOfName = [](const QString&) { return QStringLiteral("JPEG"); };
    f.FileRecord = [](const QString&, QString& type, int64_t& size, QDateTime&) {
        type = QStringLiteral("JPEG");
        size = 1;
    };
    return f;
}

} // namespace

TEST(BatchRenameForm, RenamesTheSelectedEntriesAndUpdatesThePlayList)
{
    const QString dir = testsupport::MakeTempDir(QStringLiteral("rename-form"));
    TPlayListModel list(nullptr, PlainFacts());
    // Entries go in as b, x, a, so the play-list order, not the alphabet, decides which name gets
    // which counter value.
    for (const char* n : {"b.jpg", "x.jpg", "a.png"}) {
        Touch(dir + "/" + n);
        list.AddFile(dir + "/" + n);
    }
    // Only entries 0 and 2 are selected, so x.jpg must stay out of the form's list and keep its
    // name.
    list.SetSelected(0, true);
    list.SetSelected(1, false);
    list.SetSelected(2, true);

    TBatchRenameForm form;
    form.SetItems(&list);
    TBatchRenConf conf;
    conf.BatchRenMask = QStringLiteral("[N]_[C]");
    conf.BatchRenExtMask = QStringLiteral("[E]");
    conf.BatchRenDig = 3;
    conf.BatchRenStart = 1;
    form.SetConfig(conf);
    // FillList and UpdatePreview come after SetConfig, so the preview in column 1 uses the
    // configured mask, three digits and start 1, giving b_001.jpg then a_002.png.
    form.FillList();
    form.UpdatePreview();
    ASSERT_EQ(form.ListView->topLevelItemCount(), 2);
    EXPECT_EQ(form.ListView->topLevelItem(0)->text(1), QStringLiteral("b_001.jpg"));
    EXPECT_EQ(form.ListView->topLevelItem(1)->text(1), QStringLiteral("a_002.png"));

    // A mask without counter makes both names one: nothing can start.
    form.MaskEdit->setText(QStringLiteral("same"));
    // No UpdatePreview call follows these edits, yet the button is expected disabled, so the state
    // follows the edits' text changes.
    form.extMaskEdit->setText(QStringLiteral("jpg"));
    EXPECT_FALSE(form.ConvertBtn->isEnabled());
    // The handler is called directly, bypassing the disabled button, and the files must still be
    // untouched afterwards.
    form.ConvertBtnClick();
    EXPECT_TRUE(QFile::exists(dir + "/b.jpg"));
    EXPECT_TRUE(QFile::exists(dir + "/a.png"));

    // Restoring the counter mask makes the two names distinct again, which re-enables the button.
    form.MaskEdit->setText(QStringLiteral("[N]_[C]"));
    form.extMaskEdit->setText(QStringLiteral("[E]"));
    ASSERT_TRUE(form.ConvertBtn->isEnabled());
    form.ConvertBtnClick();
    EXPECT_EQ(form.StatusPanel1->text(), QStringLiteral("Done!"));
    // entryList sorts by name, so the expected list is alphabetical; x.jpg keeps its name because
    // it was never selected.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), (QStringList{"a_002.png", "b_001.jpg", "x.jpg"}));
    // The play list is updated in place: entry 0 gets the new caption and path, entry 1 stays as
    // it was, and entry 2 follows its renamed file.
    EXPECT_EQ(list.Entry(0).Caption, QStringLiteral("b_001.jpg"));
    EXPECT_EQ(list.Entry(0).Path, dir + "/b_001.jpg");
    EXPECT_EQ(list.Entry(1).Path, dir + "/x.jpg");
    EXPECT_EQ(list.Entry(2).Path, dir + "/a_002.png");

    TBatchRenConf back;
    // GetConfig reads back what the form holds: the mask typed last, with digits and start
    // unchanged from SetConfig.
    form.GetConfig(back);
    EXPECT_EQ(back.BatchRenMask, QStringLiteral("[N]_[C]"));
    EXPECT_EQ(back.BatchRenDig, 3);
    EXPECT_EQ(back.BatchRenStart, 1);
}

TEST(BatchRenameForm, AnExistingTargetIsReplacedOnlyWhenTheBoxIsCheckedOrTheUserSaysYes)
{
    const QString dir = testsupport::MakeTempDir(QStringLiteral("rename-exists"));
    TPlayListModel list(nullptr, PlainFacts());
    Touch(dir + "/a.jpg");
    list.AddFile(dir + "/a.jpg");
    // taken.jpg holds "old", so whether it was replaced shows in its contents and not only in its
    // existence.
    QFile f(dir + "/taken.jpg");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
    f.close();

    TBatchRenameForm form;
    form.SetItems(&list);
    form.FillList();
    // With one entry and no counter, the name mask alone yields taken.jpg, the existing file's
    // name; the later checks show the extension was kept.
    form.MaskEdit->setText(QStringLiteral("taken"));
    int asked = 0;
    // With the box unchecked, this callback decides; it should be asked once for the one colliding
    // target, and answering false leaves both files as they were.
    form.AskReplace = [&](const QString&) {
        ++asked;
        return false;
    };
    form.ConvertBtnClick();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(QFile::exists(dir + "/a.jpg"));
    QFile keep(dir + "/taken.jpg");
    ASSERT_TRUE(keep.open(QIODevice::ReadOnly));
    EXPECT_EQ(keep.readAll(), QByteArray("old"));
    keep.close();

    // With OverwriteCheck ticked the callback is not asked again (the count stays 1), and a.jpg's
    // byte "x" replaces the old contents.
    form.OverwriteCheck->setChecked(true);
    form.MaskEdit->setText(QStringLiteral("taken"));
    form.ConvertBtnClick();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(QFile::exists(dir + "/a.jpg"));
    // keep is reopened after its earlier close, so the new contents are read from the start.
    ASSERT_TRUE(keep.open(QIODevice::ReadOnly));
    EXPECT_EQ(keep.readAll(), QByteArray("x"));
}

TEST(BatchConversionForm, KeepsItsSettingsAndStartsWithTheBoxesReset)
{
    TBatchConversionForm form;
    ASSERT_GT(form.TypeComboBox->count(), 0);
    TBatchConvConf conf;
    conf.BatchWidth = 640;
    conf.BatchHeight = 480;
    conf.BatchInterpol = 1;
    conf.BatchCols = 3;
    conf.BatchFmt = form.TypeComboBox->count() - 1;
    conf.BatchOverwrite = true;
    conf.BatchOutSel = 2;
    conf.LastBatchDir = QStringLiteral("/some/where");
    // With this config, SetConfig restores the size, filter, columns, format, overwrite and output
    // choice, but the resize, convert and script boxes come up unchecked and the page box checked.
    form.SetConfig(conf);
    EXPECT_FALSE(form.ResizeCheck->isChecked());
    EXPECT_FALSE(form.ConvertCheck->isChecked());
    EXPECT_FALSE(form.scriptCheck->isChecked());
    EXPECT_TRUE(form.pageCheck->isChecked());
    // The width edit is disabled while the resize box is unchecked.
    EXPECT_FALSE(form.WidthEdit->isEnabled());
    EXPECT_EQ(form.PathEdit->text(), QStringLiteral("/some/where"));
    // A preset sets both edits and checks the resize box.
    form.SizeComboBox->setCurrentIndex(10);
    // Setting the index from code is followed by a direct call to the change handler; preset 10 is
    // expected to give 1600 by 1200.
    form.SizeComboBoxChange();
    EXPECT_TRUE(form.ResizeCheck->isChecked());
    EXPECT_EQ(form.WidthEdit->value(), 1600);
    EXPECT_EQ(form.HeightEdit->value(), 1200);
    TBatchConvConf back;
    // GetConfig returns the preset's size, while the other fields come back as SetConfig set them.
    form.GetConfig(back);
    EXPECT_EQ(back.BatchWidth, 1600);
    EXPECT_EQ(back.BatchHeight, 1200);
    EXPECT_EQ(back.BatchInterpol, 1);
    EXPECT_EQ(back.BatchCols, 3);
    EXPECT_EQ(back.BatchFmt, conf.BatchFmt);
    EXPECT_TRUE(back.BatchOverwrite);
    EXPECT_EQ(back.BatchOutSel, 2);
    form.DirCombo->setCurrentIndex(0);
    // Directory entry 0 puts the system temp path into the path edit.
    form.DirComboChange();
    EXPECT_EQ(form.PathEdit->text(), QDir::tempPath());
}

TEST(FileWorkForm, FoldersAndModeLiveInTheSettingsStore)
{
    registry::Reload();
    const std::string key = "Software\\TAVIX\\Test5\\FileWorkForm";
    // Reloading and deleting the key makes the first form start with no stored folders or mode.
    registry::DeleteKey(key);
    {
        TFileWorkForm form(nullptr);
        form.LoadPlacement(QStringLiteral("Test5"));
        // With nothing stored, one button appears for each of the documents, desktop and pictures
        // folders that exists here, so the expected count is computed and not fixed.
        int expected = 0;
        for (auto where : {QStandardPaths::DocumentsLocation, QStandardPaths::DesktopLocation,
                           QStandardPaths::PicturesLocation})
            expected += QStandardPaths::writableLocation(where).isEmpty() ? 0 : 1;
        EXPECT_EQ(int(testsupport::FolderButtons(form).size()), expected);
        EXPECT_EQ(form.mvBtn->text(), QStringLiteral(" Open Folder "));
    }
    // These writes come after the first form's scope has ended; its destruction stores settings,
    // as the end of this test shows, which would otherwise replace them.
    registry::WriteInteger(key, "PathNum", 2);
    registry::WriteString(key, "Path0", "/first/");
    registry::WriteString(key, "Path1", "/home/someone/holidays/2005/");
    registry::WriteInteger(key, "FileOperation", 0);
    {
        TFileWorkForm form(nullptr);
        form.LoadPlacement(QStringLiteral("Test5"));
        const std::vector<QToolButton*> buttons = testsupport::FolderButtons(form);
        ASSERT_EQ(buttons.size(), 2u);
        // Tooltips keep the full stored paths.
        EXPECT_EQ(testsupport::FolderButtonTips(form), (QStringList{"/first/", "/home/someone/holidays/2005/"}));
        // The label of the long path is expected shortened from the left with three dots and
        // without the trailing slash.
        EXPECT_EQ(buttons[1]->text(), QStringLiteral("...olidays/2005"));
        std::vector<std::pair<int, QString>> ops;
        // Every operation the form runs is recorded as the op and folder passed to
        // OnFileOperation.
        form.OnFileOperation = [&](QObject*, int32_t op, const QString& folder) { ops.emplace_back(op, folder); };
        // A folder button runs the current mode, 0 as stored, on its own folder.
        buttons[0]->click();
        // Five clicks on the mode button step from mode 0 to the Copy to mode.
        for (int i = 0; i < 5; ++i)
            form.mvBtn->click();
        EXPECT_EQ(form.mvBtn->text(), QStringLiteral(" Copy to "));
        // The delete action is recorded as op 5 with an empty folder.
        form.delBtnClick();
        // The mode the button names is the one a folder button runs.
        buttons[1]->click();
        ASSERT_EQ(ops.size(), 3u);
        EXPECT_EQ(ops[0], std::make_pair(0, QStringLiteral("/first/")));
        EXPECT_EQ(ops[1], std::make_pair(5, QString()));
        EXPECT_EQ(ops[2], std::make_pair(int(TFileWorkForm::opCopyTo), QStringLiteral("/home/someone/holidays/2005/")));
        // After this removal and SetFolderMode, the form's destruction at the closing brace stores
        // one path as Path0, PathNum 1 and FileOperation 3.
        form.RemoveFolder(buttons[0]);
        EXPECT_EQ(testsupport::FolderButtonTips(form), QStringList{"/home/someone/holidays/2005/"});
        form.SetFolderMode(3);
    }
    EXPECT_EQ(registry::ReadInteger(key, "PathNum", 0), 1);
    EXPECT_EQ(registry::ReadString(key, "Path0", ""), "/home/someone/holidays/2005/");
    EXPECT_EQ(registry::ReadInteger(key, "FileOperation", 0), 3);
}

TEST(BatchConversionForm, ConvertsOnlyTheSelectedEntriesAndEndsWithDone)
{
    // convert (ImageMagick) makes real JPEG sources, since the run has to decode them.
    ASSERT_TRUE(testsupport::HaveTool(QStringLiteral("convert")));
    const QString dir = testsupport::MakeTempDir(QStringLiteral("convert-form"));
    const QString out = testsupport::MakeTempDir(QStringLiteral("convert-form-out"));
    TPlayListModel list(nullptr, PlainFacts());
    for (int i = 0; i < 5; ++i) {
        const QString f = dir + QStringLiteral("/f%1.jpg").arg(i);
        ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("40x30"),
                                                                 QStringLiteral("xc:orange"), f}));
        list.AddFile(f);
        // Only f1 and f3 are selected, so the status 2/2 counts selected entries only.
        list.SetSelected(i, i == 1 || i == 3);
    }
    TBatchConversionForm form;
    form.SetItems(&list);
    // The BMP entry is found by its text prefix and not by a fixed index.
    const int bmp = form.TypeComboBox->findText(QStringLiteral("[BMP]"), Qt::MatchStartsWith);
    ASSERT_GE(bmp, 0);
    form.TypeComboBox->setCurrentIndex(bmp);
    form.PathEdit->setText(out);
    form.ConvertBtnClick();
    EXPECT_EQ(form.StatusPanel0->text(), QStringLiteral("2/2"));
    EXPECT_EQ(form.StatusPanel1->text(), QStringLiteral("Done!"));
    // After a finished run the cancel button reads Close and the convert button is enabled again.
    EXPECT_EQ(form.CloseBtn->text(), QStringLiteral("Close"));
    EXPECT_TRUE(form.ConvertBtn->isEnabled());
    // Output names keep each source's base name with the new extension.
    EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"f1.bmp", "f3.bmp"}));
    TBatchConvConf back;
    form.GetConfig(back);
    // The output folder used for the run becomes LastBatchDir.
    EXPECT_EQ(back.LastBatchDir, out);
}

TEST(BatchConversionForm, EscStopsTheRunAndNeverClosesTheDialog)
{
    const QString dir = testsupport::MakeTempDir(QStringLiteral("convert-esc"));
    const QString out = testsupport::MakeTempDir(QStringLiteral("convert-esc-out"));
    TPlayListModel list(nullptr, PlainFacts());
    for (int i = 0; i < 3; ++i) {
        const QString f = dir + QStringLiteral("/f%1.jpg").arg(i);
        ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("40x30"),
                                                                 QStringLiteral("xc:orange"), f}));
        list.AddFile(f);
    }
    // All three entries are selected, so a run that went on past Esc would write files.
    list.SelectAll();
    TBatchConversionForm form;
    form.SetItems(&list);
    form.PathEdit->setText(out);
    // Showing the form lets it take key events, and lets isVisible afterwards prove that Esc did
    // not close it.
    form.show();
    // Esc arrives with the first messages the run lets through.
    QCoreApplication::postEvent(&form, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    // The run is synchronous; the queued Esc is delivered while it processes events, before any
    // file is written, as the empty output folder shows.
    form.ConvertBtnClick();
    EXPECT_EQ(form.StatusPanel1->text(), QStringLiteral("Stoped by user"));
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Batch Conversion"));
}

// A JPEG cut short: written (or skipped with the box ticked) and told as
// damaged, one warning per file, and the run ends counting it.
TEST(BatchConversionForm, DamagedFilesAreToldAndWrittenOrSkippedAsTheBoxSays)
{
    ASSERT_TRUE(testsupport::HaveTool(QStringLiteral("convert")));
    const QString dir = testsupport::MakeTempDir(QStringLiteral("convert-damaged"));
    const QString out = testsupport::MakeTempDir(QStringLiteral("convert-damaged-out"));
    const QString whole = dir + QStringLiteral("/whole.jpg");
    // A fixed seed makes the plasma image the same on every run, so the cut below is reproducible.
    ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"), {QStringLiteral("-seed"), QStringLiteral("1"), QStringLiteral("-size"),
                                                             QStringLiteral("120x90"), QStringLiteral("plasma:"), whole}));
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const QString cut = dir + QStringLiteral("/cut.jpg");
    QFile f(cut);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The cut copy holds only the first half of the bytes, a JPEG that decodes only in part.
    f.write(bytes.left(bytes.size() / 2));
    f.close();
    TPlayListModel list(nullptr, PlainFacts());
    list.AddFile(cut);
    list.AddFile(whole);
    list.SelectAll();
    // Both passes run the same two files, writing the damaged one first and skipping it second;
    // the output folder is emptied at the start of each pass.
    for (bool skip : {false, true}) {
        SCOPED_TRACE(skip);
        for (const QString& name : QDir(out).entryList(QDir::Files))
            QFile::remove(out + QLatin1Char('/') + name);
        FakeHostServices host;
        // The fake host collects the warnings for this pass; it is unset right after the run
        // because it lives only in this loop iteration.
        SetHostServices(&host);
        TBatchConversionForm form;
        form.SetItems(&list);
        const int bmp = form.TypeComboBox->findText(QStringLiteral("[BMP]"), Qt::MatchStartsWith);
        ASSERT_GE(bmp, 0);
        form.TypeComboBox->setCurrentIndex(bmp);
        form.PathEdit->setText(out);
        // Each new form starts with the box unchecked.
        EXPECT_FALSE(form.damagedCheck->isChecked()) << "damaged files are written unless asked otherwise";
        form.damagedCheck->setChecked(skip);
        form.ConvertBtnClick();
        SetHostServices(nullptr);
        // Either way the damaged count is 1 and the status names it.
        EXPECT_EQ(form.StatusPanel1->text(), QStringLiteral("Done! (1 damaged)"));
        ASSERT_EQ(host.warnings.size(), 1) << host.warnings.join('\n').toStdString();
        EXPECT_TRUE(host.warnings[0].startsWith(skip ? QStringLiteral("Damaged, skipped:") : QStringLiteral("Damaged, written:")));
        EXPECT_TRUE(host.warnings[0].contains(cut));
        EXPECT_TRUE(host.warnings[0].contains(QStringLiteral("Damaged JPEG file"))) << host.warnings[0].toStdString();
        // Skipping leaves only whole.bmp; writing keeps cut.bmp as well.
        EXPECT_EQ(QDir(out).entryList(QDir::Files), skip ? QStringList{"whole.bmp"} : (QStringList{"cut.bmp", "whole.bmp"}));
    }
}
