// The main form's command table (its rows in CommandTableData.h): every
// menu item and tool button of the program, as data. Each row names where
// the command sits, its caption, its key, the handler it stands for and
// what it runs: a filter by its identifier, one of the handlers of
// TMainCommands, a command placed by another part of the program, or
// nothing yet (the row then says which window or dialog will bring it, and
// its action stays disabled with that text as its tool tip and status text).
//
// InstallMainCommands builds the rows into the main form's menus and tool
// bar (the image window shows the same actions), keeps every action in
// TMainForm::FActions under its caption, gives the listed commands their
// keys and the tool buttons their drop-downs, and sets up the key handling,
// the global hot keys, the tray icon and compare mode.
#pragma once

#include "shell/CommandTableData.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QSystemTrayIcon;
class TCompareMode;
class TGlobalHotKeys;
class TMainForm;
class TMainKeyFilter;
class TResizeImageForm;

// Every row, in menu order.
const std::vector<TCommandEntry>& CommandTable();

// The angle of the measured line for "Straighten", in degrees, as the
// rotation filter takes it. False when the line has no horizontal extent
// or no length (nothing to straighten).
bool StraightenAngle(int x1, int y1, int x2, int y2, double* angle);

class TMainCommands : public QObject {
public:
    explicit TMainCommands(TMainForm* form);
    ~TMainCommands() override;

    // Builds the rows into the menus and the tool bar.
    void Install();

    // Runs a row's target (what its action's click does).
    void RunFilter(const QString& identifier);
    void RunHandler(const QString& key);

    // Replaceable runners (tests): the filter run and the resize dialog.
    std::function<void(const QString& identifier)> FilterRunner;
    std::function<void(const QString& identifier)> FilterRunnerNoPreview;
    std::function<bool(TResizeImageForm& dialog)> RunResizeDialog;
    // Handlers by key; the rows' actions look them up at each click.
    std::map<QString, std::function<void()>> Handlers;

    // A row's command in the built menus: the image window's item at the
    // row's menu path with its caption ("&" not counted), or a tool bar
    // row's button action; nullptr when there is none.
    QAction* MenuItem(const QString& path, const QString& caption) const;
    QAction* ToolBarAction(const TCommandEntry& row) const;
    class QToolButton* ToolBarButton(const TCommandEntry& row) const;

    // Folder operations of the multi-folder manager (codes 0 to 7).
    void FolderCommand(QObject* sender, int operation, const QString& folder);

    TCompareMode* Compare() const { return compare_.get(); }

    // Tray icon and its menu.
    void ShowTrayControls();
    void HideTrayControls();
    void TranslateTrayMenu();
    void CloseTrayControls1Click();
    // The caption of the tray menu's close item (the language file sets it).
    QString TrayCloseCaption = QStringLiteral("Close Tray Controls");

    // The three global hot keys (X11 key grabs where X11 runs).
    void RegisterHotKeys();
    void UnregisterHotKeys();

    // The folder the program lies in: "help/help.html" there is the page
    // Help > "Help..." opens.
    QString ProgramFolder;

    // The pending rows' text.

    // The Help menu's web pages: the address of a page (its settings value
    // in "Oculen5\WebPages", by default the About box's address), and
    // opening one in the desktop's browser (http and https only; anything
    // else is refused with a message).
    static QString WebPageAddress(const QString& page);
    static bool OpenWebPage(const QString& address);

private:
    void BuildRow(const TCommandEntry& row);
    void PlaceListedRows();
    QMenu* MenuFor(const QString& path);
    void BindHandlers();
    void Resize1Click();
    void Canvassize1Click();
    void Straighten1Click();
    void SpeedClick();
    void Help2Click();

    TMainForm* form_;
    std::map<QString, QMenu*> menus_;
    std::unique_ptr<TCompareMode> compare_;
    TMainKeyFilter* keys_ = nullptr; // child of this object
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* trayPopup_ = nullptr;
    QMenu* toolBarPopup_ = nullptr;
    std::unique_ptr<TGlobalHotKeys> hotKeys_;
    QWidget* slider_ = nullptr;
};

// Called once by TMainForm::FormCreate, after the windows exist.
TMainCommands* InstallMainCommands(TMainForm* form);
