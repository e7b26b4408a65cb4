/*
 * Asks GeoClue over the system D-Bus for the device's position, one attempt at a time, and tells
 * callers first whether access was granted, then the fix or none. Public calls are posted to a
 * thread that the Core owns; the connection, phase and waiting callbacks are used only there, so
 * they need no lock. An attempt connects, obtains a service client, describes it, starts it, and
 * ends with the first usable location, a timeout or a failure. Requests made during an attempt
 * share its outcome. Destruction posts the shut-down, waits for outstanding calls and joins the
 * thread.
 */
#include "TovuPlatform/location/GeoClueClient.h"

#include "TovuPlatform/log/Logger.h"

#include <gio/gio.h>

#include <cmath>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tovu::platform {
namespace {

constexpr const char* service = "org.freedesktop.GeoClue2";
constexpr const char* managerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* managerInterface = "org.freedesktop.GeoClue2.Manager";
constexpr const char* clientInterface = "org.freedesktop.GeoClue2.Client";
constexpr const char* locationInterface = "org.freedesktop.GeoClue2.Location";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";

const Logger& logger() {
    static const Logger& instance = *new Logger("app.tovu", "location");
    return instance;
}

// Errors that say the service never answered (or is not there), as opposed to an answer of no.
bool isTransportError(const GError* error) {
    // Local failures: the connection closed, the call timed out or was cancelled.
    if (!g_dbus_error_is_remote_error(error)) return true;
    // The name is a copy to free and `remote` only views it, so the comparisons finish before
    // g_free. The Spawn prefix covers the bus failing to start the service, such as
    // Spawn.ExecFailed.
    gchar* name = g_dbus_error_get_remote_error(error);
    const std::string_view remote(name ? name : "");
    const bool transport =
        remote == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        remote == "org.freedesktop.DBus.Error.NameHasNoOwner" || remote == "org.freedesktop.DBus.Error.NoReply" ||
        remote == "org.freedesktop.DBus.Error.Timeout" || remote == "org.freedesktop.DBus.Error.TimedOut" ||
        remote == "org.freedesktop.DBus.Error.Disconnected" || remote == "org.freedesktop.DBus.Error.NoServer" ||
        remote.starts_with("org.freedesktop.DBus.Error.Spawn.");
    g_free(name);
    return transport;
}

// A null error gives false, so `send` can ask this about calls that succeeded.
bool isCancelled(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

std::optional<double> doubleIn(GVariant* properties, const char* key) {
    double value = 0;
    // The "d" makes the lookup fail for a value of another type as well as for a missing key.
    if (!g_variant_lookup(properties, key, "d", &value)) return std::nullopt;
    return value;
}

// A location object's properties as a fix; none when they do not make a position on the earth.
std::optional<GeoClueClient::Fix> fixFrom(GVariant* properties) {
    const auto latitude = doubleIn(properties, "Latitude");
    const auto longitude = doubleIn(properties, "Longitude");
    const auto accuracy = doubleIn(properties, "Accuracy");
    if (!latitude || !longitude || !accuracy) return std::nullopt;
    // NaN has to be caught here: its comparisons are false, so the range test below would let it
    // through.
    if (!std::isfinite(*latitude) || !std::isfinite(*longitude) || !std::isfinite(*accuracy)) return std::nullopt;
    // The limits themselves pass: latitude 90 or longitude -180 is a position, latitude 90.1 is
    // not.
    if (std::abs(*latitude) > 90 || std::abs(*longitude) > 180 || *accuracy < 0) return std::nullopt;
    GeoClueClient::Fix fix{*latitude, *longitude, *accuracy, std::nullopt};
    guint64 seconds = 0;
    guint64 microseconds = 0;
    // Whole seconds and microseconds become fractional seconds: (1700000000, 250000) gives
    // 1700000000.25. A missing or zero time leaves the fix without a timestamp but still usable.
    if (g_variant_lookup(properties, "Timestamp", "(tt)", &seconds, &microseconds) && seconds > 0) {
        fix.timestamp = static_cast<double>(seconds) + static_cast<double>(microseconds) / 1e6;
    }
    return fix;
}

}  // namespace

// GLib callbacks hold raw pointers to this object. They stay valid because the destructor joins
// the thread, and the thread ends only once no call is in flight.
struct GeoClueClient::Core {
    using Reply = std::function<void(GVariant* reply, GError* error)>;
    // The usual round is in this order and back to idle. `connecting` is skipped when a connection
    // is kept, `asking` covers both GetClient and the property settings, and a failure up to
    // `starting` returns straight to idle.
    enum class Phase { idle, connecting, asking, starting, started, stopping };

