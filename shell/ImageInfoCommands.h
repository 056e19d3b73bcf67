// The main form's side of the image information panel: the View item
// "Image Info", the refresh after every loaded image, and the panel's links
// that reach the main form (metadata from another file, histogram and
// statistics).
#pragma once

class TMainForm;
class TImageInfoForm;

// Enables and connects "Image Info" and the refresh of the panel.
void InstallImageInfo(TMainForm* form);
// The panel, when it was created.
TImageInfoForm* ImageInfoFormOf(TMainForm* form);
// Shows the current image's information in the panel when it exists and
// the image window holds an image read from a file.
void RefreshImageInfo(TMainForm* form);
