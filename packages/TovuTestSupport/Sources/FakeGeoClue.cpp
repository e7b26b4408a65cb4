/*
 * Runs a private message bus and, on it, a mock location service whose answers the test chooses.
 * The constructor starts the bus and publishes its address as that of the system bus; serve() then
 * launches the service there and waits until it owns its name. The service records to a file in
 * folder_, which calls() reads back line by line. A step that fails leaves its reason in problem_.
 */
#include "TovuTestSupport/FakeGeoClue.h"

#include "TovuTestSupport/Commands.h"

#include <fmt/format.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace tovu::testing {
namespace {

// python3-dbusmock is installed for the system's interpreter, which need not be the first python3
// on PATH.
constexpr const char* python = "/usr/bin/python3";

}  // namespace

FakeGeoClue::FakeGeoClue() {
    // The daemon forks, so the command returns once the bus is up, having printed the address on
    // the first line and the process id on the second.
    const auto started = runCommand("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1");
    std::istringstream lines(started.output);
    std::getline(lines, address_);
    lines >> daemonPid_;
    if (!started.succeeded || address_.empty() || daemonPid_ <= 0) {
        problem_ = "dbus-daemon did not start (scripts/setup installs dbus): " + started.output;
        // Zero keeps the destructor from signalling a process that was never started.
        daemonPid_ = 0;
        return;
    }
    environment_ = std::make_unique<ScopedEnvironment>(
        std::vector<std::pair<std::string, std::optional<std::string>>>{{"DBUS_SYSTEM_BUS_ADDRESS", address_}});
}

FakeGeoClue::~FakeGeoClue() {
    // kill() takes 0 and negative numbers as process groups, so only a positive id may reach it.
    if (servicePid_ > 0) ::kill(static_cast<pid_t>(servicePid_), SIGTERM);
    if (daemonPid_ > 0) ::kill(static_cast<pid_t>(daemonPid_), SIGTERM);
}

bool FakeGeoClue::serve(const Answers& answers) {
    if (!ready()) return false;
    // The JSON object stays open here so that a location can follow, as in "refuse": false,
    // "delay_ms": 0, "location": [52.5, 13.4, 20].
    std::string parameters =
        fmt::format(R"({{"record": "{}", "refuse": {}, "delay_ms": {})", (folder_ / "calls").string(),
                    answers.refuse ? "true" : "false", answers.delayMs);
    if (answers.location) {
        const auto& [latitude, longitude, accuracy] = *answers.location;
        parameters += fmt::format(R"(, "location": [{}, {}, {}])", latitude, longitude, accuracy);
    }
    parameters += "}";
    const auto template_ = sourceRoot() / "testdata" / "geoclue" / "geoclue2.py";
    // The service runs in the background with its output in a file, so the shell returns at once
    // with its process id.
    const auto launched = runCommand(
        fmt::format("DBUS_SYSTEM_BUS_ADDRESS='{}' {} -m dbusmock --system --template '{}' -p '{}' >'{}' 2>&1 & echo $!",
                    address_, python, template_.string(), parameters, (folder_ / "service.log").string()));
    servicePid_ = std::atol(launched.output.c_str());
    // The shell succeeds once echo has run, even if the service dies at once; only the wait for
    // the name shows that it came up.
    if (!launched.succeeded || servicePid_ <= 0) {
        problem_ = "the fake location service did not start: " + launched.output;
        return false;
    }
    // Ready once the bus knows its name.
    const auto owned = runCommand(fmt::format(
        "for i in $(seq 200); do dbus-send --bus='{}' --print-reply --dest=org.freedesktop.DBus / "
        "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.GeoClue2 | grep -q 'boolean true' && exit 0; "
        "sleep 0.05; done; exit 1",
        address_));
    // With 200 tries and 0.05 seconds of sleep after each, giving up takes at least 10 seconds.
    if (!owned.succeeded) {
        problem_ = "the fake location service never took its name: " + readFile(folder_ / "service.log");
        return false;
    }
    return true;
}

std::vector<std::string> FakeGeoClue::calls() const {
    std::vector<std::string> lines;
    std::error_code error;
    if (!std::filesystem::exists(folder_ / "calls", error)) return lines;
    std::istringstream text(readFile(folder_ / "calls"));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

}  // namespace tovu::testing
