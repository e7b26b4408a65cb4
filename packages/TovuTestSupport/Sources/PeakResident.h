#pragma once

#include <malloc.h>

#include <fstream>
#include <string>
#include <string_view>

// The peak resident memory of the test process, for tests that bound how many copies of a large
// input are alive at once. Linux only (/proc/self).

namespace tovu::testing {

// The process's peak resident size in KiB since it started or was last reset; `reset` first
// starts a new peak at what is resident now. -1 when it cannot be read.
inline long peakResidentKiB(bool reset) {
    if (reset) std::ofstream("/proc/self/clear_refs") << "5";
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return -1;
}

// A figure of /proc/self/status in KiB, as `field` names it ("RssAnon:"); -1 when it cannot be
// read.
inline long statusKiB(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field)) return std::stol(line.substr(field.size()));
    }
    return -1;
}

// The anonymous memory the process holds in KiB, once the allocator has given back the free pages
// it can: what its live allocations take, for tests that bound what stays after work.
inline long residentAnonymousKiB() {
    malloc_trim(0);
    return statusKiB("RssAnon:");
}

}  // namespace tovu::testing
