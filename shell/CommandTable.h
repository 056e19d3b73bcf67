// The main form's command table: every menu item and tool button of the
// main form, as data. Each row names where the command sits, its caption,
// the handler it stands for and what it runs: a filter by its identifier,
// one of the handlers of TMainCommands, or nothing yet (the row then says
// which window or dialog will bring it, and its action stays disabled with
// that text as its tool tip and status text).
//
// InstallMainCommands builds the rows into the main form's menus and tool
// bar (the image window shows the same actions), keeps every action in
// TMainForm::FActions under its caption, and sets up the key handling,
// the global hot keys, the tray icon and compare mode.
#pragma once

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

enum class TCommandKind {
    Filter,   // TFilterManager::ExecuteFilter(target)
    Handler,  // the handler named by target
    Existing, // an action made elsewhere, found by its caption: only placed here
    Pending,  // not available yet; note says what brings it
    Feature,  // placed here, connected and enabled by its feature (note says which)
};

struct TCommandEntry {
    const char* menu;    // "Modify/Colors/Swap Channels", "View", "ToolBar", ...
    const char* caption; // the item's caption, also its key in FActions
    const char* handler; // the main form's handler this row stands for
    TCommandKind kind;
    const char* target;  // filter identifier or handler key
    const char* note;    // pending rows: what is missing
    bool hidden = false; // items the menus hold but do not show
    const char* shortcut = nullptr;
};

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

    // Folder operations of the multi-folder manager (codes 0 to 7).
    void FolderCommand(QObject* sender, int operation, const QString& folder);

    TCompareMode* Compare() const { return compare_.get(); }
    TMainKeyFilter* Keys() const { return keys_; }

    // Tray icon and its menu.
    void ShowTrayControls();
    void HideTrayControls();
    void TranslateTrayMenu();
    void CloseTrayControls1Click();
    QSystemTrayIcon* TrayIcon() const { return tray_; }
    QMenu* TrayPopup() const { return trayPopup_; }
    // The caption of the tray menu's close item (the language file sets it).
    QString TrayCloseCaption = QStringLiteral("Close Tray Controls");

    // The three global hot keys (X11 key grabs where X11 runs).
    void RegisterHotKeys();
    void UnregisterHotKeys();
    TGlobalHotKeys* HotKeys() const { return hotKeys_.get(); }

    // The pending rows' text.
    static QString PendingText(const char* note);

private:
    void BuildRow(const TCommandEntry& row);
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
    std::unique_ptr<TGlobalHotKeys> hotKeys_;
    QWidget* slider_ = nullptr;
};

// Called once by TMainForm::FormCreate, after the windows exist.
TMainCommands* InstallMainCommands(TMainForm* form);
