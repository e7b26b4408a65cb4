/*
 * Keeps the latest save of each note in a map behind one mutex, which is released while settle
 * waits so that other threads can track and forget saves meanwhile.
 */
#include "TovuCore/NoteStore/PendingSaves.h"

namespace tovu {

void PendingSaves::track(const platform::Uuid& note, Task task) {
    std::lock_guard lock(mutex_);
    byNote_.insert_or_assign(note, std::move(task));
}

void PendingSaves::forget(const platform::Uuid& note, const Task& ifCurrent) {
    std::lock_guard lock(mutex_);
    const auto entry = byNote_.find(note);
    // If save B has replaced save A, a late forget with A must leave B pending.
    if (entry != byNote_.end() && entry->second == ifCurrent) byNote_.erase(entry);
}

void PendingSaves::settle(const platform::Uuid& note) {
    std::unique_lock lock(mutex_);
    for (auto entry = byNote_.find(note); entry != byNote_.end(); entry = byNote_.find(note)) {
        // The copy stays valid once the lock is dropped, when the map entry may be replaced or
        // erased.
        const Task task = entry->second;
        lock.unlock();
        task.wait();
        lock.lock();
        // A save tracked while we waited is waited for too.
        entry = byNote_.find(note);
        if (entry != byNote_.end() && entry->second == task) {
            byNote_.erase(entry);
            return;
        }
    }
}

bool PendingSaves::isPending(const platform::Uuid& note) const {
    std::lock_guard lock(mutex_);
    return byNote_.contains(note);
}

}  // namespace tovu
