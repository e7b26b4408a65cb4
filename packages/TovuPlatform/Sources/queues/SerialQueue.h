#pragma once

#include "TovuPlatform/base/Error.h"
#include "TovuPlatform/queues/WorkQueue.h"

#include <future>
#include <memory>
#include <string>
#include <type_traits>

namespace tovu::platform {

class ThreadPool;

// Runs work one item at a time, in order, as a sequence on a thread pool (the shared one unless
// given another): no thread of its own, so a queue costs nothing while idle and many queues share
// the processors. Work can be delayed or repeat on a timer; both hand back a token that cancels them.
//
// Contract:
// - Items never overlap, and each sees everything the items before it did. They may run on any
//   thread of the pool; isCurrent() tells whether the caller is inside one of this queue's items.
// - Work posted now runs after delayed work that fell due earlier (see WorkSchedule).
// - What an item throws is caught at the queue, logged as a fault, and the next item runs.
// - sync waits, so it is for the main thread, tests and threads of their own; on a thread of a
//   pool, or inside another serial queue's work, it throws QueueMisuseError instead of waiting,
//   since a pool whose threads all wait for queued work never runs it.
// - Destroying the queue runs the work that is already due, drops delayed and repeating work that
//   is not, and returns once no item of this queue runs anywhere. The one exception is a queue
//   destroyed by its own work (the work, or its captures, held the last owner): the destructor
//   cannot wait for the item it runs in, so it returns at once and hands the due work to the
//   drain running that item, which runs it next and touches nothing of the queue again.
//
// How an object runs one call at a time: a class whose state several threads reach either keeps
// it on one SerialQueue (its operations post with async, or sync from the threads allowed to wait)
// or keeps it in a Locked<T> (TovuPlatform/base/Locked.h) when calls are short and need no order
// beyond mutual exclusion. A plain mutex member follows the Locked rules: never recursive; a
// public operation takes it once and calls private helpers named "...Locked" that expect it held;
// and it is never held while calling into another component or posting work that takes it.
class SerialQueue final : public WorkQueue {
public:
    explicit SerialQueue(std::string label, std::shared_ptr<Clock> clock = Clock::system(), ThreadPool* pool = nullptr);
    ~SerialQueue();

    // Runs `body` on the queue and waits for its result (or its exception). Called from the
    // queue's own work it runs in place instead of waiting for itself. Throws QueueMisuseError on
    // a pool thread (see above).
    template <typename Body>
    std::invoke_result_t<Body&> sync(Body body);

    bool isCurrent() const;
    const std::string& label() const { return label_; }

    // The serial queue whose work the calling thread is running, if any.
    static const SerialQueue* current();

private:
    struct Sequence;

    void didPost() override;
    // Runs due items until none is left or a share of the pool's time is used up.
    void drain(bool finalDrain);
    void refuseWaiting() const;
    // The destructor's way when called from this queue's own work.
    void handOverToRunningDrain();

    std::string label_;
    std::shared_ptr<Sequence> sequence_;
    std::uint64_t clockListener_ = 0;
};

// What a queue throws when it is used in a way that could deadlock.
class QueueMisuseError : public Error {
public:
    using Error::Error;
};

template <typename Body>
std::invoke_result_t<Body&> SerialQueue::sync(Body body) {
    if (isCurrent()) {
        return body();
    }
    refuseWaiting();
    using Result = std::invoke_result_t<Body&>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(body));
    std::future<Result> result = task->get_future();
    async([task] { (*task)(); });
    return result.get();
}

}  // namespace tovu::platform
