#pragma once

#include "TovuPlatform/queues/CancellationToken.h"
#include "TovuPlatform/queues/Clock.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace tovu::platform {

using Work = std::function<void()>;

// Runs one item of queued work. This is the queues' boundary for failures: what the work throws
// goes no further; it is logged as a fault naming `queue` (a cancellation only at debug level), so
// that one failing item neither ends the process nor stops the queue, and the next item runs.
void performWork(const Work& work, std::string_view queue) noexcept;

// The pending work of one queue, ordered by the moment each item may run and then by the order of
// posting, so that work posted now runs after delayed work that fell due earlier. Not thread-safe:
// the owning queue guards it with its own mutex, which runItem releases while work runs.
class WorkSchedule {
public:
    struct Item {
        Clock::TimePoint due;
        std::uint64_t sequence = 0;
        Clock::Duration interval{};  // zero for work that runs once
        CancellationToken token;
        Work work;
    };

    // Adds work that runs at `due`, then every `interval` after when the interval is positive.
    void add(Clock::TimePoint due, Clock::Duration interval, CancellationToken token, Work work);

    // Removes and returns the earliest item due at `now`, cancelled or not. Items posted at or
    // after `sequenceLimit` are left for a later call.
    std::optional<Item> takeDue(Clock::TimePoint now, std::uint64_t sequenceLimit = UINT64_MAX);

    // Runs a taken item unless it was cancelled (through performWork, naming `queue`), with `lock` (the owner's, held
    // on entry and on return) released meanwhile, so that the work may post to the same queue. A repeating item then
    // goes back for its next tick after the moment it began to run (ticks missed while the queue
    // was busy or the clock jumped are merged into this run); when a tick passed while the work
    // ran, it goes back due at once, so a timer never sleeps through a tick that was due. The work's captures are
    // destroyed unlocked too. Returns whether the work ran.
    bool runItem(Item item, std::unique_lock<std::mutex>& lock, const Clock& clock, std::string_view queue);

    // The two halves of runItem, for an owner that the work may destroy: perform runs the item (no
    // lock held) and destroys its captures unless it goes back, and tells whether it ran and, for
    // repeating work not cancelled, when it is due next; putBack then schedules it for that moment.
    struct Performed {
        bool ran = false;
        std::optional<Clock::TimePoint> next;
    };
    static Performed perform(Item& item, const Clock& clock, std::string_view queue);
    void putBack(Item item, Clock::TimePoint due) {
        add(due, item.interval, std::move(item.token), std::move(item.work));
    }

    std::optional<Clock::TimePoint> nextDue() const;
    std::uint64_t nextSequence() const { return nextSequence_; }
    // Hands out every pending item, so that the caller can destroy them with its lock released.
    WorkSchedule takeAll() { return std::exchange(*this, WorkSchedule()); }

private:
    struct Earlier {
        bool operator()(const Item& a, const Item& b) const {
            return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
        }
    };
    std::multiset<Item, Earlier> items_;
    std::uint64_t nextSequence_ = 0;
};

}  // namespace tovu::platform
