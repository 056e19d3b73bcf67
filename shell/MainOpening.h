// The roads into the image window: the play list's open, next, previous,
// first and last; internet locations (downloaded first); files dropped on
// the image window; pasted images; the start and stop of the slide show;
// and what follows a successful load (TMainForm.ImageLoaded).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class QWidget;
class TBitmap;
class THttpGet;
class TListForm;
class TViewImageForm;
struct TQELConfig;

// The last download made for LoadImageInto.
struct TDownloaded {
    bool Done = false;
    QString FileName;
};

class TMainOpening : public QObject {
public:
    // owner: the main form; the play list is created here with it as owner.
    TMainOpening(QWidget* owner, TViewImageForm* view, TQELConfig* config);
    ~TMainOpening() override;

    TListForm* List() const { return list_; }
    THttpGet* Downloader();

    void OpenFile(const QString& path);
    // The one entry of the play list opened and its folder listed around
    // it; a file that does not exist is opened (and said to be missing)
    // but not listed among images it is not one of.
    // Lists the folder of the list's one file; `shown`: that file is open already.
    void ExpandSingleFile(bool shown = false);
    // Shows again what the last open said of a picture it could not read,
    // or read damaged, once other status texts (a folder listing's) have
    // followed it.
    void RestateOpenStatus();
    void OpenURL(const QString& address);
    void OpenURLDone(const QString& file);
    int LoadImageInto(const QString& path, TBitmap* bitmap);
    void DownloadURLInto(const QString& address);
    void DownloadIntoDone(const QString& file);
    void ImageLoaded();
    void WMDropFiles(const QStringList& files);
    void WMUserPaste();

    void PlayListOpenItem(const QString& path);
    void ShowPlayListPosition();
    QString GetPlayListPosition();
    void PlayListStatus(const QString& text);
    void AddToPlayList(const QString& path);
    void AddPagesToPlayList(const QString& path, int pages);
    void ThumbsAddFolder(const QString& folder);
    void ThumbsOpenFolder(const QString& folder);
    QString GetImageFileName() const;

    void Open1Click();
    void First1Click();
    void Last1Click();
    void Next1Click();
    void Prev1Click();
    void Play1Click();
    void StartSlideShow();
    void StopSlideShow();
    void TransitionStopped();
    void SetSlideInterval(int ms);

    // The slide-show player, when it exists.
    std::function<bool()> PlayerPlaying;
    std::function<bool()> PlayerStart; // true when it plays
    std::function<void()> PlayerStop;
    std::function<void(bool playing)> ShowPlayState;
    // Steps of ImageLoaded that belong to other windows.
    std::function<void()> RefreshImageInfo;
    std::function<void()> PreProcessImage;
    std::function<void()> RefreshHistogram;
    std::function<void()> RefreshTabsPreview;
    // A thumbnail tile dropped on the image window goes to its browser,
    // which opens it; false when no browser holds the tile.
    std::function<bool(const QString& path)> OnTileDropped;

    QTimer ImageTimer;
    TDownloaded Downloaded;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StartDownload(const QString& address, bool intoBitmap);

    QWidget* owner_;
    TViewImageForm* view_;
    TQELConfig* config_;
    TListForm* list_ = nullptr;
    std::unique_ptr<THttpGet> http_;
    QString standingStatus_;
};
