// The image window's busy display, as the main form's host services see it.
#pragma once

#include <QString>

// What the services draw on: the image window's status bar, progress bar,
// stop button and current file. Every member may be a no-op.
class IBusyDisplay {
public:
    virtual ~IBusyDisplay() = default;
    virtual void BeginProgress() = 0;                                     // progress bar and stop button
    virtual void EndProgress() = 0;
    virtual void SetProgress(int percent, const QString& stopCaption) = 0;
    virtual void ShowStatusText(const QString& text) = 0;                 // status panel 2
    virtual void ImageChanged() = 0;                                      // the current image was edited
    virtual QString CurrentFileName() const = 0;                          // shown image, may be empty
};
