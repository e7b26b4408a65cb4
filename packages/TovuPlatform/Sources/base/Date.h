#pragma once

#include <chrono>
#include <compare>

namespace tovu {

// A moment in time as seconds since the Unix epoch, fractional. The JSON files we store count from
// the 2001 reference date instead; the conversions below are the one place that knows.
class Date {
public:
    // Seconds from 1970-01-01T00:00:00Z to 2001-01-01T00:00:00Z.
    static constexpr double referenceDateOffset = 978307200.0;

    constexpr Date() = default;
    static constexpr Date fromUnix(double seconds) { return Date(seconds); }
    static constexpr Date fromReferenceDate(double seconds) { return Date(seconds + referenceDateOffset); }
    static Date now();
    // The earliest date the platform names, which stands for "no date" in sorted lists.
    static constexpr Date distantPast() { return fromReferenceDate(-63114076800.0); }
    static Date fromTimePoint(std::chrono::system_clock::time_point point);

    constexpr double unixSeconds() const { return seconds_; }
    constexpr double referenceDateSeconds() const { return seconds_ - referenceDateOffset; }
    std::chrono::system_clock::time_point timePoint() const;

    constexpr Date addingSeconds(double seconds) const { return Date(seconds_ + seconds); }
    constexpr double secondsSince(Date other) const { return seconds_ - other.seconds_; }

    friend constexpr auto operator<=>(Date, Date) = default;

private:
    explicit constexpr Date(double seconds) : seconds_(seconds) {}
    double seconds_ = 0;
};

}  // namespace tovu
