// The main form's commands that reach outside the program: the slide-show
// disc files ("Create autorun for CD slideshow..."), the maker's HTML
// gallery tool Folvane ("Create thumbnails HTML...") and its capture tool
// Murtasc ("Video for Windows").
//
// The tools are separate programs. They are started with an argument list,
// never through a shell, so a folder name with quotes or spaces stays one
// argument. On this system the tools' files carry no ".exe".
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class TMainForm;

// The two disc scripts as they are written: text lines ended by CR LF.
QByteArray AutorunInfText();
QByteArray PlayBatText();
// Writes "autorun.inf" and "play.bat" into the folder (each replaced only
// once its new content is complete). False with the file that failed.
bool WriteDiscScripts(const QString& folder, QString* failedFile);

// Where a tool of the maker is: the settings value "Path" of
// "Software\TAVIX\<name>" (default: the program's folder) followed by the
// tool's file, else the parent of the program's folder followed by
// "<name>/<name>"; empty when neither file exists.
QString FindExternalTool(const QString& name, const QString& programFolder);

// The gallery tool's arguments: "-d" and the folder of the play list's
// first entry, "-f" and the download folder (both ending with a slash),
// then the words of the HTML command setting.
QStringList GalleryToolArguments(const QString& firstEntry, const QString& downloadFolder,
                                 const QString& htmlCreateCmd);

// The top-level window with exactly this title, found through the window
// manager's client list (or the root window's children without one); 0
// when there is none or the display is not X11.
quint64 FindTopLevelWindow(const QString& title);

class TExportCommands : public QObject {
public:
    explicit TExportCommands(TMainForm* form);

    void CreateautorunClick();
    void ThumbnailsHTML1Click();
    void VideoforWindows1Click();
    QString FindGalleryTool() const;
    QString FindCaptureTool() const;

    // What reaches the user and the system, replaceable (tests).
    // The save dialog for "autorun.inf"; empty when cancelled.
    std::function<QString()> ChooseAutorunFile;
    // A message box of lines joined with a carriage return.
    std::function<void(bool warning, const QString& text)> ShowBox;
    // Starts a program detached; false when it could not be started.
    std::function<bool(const QString& program, const QStringList& arguments)> StartTool;
    // The capture tool's window, 0 when it is not there.
    std::function<quint64()> FindCaptureWindow;
    // The folder the tools are looked up from.
    QString ProgramFolder;
    // How long "Video for Windows" waits for a tool it started to open its
    // window.
    int CaptureWaitMs = 5000;

private:
    TMainForm* form_;
};

// Connects the three commands; the commands object is a child of the form.
TExportCommands* InstallExportCommands(TMainForm* form);
TExportCommands* ExportCommandsOf(TMainForm* form);
