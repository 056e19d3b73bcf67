/*
 * Builds the batch conversion dialog, turns its controls into a TBatchConvertOptions and runs a
 * TBatchConverter on the GUI thread, then wires the batch menu commands into the main form. A
 * command first makes sure the play list has a selection through PrepareSelection, then loads the
 * stored config into the dialog, hands it the list model and runs it modally, and finally writes
 * the config back. ConvertBtnClick blocks inside TBatchConverter::Run while Pump keeps events
 * flowing. Because of that, Esc, Close and the window frame can only stop the run, through
 * FRunning and converter_, which points at the converter only while Run is active.
 */
#include "BatchConvertUnit.h"

#include "Bitmap.h"
#include "HostServices.h"
#include "formats/TavixFormatManager.h"
#include "shell/BatchConvert.h"
#include "processing/FilterScript.h"
#include "processing/TavixScriptManager.h"
#include "shell/BatchRenameUnit.h"
#include "shell/FileWorkCommands.h"
#include "shell/MainOpening.h"
#include "shell/MainUnit.h"
#include "shell/LanguageForms.h"
#include "windows/ListUnit.h"
#include "windows/PlayListModel.h"
#include "processing/dialogs/ScriptEditUnit.h"
#include "windows/TavixDlgs.h"
#include "windows/ViewImageUnit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Width and height presets, in the same order as the items of SizeComboBox; SizeComboBoxChange
// indexes this table by the combo's current position.
const int kPresets[][2] = {{100, 100}, {320, 200},  {320, 320},  {640, 480},   {640, 640},  {800, 600},
                           {800, 800}, {1024, 768}, {1024, 1024}, {1280, 1024}, {1600, 1200}};

QString TempFolder()
{
    // The temp path is cut to at most 255 characters.
    return QDir::tempPath().left(255);
}

QString StatusText(const TBatchFileReport& r)
{
    // The status line shows only the file name of the source, with the page suffix stripped first,
    // so every page of one file shows the same name.
    return QFileInfo(TFormatManager::StripPageSuffix(r.Source)).fileName();
}

} // namespace

