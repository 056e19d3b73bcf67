// The keys that reach the main form from every window of the program: the
// Esc cascade, the busy rule, the navigation keys of the image window, the
// thumbnail browser, the multi-folder manager and the full-screen preview,
// the media keys of the keyboard and the wheel; and the three global hot
// keys (X11 key grabs where the program runs on X11, absent elsewhere).
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QKeyEvent;
class QWidget;
class TMainForm;

// The top-level window that holds the focus, as the keys see it.
enum class TActiveForm {
    Other,          // a floating tool window, a dialog, nothing
    ImageWindow,    // the image window (docked tool windows included)
    Preview,        // the full-screen preview
    FullScreenView, // navigation and panoramic views, bottom bars
    Thumbnails,     // the floating thumbnail browser
    FileWork,       // the floating multi-folder manager
};

struct TKeyContext {
    int key = 0;             // Qt::Key
    bool modifiers = false;  // Shift, Ctrl or Alt held
    TActiveForm form = TActiveForm::Other;
    bool inputHasFocus = false; // the focused control takes the keys itself
    bool listLoading = false;
    bool thumbsLoading = false;
    bool busy = false;
    bool closeWithEsc = false;
};

enum class TKeyAction {
    None,    // not handled here: the key goes on to its control
    Swallow, // handled, nothing runs (busy)
    StopListLoading,
    StopThumbsLoading,
    StopBusy,
    Close,
    FullScreen,
    Next,
    Prev,
    PlayStop,
};

// The decision for one key press (the main form's shortcut handler).
TKeyAction DecideShortCut(const TKeyContext& context);

// Media keys: Qt key to action (None for other keys).
TKeyAction MediaKeyAction(int key);

// The Windows virtual-key codes stored in the settings (vkPrev 177, vkPlay
// 179, vkNext 176, ...) as X11 key symbols; 0 when there is none.
unsigned long VirtualKeyToKeySym(int vk);

class TMainKeyFilter : public QObject {
public:
    TMainKeyFilter(TMainForm* form, QObject* parent);

    // One key press as it reaches the program (answers true when handled).
    bool KeyPressed(QWidget* receiver, int key, Qt::KeyboardModifiers modifiers);
    TKeyContext Context(QWidget* receiver, int key, Qt::KeyboardModifiers modifiers) const;
    bool InputHasFocus(bool forKeys, QWidget* focus) const;
    // A list, tree or the thumbnails' tiles: Ctrl+A selects their entries.
    bool SelectsAllItself(QWidget* focus) const;
    void Perform(TKeyAction action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TMainForm* form_;
};

// Global hot keys: passive key grabs on the X11 root window.
class TGlobalHotKeys {
public:
    struct Key {
        QString atom; // "QEL5_PREV", "QEL5_PLAY", "QEL5_NEXT"
        int vk = 0;
        std::function<void()> run;
    };
    TGlobalHotKeys();
    ~TGlobalHotKeys();
    // Grabs each key without modifiers; one that another program holds
    // stays unregistered. Answers how many were grabbed.
    int Register(const std::vector<Key>& keys);
    void Unregister();
    // True where grabs are possible (X11).
    static bool Available();
    // Runs the key grabbed for this key code (the native event path; tests).
    bool Fire(unsigned int keycode);
    int RegisteredCount() const;

private:
    struct Grab {
        Key key;
        unsigned int keycode = 0;
        bool grabbed = false;
    };
    std::vector<Grab> grabs_;
    class NativeFilter;
    NativeFilter* filter_ = nullptr;
};
