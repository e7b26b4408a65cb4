#pragma once

#include <optional>
#include <string>
#include <string_view>

// Notifications that other programs of the user's session can wait for, sent as signals on the
// D-Bus session bus. They stand in for dotted notify names such as "app.tovu.share.saved": the
// part after the last dot is the signal's member, the rest its interface, and the object path is
// the interface with dots turned into slashes ("/app/tovu/share"). Signals carry no arguments,
// like the names they stand for.
//
// Posting is fire and forget. The bus is the one the session names (DBUS_SESSION_BUS_ADDRESS, else
// the socket "bus" in XDG_RUNTIME_DIR); without one nothing is sent, and no bus is ever started for
// the call. `post` blocks the calling thread for one connection and one flush; call it off the
// main queue when that matters.
namespace tovu::platform::SessionNotify {

struct Signal {
    std::string objectPath;
    std::string interface;
    std::string member;

    bool operator==(const Signal&) const = default;
};

// The signal a notify name stands for; nothing when the name does not make a valid interface and
// member (no dot, empty parts, characters D-Bus does not allow).
std::optional<Signal> signalFor(std::string_view name);

// The session bus address the process would use, if any.
std::optional<std::string> sessionBusAddress();

// Sends the name's signal on the session bus. Returns whether the bus accepted it; every failure
// (invalid name, no bus, a refused connection) is logged and returns false.
bool post(std::string_view name);

}  // namespace tovu::platform::SessionNotify
