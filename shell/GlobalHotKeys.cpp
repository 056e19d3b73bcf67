// The global hot keys: passive grabs of the keys on the X11 root window,
// seen in the xcb event stream before Qt looks at it. Kept apart from the
// key handling because the X11 headers define names like None and KeyPress.
#include "MainKeys.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>

#ifdef QEL_HAVE_X11
#include <X11/Xlib.h>
#include <xcb/xcb.h>
#endif

#include <cstdlib>
#include <map>

// Maps a key code to an X keysym, first by ranges and then by the fixed table, and returns 0 when
// neither knows the code. For example, 'C' gives 0x61+2 = 0x63 and 0x72 gives 0xFFBE+2 = 0xFFC0.
// Register leaves a key that maps to 0 ungrabbed.
unsigned long VirtualKeyToKeySym(int vk)
{
    if (vk >= 'A' && vk <= 'Z')
        return 0x61 + (vk - 'A'); // XK_a...
    if (vk >= '0' && vk <= '9')
        return 0x30 + (vk - '0');
    if (vk >= 0x70 && vk <= 0x87)
        return 0xFFBE + (vk - 0x70); // XK_F1...
    if (vk >= 0x60 && vk <= 0x69)
        return 0xFFB0 + (vk - 0x60); // XK_KP_0...
    static const std::map<int, unsigned long> table = {
        {0x08, 0xFF08},     {0x09, 0xFF09},     {0x0D, 0xFF0D},     {0x13, 0xFF13},     {0x1B, 0xFF1B},
        {0x20, 0x0020},     {0x21, 0xFF55},     {0x22, 0xFF56},     {0x23, 0xFF57},     {0x24, 0xFF50},
        {0x25, 0xFF51},     {0x26, 0xFF52},     {0x27, 0xFF53},     {0x28, 0xFF54},     {0x2D, 0xFF63},
        {0x2E, 0xFFFF},     {173, 0x1008FF12},  {174, 0x1008FF11},  {175, 0x1008FF13},  {176, 0x1008FF17},
        {177, 0x1008FF16},  {178, 0x1008FF15},  {179, 0x1008FF14},
    };
    auto it = table.find(vk);
    return it == table.end() ? 0 : it->second;
}

// --- global hot keys -------------------------------------------------------------------

#ifdef QEL_HAVE_X11

namespace {

// Both helpers give null when there is no GUI application or it does not run on the X11 platform,
// which is how Available and Register notice that no display is there.
Display* X11Display()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

xcb_connection_t* X11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The lock modifiers (Caps, Num) must not stop a hot key.
constexpr uint16_t kLockMasks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

} // namespace

class TGlobalHotKeys::NativeFilter : public QAbstractNativeEventFilter {
public:
    explicit NativeFilter(TGlobalHotKeys* owner) : owner_(owner) {}
    // Runs before Qt sees the event, and returning true swallows it. The & 0x7f clears the bit
    // that marks events sent by another client, so those presses count too. detail is the keycode
    // that Fire compares.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto* ev = static_cast<xcb_generic_event_t*>(message);
        if ((ev->response_type & 0x7f) != XCB_KEY_PRESS)
            return false;
        auto* kp = reinterpret_cast<xcb_key_press_event_t*>(ev);
        return owner_->Fire(kp->detail);
    }

private:
    TGlobalHotKeys* owner_;
};

bool TGlobalHotKeys::Available()
{
    return X11Display() && X11Connection();
}

#else

class TGlobalHotKeys::NativeFilter {};

bool TGlobalHotKeys::Available()
{
    return false;
}

#endif

TGlobalHotKeys::TGlobalHotKeys() = default;

TGlobalHotKeys::~TGlobalHotKeys()
{
    Unregister();
}

// Releases every earlier grab first. Each key then gets a Grab entry, kept even when grabbing
// fails, and the result counts only the keys actually grabbed.
int TGlobalHotKeys::Register(const std::vector<Key>& keys)
{
    Unregister();
    int count = 0;
    for (const Key& k : keys) {
        Grab g;
        g.key = k;
#ifdef QEL_HAVE_X11
        Display* dpy = X11Display();
        xcb_connection_t* c = X11Connection();
        const unsigned long sym = VirtualKeyToKeySym(k.vk);
        if (dpy && c && sym) {
            // A keysym that no key of the current keyboard produces gives keycode 0, and the key
            // stays ungrabbed.
            g.keycode = XKeysymToKeycode(dpy, KeySym(sym));
            if (g.keycode) {
                const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
                bool ok = true;
                // The key is grabbed once per lock combination, four times in all, so it fires
                // whatever locks are on. Each request is checked at once, which waits for the
                // server's answer.
                for (uint16_t mask : kLockMasks) {
                    xcb_void_cookie_t ck = xcb_grab_key_checked(c, 1, root, mask, xcb_keycode_t(g.keycode),
                                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
                    if (xcb_generic_error_t* e = xcb_request_check(c, ck)) {
                        ok = false; // another program holds it
                        free(e);
                    }
                }
                // A key is held all or nothing: if any of the four grabs failed, all four are
                // released.
                if (!ok)
                    for (uint16_t mask : kLockMasks)
                        xcb_ungrab_key(c, xcb_keycode_t(g.keycode), root, mask);
                g.grabbed = ok;
            }
        }
#endif
        count += g.grabbed ? 1 : 0;
        grabs_.push_back(std::move(g));
    }
#ifdef QEL_HAVE_X11
    // The filter is installed once, with the first successful grab, and stays until Unregister.
    if (count > 0 && !filter_) {
        filter_ = new NativeFilter(this);
        QCoreApplication::instance()->installNativeEventFilter(filter_);
    }
    // Grab and ungrab requests are queued on the connection; flushing sends them now.
    if (xcb_connection_t* c = X11Connection())
        xcb_flush(c);
#endif
    return count;
}

void TGlobalHotKeys::Unregister()
{
#ifdef QEL_HAVE_X11
    // Without a connection the server-side grabs are not released, but the list is still emptied.
    xcb_connection_t* c = X11Connection();
    if (c) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        for (const Grab& g : grabs_)
            if (g.grabbed)
                for (uint16_t mask : kLockMasks)
                    xcb_ungrab_key(c, xcb_keycode_t(g.keycode), root, mask);
        xcb_flush(c);
    }
    if (filter_) {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(filter_);
        delete filter_;
        filter_ = nullptr;
    }
#endif
    grabs_.clear();
}

bool TGlobalHotKeys::Fire(unsigned int keycode)
{
    for (const Grab& g : grabs_) {
        // The first grab with this keycode and a callback wins, so a later key sharing the keycode
        // never runs. Without a callback the press goes on to Qt.
        if (g.grabbed && g.keycode == keycode && g.key.run) {
            g.key.run();
            return true;
        }
    }
    return false;
}

int TGlobalHotKeys::RegisteredCount() const
{
    int n = 0;
    for (const Grab& g : grabs_)
        n += g.grabbed ? 1 : 0;
    return n;
}
