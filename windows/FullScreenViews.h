// The image window's full-screen views: the preview, the navigation view
// and the panoramic view, each made on first use and kept (closing hides
// it). The image window hands them its image, progress and settings.
#pragma once

#include "PreviewUnit.h"

#include <QPointer>
#include <QString>

#include <functional>

class TNavigateForm;
class TPanoramicForm;
class TViewImageForm;

class TFullScreenViews {
public:
    explicit TFullScreenViews(TViewImageForm* view);
    ~TFullScreenViews();

    TPreviewForm* Preview(bool create);
    TNavigateForm* Navigate(bool create);
    TPanoramicForm* Panoramic(bool create);
    bool PreviewShowing() const;

    // "Full Screen Preview": the file name, the information text of the
    // last file read and the image.
    void StartPreview();
    // "Full Screen Navigate..." and "Full Screen Panoramic...": the slide
    // show stops first; from the command line the program ends with the view.
    void ShowNavigate(bool quitOnClose);
    void ShowPanoramic(bool quitOnClose);
    void SetPreviewQuits(bool on);
    // A repaint of the image window: the preview shows the graphic again.
    void Refresh();
    void BeginProgress();
    void SetProgress(int percent);
    void EndProgress();
    void LoadSettings(const QString& key);
    void SaveSettings(const QString& key);

    TFullScreenCommands Commands;
    std::function<void()> StopSlideShow;
    std::function<void()> QuitApplication;
    std::function<void()> WheelUp, WheelDown;

private:
    TViewImageForm* view_;
    QPointer<TPreviewForm> preview_;
    QPointer<TNavigateForm> navigate_;
    QPointer<TPanoramicForm> panoramic_;
    QString key_;
    bool previewQuits_ = false;
};
