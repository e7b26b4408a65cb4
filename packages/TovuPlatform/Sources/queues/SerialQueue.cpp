#include "TovuPlatform/queues/SerialQueue.h"

#include "TovuPlatform/queues/ThreadPool.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tovu::platform {

namespace {

thread_local const SerialQueue* runningQueue = nullptr;

// After this many items in a row a sequence goes to the back of the pool's line, so that one busy
// queue cannot keep a pool thread from the others.
constexpr int itemsPerTurn = 64;

// Rings for delayed work on clocks that pass by themselves: one thread for every serial queue of
// the process. Ringing only asks a queue to look at its schedule, so an early or extra ring is
// harmless.
class Alarms {
public:
    static Alarms& shared() {
        // Never destroyed, like the shared pool: queues may still set alarms while statics go away.
        static Alarms* const alarms = new Alarms();
        return *alarms;
    }

    void set(std::chrono::steady_clock::time_point when, std::function<void()> ring) {
        {
            std::lock_guard lock(mutex_);
            pending_.emplace(when, std::move(ring));
            if (!thread_.joinable()) {
                thread_ = std::thread([this] { run(); });
            }
        }
        wake_.notify_one();
    }

private:
    void run() {
        pthread_setname_np(pthread_self(), "tovu-alarms");
        std::unique_lock lock(mutex_);
        for (;;) {
            if (pending_.empty()) {
                wake_.wait(lock);
                continue;
            }
            const auto first = pending_.begin();
            if (first->first > std::chrono::steady_clock::now()) {
                wake_.wait_until(lock, first->first);
                continue;
            }
            std::function<void()> ring = std::move(first->second);
            pending_.erase(first);
            lock.unlock();
            ring();
            ring = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> pending_;
    std::thread thread_;
};

}  // namespace

// Who runs the queue next. At most one drain of a queue is posted to the pool or running at a
// time; a post that arrives while one runs sets `again`, so the drain looks once more before it
// lets go. This block outlives the queue while a drain it posted still waits in the pool's line.
struct SerialQueue::Sequence : std::enable_shared_from_this<Sequence> {
    enum class State { idle, posted, running };

    explicit Sequence(SerialQueue& owner, ThreadPool& threads) : queue(&owner), pool(threads), label(owner.label()) {}

    // Makes sure a drain follows this call.
    void request() {
        std::lock_guard lock(mutex);
        if (stopping) {
            return;
        }
        if (state == State::idle) {
            postLocked();
        } else {
            again = true;
        }
    }

    void postLocked() {
        state = State::posted;
        again = false;
        pool.async([self = shared_from_this()] { self->start(); });
    }

    void start() {
        SerialQueue* owner = nullptr;
        {
            std::lock_guard lock(mutex);
            // The queue's destructor took this turn over, or the queue is gone.
            if (state != State::posted || queue == nullptr) {
                return;
            }
            state = State::running;
            owner = queue;
        }
        owner->drain(false);
    }

    // Called by the drain that ends its turn.
    void finish(bool moreDue, std::optional<Clock::Duration> nextIn, Clock::TimePoint nextDue) {
        std::lock_guard lock(mutex);
        if (!stopping && (moreDue || again)) {
            postLocked();
        } else {
            state = State::idle;
        }
        if (nextIn && !stopping && (!alarm || nextDue < *alarm)) {
            alarm = nextDue;
            Alarms::shared().set(std::chrono::steady_clock::now() + *nextIn, [weak = weak_from_this(), nextDue] {
                if (const auto self = weak.lock()) {
                    self->ring(nextDue);
                }
            });
        }
        finished.notify_all();
    }

    void ring(Clock::TimePoint due) {
        {
            std::lock_guard lock(mutex);
            if (alarm == due) {
                alarm.reset();
            }
        }
        request();
    }

    // Whether the queue was destroyed by the item its drain is running; see handOverToRunningDrain.
    bool wasHandedOver() {
        std::lock_guard lock(mutex);
        return handedOver;
    }

    // The due work that the queue handed over, run by the drain that outlived it.
    void runHandedOver() {
        std::vector<WorkSchedule::Item> items;
        {
            std::lock_guard lock(mutex);
            items = std::move(leftover);
        }
        for (auto& item : items) {
            if (!item.token.isCancelled()) {
                performWork(item.work, label);
            }
            item.work = nullptr;
        }
    }