TBatchConversionForm::TBatchConversionForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("BatchConversionForm"));
    setWindowTitle(QStringLiteral("Batch Conversion"));
    auto* main = new QVBoxLayout(this);

    // Makes a label inside the given group box and gives it a fixed object name, as the other
    // controls get one.
    auto label = [](const QString& text, QWidget* owner, const char* name) {
        auto* l = new QLabel(text, owner);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };

    auto* outBox = new QGroupBox(QStringLiteral(" Output folder "), this);
    outBox->setObjectName(QStringLiteral("GroupBox5"));
    auto* outLay = new QHBoxLayout(outBox);
    DirCombo = new QComboBox(outBox);
    // Items 0, 1 and 2 match the cases of DirComboChange, and SetConfig clamps the stored choice
    // to this range.
    DirCombo->addItems({QStringLiteral("TEMP"), QStringLiteral("Current"), QStringLiteral("Last used")});
    PathEdit = new QLineEdit(outBox);
    BrowseBtn = new QPushButton(QStringLiteral("Browse"), outBox);
    outLay->addWidget(DirCombo);
    outLay->addWidget(PathEdit, 1);
    outLay->addWidget(BrowseBtn);
    main->addWidget(outBox);

    auto* typeBox = new QGroupBox(QStringLiteral(" Output type"), this);
    typeBox->setObjectName(QStringLiteral("GroupBox4"));
    auto* typeLay = new QHBoxLayout(typeBox);
    TypeComboBox = new QComboBox(typeBox);
    fmtOptionsBtn = new QPushButton(QStringLiteral("Options"), typeBox);
    typeLay->addWidget(TypeComboBox, 1);
    typeLay->addWidget(fmtOptionsBtn);
    main->addWidget(typeBox);

    auto* resizeBox = new QGroupBox(QStringLiteral(" Resize "), this);
    resizeBox->setObjectName(QStringLiteral("GroupBox1"));
    auto* rl = new QGridLayout(resizeBox);
    ResizeCheck = new QCheckBox(QStringLiteral("Resize Images"), resizeBox);
    TypeCombo = new QComboBox(resizeBox);
    // The item order matches the Interpolation codes (0 nearest to 3 smart), since the combo index
    // is passed on as it is.
    TypeCombo->addItems({QStringLiteral("Near neighbor"), QStringLiteral("Bilinear"), QStringLiteral("B-Spline"),
                         QStringLiteral("Smart")});
    WidthEdit = new QSpinBox(resizeBox);
    HeightEdit = new QSpinBox(resizeBox);
    for (QSpinBox* s : {WidthEdit, HeightEdit}) {
        // Sizes run from 1 to 1000000; SetConfig raises any stored size below 1 to 1.
        s->setRange(1, 1000000);
        s->setValue(100);
    }
    SizeComboBox = new QComboBox(resizeBox);
    for (const auto& p : kPresets)
        SizeComboBox->addItem(QStringLiteral("%1 x %2").arg(p[0]).arg(p[1]));
    // Ticked by default, like KeepRatio in the options: the size is then a box the picture fits
    // into.
    RatioCheck = new QCheckBox(QStringLiteral("Maintain Aspect Ratio (Use new size as maximum box for the image)"), resizeBox);
    RatioCheck->setChecked(true);
    rl->addWidget(ResizeCheck, 0, 0, 1, 2);
    rl->addWidget(label(QStringLiteral("Interpolation:"), resizeBox, "interpLabel"), 0, 2);
    rl->addWidget(TypeCombo, 0, 3);
    rl->addWidget(label(QStringLiteral("Width:"), resizeBox, "Label2"), 1, 0);
    rl->addWidget(WidthEdit, 1, 1);
    rl->addWidget(label(QStringLiteral("Height:"), resizeBox, "Label3"), 1, 2);
    rl->addWidget(HeightEdit, 1, 3);
    rl->addWidget(label(QStringLiteral("<- Fast set:"), resizeBox, "Label1"), 1, 4);
    rl->addWidget(SizeComboBox, 1, 5);
    rl->addWidget(RatioCheck, 2, 0, 1, 6);
    main->addWidget(resizeBox);

    auto* colBox = new QGroupBox(QStringLiteral(" Convert Colors"), this);
    colBox->setObjectName(QStringLiteral("GroupBox2"));
    auto* cl = new QHBoxLayout(colBox);
    ConvertCheck = new QCheckBox(QStringLiteral("Convert Colors"), colBox);
    colorsCombo = new QComboBox(colBox);
    // The item order matches the Colors codes 0 to 4, and ConvertBtnClick passes the index on
    // directly.
    colorsCombo->addItems({QStringLiteral("16M colors - True Color"), QStringLiteral("Grey Scale"),
                           QStringLiteral("256 colors"), QStringLiteral("16 colors"), QStringLiteral("2 colors")});
    cl->addWidget(ConvertCheck);
    cl->addWidget(colorsCombo, 1);
    main->addWidget(colBox);

    auto* filterBox = new QGroupBox(QStringLiteral("Filters"), this);
    filterBox->setObjectName(QStringLiteral("FilterBox"));
    auto* fl = new QHBoxLayout(filterBox);
    scriptCheck = new QCheckBox(QStringLiteral("Execute batch conversion script"), filterBox);
    scriptBtn = new QPushButton(QStringLiteral("Configure batch conversion script"), filterBox);
    fl->addWidget(scriptCheck);
    fl->addWidget(scriptBtn);
    main->addWidget(filterBox);

    auto* fileBox = new QGroupBox(QStringLiteral(" File options"), this);
    fileBox->setObjectName(QStringLiteral("GroupBox3"));
    auto* fol = new QHBoxLayout(fileBox);
    OverwriteCheck = new QCheckBox(QStringLiteral("Overwrite files if exists"), fileBox);
    pageCheck = new QCheckBox(QStringLiteral("Append page number for multi-page images"), fileBox);
    pageCheck->setToolTip(QStringLiteral("Add page number before extension like this:  (_000X)"));
    // Page numbers are on by default, matching PageNumbers in the options.
    pageCheck->setChecked(true);
    fol->addWidget(OverwriteCheck);
    fol->addWidget(pageCheck);
    // Unticked, a damaged file (read in part) is written; either way it is
    // told.
    damagedCheck = new QCheckBox(QStringLiteral("Skip damaged files"), fileBox);
    damagedCheck->setObjectName(QStringLiteral("damagedCheck"));
    fol->addWidget(damagedCheck);
    main->addWidget(fileBox);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setValue(0);
    main->addWidget(ProgressBar);
    auto* buttons = new QHBoxLayout;
    StatusPanel0 = new QLabel(this);
    StatusPanel0->setMinimumWidth(60);
    StatusPanel1 = new QLabel(this);
    StatusPanel1->setMinimumWidth(50);
    ConvertBtn = new QPushButton(QStringLiteral("Convert"), this);
    CloseBtn = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(StatusPanel0);
    buttons->addWidget(StatusPanel1, 1);
    buttons->addWidget(ConvertBtn);
    buttons->addWidget(CloseBtn);
    main->addLayout(buttons);
    // These controls get their object names after creation, all in one pass.
    const std::pair<QWidget*, const char*> named[] = {
        {BrowseBtn, "BrowseBtn"},       {fmtOptionsBtn, "fmtOptionsBtn"},   {ResizeCheck, "ResizeCheck"},
        {RatioCheck, "RatioCheck"},     {ConvertCheck, "ConvertCheck"},     {scriptCheck, "scriptCheck"},
        {scriptBtn, "scriptBtn"},       {OverwriteCheck, "OverwriteCheck"}, {ConvertBtn, "ConvertBtn"},
        {CloseBtn, "CloseBtn"},
    };
    for (const auto& [widget, name] : named)
        widget->setObjectName(QString::fromLatin1(name));

    // FormCreate.
    QStringList formats;
    // Each write-list entry is cut at its first '|', so combo index i is write-list position i+1.
    // That text becomes Format in ConvertBtnClick.
    FormatManager().GetWriteFormatList(formats);
    for (const QString& f : formats)
        TypeComboBox->addItem(f.section(QLatin1Char('|'), 0, 0));
    TypeComboBox->setCurrentIndex(0);
    SizeComboBox->setCurrentIndex(0);
    // The default interpolation is 3 (smart).
    TypeCombo->setCurrentIndex(3);
    PathEdit->setText(TempFolder());
    // The toggled signals are not connected yet, so these calls set the enabled state for the
    // unticked boxes by hand.
    ResizeCheckClick();
    ConvertCheckClick();

    connect(ConvertBtn, &QPushButton::clicked, this, &TBatchConversionForm::ConvertBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &TBatchConversionForm::CloseBtnClick);
    connect(BrowseBtn, &QPushButton::clicked, this, &TBatchConversionForm::BrowseBtnClick);
    connect(DirCombo, &QComboBox::activated, this, &TBatchConversionForm::DirComboChange);
    connect(ResizeCheck, &QCheckBox::toggled, this, &TBatchConversionForm::ResizeCheckClick);
    connect(ConvertCheck, &QCheckBox::toggled, this, &TBatchConversionForm::ConvertCheckClick);
    connect(SizeComboBox, &QComboBox::activated, this, &TBatchConversionForm::SizeComboBoxChange);
    // Editing a size ticks Resize; SetConfig blocks these signals while it loads stored sizes.
    for (QSpinBox* s : {WidthEdit, HeightEdit})
        connect(s, &QSpinBox::valueChanged, this, [this] { ResizeCheck->setChecked(true); });
    connect(fmtOptionsBtn, &QPushButton::clicked, this, &TBatchConversionForm::fmtOptionsBtnClick);
    connect(scriptBtn, &QPushButton::clicked, this, &TBatchConversionForm::scriptBtnClick);
}

