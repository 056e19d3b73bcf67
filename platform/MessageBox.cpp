/*
 * Routes message boxes through one installable hook kept behind a mutex. ShowMessageBox copies the
 * hook under the lock and calls the copy outside it, so a hook may install another hook without
 * deadlocking.
 */
#include "MessageBox.h"

#include <cstdio>
#include <mutex>

namespace platform {

namespace {
std::mutex hookMutex;
MessageBoxHook& Hook()
{
    static MessageBoxHook hook;
    return hook;
}
} // namespace

void SetMessageBoxHook(MessageBoxHook hook)
{
    std::lock_guard<std::mutex> lock(hookMutex);
    Hook() = std::move(hook);
}

int ShowMessageBox(const QString& text, const QString& caption, int buttons, int icon)
{
    MessageBoxHook hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex);
        hook = Hook();
    }
    if (hook)
        return hook(text, caption, buttons, icon);
    std::fprintf(stderr, "%s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
    // Without a hook, the answer is the declining choice: No for both Yes/No kinds, Cancel for
    // OK/Cancel, otherwise OK.
    switch (buttons) {
    case mbYesNo:
    case mbYesNoCancel: return idNo;
    case mbOKCancel: return idCancel;
    default: return idOK;
    }
}

} // namespace platform
