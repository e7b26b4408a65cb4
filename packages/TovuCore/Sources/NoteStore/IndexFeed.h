#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace tovu {

// The index work of a store's changes, done in the order the changes were made but outside the
// lock that made them, so that a save never waits behind the index of another.
//
// Contract:
// - add() is cheap and is called while the change's lock is still held, which puts the work in
//   the order of the changes; runThrough() is called once that lock is let go, and returns when
//   the work added before (and with) the given ticket is done, by this thread or by another that
//   ran it meanwhile. A job may therefore run on another thread than the one that added it, but
//   never before runThrough of its own ticket returns: what it views stays valid when its adder
//   keeps it until then.
// - Jobs run one at a time, in the order added; a job must not throw, nor add or run work itself.
class IndexFeed {
public:
    using Job = std::function<void()>;
    using Ticket = std::uint64_t;

    // The ticket of the job; 0 (done already) for an empty job.
    Ticket add(Job job);
    // Runs the queued jobs up to and including `ticket`, unless done already.
    void runThrough(Ticket ticket);
    // Runs every job queued now.
    void runAll();

private:
    std::mutex queueLock_;
    std::deque<Job> jobs_;  // the jobs after done_, in order
    Ticket added_ = 0;      // the last ticket given
    Ticket done_ = 0;       // the jobs up to this one have run
    std::mutex runLock_;    // held while jobs run
};

}  // namespace tovu
