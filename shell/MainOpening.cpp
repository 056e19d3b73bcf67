/*
 * Routes every way a picture reaches the image window into the view: local paths open directly,
 * internet locations are downloaded through one shared HTTP getter and then opened, and drops,
 * pastes and play-list moves all end in OpenFile or the view's own setters. The play list is
 * created in the constructor and its callbacks lead back here, so list navigation, position text
 * and list status all land in the status line. LoadImageInto blocks by running the event loop
 * until a download callback sets Downloaded.Done. Steps owned by other windows (player, image
 * info, histogram, tile drops) arrive as std::function hooks, each checked for being set before it
 * is called.
 */
#include "MainOpening.h"

#include "QELStrings.h"
#include "Bitmap.h"
#include "HostServices.h"
#include "formats/TavixFormatManager.h"
#include "HttpGetURL.h"
#include "shell/MainFormServices.h"
#include "QELConfig.h"
#include "windows/ListUnit.h"
#include "windows/ThumbnailPanel.h"
#include "windows/ViewImageUnit.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QSplitter>
#include <QUrl>

#include <memory>

TMainOpening::TMainOpening(QWidget* owner, TViewImageForm* view, TQELConfig* config)
    : owner_(owner), view_(view), config_(config)
{
    // Deleted in the destructor; its three callbacks capture this, so the list must not outlive
    // this object.
    list_ = new TListForm(owner, config);
    list_->OnOpenItem = [this](QObject*, const QString& path) { PlayListOpenItem(path); };
    list_->OnChanged = [this](QObject*) { ShowPlayListPosition(); };
    list_->OnStatus = [this](QObject*, const QString& text) { PlayListStatus(text); };
    if (view_) {
        list_->FHostPanel = view_->LeftDockPanel;
        view_->OnFilesChosen = [](QFileDialog*) {}; // the image window opened the file itself
        // Drag and drop on the image window reach eventFilter below; the destructor removes the
        // filter again.
        view_->installEventFilter(this);
    }
    // Falls back to 5000 ms when there is no config or its interval is zero or negative.
    ImageTimer.setInterval(config_ && config_->SlideInterval > 0 ? config_->SlideInterval : 5000);
}

TMainOpening::~TMainOpening()
{
    if (view_)
        view_->removeEventFilter(this);
    delete list_;
}

THttpGet* TMainOpening::Downloader()
{
    // Made on first use and then reused, so every StartDownload overwrites the callbacks of the
    // one before.
    if (!http_)
        http_ = std::make_unique<THttpGet>(owner_);
    return http_.get();
}

// ---- opening ----

void TMainOpening::OpenFile(const QString& path)
{
    if (path.isEmpty())
        return;
    // A download has no open status of its own, so nothing stale is restated after it.
    if (IsInternetLocation(path)) {
        standingStatus_.clear();
        OpenURL(path);
    } else if (view_) {
        // Warnings are counted before and after the open: 3 before and 4 after means the file
        // opened but reported damage. Without TMainFormServices behind HostServices no damage is
        // detected, only failure.
        auto* services = dynamic_cast<TMainFormServices*>(&HostServices());
        const qsizetype warnings = services ? services->Warnings().size() : 0;
        const bool opened = view_->OpenImageFile(path);
        const bool warned = services && services->Warnings().size() > warnings;
        // Why the picture failed, or that it came damaged: said again when
        // a folder listing has written over it.
        standingStatus_ = !opened || warned ? view_->StatusText(2) : QString();
    }
}

void TMainOpening::RestateOpenStatus()
{
    if (!standingStatus_.isEmpty())
        HostServices().SetStatusText(standingStatus_);
}

void TMainOpening::ExpandSingleFile(bool shown)
{
    // Acts only while the list holds exactly one entry.
    if (!list_ || list_->Count() != 1)
        return;
    const QString only = list_->Model().Entry(0).Path;
    // Internet locations skip the existence check and are expanded like files.
    if (!IsInternetLocation(only) && !TFormatManager::FileExists(only)) {
        // A file that is not there has no place among its folder's images:
        // it stays the list's one entry (so the list's position stays true)
        // and the status line says it does not exist.
        if (!shown) {
            // Opening it makes the view put the missing-file message in the status line.
            list_->GotoIndex(0);
            PlayListOpenItem(only);
        }
        return;
    }
    // A file already shown is not read again: only its folder is listed (a
    // RAW dump would ask for its layout a second time).
    if (shown)
        list_->Model().ExpandSingleFile();
    else
        list_->ExpandSingleFile();
    // Listing the folder writes its own status, so the open's failure or damage text is put back
    // afterwards.
    RestateOpenStatus();
}