TBatchConversionForm::~TBatchConversionForm() = default;

void TBatchConversionForm::SetConfig(const TBatchConvConf& config)
{
    FConfig = config;
    TypeCombo->setCurrentIndex(std::clamp(FConfig.BatchInterpol, 0, 3));
    {
        // The blockers keep loading the stored sizes from ticking Resize through valueChanged.
        const QSignalBlocker bw(WidthEdit), bh(HeightEdit);
        WidthEdit->setValue(std::max(1, FConfig.BatchWidth));
        HeightEdit->setValue(std::max(1, FConfig.BatchHeight));
    }
    // Resizing always starts off, whatever sizes were stored.
    ResizeCheck->setChecked(false);
    // A stored format index outside the list keeps the current choice, which is 0 after
    // construction.
    if (FConfig.BatchFmt >= 0 && FConfig.BatchFmt < TypeComboBox->count())
        TypeComboBox->setCurrentIndex(FConfig.BatchFmt);
    colorsCombo->setCurrentIndex(std::clamp(FConfig.BatchCols, 0, 4));
    OverwriteCheck->setChecked(FConfig.BatchOverwrite);
    DirCombo->setCurrentIndex(std::clamp(FConfig.BatchOutSel, 0, 2));
    // activated fires only on user choice, so this call fills PathEdit for the stored choice.
    DirComboChange();
}