    explicit Core(Options given) : options(std::move(given)) {
        context = g_main_context_new();
        loop = g_main_loop_new(context, FALSE);
        cancellable = g_cancellable_new();
        // Started last, in the body, so that the context, the loop and the members declared after
        // `thread` are initialised before `run` reads them.
        thread = std::thread([this] { run(); });
    }

    ~Core() {
        // Posted, not called, so that the quit happens inside the running loop: a quit issued
        // before g_main_loop_run would be lost and the join would wait forever. The join also
        // means the client must not be destroyed from one of its own callbacks, which run on this
        // thread.
        post([this] { shutDown(); });
        thread.join();
        g_object_unref(cancellable);
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    // Runs `work` on the client's thread, always later (never inside the caller's own call).
    void post(std::function<void()> work) {
        GSource* source = g_idle_source_new();
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                // One run is enough; removing the source also triggers the notify that deletes the
                // function.
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(work)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        g_source_attach(source, context);
        // The context holds its own reference after the attach.
        g_source_unref(source);
    }

    void run() {
        // GIO delivers replies and signals to the context that is the thread's default when the
        // call is made. Without this they would go to the global default context, outside this
        // thread.
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        // Calls cancelled by the shut-down (and the last Stop) still answer here; their callbacks
        // own memory that must be freed.
        while (inFlight > 0) g_main_context_iteration(context, TRUE);
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
            connection = nullptr;
        }
        g_main_context_pop_thread_default(context);
    }

    void shutDown() {
        closing = true;
        cancelFixTimer();
        unsubscribe();
        // Ends the waits for pending replies early, so that the drain in `run` need not sit out
        // their timeouts.
        g_cancellable_cancel(cancellable);
        // A started service client keeps locating the device until it is stopped.
        if (connection && !clientPath.empty() && (phase == Phase::started || phase == Phase::starting)) {
            callUncancelled(clientPath.c_str(), clientInterface, "Stop", nullptr, [](GVariant*, GError*) {});
        }
        // Callers still waiting are dropped without being called.
        waitingToDecide.clear();
        waitingForFix.clear();
        g_main_loop_quit(loop);
    }

    // -- one attempt ------------------------------------------------------------------------

    void locate(std::function<void(Access)> decided, std::function<void(std::optional<Fix>)> located) {
        if (closing) return;
        waitingForFix.push_back(std::move(located));
        // A decision is held only between the grant and the end of the attempt; a caller who joins
        // in that span hears it at once and then waits for the same fix.
        if (decision) {
            decided(*decision);
        } else {
            waitingToDecide.push_back(std::move(decided));
        }
        // An attempt under way answers this caller too. In `stopping` the last attempt has already
        // given its result, so a new one begins without waiting for the Stop's reply, which the
        // raised number makes stale.
        if (phase != Phase::idle && phase != Phase::stopping) return;
        ++attempt;
        decision.reset();
        early.reset();
        connect();
    }

