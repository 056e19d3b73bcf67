// The main form's side of the slide show: the player on the image timer of
// the opening roads and a step timer of its own, the settings a play-list
// file carries, the "Play" drop-down with the four transition types, the
// default play list, and the screen saver kept away while a show runs.
#pragma once

#include "ScreenSaver.h"
#include "windows/ImageTransitionClass.h"
#include "windows/PlayListFiles.h"

#include <QObject>
#include <QTimer>

#include <memory>

class QAction;
class QMenu;
class QWidget;
class TMainOpening;
class TViewImageForm;
struct TQELConfig;

class TMainSlideShow : public QObject {
public:
    TMainSlideShow(QWidget* owner, TMainOpening* opening, TViewImageForm* view, TQELConfig* config);
    ~TMainSlideShow() override;

    TImageTransition& Player() { return *player_; }
    QTimer& StepTimer() { return stepTimer_; }
    // The drop-down of the Play button: "Normal Slide Show", "Smooth
    // Transition", "Slide Down", "Slide Left".
    QMenu* TypeMenu() const { return typeMenu_; }

    // Sets the player's type and checks its item (settings, list files).
    void SetTransitionType(int type);
    // A type item: stop, set the type, start again.
    void TypeChosen(int type);
    // The step interval ("Transition Speed", 1 to 10000 ms).
    void SetStepInterval(int ms);

    TSlideShowSettings CurrentSettings() const;
    void ApplySettings(const TSlideShowSettings& s);

    // The user's default list, read at start and written at the end; an
    // end that comes before the start reached it writes nothing, so that
    // the list is not lost.
    void LoadDefaultList(const QString& file);
    void SaveDefaultList(const QString& file);

private:
    class Host;
    QWidget* owner_;
    TMainOpening* opening_;
    TViewImageForm* view_;
    TQELConfig* config_;
    QTimer stepTimer_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<TImageTransition> player_;
    QMenu* typeMenu_ = nullptr;
    QAction* typeItems_[4] = {};
    TScreenSaverBlock screenSaver_;
    bool defaultListReached_ = false;
};
