/*
 * Records the first arrival at each launch milestone and publishes it as a signpost and, on
 * request, in a JSON file. mark() reads the clocks, stores both readings under one lock, and after
 * releasing it emits the signpost and rewrites the whole trace file from the stored maps. The
 * queries read the same maps under the same lock. The trace path and the estimated start reading
 * are worked out once, at first use, and then stay fixed.
 */
#include "TovuCore/Diagnostics/LaunchTrace.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuPlatform/base/EnumNames.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/log/Signposter.h"
#include "TovuPlatform/process/ProcessInfo.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

namespace tovu::LaunchTrace {

namespace {

// Both maps are keyed by milestone name and filled together under the mutex, so they hold the same
// keys.
struct State {
    std::mutex mutex;
    std::map<std::string, double> marks;
    std::map<std::string, std::uint64_t> uptimes;
};

// Never freed, so a thread that still marks while the process exits finds it intact.
State& state() {
    static State* const shared = new State();
    return *shared;
}

const platform::Signposter& signposter() {
    static const platform::Signposter* const shared =
        new platform::Signposter(std::string(TovuLog::subsystem), "PointsOfInterest");
    return *shared;
}

// The environment is read at the first call, and later changes to the variable have no effect.
// Unset and empty both mean that no trace file is written.
const std::optional<std::filesystem::path>& traceFile() {
    static const std::optional<std::filesystem::path>& file =
        *new std::optional<std::filesystem::path>([]() -> std::optional<std::filesystem::path> {
            const char* path = std::getenv("TOVU_LAUNCH_TRACE");
            if (path == nullptr || *path == '\0') {
                return std::nullopt;
            }
            return std::filesystem::path(path);
        }());
    return file;
}

// The uptime clock's reading at process start, estimated once from the clock and the date now.
std::uint64_t processStartUptime() {
    static const std::uint64_t uptime = [] {
        const Date now = Date::now();
        const std::uint64_t uptimeNow = platform::ProcessInfo::uptimeNanoseconds();
        // A process 2 s old at an uptime of 50 s gives 48 s, in nanoseconds. A start date later
        // than now counts as no time elapsed, and the subtraction below stops at zero, since an
        // unsigned value would wrap round.
        const double elapsed = std::max(0.0, now.secondsSince(processStart())) * 1e9;
        return uptimeNow - std::min(uptimeNow, static_cast<std::uint64_t>(elapsed));
    }();
    return uptime;
}

void writeTraceFile() {
    const auto& file = traceFile();
    if (!file) {
        return;
    }
    nlohmann::json trace;
    {
        // Only the copying happens under the lock, so a slow file write does not hold up other
        // threads that mark.
        std::lock_guard lock(state().mutex);
        trace["millisecondsSinceProcessStart"] = state().marks;
        trace["uptimeNanoseconds"] = state().uptimes;
    }
    trace["processStartUptimeNanoseconds"] = processStartUptime();
    try {
        // nlohmann's objects keep their keys sorted.
        platform::writeFileAtomically(*file, trace.dump(), 0600);
    } catch (const std::exception&) {
        // A trace file that cannot be written is skipped; marking goes on.
    }
}

}  // namespace

// These names are also the keys of marks() and of the trace file, so renaming one changes what
// their readers find.
constexpr auto milestoneNames = enumNames<Milestone>({
    {Milestone::appInit, "appInit"},
    {Milestone::modelReady, "modelReady"},
    {Milestone::windowRequested, "windowRequested"},
    {Milestone::windowShown, "windowShown"},
    {Milestone::noteRead, "noteRead"},
    {Milestone::editorLoaded, "editorLoaded"},
    {Milestone::editorDrawn, "editorDrawn"},
    {Milestone::interactive, "interactive"},
    {Milestone::prefetchRead, "prefetchRead"},
    {Milestone::didFinishLaunching, "didFinishLaunching"},
    {Milestone::catalogLoaded, "catalogLoaded"},
    {Milestone::vaultListed, "vaultListed"},
});

std::string_view rawValue(Milestone milestone) { return milestoneNames.name(milestone); }

Date processStart() { return platform::ProcessInfo::processStart(); }

// Rounds in tenths of a millisecond: 0.12346 s becomes 1234.6, rounds to 1235 and gives 123.5.
double roundedMilliseconds(double seconds) { return std::round(seconds * 10000) / 10; }

void mark(Milestone milestone) {
    // The clocks are read before the name is built and the lock is taken, so waiting for another
    // thread does not add to the recorded time.
    const std::uint64_t uptime = platform::ProcessInfo::uptimeNanoseconds();
    const double elapsed = Date::now().secondsSince(processStart());
    const std::string name(rawValue(milestone));
    {
        std::lock_guard lock(state().mutex);
        // emplace() leaves an existing entry alone, so a repeated mark ends here with no signpost
        // and no file write.
        if (!state().marks.emplace(name, roundedMilliseconds(elapsed)).second) {
            return;
        }
        state().uptimes.emplace(name, uptime);
    }
    // The lock must be released by now: writeTraceFile() takes it again, and a std::mutex cannot
    // be locked twice by the same thread.
    signposter().emitEvent("Launch", name);
    writeTraceFile();
}

bool hasReached(Milestone milestone) {
    std::lock_guard lock(state().mutex);
    return state().marks.contains(std::string(rawValue(milestone)));
}

std::map<std::string, double> marks() {
    std::lock_guard lock(state().mutex);
    // The copy is made while the lock is held, so the caller can read it freely as marking goes
    // on.
    return state().marks;
}

}  // namespace tovu::LaunchTrace