void TBatchConversionForm::GetConfig(TBatchConvConf& config) const
{
    // Starts from FConfig, so fields the form does not show, such as LastBatchDir set by
    // ConvertBtnClick, carry through.
    TBatchConvConf c = FConfig;
    c.BatchFmt = TypeComboBox->currentIndex();
    c.BatchInterpol = TypeCombo->currentIndex();
    c.BatchWidth = WidthEdit->value();
    c.BatchHeight = HeightEdit->value();
    c.BatchCols = colorsCombo->currentIndex();
    c.BatchOverwrite = OverwriteCheck->isChecked();
    c.BatchOutSel = DirCombo->currentIndex();
    config = c;
}

bool TBatchConversionForm::Execute()
{
    // The code of exec is not used; the answer is FResult.
    exec();
    return FResult;
}

void TBatchConversionForm::DirComboChange()
{
    switch (DirCombo->currentIndex()) {
    case 0:
        PathEdit->setText(TempFolder());
        break;
    case 1: {
        // With no CurrentFileName callback the current file counts as empty.
        const QString current = CurrentFileName ? CurrentFileName() : QString();
        // The page suffix is stripped before testing for a file. With no such file, the process's
        // current directory is used.
        if (!current.isEmpty() && QFileInfo(TFormatManager::StripPageSuffix(current)).isFile())
            PathEdit->setText(QFileInfo(TFormatManager::StripPageSuffix(current)).absolutePath());
        else
            PathEdit->setText(QDir::currentPath());
        break;
    }
    default:
        // LastBatchDir is written by each ConvertBtnClick.
        PathEdit->setText(FConfig.LastBatchDir);
        break;
    }
}

void TBatchConversionForm::BrowseBtnClick()
{
    TSaveIntoFolderDialog dialog(this);
    dialog.setWindowTitle(SaveFolderTitle);
    dialog.setDirectory(PathEdit->text());
    // Both the dialog's starting directory and its Folder are seeded with the current path.
    dialog.Folder = PathEdit->text();
    if (dialog.Execute())
        PathEdit->setText(dialog.Folder);
}

void TBatchConversionForm::ResizeCheckClick()
{
    const bool on = ResizeCheck->isChecked();
    // The interpolation, size and ratio controls are usable only while Resize is ticked.
    for (QWidget* w : std::initializer_list<QWidget*>{TypeCombo, WidthEdit, HeightEdit, SizeComboBox, RatioCheck})
        w->setEnabled(on);
}

void TBatchConversionForm::ConvertCheckClick()
{
    colorsCombo->setEnabled(ConvertCheck->isChecked());
}

void TBatchConversionForm::SizeComboBoxChange()
{
    const int i = SizeComboBox->currentIndex();
    // Guards against -1, which the combo gives when nothing is selected.
    if (i < 0 || i >= int(std::size(kPresets)))
        return;
    WidthEdit->setValue(kPresets[i][0]);
    HeightEdit->setValue(kPresets[i][1]);
    // Setting an unchanged value emits no valueChanged, so Resize is ticked here explicitly.
    ResizeCheck->setChecked(true);
}

