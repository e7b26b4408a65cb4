#pragma once

#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/queues/CancellationToken.h"
#include "TovuPlatform/text/Utf16Text.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tovu::platform {
class MainQueue;
}

// Wakes its owner once the earliest reported instant has passed, so that a ticked repeating
// reminder shows open again when the day after its occurrence begins, without an edit of the note.
//
// The instant is a wall-clock date. A timer on the monotonic clock alone would stop while the
// machine sleeps and leave a ticked chip ticked for hours into the next day, so the clock waits
// on the main queue in steps of at most a minute and fires once the wall clock reads at least the
// instant plus half a second. Main thread only; pending steps hold the clock weakly, so one that
// comes after the clock is gone does nothing.
namespace tovu {

class MarkdownRepeatProgressClock : public std::enable_shared_from_this<MarkdownRepeatProgressClock> {
public:
    // `wallClock` reads the current date (tests pass their own).
    static std::shared_ptr<MarkdownRepeatProgressClock> make(platform::MainQueue& queue,
                                                             std::function<Date()> wallClock = &Date::now);

    // Asks to be woken at `date`; the earliest pending request wins.
    void schedule(Date date);
    // Drops any pending request.
    void cancel();
    // The instant the pending request serves.
    std::optional<Date> fireDate() const { return fireDate_; }
    void setOnFire(std::function<void()> handler) { onFire_ = std::move(handler); }

    // The paragraphs (terminator included) that hold "(@", each once, in text order.
    static std::vector<platform::Utf16Range> reminderParagraphs(std::u16string_view text);

private:
    MarkdownRepeatProgressClock(platform::MainQueue& queue, std::function<Date()> wallClock)
        : queue_(queue), wallClock_(std::move(wallClock)) {}
    void waitStep();
    void check();

    platform::MainQueue& queue_;
    std::function<Date()> wallClock_;
    std::function<void()> onFire_;
    std::optional<Date> fireDate_;
    std::optional<platform::CancellationToken> step_;
};

}  // namespace tovu
