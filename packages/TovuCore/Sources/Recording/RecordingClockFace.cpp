#include "TovuCore/Recording/RecordingClockFace.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tovu {

std::string RecordingClockFace::string(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const auto whole = static_cast<long long>(std::min(std::trunc(seconds), 9.0e15));
    const auto hours = whole / 3600;
    const auto minutes = whole % 3600 / 60;
    const auto secs = whole % 60;
    if (hours > 0) return fmt::format("{}:{:02d}:{:02d}", hours, minutes, secs);
    return fmt::format("{}:{:02d}", minutes, secs);
}

}  // namespace tovu
