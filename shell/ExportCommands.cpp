/*
 * Implements three main-form commands that hand work to files or programs outside this one. The
 * first writes slide-show disc scripts and the play list into a chosen folder, the second starts a
 * gallery tool on the play list's folder, and the third starts a capture tool that is told this
 * program's window. TExportCommands routes every dialog, message box, process start and window
 * search through function members that its constructor sets to real defaults. FindExternalTool
 * locates tools from a settings value or a sibling folder, and on X11 builds FindTopLevelWindow
 * finds a window by title through xcb. InstallExportCommands makes the object a child of the form
 * and connects the existing actions by caption.
 */
#include "ExportCommands.h"

#include "HostServices.h"
#include "Library.h"
#include "QELStrings.h"
#include "Registry.h"
#include "SafeSaveFile.h"
#include "HttpGetURL.h"
#include "shell/MainOpening.h"
#include "shell/MainUnit.h"
#include "windows/ListUnit.h"
#include "windows/PlayListFiles.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QThread>

#ifdef QEL_HAVE_X11
#include <xcb/xcb.h>
#endif

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr const char* kGalleryTool = "Folvane";
constexpr const char* kCaptureTool = "Murtasc";
constexpr const char* kCaptureWindowTitle = "Murtasc";
// Where a Windows build posted WM_USER+1 with its window handle, the
// capture tool is told the window on its command line.
constexpr const char* kCaptureOwnerOption = "-owner";

// These texts use \r as the line break; ShowBox turns it into \n before showing.
const QString kGalleryMissing = QStringLiteral("Can't localize Folvane !\rInstall or run it, then try again !");
const QString kCaptureMissing = QStringLiteral("Can't localize Murtasc !\rInstall or run it, then try again !");
// A running tool learns this program's window only from its command line.
const QString kCaptureRunning =
    QStringLiteral("Murtasc is running already. It is given this window only when \"Video for Windows\" starts it:\r"
                   "if it was started otherwise, close it and try again.");
const QString kGalleryNoList =
    QStringLiteral("Create thumbnails HTML uses the folder of the first file in Play List!\rPlease, open some files and try again.");

// Loads each resource string in order and joins them with \r, so ids {a, b} give "A\rB".
QString JoinTexts(std::initializer_list<int> ids)
{
    QStringList lines;
    for (int id : ids)
        lines << LoadResString(id);
    return lines.join(QLatin1Char('\r'));
}

// Returns false at the first step that fails: opening, a write shorter than bytes, or committing.
bool WriteWhole(const QString& file, const QByteArray& bytes)
{
    SafeSaveFile out(file);
    if (!out.Open())
        return false;
    if (out.write(bytes) != bytes.size())
        return false;
    return out.Commit();
}

// "/tmp" becomes "/tmp/", "/tmp/" is unchanged, and an empty folder becomes "/".
QString WithSlash(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// Null when the form has no opening component.
TListForm* PlayList(TMainForm* form)
{
    return form->FOpening ? form->FOpening->List() : nullptr;
}

} // namespace

// The play-list name in this script matches the list.qls file that CreateautorunClick saves beside
// the scripts.
QByteArray AutorunInfText()
{
    return QByteArrayLiteral("[autorun]\r\nopen = orvek5 list.qls -play\r\n");
}

QByteArray PlayBatText()
{
    return QByteArrayLiteral("orvek5 list.qls -play\r\n");
}

// Stops at the first failure, so when autorun.inf fails play.bat is not tried. failedFile may be
// null.
bool WriteDiscScripts(const QString& folder, QString* failedFile)
{
    const std::pair<const char*, QByteArray> files[] = {{"autorun.inf", AutorunInfText()},
                                                        {"play.bat", PlayBatText()}};
    for (const auto& [name, bytes] : files) {
        const QString file = QDir(folder).filePath(QString::fromLatin1(name));
        if (!WriteWhole(file, bytes)) {
            if (failedFile)
                *failedFile = file;
            return false;
        }
    }
    return true;
}

