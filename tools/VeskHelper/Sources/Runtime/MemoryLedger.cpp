/*
 * Estimates how much memory the process can still take and keeps running totals of what it holds.
 * The estimates are read afresh from the kernel on each call, through /proc, the resource limits
 * and the control group files, and the smallest one wins. A source that cannot be read or sets no
 * limit drops out of that minimum. The totals are independent atomics in one shared object, which
 * threads may update without a lock.
 */
#include "Runtime/MemoryLedger.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace tovu::vesk {

namespace {

// The largest value of the type, so std::min ignores a source that returns it.
constexpr std::size_t unbounded = std::size_t(-1);

// What the kernel reckons the machine can still allocate without swapping.
std::size_t machineAvailable() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::size_t kilobytes = 0;
    std::string unit;
    while (meminfo >> key >> kilobytes >> unit) {
        if (key == "MemAvailable:") {
            return kilobytes * 1024;
        }
    }
    return unbounded;
}

// Room left under the process's address-space limit.
std::size_t addressSpaceAvailable() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return unbounded;
    }
    // The first field of statm is the total virtual size in pages, the quantity RLIMIT_AS limits.
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    if (!(statm >> pages)) {
        return unbounded;
    }
    const std::size_t used = pages * std::size_t(::sysconf(_SC_PAGESIZE));
    // Compared before subtracting, because the unsigned difference would wrap to a huge value once
    // the limit is reached.
    return used >= limit.rlim_cur ? 0 : std::size_t(limit.rlim_cur) - used;
}

// Room left under the memory limit of the process's control group (version 2).
std::size_t controlGroupAvailable() {
    std::ifstream membership("/proc/self/cgroup");
    std::string line;
    while (std::getline(membership, line)) {
        if (!line.starts_with("0::")) {
            continue;
        }
        // Joined as strings, since the group's path starts with a slash and the path operator
        // would discard the prefix. "0::/work" becomes "/sys/fs/cgroup/work".
        const std::filesystem::path group = "/sys/fs/cgroup" + line.substr(3);
        std::ifstream maximumFile(group / "memory.max");
        std::ifstream currentFile(group / "memory.current");
        std::string maximum;
        std::size_t current = 0;
        if (!(maximumFile >> maximum) || maximum == "max" || !(currentFile >> current)) {
            return unbounded;
        }
        std::size_t bound = 0;
        try {
            bound = std::stoull(maximum);
        } catch (const std::exception&) {
            return unbounded;
        }
        return current >= bound ? 0 : bound - current;
    }
    return unbounded;
}

}  // namespace

std::size_t availableMemory() {
    return std::min({machineAvailable(), addressSpaceAvailable(), controlGroupAvailable()});
}

std::size_t availableAddressSpace() { return addressSpaceAvailable(); }

// Each spare is taken off its own source before the minimum, as the spares differ. With 8 GiB free
// on the machine, a memory spare of 1 GiB, 6 GiB of address space, no address spare and no group
// limit, the result is 6 GiB.
std::size_t availableMemoryLeaving(std::size_t memorySpare, std::size_t addressSpaceSpare) {
    const auto less = [](std::size_t available, std::size_t spare) {
        return available > spare ? available - spare : 0;
    };
    return std::min({less(machineAvailable(), memorySpare), less(controlGroupAvailable(), memorySpare),
                     less(addressSpaceAvailable(), addressSpaceSpare)});
}

MemoryLedger& MemoryLedger::shared() {
    static MemoryLedger ledger;
    return ledger;
}

void MemoryLedger::becameLive(std::size_t bytes) {
    const std::size_t now = active_.fetch_add(bytes) + bytes;
    // A failed exchange reloads `peak`, so the loop ends once this figure is stored or another
    // thread has recorded one at least as high.
    std::size_t peak = peak_.load();
    while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
    }
}

// Must be given the same bytes as the matching becameLive, or the unsigned total drifts or wraps.
// The peak stays as it is.
void MemoryLedger::stoppedLive(std::size_t bytes) { active_.fetch_sub(bytes); }

void MemoryLedger::becameCached(std::size_t bytes) { cache_.fetch_add(bytes); }

void MemoryLedger::stoppedCached(std::size_t bytes) { cache_.fetch_sub(bytes); }

// Three separate loads, so figures taken during an update may not belong to the same moment.
MemoryLedger::Figures MemoryLedger::figures() const { return {active_.load(), cache_.load(), peak_.load()}; }

}  // namespace tovu::vesk
