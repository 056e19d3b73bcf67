/*
 * Connects an image-transition player to the opening's play list and image window, and keeps both
 * sides in step. The nested Host passes each player request on to the list, the opener or the
 * view. The constructor hands the opening its play, start and stop callbacks, builds the four-item
 * type menu and links the play list's settings calls; the destructor clears all of these again.
 * The player, the config record and the screen-saver block are shared by these paths.
 */
#include "MainSlideShow.h"

#include "HostServices.h"
#include "formats/TavixFormatManager.h"
#include "shell/MainOpening.h"
#include "QELConfig.h"
#include "windows/ListUnit.h"
#include "windows/ViewImageUnit.h"

#include <QActionGroup>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>

// Forwards each player request to the opening's play list, its opener or the image window, so the
// player needs no knowledge of those forms.
class TMainSlideShow::Host : public TSlideShowHost {
public:
    Host(TMainOpening* opening, TViewImageForm* view) : opening_(opening), view_(view) {}

    int Count() override { return opening_->List()->Count(); }
    QString GetNextFile() override { return opening_->List()->GetNextFile(); }
    int GetCurrentIndex() override { return opening_->List()->GetCurrentIndex(); }
    QString GetFile(int index) override { return opening_->List()->GetFile(index); }
    void DoEndOfList() override { opening_->List()->DoEndOfList(); }
    void OpenFile(const QString& path) override { opening_->OpenFile(path); }
    bool LoadImageInto(const QString& path, TBitmap& bitmap) override
    {
        // A load counts as done only when the opening's loader answers 0.
        return opening_->LoadImageInto(path, &bitmap) == 0;
    }
    void SetBitmap(const TBitmap& bitmap) override { view_->SetBitmap(bitmap); }
    TBitmap* GetGraphic() override { return view_->GetGraphic(); }
    void SetFileCaption(const QString& name) override { view_->SetFileCaption(name); }
    void RefreshView() override { view_->RefreshView(); }
    bool FileExists(const QString& path) override { return TFormatManager::FileExists(path); }
    void ProcessMessages() override { QApplication::processEvents(); }

private:
    TMainOpening* opening_;
    TViewImageForm* view_;
};

namespace {

// The monitor the show is fitted to: the full-screen monitor when there
// are several and one is chosen, else the primary one.
QSize ShowCanvas(const TQELConfig& config)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* screen = QGuiApplication::primaryScreen();
    // The configured index is used only with two or more screens and when it is in range. For
    // example, FullScreenMonitor 1 with two screens picks screens[1], while one screen always
    // gives the primary one.
    if (screens.size() >= 2 && config.FullScreenMonitor >= 0 && config.FullScreenMonitor < screens.size())
        screen = screens[config.FullScreenMonitor];
    // 1024x768 stands in when there is no primary screen.
    return screen ? screen->geometry().size() : QSize(1024, 768);
}

} // namespace

TMainSlideShow::TMainSlideShow(QWidget* owner, TMainOpening* opening, TViewImageForm* view, TQELConfig* config)
    : QObject(owner), owner_(owner), opening_(opening), view_(view), config_(config),
      host_(std::make_unique<Host>(opening, view))
{
    // Starts at 1 ms; SetStepInterval changes it later, and a precise timer keeps short steps
    // close to that interval.
    stepTimer_.setInterval(1);
    stepTimer_.setTimerType(Qt::PreciseTimer);
    // Made in the body, after host_ exists, so the player gets a live host; its canvas is the size
    // of the show's monitor.
    player_ = std::make_unique<TImageTransition>(&opening_->ImageTimer, ShowCanvas(*config_), host_.get(),
                                                 &stepTimer_);
    // Each stop of the player lets the screen saver run again and tells the opening that the
    // transition ended.
    player_->FOnStop = [this] {
        screenSaver_.Release();
        opening_->TransitionStopped();
    };
    opening_->PlayerPlaying = [this] { return player_->FPlaying; };
    opening_->PlayerStart = [this] {
        player_->Start();
        // The screen saver is held off only when Start really left the player playing.
        if (player_->FPlaying)
            screenSaver_.Inhibit(QStringLiteral("Slide show"));
        return player_->FPlaying;
    };
    opening_->PlayerStop = [this] { player_->Stop(); };

    typeMenu_ = new QMenu(owner);
    // The group keeps exactly one type item checked at a time.
    auto* group = new QActionGroup(typeMenu_);
    const char* captions[] = {"Normal Slide Show", "Smooth Transition", "Slide Down", "Slide Left"};
    for (int t = 0; t < 4; ++t) {
        QAction* a = typeMenu_->addAction(QString::fromLatin1(captions[t]));
        a->setCheckable(true);
        group->addAction(a);
        // t is captured by value, so each item passes its own index.
        connect(a, &QAction::triggered, this, [this, t] { TypeChosen(t); });
        typeItems_[t] = a;
    }
    SetTransitionType(0);

    TPlayListSettingsLink& link = opening_->List()->SettingsLink;
    link.Get = [this] { return CurrentSettings(); };
    link.Set = [this](const TSlideShowSettings& s) { ApplySettings(s); };
    // The question defaults to No, and an empty command line shows as "(none)".
    link.ConfirmPlayer = [this](const QString& commandLine) {
        const QString text =
            QStringLiteral("The play list asks to start the music player with these parameters:\n\n%1\n\nAllow it?")
                .arg(commandLine.isEmpty() ? QStringLiteral("(none)") : commandLine);
        return QMessageBox::question(owner_, QStringLiteral("Play List"), text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No)
               == QMessageBox::Yes;
    };
}

