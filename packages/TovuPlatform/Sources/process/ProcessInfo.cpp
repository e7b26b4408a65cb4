/*
 * Answers questions about the running process and its system from Linux clocks, /proc, os-release
 * and uname. The start time and the executable path are worked out at the first request and kept,
 * while the clocks and the system version are read at each call. Where a source cannot be read, a
 * fallback is returned instead of an error.
 */
#include "TovuPlatform/process/ProcessInfo.h"

#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>

namespace tovu::platform {

namespace {

std::uint64_t nanoseconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(now.tv_nsec);
}

// Field 22 of /proc/self/stat: the start time in clock ticks after boot. The command name in
// field 2 may hold spaces and parentheses, so counting starts after its last ")".
std::optional<std::uint64_t> startTicksAfterBoot() {
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::string_view rest = std::string_view(stat).substr(close + 1);
    // After ")" come field 3 (state) onwards; field 22 is the 20th of them.
    for (int field = 3; field < 22; ++field) {
        // Each of the 19 rounds skips the spaces before one field and then the field itself. Text
        // that ends early gives none.
        const auto space = rest.find_first_not_of(' ');
        if (space == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(space);
        const auto end = rest.find(' ');
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(end);
    }
    // The minimum turns "not found" into the full length, since remove_prefix must not go past the
    // end. An empty rest then fails in from_chars, which also stops by itself at the space after
    // the number.
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    std::uint64_t ticks = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), ticks);
    if (error != std::errc() || end == rest.data()) {
        return std::nullopt;
    }
    return ticks;
}

// PRETTY_NAME of os-release, whose value may be quoted.
std::optional<std::string> distributionName() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.starts_with("PRETTY_NAME=")) {
                continue;
            }
            std::string value = line.substr(std::string_view("PRETTY_NAME=").size());
            // The length test keeps a lone quote character from being taken as both the opening
            // and the closing one.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
                value = value.substr(1, value.size() - 2);
            }
            // An empty name does not end the search: the remaining lines and then the second file
            // are still tried.
            if (!value.empty()) {
                return value;
            }
        }
    }
    return std::nullopt;
}

Date computeProcessStart() {
    const auto ticks = startTicksAfterBoot();
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (!ticks || ticksPerSecond <= 0) {
        // Without a usable start time, the moment of this first request stands in for it.
        return Date::now();
    }
    // The boot moment on the wall clock: now minus the time since boot, both read together.
    const double sinceBoot = static_cast<double>(nanoseconds(CLOCK_BOOTTIME)) / 1e9;
    const double bootMoment = Date::now().unixSeconds() - sinceBoot;
    // If the clock reads 1,000,000 s and the system booted 5,000 s ago, boot was at 995,000. A
    // start at tick 450,000 with 100 ticks per second adds 4,500, which gives 999,500.
    return Date::fromUnix(bootMoment + static_cast<double>(*ticks) / static_cast<double>(ticksPerSecond));
}

}  // namespace

Date ProcessInfo::processStart() {
    // Computed once, so a later change of the wall clock does not move the start time.
    static const Date start = computeProcessStart();
    return start;
}

// On Linux this clock stands still while the system is suspended.
std::uint64_t ProcessInfo::uptimeNanoseconds() { return nanoseconds(CLOCK_MONOTONIC); }

// This clock also counts suspended time, so it can run ahead of uptimeNanoseconds().
std::uint64_t ProcessInfo::continuousNanoseconds() { return nanoseconds(CLOCK_BOOTTIME); }

const std::string& ProcessInfo::executablePath() {
    // The string is never destroyed, so the returned reference stays valid even during static
    // destruction. It is empty when the link cannot be read.
    static const std::string& path = *new std::string([] {
        std::error_code error;
        auto resolved = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::string() : resolved.string();
    }());
    return path;
}

std::string ProcessInfo::executableName() { return std::filesystem::path(executablePath()).filename().string(); }

std::string ProcessInfo::operatingSystemVersionString() {
    utsname system{};
    const std::string kernel =
        ::uname(&system) == 0 ? std::string(system.sysname) + " " + system.release : std::string("Linux");
    const auto distribution = distributionName();
    // The distribution comes first, as in "Name 1, Linux 6.1"; without one the kernel part stands
    // alone.
    return distribution ? *distribution + ", " + kernel : kernel;
}

}  // namespace tovu::platform