void TBatchConversionForm::fmtOptionsBtnClick()
{
    // Positions of the write list count from 1.
    FormatManager().ConfigureWriteFormat(TypeComboBox->currentIndex() + 1);
}

void TBatchConversionForm::scriptBtnClick()
{
    // On first use an empty script is written, with its folder made first, so the editor has a
    // file to load; if saving fails, the editor is not opened.
    const QString file = TScriptManager::BatchConvertScript();
    if (!QFileInfo::exists(file)) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        TQelScript script(QStringLiteral("Batch Convert"), QStringLiteral("Script executed during batch conversion"));
        if (script.SaveToFile(file) != 0) {
            HostServices().ReportWarning(0, script.Error());
            return;
        }
    }
    TScriptEditForm editor(this);
    TranslateScriptEditForm(ProgramLanguage(), &editor);
    editor.LoadScript(file);
    // A result of 1 from the editor ticks the script checkbox.
    if (editor.Execute(1) == 1)
        scriptCheck->setChecked(true);
}

void TBatchConversionForm::keyPressEvent(QKeyEvent* event)
{
    // Esc only asks a running conversion to stop; it is accepted here so the dialog does not
    // handle it further, and when idle it does nothing.
    if (event->key() == Qt::Key_Escape) {
        FRunning = false;
        if (converter_)
            converter_->Stop();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// QDialog::reject is never called, so nothing routed through reject closes the dialog.
void TBatchConversionForm::reject()
{
    // Esc is a stop request, never a close; the Close button and the
    // window's frame close the dialog while it is idle.
    if (FRunning) {
        FRunning = false;
        if (converter_)
            converter_->Stop();
    }
}

void TBatchConversionForm::closeEvent(QCloseEvent* event)
{
    // While a run is active, closing the window acts like the Stop button and the window stays
    // open.
    if (FRunning) {
        CloseBtnClick();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
    // done ends the exec loop started in Execute.
    done(QDialog::Rejected);
}

void TBatchConversionForm::CloseBtnClick()
{
    // While running, the Close button reads "Stop" and only requests the stop; Run then returns
    // and ConvertBtnClick restores the form.
    if (FRunning) {
        FRunning = false;
        if (converter_)
            converter_->Stop();
        return;
    }
    done(QDialog::Rejected);
}

void TBatchConversionForm::ConvertBtnClick()
{
    // Run pumps events, so a second click could re-enter here; FRunning turns it away.
    if (!FItems || FRunning)
        return;
    // The whole list is counted here, but only selected rows are converted; with no selection the
    // entry list is empty.
    if (FItems->Count() == 0) {
        HostServices().ShowPopupMessage(
            0, QStringLiteral("Batch conversion uses files slected in Play List!\nPlease, open some files and try again."));
        return;
    }
    QStringList entries;
    for (int row : FItems->SelectedRows())
        entries << FItems->GetFile(row);
    // The folder is remembered before it is checked, so even a missing folder becomes
    // LastBatchDir.
    FConfig.LastBatchDir = PathEdit->text();
    TBatchConvertOptions o;
    o.OutputFolder = PathEdit->text();
    o.Format = TypeComboBox->currentText();
    o.Resize = ResizeCheck->isChecked();
    o.Width = WidthEdit->value();
    o.Height = HeightEdit->value();
    o.Interpolation = TypeCombo->currentIndex();
    o.KeepRatio = RatioCheck->isChecked();
    o.ConvertColors = ConvertCheck->isChecked();
    o.Colors = colorsCombo->currentIndex();
    o.RunScript = scriptCheck->isChecked();
    o.Overwrite = OverwriteCheck->isChecked();
    o.PageNumbers = pageCheck->isChecked();
    o.SkipDamaged = damagedCheck->isChecked();
    // The output folder must already exist; it is never created.
    if (!QFileInfo(o.OutputFolder).isDir()) {
        HostServices().ReportWarning(0, QStringLiteral("Folder doesn't exist: ") + o.OutputFolder);
        return;
    }

    // The check runs only when overwriting is on and some step changes the picture.
    if (o.Overwrite && (o.Resize || o.ConvertColors || o.RunScript)) {
        // Into the sources' own folder with their own type, each source would
        // be replaced by its re-encoded picture.
        TBatchConverter probe(FormatManager(), o);
        int self = 0;
        for (const QString& e : entries) {
            const QFileInfo source(TFormatManager::StripPageSuffix(e));
            const QFileInfo target(probe.OutputPathFor(e));
            // canonicalFilePath is empty for a missing file, so the target must exist to count.
            // For example, a.png converted to PNG into its own folder yields the same path and
            // counts as 1.
            self += target.exists() && source.canonicalFilePath() == target.canonicalFilePath() ? 1 : 0;
        }
        if (self > 0 &&
            QMessageBox::question(this, QStringLiteral("Batch Conversion"),
                                  QStringLiteral("%1 source files would be replaced by their converted images. Proceed?")
                                      .arg(self)) != QMessageBox::Yes)
            return;
    }

    // FRunning is set before processEvents, so a stop pressed during setup is seen at the check
    // before Run.
    FRunning = true;
    failures_ = 0;
    damaged_ = 0;
    ConvertBtn->setEnabled(false);
    CloseBtn->setText(QStringLiteral("Stop"));
    QApplication::setOverrideCursor(Qt::BusyCursor);
    setWindowTitle(QStringLiteral("Press \"ESC\" to stop."));
    QApplication::processEvents();
    const int total = int(entries.size());
    // A maximum of at least 1 keeps the bar out of its busy mode when the entry list is empty.
    ProgressBar->setMaximum(std::max(total, 1));
    ProgressBar->setValue(0);

    // The converter lives on the stack; converter_ points at it only until Run returns.
    TBatchConverter converter(FormatManager(), o);
    if (o.RunScript) {
        // The script's filters belong to the GUI thread: the workers hand the
        // picture over and wait.
        script_ = std::make_unique<TQelScript>();
        // If the script does not load, a warning is shown and ScriptRunner stays empty, while
        // RunScript is still set.
        if (script_->LoadFromFile(TScriptManager::BatchConvertScript()) == 0) {
            converter.ScriptHasImageFilters = script_->HasImageFilters();
            // The QPointer lets a worker notice that the dialog is gone; the runner then answers
            // 1, meaning failure.
            QPointer<TBatchConversionForm> self(this);
            converter.ScriptRunner = [self](TBitmap& bitmap, const QString& name) {
                int result = 1;
                if (!self)
                    return result;
                // The worker blocks until the GUI thread has run the script, so the captured
                // references to bitmap and result stay valid. The queued call is run when Run
                // calls Pump.
                QMetaObject::invokeMethod(
                    self.data(), [&] { result = self->script_->RunOn(bitmap, name); }, Qt::BlockingQueuedConnection);
                return result;
            };
        } else {
            HostServices().ReportWarning(0, script_->Error());
        }
    }
    // Failed reports are counted as failures; damaged reports are counted only when the file did
    // not fail, and the message says whether it was written or skipped.
    converter.OnFileDone = [this](int done, int all, const TBatchFileReport& r) {
        StatusPanel0->setText(QString::asprintf("%d/%d", done, all));
        StatusPanel1->setText(StatusText(r));
        ProgressBar->setValue(done);
        if (r.Result == TBatchResult::Failed) {
            ++failures_;
            HostServices().ReportWarning(0, r.Error);
        } else if (r.Damaged) {
            ++damaged_;
            HostServices().ReportWarning(0, QStringLiteral("%1 \"%2\": %3")
                                                .arg(r.Result == TBatchResult::Skipped ? QStringLiteral("Damaged, skipped:")
                                                                                       : QStringLiteral("Damaged, written:"),
                                                     r.Source, r.Warning));
        }
    };
    // Each Pump lets events run for up to 20 milliseconds.
    converter.Pump = [] { QApplication::processEvents(QEventLoop::AllEvents, 20); };
    converter_ = &converter;
    // If Esc was pressed during setup, the converter is stopped before Run, and Run then leaves
    // every entry out.
    if (!FRunning) // stopped while the run was being set up
        converter.Stop();
    converter.Run(entries);
    converter_ = nullptr;
    // A stop through the converter or through FRunning both count as stopped.
    const bool stopped = converter.Stopped() || !FRunning;
    // The script is freed only after Run returns, when no worker can still call it.
    script_.reset();

    setWindowTitle(QStringLiteral("Batch Conversion"));
    QString ending = stopped ? QStringLiteral("Stoped by user") : QStringLiteral("Done!");
    if (damaged_ > 0)
        ending += QStringLiteral(" (%1 damaged)").arg(damaged_);
    StatusPanel1->setText(ending);
    CloseBtn->setText(QStringLiteral("Close"));
    ConvertBtn->setEnabled(true);
    FRunning = false;
    QApplication::restoreOverrideCursor();
}

// --- the commands ------------------------------------------------------------------

namespace {

QAction* CommandAction(TMainForm* form, const char* caption)
{
    // Actions are looked up by caption; when none is found the answer is nullptr and the command
    // is not installed.
    auto it = form->FActions.find(QString::fromLatin1(caption));
    return it == form->FActions.end() ? nullptr : it->second;
}

// Both batch tools use the play list's selected entries; with one or none
// selected every entry is selected (and the user told).
bool PrepareSelection(TMainForm* form, const QString& emptyText, const QString& selectText)
{
    // Without an opening object there is no play list and the command does nothing.
    if (!form->FOpening)
        return false;
    TPlayListModel& list = form->FOpening->List()->Model();
    if (list.Count() == 0) {
        if (!emptyText.isEmpty())
            HostServices().ShowPopupMessage(0, emptyText);
        // On an empty list, a non-empty emptyText is shown and the command stops; an empty
        // emptyText lets the dialog open and report it itself.
        return emptyText.isEmpty();
    }
    // With one or no rows selected, the user is told and every entry is selected.
    if (list.SelectedRows().size() <= 1) {
        HostServices().ShowPopupMessage(2, selectText);
        list.SelectAll();
    }
    return true;
}

} // namespace

void InstallBatchCommands(TMainForm* form)
{
    if (QAction* a = CommandAction(form, "Batch Conversion...")) {
        a->setEnabled(true);
        QObject::connect(a, &QAction::triggered, form, [form] {
            if (!PrepareSelection(form,
                                  QStringLiteral("Batch conversion uses files from Play List!\nPlease, load some files and try again."),
                                  QStringLiteral("Batch conversion uses files selected in Play List!\nAll files were selected now.")))
                return;
            // The dialog runs modally under the image window, and its config is written back after
            // Execute whatever the outcome.
            TBatchConversionForm dialog(form->ViewImageForm());
            TranslateBatchConversionForm(form->FConfig.Language, &dialog, form);
            dialog.SetConfig(form->FConfig.BatchConv);
            dialog.SetItems(&form->FOpening->List()->Model());
            dialog.CurrentFileName = [form] { return form->FOpening ? form->FOpening->GetImageFileName() : QString(); };
            dialog.Execute();
            dialog.GetConfig(form->FConfig.BatchConv);
        });
    }
    if (QAction* a = CommandAction(form, "Batch File Rename...")) {
        a->setEnabled(true);
        QObject::connect(a, &QAction::triggered, form, [form] {
            // The dialog itself tells about an empty list.
            if (!PrepareSelection(form, QString(),
                                  QStringLiteral("Batch rename uses files selected in Play List!\nAll files were selected now.")))
                return;
            TBatchRenameForm dialog(form->ViewImageForm());
            TranslateBatchRenameForm(form->FConfig.Language, &dialog);
            dialog.SetItems(&form->FOpening->List()->Model());
            // The image window shows the file under its new name.
            dialog.OnRenamed = [form](const QString& from, const QString& to) {
                TViewImageForm* v = form->ViewImageForm();
                if (v && v->FFileName == from) {
                    v->SetFileCaption(to);
                    v->UpdateCaption();
                }
            };
            dialog.SetConfig(form->FConfig.BatchRen);
            dialog.Execute();
            dialog.GetConfig(form->FConfig.BatchRen);
        });
    }
    // The multi-folder manager command is installed last, after the two batch commands.
    InstallFileWorkCommand(form);
}
