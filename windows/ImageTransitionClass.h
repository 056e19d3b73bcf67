// TImageTransition: the slide-show player. On every tick of the image
// timer it shows the next play-list entry whose file exists, at once
// (Normal) or through a transition that the step timer draws into the
// image window's own bitmap (Smooth, Slide Down, Slide Left). It can drive
// the music player through TWinamp.
#pragma once

#include "Bitmap.h"
#include "TavWinamp.h"

#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

// What the player needs of the play list, the image window and the main
// form; the program answers through those windows, tests through fakes.
class TSlideShowHost {
public:
    virtual ~TSlideShowHost() = default;
    // The play list.
    virtual int Count() = 0;
    virtual QString GetNextFile() = 0; // selects it; empty at the end of a list that does not repeat
    virtual int GetCurrentIndex() = 0;
    virtual QString GetFile(int index) = 0;
    virtual void DoEndOfList() = 0;
    // The image window and the main form.
    virtual void OpenFile(const QString& path) = 0;                  // into the image window
    virtual bool LoadImageInto(const QString& path, TBitmap& bitmap) = 0; // 24 bits per pixel
    virtual void SetBitmap(const TBitmap& bitmap) = 0;               // shows a copy
    virtual TBitmap* GetGraphic() = 0;                               // the shown bitmap
    virtual void SetFileCaption(const QString& name) = 0;
    virtual void RefreshView() = 0;
    virtual bool FileExists(const QString& path) = 0;                // page suffixes allowed
    virtual void ProcessMessages() {}
};

class TImageTransition {
public:
    enum Type : uint8_t { ttNormal = 0, ttSmooth = 1, ttSlideDown = 2, ttSlideLeft = 3 };

    // The player owns neither timer; it installs its tick handlers on both.
    // canvas: the monitor size the show is fitted to by default.
    TImageTransition(QTimer* imageTimer, QSize canvas, TSlideShowHost* host, QTimer* stepTimer,
                     std::unique_ptr<TWinamp> player = nullptr);
    virtual ~TImageTransition();

    void Start();
    void Stop();
    void NextImage();      // the image timer's tick
    void TransitionStep(); // the step timer's tick
    int GetInterval() const;
    void SetInterval(int ms);
    virtual void DoStop();

    std::function<void()> FOnStop;
    bool FPlaySound = false;
    bool FSongPerImage = false;
    std::unique_ptr<TWinamp> FPlayer;
    int32_t FPosition = 0;
    bool FPlaying = false;
    int32_t FRunning = 0;
    QSize FPreparedSize;
    TBitmap FTarget;
    uint8_t FTransitionType = ttNormal;
    uint8_t FStep = 5;
    uint32_t FFillColor = 0;
    QSize FCanvasSize; // 0 x 0: the first image framed to 4:3 sets the canvas

    // The file whose picture the window shows; a show with transitions
    // leaves a fitted copy there, which the stop replaces by the file.
    const QString& ShownFile() const { return shownFile_; }

private:
    bool LoadTarget(const QString& path);
    // At least 1: a step of 0 would never end a transition.
    int Step() const { return FStep == 0 ? 1 : FStep; }

    QTimer* imageTimer_;
    QTimer* stepTimer_;
    TSlideShowHost* host_;
    QString shownFile_;
    bool canvasShown_ = false;
};