// The settings key is registry::kTavixKey, a backslash and the name. The default handed to
// ReadString is the program folder with a slash, so an absent value still yields a path. Example:
// name "tool" and folder "/opt/app" with no setting check "/opt/app/tool", then "/opt/tool/tool"
// when cdUp succeeds.
QString FindExternalTool(const QString& name, const QString& programFolder)
{
    const std::string key = std::string(registry::kTavixKey) + "\\" + name.toStdString();
    const QString folder =
        QString::fromStdString(registry::ReadString(key, "Path", WithSlash(programFolder).toStdString()));
    // An empty stored value also falls back to the program folder.
    QString tool = WithSlash(folder.isEmpty() ? programFolder : folder) + name;
    if (QFileInfo(tool).isFile())
        return tool;
    QDir parent(programFolder);
    if (parent.cdUp()) {
        tool = parent.filePath(name + QLatin1Char('/') + name);
        if (QFileInfo(tool).isFile())
            return tool;
    }
    return QString();
}

// For firstEntry "/pics/a.jpg" the arguments start with "-d" and "/pics/". splitCommand keeps
// quoted words together, so the setting -t "My Gallery" adds the two arguments -t and My Gallery.
QStringList GalleryToolArguments(const QString& firstEntry, const QString& downloadFolder, const QString& htmlCreateCmd)
{
    return QStringList{QStringLiteral("-d"), WithSlash(QFileInfo(firstEntry).absolutePath()), QStringLiteral("-f"),
                       WithSlash(downloadFolder)} +
           QProcess::splitCommand(htmlCreateCmd);
}

#ifdef QEL_HAVE_X11

namespace {

// only_if_exists is 1, so a name the server has never interned yields XCB_ATOM_NONE instead of a
// new atom. A failed reply also gives none, which Property treats as an empty result.
xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 1, uint16_t(strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(xcb_intern_atom_reply(c, cookie, nullptr), free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A property's bytes, at most limit 32-bit units of it.
QByteArray Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type, uint32_t limit)
{
    if (property == XCB_ATOM_NONE)
        return QByteArray();
    // The read starts at offset 0 with delete 0, so the property is read from its start and left
    // in place.
    xcb_get_property_cookie_t cookie = xcb_get_property(c, 0, w, property, type, 0, limit);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(xcb_get_property_reply(c, cookie, nullptr), free);
    // A property the window does not have comes back with type NONE.
    if (!reply || reply->type == XCB_ATOM_NONE)
        return QByteArray();
    // The length is in bytes, and std::max keeps a negative value from reaching the constructor.
    const int length = xcb_get_property_value_length(reply.get());
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), std::max(0, length));
}

} // namespace

// Uses Qt's X11 native interface; under another platform plugin that interface is null and the
// result is 0. Only the first screen's root is searched. Each window's title is read as
// _NET_WM_NAME in UTF-8, or as WM_NAME when that is empty, and the first exact byte match wins.
quint64 FindTopLevelWindow(const QString& title)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return 0;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return 0;
    const xcb_atom_t clientList = Atom(c, "_NET_CLIENT_LIST");
    const xcb_atom_t wmName = Atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom(c, "UTF8_STRING");
    // At most 65536 32-bit units are read, which caps the list at 65536 window ids.
    QByteArray list = Property(c, screen->root, clientList, XCB_ATOM_WINDOW, 65536);
    // The integer division drops any trailing partial id.
    std::vector<xcb_window_t> windows(size_t(list.size()) / sizeof(xcb_window_t));
    if (!windows.empty()) {
        memcpy(windows.data(), list.constData(), windows.size() * sizeof(xcb_window_t));
    } else {
        // No window manager: the top-level windows are the root's children.
        xcb_query_tree_cookie_t cookie = xcb_query_tree(c, screen->root);
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(xcb_query_tree_reply(c, cookie, nullptr), free);
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
        }
    }
    const QByteArray wanted = title.toUtf8();
    for (xcb_window_t w : windows) {
        // 1024 units allow up to 4096 bytes of title.
        QByteArray name = Property(c, w, wmName, utf8, 1024);
        if (name.isEmpty())
            name = Property(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 1024);
        if (name == wanted)
            return w;
    }
    return 0;
}

