/*
 * Queues jobs under one lock and runs them under another, so adding a job does not wait for one
 * that is running.
 */
#include "TovuCore/NoteStore/IndexFeed.h"

#include <utility>

namespace tovu {

IndexFeed::Ticket IndexFeed::add(Job job) {
    if (!job) return 0;
    std::lock_guard lock(queueLock_);
    jobs_.push_back(std::move(job));
    return ++added_;
}

void IndexFeed::runThrough(Ticket ticket) {
    if (ticket == 0) return;
    {
        std::lock_guard lock(queueLock_);
        if (done_ >= ticket) return;
    }
    // Held from taking a job until it is counted, so two runners can't swap jobs; whoever waited
    // here checks done_ again.
    std::lock_guard running(runLock_);
    for (;;) {
        Job job;
        {
            std::lock_guard lock(queueLock_);
            if (done_ >= ticket || jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
        std::lock_guard lock(queueLock_);
        ++done_;
    }
}

void IndexFeed::runAll() {
    Ticket last = 0;
    {
        std::lock_guard lock(queueLock_);
        last = added_;
    }
    runThrough(last);
}

}  // namespace tovu
