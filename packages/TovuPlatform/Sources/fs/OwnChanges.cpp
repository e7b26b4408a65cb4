/*
 * Keeps a process-wide table of paths this process is changing or has lately changed, and compares
 * a reported path with it. An OwnChangeMark counts itself in at the start and stores the path's
 * state when it ends; isOwnChange answers from the running marks or that stored state. The table
 * is filled only while an OwnChangeObservation exists, so one must be alive before the marks whose
 * changes it should recognise. One mutex guards the entries, while the observation count is atomic
 * and read without it.
 */
#include "TovuPlatform/fs/OwnChanges.h"

#include "TovuPlatform/fs/PathText.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace tovu::platform {
namespace {

// What a path holds, as far as telling one change from another goes. A folder's time and size
// change whenever an entry inside it does, so only its identity counts.
struct ItemState {
    // The defaults describe a missing item, so a path this process deleted compares equal for as
    // long as it stays missing.
    bool exists = false;
    mode_t type = 0;
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t modifiedNanoseconds = 0;
    off_t size = 0;
    friend bool operator==(const ItemState&, const ItemState&) = default;
};

ItemState stateOf(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return {};
    }
    // The two zeros stay for a folder, so adding a file inside it does not make it look changed.
    ItemState state{true, static_cast<mode_t>(status.st_mode & S_IFMT), status.st_dev, status.st_ino, 0, 0};
    if (!S_ISDIR(status.st_mode)) {
        state.modifiedNanoseconds = status.st_mtim.tv_sec * std::int64_t{1'000'000'000} + status.st_mtim.tv_nsec;
        state.size = status.st_size;
    }
    return state;
}

struct Entry {
    // A count, not a flag, because marks on one path can overlap between threads; `after` means
    // something only once a mark has ended.
    int marks = 0;
    ItemState after;
    std::chrono::steady_clock::time_point endedAt;
};

// Long enough for any stream to read the events of a change; the table stays small.
constexpr auto remembered = std::chrono::seconds(30);
constexpr std::size_t endsBetweenPrunes = 512;

struct Registry {
    std::atomic<int> observations{0};
    std::mutex mutex;
    std::unordered_map<std::string, Entry> entries;
    std::size_t endsSincePrune = 0;

    // The caller holds the mutex. Entries with a running mark stay however old their last end is.
    void prune(std::chrono::steady_clock::time_point now) {
        std::erase_if(entries, [&](const auto& item) {
            return item.second.marks == 0 && now - item.second.endedAt > remembered;
        });
    }
};

// Never destroyed: a mark may end while static objects are being torn down.
Registry& registry() {
    static Registry* shared = new Registry;
    return *shared;
}

std::string keyOf(const std::filesystem::path& path) {
    // Marks and queries both build keys here, so they meet on one spelling. A relative path is
    // resolved against the working directory of this moment.
    return standardizedPath(std::filesystem::absolute(path)).native();
}

}  // namespace

OwnChangeMark::OwnChangeMark(const std::filesystem::path& path) {
    // Decided once per mark: if observation starts later, `paths_` is still empty and the
    // destructor records nothing.
    if (registry().observations.load(std::memory_order_acquire) > 0) {
        paths_.push_back(keyOf(path));
        begin();
    }
}

OwnChangeMark::OwnChangeMark(const std::filesystem::path& first, const std::filesystem::path& second) {
    if (registry().observations.load(std::memory_order_acquire) > 0) {
        paths_.push_back(keyOf(first));
        paths_.push_back(keyOf(second));
        begin();
    }
}

void OwnChangeMark::begin() {
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    for (const auto& path : paths_) {
        ++shared.entries[path].marks;
    }
}

OwnChangeMark::~OwnChangeMark() {
    if (paths_.empty()) {
        return;
    }
    std::vector<ItemState> states;
    states.reserve(paths_.size());
    // The states are read before the lock is taken, so slow file system calls do not hold up other
    // threads. The marks still count meanwhile, so isOwnChange keeps answering true.
    for (const auto& path : paths_) {
        states.push_back(stateOf(path));
    }
    const auto now = std::chrono::steady_clock::now();
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    for (std::size_t index = 0; index < paths_.size(); ++index) {
        Entry& entry = shared.entries[paths_[index]];
        entry.marks = std::max(entry.marks - 1, 0);
        entry.after = states[index];
        entry.endedAt = now;
    }
    // Pruning scans the whole table, so it runs on every 512th recorded end instead of on each.
    if (++shared.endsSincePrune >= endsBetweenPrunes) {
        shared.endsSincePrune = 0;
        shared.prune(now);
    }
}

bool isOwnChange(const std::filesystem::path& path) {
    Registry& shared = registry();
    if (shared.observations.load(std::memory_order_acquire) == 0) {
        return false;
    }
    const std::string key = keyOf(path);
    ItemState after;
    {
        std::lock_guard lock(shared.mutex);
        const auto found = shared.entries.find(key);
        if (found == shared.entries.end()) {
            return false;
        }
        if (found->second.marks > 0) {
            return true;
        }
        after = found->second.after;
    }
    // If this process left 10 bytes and another then wrote 12, the sizes differ and the answer is
    // false. The lstat runs outside the lock.
    return stateOf(key) == after;
}

OwnChangeObservation::OwnChangeObservation() { registry().observations.fetch_add(1, std::memory_order_acq_rel); }

OwnChangeObservation::~OwnChangeObservation() {
    Registry& shared = registry();
    // fetch_sub returns the count before the subtraction, so 1 means the last observation is
    // going. Entries younger than the 30 seconds survive this prune.
    if (shared.observations.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard lock(shared.mutex);
        shared.prune(std::chrono::steady_clock::now());
    }
}

}  // namespace tovu::platform
