#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Where the device is, asked of the GeoClue2 location service (org.freedesktop.GeoClue2) on the
// system bus, one position at a time: the manager gives us a client object, we name ourselves
// (DesktopId) and the accuracy we need, start it, take the first location it reports and stop it
// again, so the device is not followed between requests. Whether we may know the position at all
// is the service's (and its agent's) answer to the start.
//
// Contract:
// - `locate` may be called on any thread. All bus traffic and every callback run on one thread
//   of the client's own, with its own GLib main context; a callback may call `locate` again.
// - Each `locate` calls `decided` exactly once and then `located` exactly once, unless the client
//   is destroyed first (callbacks that have not run by then never run):
//     granted:     the service started our client; `located` gets its first valid location, or
//                  none when none came within `fixTimeout` or the bus went away meanwhile;
//     refused:     the service answered the start with an error (its agent said no, location is
//                  off), or refused us a client outright; `located` gets none;
//     unavailable: no system bus, no GeoClue service on it, or no answer in time; `located`
//                  gets none.
// - A `locate` asked while another runs joins it and shares its outcome.
// - The bus is the one DBUS_SYSTEM_BUS_ADDRESS names, else the system's socket, read whenever
//   the client has no open connection. The connection is the client's own, never GLib's shared
//   one, so a bus that closes does not end the process.
// - Destruction stops a started service client (waiting at most `callTimeout`) and ends the thread.
namespace tovu::platform {

class GeoClueClient {
public:
    enum class Access { granted, refused, unavailable };

    struct Fix {
        double latitude = 0;              // degrees north
        double longitude = 0;             // degrees east
        double accuracy = 0;              // metres
        std::optional<double> timestamp;  // Unix seconds, when the service gave one

        friend bool operator==(const Fix&, const Fix&) = default;
    };

    // GeoClue's accuracy levels.
    enum class Level : std::uint32_t { country = 1, city = 4, neighborhood = 5, street = 6, exact = 8 };

    struct Options {
        std::string desktopId;  // the .desktop file's name, without ".desktop", that agents ask about
        Level accuracy = Level::street;
        std::chrono::milliseconds fixTimeout{30'000};
        // Plain calls; the start waits longer, since the agent may ask the user first.
        std::chrono::milliseconds callTimeout{5'000};
        std::chrono::milliseconds startTimeout{120'000};
    };

    explicit GeoClueClient(Options options);
    ~GeoClueClient();
    GeoClueClient(const GeoClueClient&) = delete;
    GeoClueClient& operator=(const GeoClueClient&) = delete;

    void locate(std::function<void(Access)> decided, std::function<void(std::optional<Fix>)> located);

private:
    struct Core;
    std::unique_ptr<Core> core_;
};

}  // namespace tovu::platform
