/*
 * Turns a dotted notify name into a broadcast signal on the user's D-Bus session bus. A name
 * passes through three steps: it is split and checked as a signal, the bus address is looked up,
 * and a connection is opened for this one call. The first step that fails is logged and ends the
 * call with false, so nothing is sent for a bad name or without a bus. Between calls nothing is
 * kept except the logger.
 */
#include "TovuPlatform/notify/SessionNotify.h"

#include "TovuPlatform/log/Logger.h"

#include <gio/gio.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace tovu::platform::SessionNotify {

namespace {

// A unique_ptr calls its deleter only for a non-null pointer, so g_error_free never gets null
// here.
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
// Gives back the one reference that the creating call returned, which the pointer must own.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ConnectionPtr = std::unique_ptr<GDBusConnection, ObjectUnref>;

// The logger is made at first use and never destroyed, so code that runs while static objects are
// torn down can still log.
const Logger& log() {
    static const Logger* const logger = new Logger("app.tovu.mac", "notify");
    return *logger;
}

// Follows symbolic links, so a link to a socket counts. A path that does not exist or cannot be
// examined gives false.
bool isSocket(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

std::optional<Signal> signalFor(std::string_view name) {
    // The interface itself needs a dot to be valid: "tovu.saved" would give the interface "tovu",
    // which the check below refuses, while "app.tovu.saved" gives "app.tovu" and passes.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    Signal signal{"", std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
    if (!g_dbus_is_interface_name(signal.interface.c_str()) || !g_dbus_is_member_name(signal.member.c_str())) {
        return std::nullopt;
    }
    signal.objectPath = "/" + signal.interface;
    for (auto& c : signal.objectPath) {
        if (c == '.') c = '/';
    }
    // Interface names allow '-' where object paths do not.
    if (!g_variant_is_object_path(signal.objectPath.c_str())) return std::nullopt;
    return signal;
}

// A variable that is set but empty counts as unset. With XDG_RUNTIME_DIR=/run/user/1000 the
// fallback is "unix:path=/run/user/1000/bus", given only when a socket exists there.
std::optional<std::string> sessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return std::string(address);
    // The address the desktop would name, when it left the variable out; never a bus started on
    // demand, which could outlive the program and talk to the wrong session.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string socket = std::string(runtime) + "/bus";
        if (isSocket(socket)) return "unix:path=" + socket;
    }
    return std::nullopt;
}

bool post(std::string_view name) {
    const auto signal = signalFor(name);
    if (!signal) {
        log().error("Not a notification name: {}", publicValue(name));
        return false;
    }
    const auto address = sessionBusAddress();
    if (!address) {
        log().info("No session bus, so {} was not sent", publicValue(name));
        return false;
    }
    GError* rawError = nullptr;
    // This makes a private connection rather than the process-wide shared one, so closing it below
    // affects no other user of the bus. The message bus flag has GLib register with the bus first,
    // which must happen before signals can go out.
    ConnectionPtr connection(g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &rawError));
    ErrorPtr error(rawError);
    if (!connection) {
        log().error("The session bus could not be reached for {}: {}", publicValue(name),
                    publicValue(std::string_view(error ? error->message : "unknown error")));
        return false;
    }
    // The program may end right after posting: the signal is flushed and the connection closed here.
    g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
    rawError = nullptr;
    // The null destination makes the signal a broadcast. Emitting only queues the message, so the
    // flush decides whether it left the process. The two calls may share one error location
    // because the flush runs only when emitting succeeded and left it null.
    const bool sent =
        g_dbus_connection_emit_signal(connection.get(), nullptr, signal->objectPath.c_str(), signal->interface.c_str(),
                                      signal->member.c_str(), nullptr, &rawError) &&
        g_dbus_connection_flush_sync(connection.get(), nullptr, &rawError);
    error.reset(rawError);
    if (!sent) {
        log().error("{} could not be sent on the session bus: {}", publicValue(name),
                    publicValue(std::string_view(error ? error->message : "unknown error")));
    }
    // `error` owns the previous error by now. Without this reset the check below could free it a
    // second time, and GLib expects the location to be null. A failure to close does not change
    // the result.
    rawError = nullptr;
    g_dbus_connection_close_sync(connection.get(), nullptr, &rawError);
    if (rawError) g_error_free(rawError);
    return sent;
}

}  // namespace tovu::platform::SessionNotify
