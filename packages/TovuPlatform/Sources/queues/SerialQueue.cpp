#include "TovuPlatform/queues/SerialQueue.h"

#include <pthread.h>

namespace tovu::platform {

SerialQueue::SerialQueue(std::string label, std::shared_ptr<Clock> clock)
    : WorkQueue(std::move(clock)), label_(std::move(label)) {
    clockListener_ = clock_->addAdvanceListener([this] {
        std::lock_guard lock(mutex_);
        wake_.notify_one();
    });
    thread_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    clock_->removeAdvanceListener(clockListener_);
}

void SerialQueue::run() {
    // Linux limits thread names to 15 bytes.
    pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
    std::unique_lock lock(mutex_);
    for (;;) {
        if (auto item = schedule_.takeDue(clock_->now())) {
            schedule_.runItem(std::move(*item), lock, *clock_);
            continue;
        }
        if (stopping_) {
            WorkSchedule dropped = schedule_.takeAll();
            lock.unlock();
            return;
        }
        if (auto due = schedule_.nextDue()) {
            clock_->waitUntil(lock, wake_, *due);
        } else {
            wake_.wait(lock);
        }
    }
}

}  // namespace tovu::platform
