/*
 * Measures how long a small task waits on the main queue and turns long waits into JSON hang
 * reports. A repeating timer on the watchdog's own queue runs check(), which decides under the
 * lock what is due, then posts and writes after releasing it. The task on the main queue only
 * notes when it ran, and the next check picks that up. The state is shared between the two threads
 * and outlives the watchdog if a task is still queued.
 */
#include "TovuCore/Diagnostics/HangWatchdog.h"

#include "TovuCore/Diagnostics/DiagnosticPayload.h"
#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/json/Iso8601.h"

#include <unistd.h>

#include <cmath>
#include <mutex>
#include <optional>

namespace tovu {

namespace Key = DiagnosticPayloadKey;

namespace {

// hang-<seconds>-<nanoseconds>-<pid>.json, the form crash payloads are named in too.
std::string pendingName(Date detected) {
    // Rounding down keeps the fraction at or above zero even before 1970. A time of 1767608430.25
    // gives "hang-1767608430-250000000-" and the process id.
    const double whole = std::floor(detected.unixSeconds());
    return "hang-" + std::to_string(static_cast<std::int64_t>(whole)) + "-" +
           std::to_string(static_cast<std::int64_t>((detected.unixSeconds() - whole) * 1e9)) + "-" +
           std::to_string(::getpid()) + ".json";
}

}  // namespace

// The heartbeat in flight. The main queue answers it from its own thread.
struct HangWatchdog::State {
    // Guards all the fields below; check() and the heartbeat's task both take it.
    std::mutex mutex;
    std::uint64_t nextBeat = 0;
    std::optional<std::uint64_t> beat;  // the heartbeat waiting to run, if any
    // Read from the configured clock and used for durations; postedDate is the calendar time of
    // the same moment, for the report.
    platform::Clock::TimePoint postedAt;
    Date postedDate;
    std::optional<platform::Clock::TimePoint> answeredAt;
    std::optional<std::filesystem::path> reported;  // the payload written for this heartbeat
};

HangWatchdog::HangWatchdog(platform::MainQueue& mainQueue, Configuration configuration)
    : mainQueue_(mainQueue),
      configuration_(std::move(configuration)),
      state_(std::make_shared<State>()),
      queue_("app.tovu.hang-watchdog", configuration_.clock) {
    // Started last, when the members that check() uses are set up.
    timer_ = queue_.repeating(configuration_.checkInterval, [this] { check(); });
}

HangWatchdog::~HangWatchdog() { timer_.cancel(); }

// With the default settings, a heartbeat posted at 10.00 s and answered at 13.10 s is reported by
// the check at 12.00 s with 2.0 s, and the check at 13.25 s rewrites the report with 3.1 s and
// posts the next heartbeat.
void HangWatchdog::check() {
    const auto now = configuration_.clock->now();
    std::optional<std::uint64_t> newBeat;
    std::optional<std::filesystem::path> payloadPath;
    platform::Clock::Duration stalled{};
    Date begin;
    {
        std::lock_guard lock(state_->mutex);
        State& state = *state_;
        if (state.beat && state.answeredAt && state.reported) {
            // The main queue ran again: the reported hang gets its whole duration.
            payloadPath = state.reported;
            stalled = *state.answeredAt - state.postedAt;
            begin = state.postedDate;
        } else if (state.beat && !state.answeredAt && !state.reported &&
                   now - state.postedAt >= configuration_.threshold) {
            // Fixing the path here makes the later rewrite replace this file instead of adding a
            // second. It is kept even if the first write fails, so the rewrite tries again.
            state.reported = configuration_.pendingDirectory / pendingName(Date::now());
            payloadPath = state.reported;
            stalled = now - state.postedAt;
            begin = state.postedDate;
        }
        // An unanswered heartbeat stays in flight, so a blocked main queue gathers one task rather
        // than one for each check.
        if (!state.beat || state.answeredAt) {
            newBeat = state.nextBeat++;
            state.beat = newBeat;
            state.postedAt = now;
            state.postedDate = Date::now();
            state.answeredAt.reset();
            state.reported.reset();
        }
    }
    if (newBeat) {
        // The task captures its own share of the state and the clock, not this object, so it may
        // run after the watchdog is destroyed.
        mainQueue_.async([state = state_, beat = *newBeat, clock = configuration_.clock] {
            std::lock_guard lock(state->mutex);
            if (state->beat == beat) {
                state->answeredAt = clock->now();
            }
        });
    }
    if (!payloadPath) {
        return;
    }
    const double seconds = std::chrono::duration<double>(stalled).count();
    nlohmann::json hang;
    hang[Key::metaData] = {{Key::appVersion, configuration_.appVersion}, {Key::hangDuration, seconds}};
    // The end is the start plus the measured duration, so the three values agree even if the
    // calendar clock was changed during the stall.
    const nlohmann::json payload = {
        {Key::hangDiagnostics, nlohmann::json::array({hang})},
        {Key::timeStampBegin, platform::iso8601String(begin, 3)},
        {Key::timeStampEnd, platform::iso8601String(begin.addingSeconds(seconds), 3)},
    };
    try {
        platform::createDirectories(configuration_.pendingDirectory, 0700);
        platform::writeFileAtomically(*payloadPath, payload.dump(), 0600);
    } catch (const std::exception& error) {
        // The hang is lost; the watchdog goes on.
        TovuLog::performance().error("Could not keep a hang report: {}", platform::publicValue(error.what()));
    }
}

}  // namespace tovu