void TMainOpening::StartDownload(const QString& address, bool intoBitmap)
{
    THttpGet* http = Downloader();
    // The completion chosen here decides between opening the file in the view and handing its name
    // to LoadImageInto.
    http->OnDone = [this, intoBitmap](const QString& f) { intoBitmap ? DownloadIntoDone(f) : OpenURLDone(f); };
    // A failed download is reported; one for a bitmap also ends the wait.
    auto failed = std::make_shared<bool>(false);
    http->OnError = [this, http, intoBitmap, failed](const QString& text) {
        *failed = true;
        HostServices().ReportWarning(0, text + QStringLiteral(": ") + http->Reason());
        if (intoBitmap) {
            // Ends the wait in LoadImageInto with an empty file name.
            Downloaded.Done = true;
            Downloaded.FileName.clear();
        }
    };
    http->OnProgress = [](THttpGet*, int stage, uint8_t percent, const QString&) {
        if (auto* s = dynamic_cast<TMainFormServices*>(&HostServices()))
            s->HandleProgressEvent(stage, percent);
    };
    // A cancel request counts only while the host is marked busy.
    http->CancelCheck = [] { return HostServices().IsBusy() && HostServices().CancelRequested(); };
    http->SetTargetFolder(config_ && !config_->DownloadDir.isEmpty() ? config_->DownloadDir
                                                                     : GetDefaultDownloadFolder());
    // GetToFile answering false without OnError having fired means no event will come, so the
    // warning and the end of the wait are given here.
    if (!http->GetToFile(address) && !*failed) {
        // The target could not be made: no event was fired.
        HostServices().ReportWarning(0, LoadResString(SErrorCreatingSocket) + QLatin1Char('\n') + http->Reason());
        if (intoBitmap) {
            Downloaded.Done = true;
            Downloaded.FileName.clear();
        }
    }
}

void TMainOpening::OpenURL(const QString& address)
{
    StartDownload(address, false);
}

void TMainOpening::OpenURLDone(const QString& file)
{
    HostServices().SetStatusText(LoadResString(SDownloadSuccessful));
    if (view_) {
        view_->OpenImageFile(file);
        view_->ShowImageWindow();
    }
}

int TMainOpening::LoadImageInto(const QString& path, TBitmap* bitmap)
{
    // Local paths load at once; only internet locations go through the download and the wait.
    if (!IsInternetLocation(path))
        return FormatManager().LoadBitmap(path, bitmap);
    Downloaded = TDownloaded();
    DownloadURLInto(path);
    // WaitForMoreEvents sleeps until an event arrives instead of spinning; other events, including
    // user input, are handled while waiting.
    while (!Downloaded.Done)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return FormatManager().LoadBitmap(Downloaded.FileName, bitmap);
}

void TMainOpening::DownloadURLInto(const QString& address)
{
    StartDownload(address, true);
}

void TMainOpening::DownloadIntoDone(const QString& file)
{
    HostServices().SetStatusText(LoadResString(SDownloadSuccessful));
    Downloaded.Done = true;
    Downloaded.FileName = file;
}

void TMainOpening::ImageLoaded()
{
    // Pre-processing runs before the histogram and the tabs preview, so both are built from the
    // image as pre-processed.
    if (RefreshImageInfo)
        RefreshImageInfo();
    if (config_ && config_->PreProcImage && PreProcessImage)
        PreProcessImage();
    if (RefreshHistogram)
        RefreshHistogram();
    if (RefreshTabsPreview)
        RefreshTabsPreview();
}

void TMainOpening::WMDropFiles(const QStringList& files)
{
    if (files.isEmpty())
        return;
    // Each file is added on its own, so one that throws is reported and the rest are still added.
    for (const QString& f : files) {
        try {
            list_->AddFile(f);
        } catch (...) {
            HostServices().ReportWarning(0, LoadResString(SErrorDroppingFiles));
        }
    }
    if (config_ && config_->SortOnAdd)
        list_->SortByText();
    // The first dropped file is selected and opened even after sorting has moved it within the
    // list.
    list_->SelectFile(files.first());
    if (view_)
        view_->OpenImageFile(files.first());
}

void TMainOpening::WMUserPaste()
{
    const QImage image = QApplication::clipboard()->image();
    // Only an image on the clipboard is taken; text or file lists are ignored.
    if (image.isNull() || !view_)
        return;
    TBitmap bitmap;
    bitmap.FromQImage(image);
    view_->SetBitmap(bitmap);
    view_->ShowImageWindow();
}

