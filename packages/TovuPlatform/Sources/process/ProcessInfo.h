#pragma once

#include <cstdint>
#include <string>

#include "TovuPlatform/base/Date.h"

namespace tovu::platform {

// What the kernel tells about the own process and the machine's clocks.
namespace ProcessInfo {

// When the kernel started this process, from its start tick in /proc/self/stat placed on the
// boot-time clock. Worked out once; the current time when /proc cannot be read.
Date processStart();

// Nanoseconds on the uptime clock (CLOCK_MONOTONIC: stops while the machine sleeps).
std::uint64_t uptimeNanoseconds();

// Nanoseconds on the continuous clock (CLOCK_BOOTTIME: keeps counting while the machine sleeps).
std::uint64_t continuousNanoseconds();

// The absolute path of the running executable; empty when /proc/self/exe cannot be read.
const std::string& executablePath();

// The file name of the running executable ("TovuShare"); empty when it is unknown.
std::string executableName();

// The system as people name it, then its kernel: "Debian GNU/Linux 12 (bookworm), Linux
// 6.1.0-18-amd64". The distribution's name comes from os-release and is left out without one.
std::string operatingSystemVersionString();

}  // namespace ProcessInfo

}  // namespace tovu::platform
