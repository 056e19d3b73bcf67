// Whether this session has a D-Bus session bus the program could reach.
//
// Without DBUS_SESSION_BUS_ADDRESS, the bus library looks for the bus socket
// in the runtime folder and, failing that, "autolaunches" one: it forks the
// process and runs dbus-launch. Where dbus-launch is not installed that
// fork is pure cost (under X servers started without a session, in
// containers): it copies the page tables of a process that is building its
// windows, and every page the process writes afterwards faults once more.
#pragma once

namespace platform {

// True when no session bus is named, none listens in the runtime folder and
// no dbus-launch could start one: every attempt to reach the bus would fail.
bool SessionBusUnreachable();

// For the whole start, while SessionBusUnreachable(): the bus library is
// told the bus is nowhere, so its first use fails at once instead of
// forking. The address goes again when the object does, so that programs
// started later look for their own bus.
class TNoSessionBus {
public:
    TNoSessionBus();
    ~TNoSessionBus();
    TNoSessionBus(const TNoSessionBus&) = delete;
    TNoSessionBus& operator=(const TNoSessionBus&) = delete;
    bool Active() const { return active_; }

private:
    bool active_ = false;
};

} // namespace platform