#else

quint64 FindTopLevelWindow(const QString&)
{
    // Off X11 no window is ever found, so VideoforWindows1Click never sees a tool as already
    // running.
    return 0;
}

#endif

// --- the commands ------------------------------------------------------------------

TExportCommands::TExportCommands(TMainForm* form) : QObject(form), form_(form)
{
    // ExportCommandsOf searches for this object name, so the two strings must stay equal.
    setObjectName(QStringLiteral("ExportCommands"));
    ProgramFolder = platform::ProgramFolder();
    ChooseAutorunFile = [form] {
        QFileDialog dialog(form->ViewImageForm(), QStringLiteral("Create autorun for CD slideshow"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.selectFile(QStringLiteral("autorun.inf"));
        // Cancel, or an accepted dialog with no selection, gives the empty string that the caller
        // treats as cancelled.
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                       : QString();
    };
    ShowBox = [form](bool warning, const QString& text) {
        QString shown = text;
        shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        QWidget* parent = form->ViewImageForm();
        if (warning)
            QMessageBox::warning(parent, form->windowTitle(), shown);
        else
            QMessageBox::information(parent, form->windowTitle(), shown);
    };
    StartTool = [](const QString& program, const QStringList& arguments) {
        // The tool runs with its own folder as its working directory.
        return QProcess::startDetached(program, arguments, QFileInfo(program).absolutePath());
    };
    // Goes through FindTopLevelWindow, so off X11 it always answers 0.
    FindCaptureWindow = [] { return FindTopLevelWindow(QString::fromLatin1(kCaptureWindowTitle)); };
}

QString TExportCommands::FindGalleryTool() const
{
    return FindExternalTool(QString::fromLatin1(kGalleryTool), ProgramFolder);
}

QString TExportCommands::FindCaptureTool() const
{
    return FindExternalTool(QString::fromLatin1(kCaptureTool), ProgramFolder);
}

// An empty play list shows instructions instead. Only the folder of the chosen file is used:
// autorun.inf and play.bat are written there, then the list is saved there as list.qls, the name
// the scripts use. ListSaveFullName stays off after the command.
void TExportCommands::CreateautorunClick()
{
    TListForm* list = PlayList(form_);
    if (!list || list->Model().Count() == 0) {
        ShowBox(true, JoinTexts({SAutorunIntro, SAutorunYouNeed, SAutorunStep1, SAutorunStep2, SAutorunStep3}));
        return;
    }
    const QString chosen = ChooseAutorunFile ? ChooseAutorunFile() : QString();
    if (chosen.isEmpty())
        return;
    const QString folder = QFileInfo(chosen).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        HostServices().ReportWarning(0, QStringLiteral("Folder doesn't exist: ") + folder);
        return;
    }
    // Whatever name was typed, the disc files have fixed names.
    QString failed;
    if (!WriteDiscScripts(folder, &failed)) {
        HostServices().ReportWarning(0, QStringLiteral("Cannot write file: ") + failed);
        return;
    }
    // Paths relative to the disc's folder, from now on.
    form_->FConfig.ListSaveFullName = false;
    const QString listFile = QDir(folder).filePath(QStringLiteral("list.qls"));
    if (!list->SaveList(listFile)) {
        // The message shows the file name that ListFileName gives for listFile, without its
        // folder.
        HostServices().ReportWarning(0, QStringLiteral("Error writing play list: \"%1\"")
                                            .arg(QFileInfo(playlistfiles::ListFileName(listFile)).fileName()));
        return;
    }
    ShowBox(false, JoinTexts({SAutorunCreated, SAutorunRecord, SAutorunFile1, SAutorunFile2, SAutorunFile3,
                              SAllImagesFromList}));
}

// The tool is looked up before the play list is checked, so a missing tool is reported even when
// the list is empty. A start failure reports the tool's full path.
void TExportCommands::ThumbnailsHTML1Click()
{
    const QString tool = FindGalleryTool();
    if (tool.isEmpty()) {
        HostServices().ReportWarning(0, kGalleryMissing);
        return;
    }
    TListForm* list = PlayList(form_);
    if (!list || list->Model().Count() == 0) {
        HostServices().ShowPopupMessage(2, kGalleryNoList);
        return;
    }
    const QStringList arguments =
        GalleryToolArguments(list->Model().GetFile(0), GetDefaultDownloadFolder(), form_->FConfig.HTMLCreateCmd);
    if (!StartTool(tool, arguments))
        HostServices().ReportWarning(0, QStringLiteral("Cannot start: ") + tool);
}

// A capture window that is already up ends the command with a popup. Otherwise the tool is started
// with the owner option and this program's window id. On xcb, the command then polls until that
// tool's window appears or CaptureWaitMs (5000 by default) passes.
void TExportCommands::VideoforWindows1Click()
{
    if (FindCaptureWindow()) {
        // There is no window message here to hand a running tool the window.
        HostServices().ShowPopupMessage(2, kCaptureRunning);
        return;
    }
    const QString tool = FindCaptureTool();
    if (tool.isEmpty()) {
        HostServices().ShowPopupMessage(1, kCaptureMissing);
        return;
    }
    // The image window carries the main form's menus; the form itself stays
    // hidden.
    const QWidget* window = form_->ViewImageForm() ? static_cast<QWidget*>(form_->ViewImageForm()) : form_;
    // The id is written in decimal; for example, id 0x3a00005 becomes "60817413".
    const QStringList arguments{QString::fromLatin1(kCaptureOwnerOption), QString::number(quint64(window->winId()))};
    if (!StartTool(tool, arguments)) {
        HostServices().ReportWarning(0, QStringLiteral("Cannot start: ") + tool);
        return;
    }
    // Until its window is up, but not for ever: the tool may never open one
    // (and without X11 there is no way to see it).
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QDeadlineTimer deadline(CaptureWaitMs);
    while (!deadline.hasExpired() && !FindCaptureWindow()) {
        // Clicks wait, so the command cannot start a second tool meanwhile.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
        QThread::msleep(20);
    }
}

// Null when InstallExportCommands has not run for this form; only direct children with that object
// name count.
TExportCommands* ExportCommandsOf(TMainForm* form)
{
    return form->findChild<TExportCommands*>(QStringLiteral("ExportCommands"), Qt::FindDirectChildrenOnly);
}

// A caption that is missing from the table or holds null is skipped, and no action is created for
// it; the commands object is still made and returned. Each action found is enabled and calls its
// member through the pointer captured in the lambda.
TExportCommands* InstallExportCommands(TMainForm* form)
{
    auto* commands = new TExportCommands(form);
    const std::pair<const char*, void (TExportCommands::*)()> rows[] = {
        {"Create autorun for CD slideshow...", &TExportCommands::CreateautorunClick},
        {"Create thumbnails HTML...", &TExportCommands::ThumbnailsHTML1Click},
        {"Video for Windows", &TExportCommands::VideoforWindows1Click},
    };
    for (const auto& [caption, run] : rows) {
        auto it = form->FActions.find(QString::fromLatin1(caption));
        if (it == form->FActions.end() || !it->second)
            continue;
        it->second->setEnabled(true);
        QObject::connect(it->second, &QAction::triggered, commands, [commands, fn = run] { (commands->*fn)(); });
    }
    return commands;
}