TMainSlideShow::~TMainSlideShow()
{
    // The link and the opening's callbacks are cleared first, so the list and the opening cannot
    // call into this object once it is gone.
    TPlayListSettingsLink& link = opening_->List()->SettingsLink;
    link = TPlayListSettingsLink();
    opening_->PlayerPlaying = nullptr;
    opening_->PlayerStart = nullptr;
    opening_->PlayerStop = nullptr;
    // The player goes here, before the screen-saver block and every other member.
    player_.reset();
}

void TMainSlideShow::SetTransitionType(int type)
{
    // Any value is stored in the player, but only 0 to 3 check an item. A type of 5 is stored and
    // leaves the old check in place.
    player_->FTransitionType = uint8_t(type);
    if (type >= 0 && type < 4)
        typeItems_[type]->setChecked(true);
}

void TMainSlideShow::TypeChosen(int type)
{
    if (type >= 0 && type < 4)
        typeItems_[type]->setChecked(true);
    player_->Stop();
    player_->FTransitionType = uint8_t(type);
    // The opening's play command runs the player again with the new type.
    opening_->Play1Click();
}

void TMainSlideShow::SetStepInterval(int ms)
{
    // Clamped to the range 1 to 10000: 0 becomes 1 and 20000 becomes 10000.
    stepTimer_.setInterval(qBound(1, ms, 10000));
}

// Player fields and config fields are collected into one record; the canvas size becomes BmpMaxW
// and BmpMaxH.
TSlideShowSettings TMainSlideShow::CurrentSettings() const
{
    TSlideShowSettings s;
    const TImageTransition& p = *player_;
    const TQELConfig& c = *config_;
    s.Type = p.FTransitionType;
    s.TimerInterval = p.GetInterval();
    s.FullScreen = c.PlayFullScreen;
    s.Step = p.FStep;
    s.FillColor = p.FFillColor;
    s.BmpMaxW = p.FCanvasSize.width();
    s.BmpMaxH = p.FCanvasSize.height();
    s.DownloadDir = c.DownloadDir;
    s.ShowFileName = c.ShowFileName;
    s.ShowFileExt = c.ShowFileExt;
    s.FullScreenStretch = c.StretchFullScreen;
    s.ListRepeat = c.ListLoop;
    s.ListShuffle = c.ListShuffle;
    s.ListAdvanceOnWheel = c.AdvanceOnWheel;
    s.blockAPM = c.BlockAPM;
    s.showTrayIcon = c.TrayControls;
    s.PlaySound = p.FPlaySound;
    s.SongPerImage = p.FSongPerImage;
    s.WinampCmdLine = p.FPlayer->FCommandLine;
    return s;
}

void TMainSlideShow::ApplySettings(const TSlideShowSettings& s)
{
    TImageTransition& p = *player_;
    TQELConfig& c = *config_;
    SetTransitionType(s.Type);
    // The interval goes through the opening, not straight to the player.
    opening_->SetSlideInterval(s.TimerInterval);
    c.PlayFullScreen = s.FullScreen;
    p.FStep = uint8_t(s.Step);
    p.FFillColor = s.FillColor;
    p.FCanvasSize = QSize(s.BmpMaxW, s.BmpMaxH);
    c.DownloadDir = s.DownloadDir;
    c.ShowFileName = s.ShowFileName;
    c.ShowFileExt = s.ShowFileExt;
    c.StretchFullScreen = s.FullScreenStretch;
    c.ListLoop = s.ListRepeat;
    c.ListShuffle = s.ListShuffle;
    c.AdvanceOnWheel = s.ListAdvanceOnWheel;
    c.BlockAPM = s.blockAPM;
    c.TrayControls = s.showTrayIcon;
    p.FPlaySound = s.PlaySound;
    p.FSongPerImage = s.SongPerImage;
    p.FPlayer->FCommandLine = s.WinampCmdLine;
}

void TMainSlideShow::LoadDefaultList(const QString& file)
{
    // The flag is set even when nothing loads, so a later save is allowed. The list loads only
    // when it is to be remembered and is still empty, so files from the command line are kept.
    defaultListReached_ = true;
    if (config_->RememberPlayList && opening_->List()->Count() == 0)
        opening_->List()->LoadList(file, true);
}

void TMainSlideShow::SaveDefaultList(const QString& file)
{
    // Nothing is written unless LoadDefaultList ran first.
    if (config_->RememberPlayList && defaultListReached_)
        opening_->List()->SaveList(file);
}