    SerialQueue* queue;  // guarded by mutex; null once the queue is gone
    ThreadPool& pool;
    const std::string label;  // the queue's, for faults of work that outlives it
    bool handedOver = false;
    std::vector<WorkSchedule::Item> leftover;
    std::mutex mutex;
    std::condition_variable finished;
    State state = State::idle;
    bool again = false;
    bool stopping = false;
    std::optional<Clock::TimePoint> alarm;  // the earliest alarm set and not yet rung
};

SerialQueue::SerialQueue(std::string label, std::shared_ptr<Clock> clock, ThreadPool* pool)
    : WorkQueue(std::move(clock)),
      label_(std::move(label)),
      sequence_(std::make_shared<Sequence>(*this, pool ? *pool : ThreadPool::shared())) {
    // A manual clock's jump may make delayed work due; the system clock never jumps.
    clockListener_ = clock_->addAdvanceListener([sequence = sequence_.get()] { sequence->request(); });
}

SerialQueue::~SerialQueue() {
    clock_->removeAdvanceListener(clockListener_);
    if (isCurrent()) {
        handOverToRunningDrain();
        return;
    }
    {
        std::unique_lock lock(sequence_->mutex);
        sequence_->stopping = true;
        sequence_->finished.wait(lock, [this] { return sequence_->state != Sequence::State::running; });
        // A drain still waiting in the pool's line finds its turn taken and leaves at once.
        sequence_->state = Sequence::State::running;
    }
    drain(true);
    std::lock_guard lock(sequence_->mutex);
    sequence_->queue = nullptr;
    sequence_->state = Sequence::State::idle;
}

void SerialQueue::handOverToRunningDrain() {
    std::vector<WorkSchedule::Item> due;
    WorkSchedule dropped;
    {
        std::lock_guard lock(mutex_);
        const Clock::TimePoint now = clock_->now();
        while (auto item = schedule_.takeDue(now)) {
            due.push_back(std::move(*item));
        }
        dropped = schedule_.takeAll();
    }
    dropped = WorkSchedule();  // captures destroyed unlocked, as in drain
    std::lock_guard lock(sequence_->mutex);
    sequence_->stopping = true;
    sequence_->queue = nullptr;
    sequence_->handedOver = true;
    sequence_->leftover = std::move(due);
}

bool SerialQueue::isCurrent() const { return runningQueue == this; }

const SerialQueue* SerialQueue::current() { return runningQueue; }

void SerialQueue::didPost() { sequence_->request(); }

void SerialQueue::drain(bool finalDrain) {
    // Held here, not reached through the queue: an item may destroy the queue (see
    // handOverToRunningDrain), and then this drain goes on with these alone.
    const std::shared_ptr<Sequence> sequence = sequence_;
    const std::shared_ptr<Clock> clock = clock_;
    const SerialQueue* const outer = std::exchange(runningQueue, this);
    std::unique_lock lock(mutex_);
    int ran = 0;
    bool moreDue = false;
    while (auto item = schedule_.takeDue(clock->now())) {
        lock.unlock();
        const WorkSchedule::Performed performed = WorkSchedule::perform(*item, *clock, sequence->label);
        if (sequence->wasHandedOver()) {
            item.reset();
            runningQueue = outer;
            sequence->runHandedOver();
            return;
        }
        lock.lock();
        if (performed.next) {
            schedule_.putBack(std::move(*item), *performed.next);
        }
        if (++ran >= itemsPerTurn && !finalDrain) {
            const auto next = schedule_.nextDue();
            moreDue = next && *next <= clock_->now();
            break;
        }
    }
    if (finalDrain) {
        WorkSchedule dropped = schedule_.takeAll();
        lock.unlock();
        dropped = WorkSchedule();
        runningQueue = outer;
        return;
    }
    std::optional<Clock::Duration> nextIn;
    Clock::TimePoint nextDue{};
    if (const auto next = schedule_.nextDue(); next && clock_->passesByItself()) {
        nextDue = *next;
        nextIn = std::max(*next - clock_->now(), Clock::Duration::zero());
    }
    lock.unlock();
    runningQueue = outer;
    sequence_->finish(moreDue, nextIn, nextDue);
}

void SerialQueue::refuseWaiting() const {
    if (const SerialQueue* other = runningQueue) {
        throw QueueMisuseError("SerialQueue::sync on \"" + label_ + "\" from work of \"" + other->label_ +
                               "\": a queue's work must not wait for another queue; post with async instead.");
    }
    if (ThreadPool::isWorkerThread()) {
        throw QueueMisuseError("SerialQueue::sync on \"" + label_ +
                               "\" from a thread pool worker: pool work must not wait for queued work; post with "
                               "async instead.");
    }
}

}  // namespace tovu::platform
