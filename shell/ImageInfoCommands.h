// The main form's side of the image information panel: the View item
// "Image Info", the refresh after every loaded image, and the panel's links
// that reach the main form (metadata from another file, histogram and
// statistics).
#pragma once

#include <QString>

#include <functional>

class QWidget;
class TMainForm;
class TImageInfoForm;

// Enables and connects "Image Info", the Meta-Data menu and the refresh of
// the panel.
void InstallImageInfo(TMainForm* form);
// Shows the panel when it was up at the last end; the main form calls it
// once the settings are read and the first picture is on the screen.
void RestoreImageInfoWindow(TMainForm* form);
// The panel, when it was created.
TImageInfoForm* ImageInfoFormOf(TMainForm* form);
// Shows the current image's information in the panel when it exists and
// the image window holds an image read from a file.
void RefreshImageInfo(TMainForm* form);

// The panel, created (and filled with the current image's information)
// when it did not exist; the Meta-Data items run its commands on it.
TImageInfoForm* EnsureImageInfoWindow(TMainForm* form);
// Reads another file's metadata into the codec host's current metadata,
// shows it in the panel when that exists and logs "Loaded meta-data from "
// with the file. The file, empty when cancelled.
QString LoadMetadata(TMainForm* form);
// The open dialog LoadMetadata asks (parent, start file, filter); tests
// put their own in.
void SetMetadataFileChooser(std::function<QString(QWidget*, const QString&, const QString&)> chooser);
// With the panel up: the histogram of the current image (or of its
// selection) into the panel's statistics view.
void UpdateHistogram(TMainForm* form);
// With the panel and the histogram window up: the statistics, one line
// each, to the clipboard as text.
void CopyHistogramStatistics(TMainForm* form);
