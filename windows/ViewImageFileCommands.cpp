// The image window's own file, edit and print commands: save and save as
// with the format's option panel, the multi-page save, the save question,
// printing, reload and close, the clipboard and dropped pictures.
#include "ViewImageUnit.h"

#include "Bitmap.h"
#include "HostServices.h"
#include "ImageView.h"
#include "QELFilterUtils.h"
#include "Registry.h"
#include "TavixDlgs.h"
#include "formats/TavixFormatManager.h"
#include "processing/ResizeOperations.h"
#include "QELConfig.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextEdit>

namespace {

// The hourglass while a file is written.
struct WaitCursor {
    // Pushes the wait cursor onto the application's override stack, and the destructor pops it.
    // Each scope that makes one therefore gets back the cursor it had when the scope ends, on any
    // way out.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// Builds the file and edit actions and places them in FileMenu and a new Edit menu, then installs
// the hooks that the save, question and print paths call. FileMenu and the menu bar must exist
// before this runs. AskSaveChanges keeps any value it already has, while the other three hooks are
// replaced on each call.
void TViewImageForm::CreateFileCommands()
{
    // Each action belongs to the form and is also added to the window itself. A null menu means
    // the action is placed into a menu later, by hand.
    auto item = [this](QMenu* menu, const char* name, const QString& caption, QKeySequence key, auto fn) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty())
            a->setShortcut(key);
        connect(a, &QAction::triggered, this, fn);
        addAction(a); // shortcuts work while the menu bar is hidden too
        if (menu)
            menu->addAction(a);
        return a;
    };
    // These five get no menu here: the loop below puts them into FileMenu.
    ReOpen1 = item(nullptr, "ReOpen1", tr("&ReLoad Image"), QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { ReOpen1Click(); });
    Save1 = item(nullptr, "Save1", tr("Save..."), QKeySequence(Qt::CTRL | Qt::Key_S), [this] { Save1Click(); });
    SaveAs1 = item(nullptr, "SaveAs1", tr("Save &As..."), QKeySequence(Qt::Key_F2), [this] { SaveAs1Click(); });
    PrinterSetup1 = item(nullptr, "PrinterSetup1", tr("Printer Setup..."), QKeySequence(), [this] { PrinterSetup1Click(); });
    Print1 = item(nullptr, "Print1", tr("&Print..."), QKeySequence(), [this] { Print1Click(); });
    // "Close" itself is the main form's item at the end of this menu; it
    // leads to Close1Click.
    Close1 = new QAction(tr("&Close"), this);
    Close1->setObjectName(QStringLiteral("Close1"));
    connect(Close1, &QAction::triggered, this, [this] { Close1Click(); });
    // After "Open...": reload, save, print.
    QAction* first = FileMenu->actions().size() > 1 ? FileMenu->actions()[1] : nullptr;
    // A null entry stands for a separator. The cast gives the braced list the single element type
    // QAction*.
    for (QAction* a : {ReOpen1, static_cast<QAction*>(nullptr), Save1, SaveAs1, static_cast<QAction*>(nullptr),
                       PrinterSetup1, Print1}) {
        if (a)
            FileMenu->insertAction(first, a);
        else
            FileMenu->insertSeparator(first);
    }
    EditMenu = new QMenu(tr("&Edit"), this);
    EditMenu->setObjectName(QStringLiteral("Edit1"));
    // The Edit menu goes before the list menu when there is one; otherwise a null position appends
    // it at the end of the bar.
    menuBar()->insertMenu(ListMenu ? ListMenu->menuAction() : nullptr, EditMenu);
    Copy1 = item(EditMenu, "Copy1", tr("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), [this] { Copy1Click(); });
    Paste1 = item(EditMenu, "Paste1", tr("&Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), [this] { Paste1Click(); });

    // The default hook is false only when the question ends in Cancel, and AskSaveChangesQuestion
    // also turns a failed or cancelled save into Cancel.
    if (!AskSaveChanges)
        AskSaveChanges = [this] { return AskSaveChangesQuestion() != QMessageBox::Cancel; };
    // Other code calls these members, not the dialogs. An empty member counts as a refused dialog
    // in SaveAs1Click and SaveMultiPage, as Cancel in AskSaveChangesQuestion, and as a cancelled
    // print in Print1Click.
    RunSaveDialog = [](TTavSaveDialog& d) { return d.Execute(); };
    AskSaveQuestion = [this] {
        // Yes is the default button, and NoToAll is offered besides Cancel.
        return QMessageBox::warning(this, windowTitle(), tr("Save changes?"),
                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::NoToAll,
                                    QMessageBox::Yes);
    };
    RunPrintDialog = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    };
}

// Each read passes the field's current value as the fallback, so a missing key leaves the field as
// it was. WarnModified is the exception and falls back to true. Without FConfig only the two paths
// are read.
void TViewImageForm::LoadFileSettings(const std::string& key)
{
    FOpenPath = QString::fromStdString(registry::ReadString(key, "OpenPath", FOpenPath.toStdString()));
    FSavePath = QString::fromStdString(registry::ReadString(key, "SavePath", FSavePath.toStdString()));
    // The open path seeds the last folder only when none is set and the path is not ".".
    if (FLastFolder.isEmpty() && FOpenPath != QLatin1String("."))
        FLastFolder = FOpenPath;
    if (!FConfig)
        return;
    FConfig->ImgView.SaveFormat = QString::fromStdString(registry::ReadString(key, "SaveFormat", FConfig->ImgView.SaveFormat.toStdString()));
    FConfig->ImgView.SaveFormatMP =
        QString::fromStdString(registry::ReadString(key, "SaveFormatMP", FConfig->ImgView.SaveFormatMP.toStdString()));
    FConfig->WarnModified = registry::ReadBool(key, "WarnModified", true);
}

// Stores the folders of the last opened and last saved files, not the names. An empty name leaves
// the stored folder as it was.
void TViewImageForm::SaveFileSettings(const std::string& key)
{
    if (!FFileName.isEmpty())
        registry::WriteString(key, "OpenPath", QFileInfo(FFileName).absolutePath().toStdString());
    if (!FSaveName.isEmpty())
        registry::WriteString(key, "SavePath", QFileInfo(FSaveName).absolutePath().toStdString());
    if (!FConfig)
        return;
    // An empty format name is not written, so it never wipes a stored one. WarnModified is always
    // written when FConfig exists.
    if (!FConfig->ImgView.SaveFormat.isEmpty())
        registry::WriteString(key, "SaveFormat", FConfig->ImgView.SaveFormat.toStdString());
    if (!FConfig->ImgView.SaveFormatMP.isEmpty())
        registry::WriteString(key, "SaveFormatMP", FConfig->ImgView.SaveFormatMP.toStdString());
    registry::WriteBool(key, "WarnModified", FConfig->WarnModified);
}

// Returns 0 when no question is needed: no config, warnings off, or nothing modified. Otherwise it
// returns the button chosen, or Cancel. Yes goes through the Save As dialog rather than
// Save1Click. Yes, No and NoToAll all clear FModified, so the same changes are not asked about
// twice.
int TViewImageForm::AskSaveChangesQuestion()
{
    if (!FConfig || !FConfig->WarnModified || !FModified)
        return 0;
    // With no question hook the answer counts as Cancel.
    int answer = AskSaveQuestion ? AskSaveQuestion() : int(QMessageBox::Cancel);
    switch (answer) {
    case QMessageBox::Yes:
        // The changes are kept when the save is cancelled or fails.
        if (!SaveAs1Click())
            return QMessageBox::Cancel;
        break;
    case QMessageBox::NoToAll:
        // This turns the warning off for every later question, and SaveFileSettings stores it that
        // way.
        FConfig->WarnModified = false;
        break;
    case QMessageBox::No:
        break;
    // Cancel, a closed box and any other value all keep the changes.
    default:
        return QMessageBox::Cancel;
    }
    FModified = false;
    return answer;
}

// Runs when the save dialog's filter changes. The proposed name takes the new filter's extension
// and a raw-size suffix, looked up by filter index. The old options panel is freed before the new
// format's panel is shown.
void TViewImageForm::SaveDialogTypeChange(TTavOpenDialog& dialog)
{
    TFormatManager& fm = FormatManager();
    QString name = QFileInfo(dialog.CurrentFileName()).fileName();
    if (!name.isEmpty()) {
        name = fm.ChangeExtForFilterIndex(name, dialog.FilterIndex());
        fm.AppendRawSizeByFilterIndex(name, dialog.FilterIndex());
        dialog.SetCurrentFileName(name);
    }
    fm.FreeSaveOptions(dialog);
    fm.ShowSaveOptionsByIndex(dialog);
}

// Does the same for the multi-page dialog, but looks the format up by the selected filter's text
// instead of its index.
void TViewImageForm::MultiPageDialogTypeChange(TTavOpenDialog& dialog)
{
    TFormatManager& fm = FormatManager();
    QString name = QFileInfo(dialog.CurrentFileName()).fileName();
    if (!name.isEmpty()) {
        name = fm.ChangeExtForFormat(name, dialog.SelectedFilterText());
        fm.AppendRawSizeByFilterText(name, dialog.SelectedFilterText());
        dialog.SetCurrentFileName(name);
    }
    fm.FreeSaveOptions(dialog);
    fm.ShowSaveOptionsByName(dialog);
}

// Returns true only after the picture was written. The dialog opens in FSavePath when that is an
// existing folder other than "."; otherwise it opens in the current file's folder. A remembered
// save format wins over the current file's own type.
bool TViewImageForm::SaveAs1Click()
{
    if (graphic_->Empty())
        return false;
    TFormatManager& fm = FormatManager();
    TTavSaveDialog dialog(parentWidget() ? parentWidget() : this, tr("Save As"));
    dialog.SetFilter(fm.GetSaveFilter());
    dialog.OnTypeChange = [this](TTavOpenDialog& d) { SaveDialogTypeChange(d); };
    dialog.OnClose = [](TTavOpenDialog& d) { FormatManager().FreeSaveOptions(d); };
    const QString folder = FSavePath != QLatin1String(".") && QFileInfo(FSavePath).isDir()
                               ? FSavePath
                               : QFileInfo(FFileName).absolutePath();
    dialog.setDirectory(folder);
    QString proposed = QFileInfo(FFileName).fileName();
    if (FConfig && !FConfig->ImgView.SaveFormat.isEmpty()) {
        const int index = fm.SaveFilterIndexOfFormat(FConfig->ImgView.SaveFormat);
        dialog.SetFilterIndex(index);
        // The proposed name takes the remembered format's extension, so "photo.jpg" under a
        // remembered PNG filter would be offered with that filter's extension.
        proposed = fm.ChangeExtForFilterIndex(proposed, index);
    } else {
        dialog.SetFilterIndex(fm.SaveFilterIndexOfFile(FFileName));
    }
    dialog.selectFile(proposed);
    const bool ok = RunSaveDialog && RunSaveDialog(dialog);
    fm.FreeSaveOptions(dialog); // the panel lives on the dialog, which goes now
    // The folder is kept even after a cancel, so the next dialog opens where the last one was
    // left.
    FSavePath = dialog.directory().absolutePath();
    if (!ok)
        return false;
    // The name the dialog returns gets the same extension change for the chosen filter as the
    // proposed name did.
    const QString name = fm.ChangeExtForFilterIndex(dialog.FileName(), dialog.FilterIndex());
    FSaveName = name;
    int rc = 1;
    {
        WaitCursor wait;
        // The format is remembered before the write, so it stays remembered even if the write
        // fails.
        if (FConfig)
            FConfig->ImgView.SaveFormat = fm.WriteFormatNameOfFile(name);
        rc = fm.SaveGraphic(name, graphic_.get());
    }
    // A failed save keeps the changes: the codec host has said why.
    if (rc != 0)
        return false;
    // After a successful write the window points at the new file, and FNoFile is cleared so a
    // later Save writes there directly.
    FModified = false;
    FFileName = name;
    FNoFile = false;
    ResetView();
    UpdateCaption();
    return true;
}

// Writes in place when the window has a real file; otherwise it falls back to Save As. Returns
// true only after a successful write.
bool TViewImageForm::Save1Click()
{
    if (graphic_->Empty())
        return false;
    TFormatManager& fm = FormatManager();
    // When the current extension cannot be written, the shown name switches to a .bmp with the
    // same base name: "/pics/scan.xyz" becomes "/pics/scan.bmp".
    if (!FFileName.isEmpty() && !fm.IsWritableExtension(FFileName)) {
        const QFileInfo fi(FFileName);
        SetFileCaption(fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".bmp"));
    }
    // A picture without a file is never written silently into whatever
    // folder its proposed name points at.
    if (FFileName.isEmpty() || FNoFile)
        return SaveAs1Click();
    int rc = 1;
    {
        WaitCursor wait;
        rc = fm.SaveGraphic(FFileName, graphic_.get());
    }
    if (rc != 0)
        return false;
    FModified = false;
    ResetView();
    UpdateCaption();
    return true;
}

// Writes the given files as one multi-page file. It follows the same steps as SaveAs1Click, but
// uses the multi-page filter list and the remembered SaveFormatMP. On success the window takes the
// new file's name.
bool TViewImageForm::SaveMultiPage(const QStringList& files)
{
    TFormatManager& fm = FormatManager();
    TTavSaveDialog dialog(parentWidget() ? parentWidget() : this, tr("Save As Multi-Page"));
    dialog.SetFilter(fm.GetMultiPageSaveFilter());
    dialog.OnTypeChange = [this](TTavOpenDialog& d) { MultiPageDialogTypeChange(d); };
    dialog.OnClose = [](TTavOpenDialog& d) { FormatManager().FreeSaveOptions(d); };
    dialog.setDirectory(FSavePath != QLatin1String(".") && QFileInfo(FSavePath).isDir() ? FSavePath
                                                                                        : QFileInfo(FFileName).absolutePath());
    if (FConfig && !FConfig->ImgView.SaveFormatMP.isEmpty())
        dialog.SetFilterIndex(fm.MultiPageFilterIndexOfFormat(FConfig->ImgView.SaveFormatMP));
    else
        dialog.SetFilterIndex(fm.MultiPageFilterIndexOfFile(FFileName));
    // The proposed name always gets the selected filter's extension, whether that filter came from
    // the remembered format or from the current file.
    dialog.selectFile(fm.ChangeExtForFormat(QFileInfo(FFileName).fileName(), dialog.SelectedFilterText()));
    const bool ok = RunSaveDialog && RunSaveDialog(dialog);
    fm.FreeSaveOptions(dialog); // the panel lives on the dialog, which goes now
    FSavePath = dialog.directory().absolutePath();
    if (!ok)
        return false;
    const QString name = fm.ChangeExtForFormat(dialog.FileName(), dialog.SelectedFilterText());
    FSaveName = name;
    int rc = 1;
    {
        WaitCursor wait;
        if (FConfig)
            FConfig->ImgView.SaveFormatMP = fm.WriteFormatNameOfFile(name);
        rc = fm.SaveMultiPage(name, files);
    }
    if (rc != 0)
        return false;
    FModified = false;
    FFileName = name;
    FNoFile = false;
    ResetView();
    UpdateCaption();
    return true;
}

// --- printing -------------------------------------------------------------------

QSize TViewImageForm::PrintSize(int width, int height, int pw, int ph)
{
    // Returns the largest size with the picture's aspect ratio that fits the page. Any size that
    // is not positive gives an empty QSize.
    if (width <= 0 || height <= 0 || pw <= 0 || ph <= 0)
        return QSize();
    // Compared and scaled in 64 bits, as a multiply-divide.
    if (int64_t(width) * ph > int64_t(height) * pw)
        return QSize(pw, int(int64_t(height) * pw / width));
    return QSize(int(int64_t(width) * ph / height), ph);
}

bool TViewImageForm::PrinterReady() const
{
    // The printer is ready only once it exists and Qt reports it valid.
    return FPrinter && FPrinter->isValid();
}

// Prints the picture at the top left of the page, scaled to the page's viewport. It returns false
// for an empty picture, a painter that cannot start, an empty scaled result or a cancel.
// EndBusyQuiet always follows BeginBusy, because the only early return comes before BeginBusy.
bool TViewImageForm::PrintGraphic(const TBitmap& graphic, QPrinter& printer)
{
    if (graphic.Empty())
        return false;
    HostServices().BeginBusy();
    printer.setDocName(FFileName);
    QPainter painter;
    bool ok = painter.begin(&printer);
    if (ok) {
        const QRect page = painter.viewport();
        const QSize size = PrintSize(graphic.Width(), graphic.Height(), page.width(), page.height());
        // A copy is converted and scaled: printing leaves the image as it is.
        TBitmap source;
        source.Assign(graphic);
        source.SetPixelFormat(pf24bit);
        TBitmap scaled;
        FilterRecord record;
        InitFilterRecord(&record);
        record.progress = HostProgressCallback;
        record.cancel = HostCancelCallback;
        // The resize reports progress and checks for cancel through the host callbacks, so a
        // cancel shows up in CancelRequested just below.
        ResizeBilinearInto(&source, &scaled, size.width(), size.height(), &record);
        if (scaled.Empty() || HostServices().CancelRequested()) {
            // The painter is ended on this path too, so the printer is not left with an open
            // painter.
            painter.end();
            ok = false;
        } else {
            painter.drawImage(QPoint(0, 0), scaled.ToQImage());
            // The result of end() reports whether the job was finished.
            ok = painter.end();
        }
    }
    HostServices().EndBusyQuiet();
    return ok;
}

// The printer is made on first use and kept, so the dialog's settings carry over to the next
// print. PrintGraphic's result is not checked here.
void TViewImageForm::Print1Click()
{
    if (graphic_->Empty())
        return;
    if (!FPrinter)
        FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (!RunPrintDialog || !RunPrintDialog(*FPrinter))
        return;
    if (!PrinterReady()) {
        QMessageBox::information(this, windowTitle(), tr("Error accessing selected printer, please select another."));
        return;
    }
    PrintGraphic(*graphic_, *FPrinter);
}

void TViewImageForm::PrinterSetup1Click()
{
    if (!FPrinter)
        FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // Try the printers of the system's list until one answers.
    const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
    // The check comes first, so a printer that is already valid is kept. Otherwise the system's
    // printers are tried in list order until one is valid.
    for (int i = 0; !PrinterReady() && i < printers.size(); ++i)
        FPrinter = std::make_unique<QPrinter>(printers[i], QPrinter::HighResolution);
    if (!PrinterReady()) {
        QMessageBox::information(this, windowTitle(), tr("Error accessing selected printer, please select another."));
        return;
    }
    QPageSetupDialog dialog(FPrinter.get(), this);
    dialog.exec();
}

// --- reload, close, clipboard, drops ---------------------------------------------------

void TViewImageForm::ReOpen1Click()
{
    // The question is asked only when the picture is modified, and a Yes there saves before the
    // file is read again.
    if (FFileName.isEmpty())
        return;
    // Cancel in the save question keeps the changes instead of reading over them.
    if (AskSaveChanges && FModified && !AskSaveChanges())
        return;
    OpenImageFile(FFileName);
}

void TViewImageForm::Close1Click()
{
    close();
}

void TViewImageForm::Copy1Click()
{
    QWidget* focus = QApplication::focusWidget();
    // Nothing is copied while a plain or rich text box has the focus, or when there is no picture.
    if (qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || graphic_->Empty())
        return;
    QApplication::clipboard()->setImage(graphic_->ToQImage());
}

void TViewImageForm::Paste1Click()
{
    PasteFromClipboard();
}

bool TViewImageForm::PasteFromClipboard()
{
    // The selections are cleared first, even when the clipboard holds no picture.
    if (SelectNone1Click)
        SelectNone1Click();
    const QImage image = QApplication::clipboard()->image();
    if (image.isNull())
        return false;
    TBitmap pasted;
    // The clipboard picture is brought to 24-bit RGB before it becomes the image.
    if (!pasted.FromQImage(image.convertToFormat(QImage::Format_RGB888)))
        return false;
    pasted.SetPixelFormat(pf24bit);
    // Only a pasted picture is a change: an empty clipboard leaves the old one as it was.
    FModified = true;
    graphic_->Assign(pasted);
    // The picture gets a fresh "ImageN.bmp" name, and FNoFile makes Save ask for a real name.
    NextPasteName();
    FNoFile = true;
    ResetView();
    ImageChanged();
    UpdateCaption();
    return true;
}

QString TViewImageForm::NextPasteName()
{
    // With FPasteCounter at 1 the name becomes "Image1.bmp" and the counter moves to 2, so each
    // paste gets its own name.
    FFileName = QStringLiteral("Image%1.bmp").arg(FPasteCounter);
    ++FPasteCounter;
    return FFileName;
}

void TViewImageForm::BitmapDropped(const QImage& image)
{
    TBitmap dropped;
    // A null picture or a failed conversion leaves the window unchanged.
    if (image.isNull() || !dropped.FromQImage(image))
        return;
    SetBitmap(dropped);
    // The shown file's name stays, but Save must not write this picture
    // over that file.
    FNoFile = true;
}
