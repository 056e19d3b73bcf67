// Keeps the screen saver and power management away while something plays
// full screen: the freedesktop ScreenSaver inhibit call on the session bus.
// Without a screen-saver service it does nothing.
#pragma once

#include <QString>

#include <cstdint>

class TScreenSaverBlock {
public:
    TScreenSaverBlock() = default;
    ~TScreenSaverBlock() { Release(); }
    TScreenSaverBlock(const TScreenSaverBlock&) = delete;
    TScreenSaverBlock& operator=(const TScreenSaverBlock&) = delete;

    // True when the service took the request.
    bool Inhibit(const QString& reason);
    void Release();
    bool Active() const { return active_; }

private:
    uint32_t cookie_ = 0;
    bool active_ = false;
};
