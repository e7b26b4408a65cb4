#include "TovuPlatform/queues/WorkSchedule.h"

#include "TovuPlatform/log/Logger.h"

#include <exception>
#include <utility>

namespace tovu::platform {

void performWork(const Work& work, std::string_view queue) noexcept {
    // Under the app's subsystem, so that the log archive collects queue faults with the rest.
    // Made once and never destroyed, so that work running during exit still has it; a process that
    // cannot allocate it at its first work item has nothing to log with.
    static const Logger* const log =
        new Logger("app.tovu.mac", "queues");  // NOLINT(bugprone-unhandled-exception-at-new)
    try {
        work();
    } catch (const CancellationError&) {
        log->debug("Work on {} ended cancelled", publicValue(queue));
    } catch (const std::exception& error) {
        // The message may name a note or a path, so it stays private.
        log->fault("Work on {} threw and was dropped: {}", publicValue(queue), std::string_view(error.what()));
    } catch (...) {
        log->fault("Work on {} threw something that is not an exception and was dropped", publicValue(queue));
    }
}

void WorkSchedule::add(Clock::TimePoint due, Clock::Duration interval, CancellationToken token, Work work) {
    items_.insert(Item{due, nextSequence_++, interval, std::move(token), std::move(work)});
}

std::optional<WorkSchedule::Item> WorkSchedule::takeDue(Clock::TimePoint now, std::uint64_t sequenceLimit) {
    for (auto it = items_.begin(); it != items_.end() && it->due <= now; ++it) {
        if (it->sequence < sequenceLimit) {
            return std::move(items_.extract(it).value());
        }
    }
    return std::nullopt;
}

bool WorkSchedule::runItem(Item item, std::unique_lock<std::mutex>& lock, const Clock& clock, std::string_view queue) {
    lock.unlock();
    const Performed performed = perform(item, clock, queue);
    lock.lock();
    if (performed.next) {
        putBack(std::move(item), *performed.next);
    }
    return performed.ran;
}

WorkSchedule::Performed WorkSchedule::perform(Item& item, const Clock& clock, std::string_view queue) {
    const Clock::TimePoint started = clock.now();
    const bool runs = !item.token.isCancelled();
    if (runs) {
        performWork(item.work, queue);
    }
    if (item.interval > Clock::Duration::zero() && !item.token.isCancelled()) {
        const Clock::TimePoint now = clock.now();
        Clock::TimePoint next = item.due + item.interval;
        // Ticks that passed before this run began are covered by it.
        if (next <= started) {
            next += item.interval * ((started - next) / item.interval + 1);
        }
        // A tick that passed while the work ran is owed one more run, at once.
        if (next <= now) {
            next += item.interval * ((now - next) / item.interval);
        }
        return {runs, next};
    }
    item.work = nullptr;
    return {runs, std::nullopt};
}

std::optional<Clock::TimePoint> WorkSchedule::nextDue() const {
    if (items_.empty()) {
        return std::nullopt;
    }
    return items_.begin()->due;
}

}  // namespace tovu::platform
