/*
 * Converts between Date's fractional seconds and system_clock time points, sharing the Unix epoch.
 */
#include "TovuPlatform/base/Date.h"

namespace tovu {

Date Date::now() { return fromTimePoint(std::chrono::system_clock::now()); }

Date Date::fromTimePoint(std::chrono::system_clock::time_point point) {
    using namespace std::chrono;
    return Date(duration<double>(point.time_since_epoch()).count());
}

std::chrono::system_clock::time_point Date::timePoint() const {
    using namespace std::chrono;
    // Fractional seconds need an explicit cast to integer ticks, which truncates toward zero.
    return system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(seconds_)));
}

}  // namespace tovu
