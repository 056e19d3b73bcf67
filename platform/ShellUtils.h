// Desktop and shell queries: the program-choice dialog, the browser, the
// system version, the user's standard folders, the desktop's extent, the
// media-key command decoder and two menu-check operations.
#pragma once

#include <QString>

#include <cstdint>

class QObject;

// Lets the user choose the program that opens the file (the desktop
// portal's "open with" chooser; without a portal the desktop's default).
void OpenWithDialog(const QString& fileName);
// Opens an internet address in the user's browser.
// Opens http, https and mailto addresses in the user's browser; any other
// scheme is refused.
void OpenURLInBrowser(void* ownerWindow, const QString& address);
bool IsBrowserAddress(const QString& address);

// The running kernel's major and minor version.
void GetOSVersion(int32_t& major, int32_t& minor);
int32_t GetOSMajorVersion();

// The user's documents, pictures and desktop folders; empty when unknown.
QString GetPersonalFolder();
QString GetMyPicturesFolder();
QString GetDesktopFolder();
// The folder that holds the desktop folder (the home folder), without a
// trailing separator.
QString GetProfileFolder();
QString GetPersonalFolderName();
QString GetMyPicturesFolderName();
QString GetDesktopFolderName();

// Extent of all screens together.
int GetDesktopLeft();
int GetDesktopTop();
int GetDesktopRight();
int GetDesktopBottom();

// Media-key commands.
enum AppCommand : int {
    APPCOMMAND_MEDIA_NEXTTRACK = 11,
    APPCOMMAND_MEDIA_PREVIOUSTRACK = 12,
    APPCOMMAND_MEDIA_STOP = 13,
    APPCOMMAND_MEDIA_PLAY_PAUSE = 14,
};
// The command of a media-key message parameter: its high 16 bits with the
// top four bits cleared.
int GetAppCommandLParam(intptr_t lParam);
// The media-key command of a Qt key code (Qt::Key_MediaNext and the like),
// 0 for any other key.
int AppCommandFromQtKey(int qtKey);

// Inverts the check mark of a menu item (a QAction) and answers the new
// state; any other sender: nothing, false.
bool ToggleMenuCheck(QObject* sender);
// Sets the check mark of a menu item; other senders are ignored.
void SetMenuCheck(QObject* sender);
