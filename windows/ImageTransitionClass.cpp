/*
 * Runs the slide show as two timer-driven loops over a TSlideShowHost. The image timer's tick
 * picks the next existing file. In a transition mode, the step timer then draws steps into the
 * host's shown bitmap and hands back to the image timer once a step answers 0. Timer restarts
 * inside the ticks check FPlaying, so a Stop during a tick is not undone.
 */
#include "ImageTransitionClass.h"

#include "ImageTransition.h"

#include <QTimer>

TImageTransition::TImageTransition(QTimer* imageTimer, QSize canvas, TSlideShowHost* host, QTimer* stepTimer,
                                   std::unique_ptr<TWinamp> player)
    : FPlayer(player ? std::move(player) : std::make_unique<TWinamp>()), FCanvasSize(canvas),
      imageTimer_(imageTimer), stepTimer_(stepTimer), host_(host)
{
    imageTimer_->stop();
    stepTimer_->stop();
    // The lambdas capture this while the timers are not owned, which is why the destructor
    // disconnects them.
    QObject::connect(imageTimer_, &QTimer::timeout, imageTimer_, [this] { NextImage(); });
    QObject::connect(stepTimer_, &QTimer::timeout, stepTimer_, [this] { TransitionStep(); });
}

TImageTransition::~TImageTransition()
{
    QObject::disconnect(imageTimer_, &QTimer::timeout, imageTimer_, nullptr);
    QObject::disconnect(stepTimer_, &QTimer::timeout, stepTimer_, nullptr);
    imageTimer_->stop();
    stepTimer_->stop();
    if (FPlaySound && FPlayer)
        FPlayer->Close();
}

int TImageTransition::GetInterval() const
{
    return imageTimer_->interval();
}

void TImageTransition::SetInterval(int ms)
{
    imageTimer_->setInterval(ms);
}

void TImageTransition::DoStop()
{
    if (FOnStop)
        FOnStop();
}

bool TImageTransition::LoadTarget(const QString& path)
{
    TBitmap loaded;
    if (!host_->LoadImageInto(path, loaded) || loaded.Empty())
        return false; // the target keeps its previous picture
    loaded.SetPixelFormat(pf24bit);
    FTarget.Assign(loaded);
    return true;
}

void TImageTransition::Start()
{
    if (FPlaySound) {
        FPlayer->Launch();
        FPlayer->Play();
    }
    stepTimer_->stop();
    imageTimer_->stop();
    if (FTransitionType == ttNormal) {
        // With nothing to show, the show ends at once and FPlaying stays false.
        if (host_->Count() == 0) {
            host_->DoEndOfList();
            return;
        }
        // Set before the first tick, since NextImage restarts the image timer only while playing.
        FPlaying = true;
        NextImage();
        // The first tick may already have found the end of the list: the
        // show is then over, not playing with the stop button showing idle.
        if (!FPlaying)
            return;
    } else {
        if (host_->Count() < 2) {
            host_->DoEndOfList();
            return;
        }
        const QString first = host_->GetFile(host_->GetCurrentIndex());
        if (LoadTarget(first))
            shownFile_ = first;
        if (FTarget.Empty()) {
            host_->DoEndOfList();
            return;
        }
        // A given canvas size fits every picture to it. A 0 x 0 canvas letterboxes the first
        // picture to 4:3, and that size becomes FPreparedSize for all later targets, keeping the
        // frames equal for the steps.
        if (FCanvasSize.width() != 0 || FCanvasSize.height() != 0) {
            FitIntoCanvas(FTarget, FCanvasSize.width(), FCanvasSize.height(), FFillColor);
            FPreparedSize = FCanvasSize;
        } else {
            int w = 0, h = 0;
            LetterboxTo4x3(FTarget, FFillColor, w, h);
            FPreparedSize = QSize(w, h);
        }
        // The window gets a copy, which the steps then draw into; canvasShown_ tells Stop to
        // restore the file.
        host_->SetBitmap(FTarget);
        canvasShown_ = true;
    }
    FPlaying = true;
    imageTimer_->start();
}

void TImageTransition::Stop()
{
    if (FPlaySound)
        FPlayer->Stop();
    stepTimer_->stop();
    imageTimer_->stop();
    // Read before clearing, so only a show that was playing reopens the file.
    const bool wasPlaying = FPlaying;
    FPlaying = false;
    FRunning = 0;
    // The window holds a copy fitted to the show's canvas: put the file's
    // own picture back, so that nothing saved afterwards is the canvas.
    if (canvasShown_) {
        canvasShown_ = false;
        if (wasPlaying && !shownFile_.isEmpty())
            host_->OpenFile(shownFile_);
    }
    DoStop();
}

void TImageTransition::NextImage()
{
    host_->ProcessMessages();
    QString file = host_->GetNextFile();
    if (file.isEmpty()) {
        Stop();
        return;
    }
    // One pass over the list at most, also when it repeats.
    for (int tries = 1; !host_->FileExists(file); ++tries) {
        if (tries > host_->Count()) {
            Stop();
            return;
        }
        file = host_->GetNextFile();
        if (file.isEmpty()) {
            Stop();
            return;
        }
    }
    // With a song per image, each picture starts the next track, which is set to stop when it
    // ends.
    if (FPlaySound && FSongPerImage) {
        FPlayer->Next();
        FPlayer->Play();
        FPlayer->StopAfterCurrent();
    }
    if (FPlaySound && !FPlayer->IsPlaying())
        FPlayer->Play();
    if (FTransitionType == ttNormal) {
        // Stopped during the load and restarted only while still playing, so the interval counts
        // from when the picture is shown.
        imageTimer_->stop();
        host_->OpenFile(file);
        shownFile_ = file;
        if (FPlaying)
            imageTimer_->start();
        return;
    }
    // The image timer rests during the transition; TransitionStep restarts it once a step answers
    // 0.
    imageTimer_->stop();
    if (LoadTarget(file)) {
        shownFile_ = file;
        host_->SetFileCaption(file);
    }
    // Fitting to FPreparedSize gives the target the shown bitmap's size. A failed load leaves the
    // previous target, and the transition runs towards that.
    FitIntoCanvas(FTarget, FPreparedSize.width(), FPreparedSize.height(), FFillColor);
    FRunning = 1;
    FPosition = 0;
    if (FPlaying)
        stepTimer_->start();
}

void TImageTransition::TransitionStep()
{
    // The tick after the final step hands back to the image timer, so the interval counts from the
    // end of the transition.
    if (FRunning == 0) {
        stepTimer_->stop();
        if (FPlaying)
            imageTimer_->start();
        return;
    }
    TBitmap* shown = host_->GetGraphic();
    int more = 0;
    if (shown) {
        switch (FTransitionType) {
        case ttSmooth: more = SmoothStep(FTarget, *shown, Step()); break;
        case ttSlideDown: more = SlideDownStep(FTarget, *shown, FPosition, Step()); break;
        case ttSlideLeft: more = SlideLeftStep(FTarget, *shown, FPosition, Step()); break;
        default: more = 0; break;
        }
    }
    FRunning = more;
    // Advanced after the step: with step 5 on 600 rows, a slide draws pos 0, 5, …, 595, and then
    // pos 600 copies the whole target and answers 0.
    FPosition += Step();
    host_->RefreshView();
}
