#pragma once

#include <fstream>
#include <string>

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

}  // namespace tovu::testing