    void connect() {
        // The service's client belongs to the connection that asked for it, so its path is dropped
        // together with a closed connection.
        if (connection && g_dbus_connection_is_closed(connection)) {
            g_object_unref(connection);
            connection = nullptr;
            clientPath.clear();
        }
        if (connection) return askForClient();
        phase = Phase::connecting;
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
        if (!address) {
            logger().info("No system bus: {}", publicValue(std::string(error->message)));
            g_error_free(error);
            return decide(Access::unavailable);
        }
        ++inFlight;
        // The attempt's number travels with the request, so that the answer can be matched to the
        // attempt that made it.
        auto* self = new std::pair<Core*, std::uint64_t>(this, attempt);
        // A connection of our own, not the shared one from g_bus_get: `run` closes it at the end,
        // which would cut off other users of a shared one.
        g_dbus_connection_new_for_address(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancellable,
            [](GObject*, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::pair<Core*, std::uint64_t>> self(
                    static_cast<std::pair<Core*, std::uint64_t>*>(data));
                Core& core = *self->first;
                --core.inFlight;
                GError* error = nullptr;
                GDBusConnection* made = g_dbus_connection_new_for_address_finish(result, &error);
                if (!made) {
                    const bool cancelled = isCancelled(error);
                    if (!cancelled)
                        logger().info("The system bus refused us: {}", publicValue(std::string(error->message)));
                    g_error_free(error);
                    if (!cancelled && self->second == core.attempt) core.decide(Access::unavailable);
                    return;
                }
                // The connection can complete although the shut-down cancelled it. `run` closes
                // only the stored one, so this one is closed here.
                if (core.closing) {
                    g_dbus_connection_close_sync(made, nullptr, nullptr);
                    g_object_unref(made);
                    return;
                }
                core.connection = made;
                // With exit-on-close set, losing the bus would end the whole process; `busClosed`
                // ends the attempt instead.
                g_dbus_connection_set_exit_on_close(made, FALSE);
                g_signal_connect(made, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer data) {
                                     static_cast<Core*>(data)->busClosed();
                                 }),
                                 &core);
                if (self->second == core.attempt) core.askForClient();
            },
            self);
        g_free(address);
    }

    void askForClient() {
        phase = Phase::asking;
        // A client kept from an earlier attempt on this connection is used again, but described
        // anew.
        if (!clientPath.empty()) return describeClient();
        call(managerPath, managerInterface, "GetClient", nullptr, G_VARIANT_TYPE("(o)"), options.callTimeout,
             [this](GVariant* reply, GError* error) {
                 if (error) return failed("GetClient", error, false);
                 // "&o" borrows the string from the reply, which `send` releases after this
                 // callback; the assignment to `clientPath` makes the copy.
                 const gchar* path = nullptr;
                 g_variant_get(reply, "(&o)", &path);
                 clientPath = path;
                 describeClient();
             });
    }

    // Names us and the accuracy we need; both must be set before the start.
    void describeClient() {
        setProperty("DesktopId", g_variant_new_string(options.desktopId.c_str()), [this] {
            setProperty("RequestedAccuracyLevel", g_variant_new_uint32(static_cast<std::uint32_t>(options.accuracy)),
                        [this] { start(); });
        });
    }

    // `name` is kept as a pointer until the reply comes, so it must outlive the call, as the
    // literals passed above do. The floating `value` is taken over by the new tuple.
    void setProperty(const char* name, GVariant* value, std::function<void()> then) {
        call(clientPath.c_str(), propertiesInterface, "Set", g_variant_new("(ssv)", clientInterface, name, value),
             nullptr, options.callTimeout, [this, name, then = std::move(then)](GVariant*, GError* error) {
                 if (error) return failed(name, error, false);
                 then();
             });
    }

    void start() {
        phase = Phase::starting;
        // Listening comes before the Start, since the service may report a location before it
        // answers. The phase is already `starting`, so `readLocation` accepts such a report and
        // keeps it in `early`.
        subscribe();
        call(clientPath.c_str(), clientInterface, "Start", nullptr, nullptr, options.startTimeout,
             [this](GVariant*, GError* error) {
                 if (error) {
                     unsubscribe();
                     return failed("Start", error, true);
                 }
                 phase = Phase::started;
                 // The decision goes out before the fix, even when an early fix is at hand, so
                 // callers hear of the grant first.
                 decide(Access::granted);
                 if (early) return deliver(std::exchange(early, std::nullopt));
                 startFixTimer();
                 // A service that already knew the position may have set it before we listened.
                 call(clientPath.c_str(), propertiesInterface, "Get",
                      g_variant_new("(ss)", clientInterface, "Location"), G_VARIANT_TYPE("(v)"), options.callTimeout,
                      [this](GVariant* reply, GError* error) {
                          // A failure here is ignored: a later signal or the timer still ends the
                          // attempt. The phase test covers a fix delivered while this call was
                          // under way.
                          if (error || phase != Phase::started) return;
                          GVariant* value = nullptr;
                          g_variant_get(reply, "(v)", &value);
                          // The variant may hold another type, which g_variant_get_string must not
                          // be given for a path.
                          if (g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
                              readLocation(g_variant_get_string(value, nullptr));
                          }
                          g_variant_unref(value);
                      });
             });
    }

    void subscribe() {
        // Keeps at most one subscription, so that a signal is not handled twice.
        unsubscribe();
        subscription = g_dbus_connection_signal_subscribe(
            connection, service, clientInterface, "LocationUpdated", clientPath.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
                // The signal's arguments come from another process; g_variant_get needs the exact
                // type. The first path, the older location, is skipped below.
                if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oo)"))) return;
                const gchar* newer = nullptr;
                g_variant_get(parameters, "(&o&o)", nullptr, &newer);
                static_cast<Core*>(data)->readLocation(newer);
            },
            this, nullptr);
    }

    void unsubscribe() {
        if (subscription != 0 && connection) g_dbus_connection_signal_unsubscribe(connection, subscription);
        subscription = 0;
    }

    void readLocation(const std::string& path) {
        // "/" is how the service says that it has no location yet.
        if (path.empty() || path == "/") return;
        // Locations matter only between the Start and the first fix; a late signal causes no
        // further call.
        if (phase != Phase::starting && phase != Phase::started) return;
        call(path.c_str(), propertiesInterface, "GetAll", g_variant_new("(s)", locationInterface),
             G_VARIANT_TYPE("(a{sv})"), options.callTimeout, [this](GVariant* reply, GError* error) {
                 if (error) return;
                 GVariant* properties = g_variant_get_child_value(reply, 0);
                 auto fix = fixFrom(properties);
                 g_variant_unref(properties);
                 // A location that does not make a position is passed over; the next may.
                 if (!fix) return;
                 // Checked again because the phase may have moved on during the call. Of two reads
                 // under way after the start, the first usable one delivers and sets `stopping`,
                 // and the second matches neither branch.
                 if (phase == Phase::starting) {
                     early = fix;
                 } else if (phase == Phase::started) {
                     deliver(fix);
                 }
             });
    }

    void startFixTimer() {
        // `fixTimer` holds one reference of ours besides the context's, so an old timer is
        // cancelled before the pointer is replaced.
        cancelFixTimer();
        fixTimer = g_timeout_source_new(static_cast<guint>(options.fixTimeout.count()));
        g_source_set_callback(
            fixTimer,
            [](gpointer data) -> gboolean {
                auto& core = *static_cast<Core*>(data);
                // The pointer is cleared before `deliver`, whose cancelFixTimer then finds nothing
                // to destroy. The context keeps the source alive until this callback returns.
                g_source_unref(std::exchange(core.fixTimer, nullptr));
                core.deliver(std::nullopt);
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(fixTimer, context);
    }

    void cancelFixTimer() {
        if (!fixTimer) return;
        // Destroying detaches the source from the context; our own reference still has to be
        // released.
        g_source_destroy(fixTimer);
        g_source_unref(std::exchange(fixTimer, nullptr));
    }

    // -- outcomes ---------------------------------------------------------------------------

    void failed(std::string_view step, GError* error, bool answerIsRefusal) {
        const bool transport = isTransportError(error);
        // An answer of no to Start counts as a refusal whatever its error name, while GetClient or
        // a property setting needs AccessDenied. A timeout of Start is a transport error and so
        // gives `unavailable`.
        const bool refused =
            !transport && (answerIsRefusal || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED));
        logger().info("GeoClue {} failed: {}", publicValue(std::string(step)),
                      publicValue(std::string(error->message)));
        decide(refused ? Access::refused : Access::unavailable);
    }

    void decide(Access access) {
        decision = access;
        for (auto& decided : std::exchange(waitingToDecide, {})) decided(access);
        // Only a grant leaves the attempt open. Otherwise those waiting for a fix get none right
        // after the decision.
        if (access != Access::granted) finishWith(std::nullopt);
    }

    // The first fix (or the give-up) ends the attempt; the service's client is stopped.
    void deliver(std::optional<Fix> fix) {
        cancelFixTimer();
        unsubscribe();
        // Set before `finishWith`, which would otherwise go to idle while the Stop is still
        // unanswered.
        phase = Phase::stopping;
        const std::uint64_t stopped = attempt;
        call(clientPath.c_str(), clientInterface, "Stop", nullptr, nullptr, options.callTimeout,
             [this, stopped](GVariant*, GError*) {
                 // The error is not looked at: a failed Stop also returns to idle. If a new
                 // attempt has begun meanwhile, its phase is left alone.
                 if (attempt == stopped && phase == Phase::stopping) phase = Phase::idle;
             });
        finishWith(fix);
    }

    void finishWith(std::optional<Fix> fix) {
        if (phase != Phase::stopping) phase = Phase::idle;
        // Cleared before the callbacks, so that the next attempt does not start with this one's
        // grant or location.
        decision.reset();
        early.reset();
        for (auto& located : std::exchange(waitingForFix, {})) located(fix);
    }

    void busClosed() {
        if (closing) return;
        // The path means nothing on a later connection; emptied, it makes the next attempt call
        // GetClient again.
        clientPath.clear();
        switch (phase) {
            // After the start there may be no call under way to fail, only the wait for a signal
            // that can no longer come, so the attempt is ended here.
            case Phase::started:
                cancelFixTimer();
                unsubscribe();
                phase = Phase::idle;
                finishWith(std::nullopt);
                break;
            case Phase::stopping:
                // The callers were answered in `deliver`, so only the phase is left to reset.
                phase = Phase::idle;
                break;
            default:
                // Calls under way fail on their own and end the attempt.
                break;
        }
    }

    // -- calls ------------------------------------------------------------------------------

    struct Pending {
        Core* core;
        // The attempt current when the call was sent, compared with the Core's when the reply
        // arrives.
        std::uint64_t attempt;
        Reply reply;
        // False only for the Stop of a shut-down, whose reply is handed on even though the client
        // is closing.
        bool checkAttempt;
    };

    void call(const char* path, const char* interface, const char* method, GVariant* parameters,
              const GVariantType* replyType, std::chrono::milliseconds timeout, Reply reply) {
        send(path, interface, method, parameters, replyType, timeout, std::move(reply), cancellable, true);
    }

    // For the Stop of a shut-down, which must still reach the service.
    void callUncancelled(const char* path, const char* interface, const char* method, GVariant* parameters,
                         Reply reply) {
        send(path, interface, method, parameters, nullptr, options.callTimeout, std::move(reply), nullptr, false);
    }

    void send(const char* path, const char* interface, const char* method, GVariant* parameters,
              const GVariantType* replyType, std::chrono::milliseconds timeout, Reply reply, GCancellable* cancel,
              bool checkAttempt) {
        // Raised before the call and lowered in its callback; `run` drains the context until this
        // is back to zero, so that each Pending is freed.
        ++inFlight;
        g_dbus_connection_call(
            connection, service, path, interface, method, parameters, replyType, G_DBUS_CALL_FLAGS_NONE,
            static_cast<gint>(timeout.count()), cancel,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                Core& core = *pending->core;
                --core.inFlight;
                GError* error = nullptr;
                // A reply that does not match `replyType` comes back as an error, so callbacks
                // that pass a type can unpack the answer without checking it.
                GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                // A reply to an attempt that has ended, or to a client shutting down, changes nothing.
                const bool current = !pending->checkAttempt ||
                                     (!core.closing && pending->attempt == core.attempt && !isCancelled(error));
                // The reply function borrows both pointers, which are released just below; what it
                // wants to keep it must copy.
                if (current) pending->reply(answer, error);
                if (answer) g_variant_unref(answer);
                if (error) g_error_free(error);
            },
            new Pending{this, attempt, std::move(reply), checkAttempt});
    }

    Options options;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GCancellable* cancellable = nullptr;
    std::thread thread;

    // The rest belongs to the client's thread.
    GDBusConnection* connection = nullptr;
    std::string clientPath;
    guint subscription = 0;
    GSource* fixTimer = nullptr;
    Phase phase = Phase::idle;
    // Raised for each new attempt. A reply sent under attempt 3 that arrives after a new `locate`
    // has made this 4 is dropped.
    std::uint64_t attempt = 0;
    // Set while an attempt is granted and waiting for its fix; `finishWith` clears it.
    std::optional<Access> decision;
    std::optional<Fix> early;  // a location reported before the start's answer
    std::vector<std::function<void(Access)>> waitingToDecide;
    std::vector<std::function<void(std::optional<Fix>)>> waitingForFix;
    int inFlight = 0;
    bool closing = false;
};

GeoClueClient::GeoClueClient(Options options) : core_(std::make_unique<Core>(std::move(options))) {}

// Defined here, where Core is complete, because the unique_ptr has to delete it.
GeoClueClient::~GeoClueClient() = default;

void GeoClueClient::locate(std::function<void(Access)> decided, std::function<void(std::optional<Fix>)> located) {
    Core* core = core_.get();
    // The raw pointer is enough, since Core's destructor joins the thread that runs this work.
    // Because the work is posted, a callback may call `locate` again without re-entering the state
    // it was called from.
    core->post([core, decided = std::move(decided), located = std::move(located)]() mutable {
        core->locate(std::move(decided), std::move(located));
    });
}

}  // namespace tovu::platform