bool TMainOpening::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_ && (event->type() == QEvent::DragEnter || event->type() == QEvent::Drop)) {
        auto* d = static_cast<QDropEvent*>(event);
        const QMimeData* mime = d->mimeData();
        // A thumbnail tile is accepted on DragEnter whenever a handler exists; on Drop only when
        // the handler reports that a browser held it, otherwise the drop falls through to the file
        // and image checks.
        if (mime && mime->hasFormat(QString::fromLatin1(kThumbTileMime)) && OnTileDropped &&
            (event->type() == QEvent::DragEnter ||
             OnTileDropped(QString::fromUtf8(mime->data(QString::fromLatin1(kThumbTileMime)))))) {
            d->acceptProposedAction();
            // Answering true keeps the event from the image window.
            return true;
        }
        QStringList files;
        if (d->mimeData())
            for (const QUrl& u : d->mimeData()->urls())
                if (u.isLocalFile())
                    files << u.toLocalFile();
        if (!files.isEmpty()) {
            d->acceptProposedAction();
            // DragEnter only accepts; the files are added on Drop.
            if (event->type() == QEvent::Drop)
                WMDropFiles(files);
            return true;
        }
        // A picture dragged from another program (no file behind it).
        if (files.isEmpty() && d->mimeData() && d->mimeData()->hasImage()) {
            d->acceptProposedAction();
            if (event->type() == QEvent::Drop)
                view_->BitmapDropped(qvariant_cast<QImage>(d->mimeData()->imageData()));
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- play-list services ----

void TMainOpening::PlayListOpenItem(const QString& path)
{
    // The event loop runs between steps so the position text and the image window paint before the
    // next, possibly slow, step.
    ShowPlayListPosition();
    QApplication::processEvents();
    OpenFile(path);
    QApplication::processEvents();
    if (view_)
        view_->ShowImageWindow();
    QApplication::processEvents();
}

void TMainOpening::ShowPlayListPosition()
{
    HostServices().SetStatusText(GetPlayListPosition());
}

QString TMainOpening::GetPlayListPosition()
{
    return list_ ? list_->Model().PositionText() : QString();
}

void TMainOpening::PlayListStatus(const QString& text)
{
    HostServices().SetStatusText(text);
    if (owner_)
        owner_->repaint();
}

void TMainOpening::AddToPlayList(const QString& path)
{
    list_->AddFile(path);
}

void TMainOpening::AddPagesToPlayList(const QString& path, int pages)
{
    list_->AddPageEntries(path, pages);
}

void TMainOpening::ThumbsAddFolder(const QString& folder)
{
    list_->AddDirectory(folder);
}

void TMainOpening::ThumbsOpenFolder(const QString& folder)
{
    // Unlike ThumbsAddFolder, the list is emptied first, so the folder replaces what was listed.
    list_->Model().Clear();
    list_->AddDirectory(folder);
}

QString TMainOpening::GetImageFileName() const
{
    return view_ ? view_->FFileName : QString();
}

// ---- commands ----

void TMainOpening::Open1Click()
{
    // A cancelled dialog leaves the list and the shown image as they were.
    if (!list_->OpenFilesWithDialog())
        return;
    OpenFile(list_->GetFirstFile());
    if (view_)
        view_->ShowImageWindow();
}

void TMainOpening::First1Click()
{
    OpenFile(list_->GetFirstFile());
    if (view_)
        view_->ShowImageWindow();
}

void TMainOpening::Last1Click()
{
    OpenFile(list_->GetLastFile());
    if (view_)
        view_->ShowImageWindow();
}

void TMainOpening::Next1Click()
{
    // With one entry or none there is nothing to step to, so the shown image is not reopened.
    if (list_->Count() <= 1)
        return;
    OpenFile(list_->GetNextFile());
    if (view_)
        view_->ShowImageWindow();
}

void TMainOpening::Prev1Click()
{
    if (list_->Count() <= 1)
        return;
    OpenFile(list_->GetPrevFile());
    if (view_)
        view_->ShowImageWindow();
}

void TMainOpening::Play1Click()
{
    // The timer stops on either path; the button toggles between stopping a playing show and
    // starting one, which needs at least two entries.
    ImageTimer.stop();
    if (PlayerPlaying && PlayerPlaying()) {
        if (PlayerStop)
            PlayerStop();
        if (ShowPlayState)
            ShowPlayState(false);
        return;
    }
    if (list_->Count() < 2)
        return;
    StartSlideShow();
}

void TMainOpening::StartSlideShow()
{
    if (view_)
        view_->ShowImageWindow();
    // The play state is shown only when the player reports that it started.
    if (PlayerStart && PlayerStart() && ShowPlayState)
        ShowPlayState(true);
}

void TMainOpening::StopSlideShow()
{
    ImageTimer.stop();
    if (PlayerStop)
        PlayerStop();
    if (ShowPlayState)
        ShowPlayState(false);
}

void TMainOpening::TransitionStopped()
{
    if (ShowPlayState)
        ShowPlayState(false);
}

void TMainOpening::SetSlideInterval(int ms)
{
    // The same non-negative value is ignored; a negative one is always set. Example: 3725000 ms
    // gives s = 3725, shown as 01:02:05.
    if (ms >= 0 && ms == ImageTimer.interval())
        return;
    ImageTimer.setInterval(ms);
    const int s = ms / 1000;
    HostServices().SetStatusText(QStringLiteral("Image preview: %1ms = %2:%3:%4")
                                     .arg(ms)
                                     .arg(s / 3600, 2, 10, QLatin1Char('0'))
                                     .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                                     .arg(s % 60, 2, 10, QLatin1Char('0')));
}
