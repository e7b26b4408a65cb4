#pragma once

#include <string>

namespace tovu {

// Elapsed time as a recorder shows it: "m:ss", or "h:mm:ss" from an hour on. Not-a-number,
// infinite and negative values show as 0; fractions of a second are dropped.
struct RecordingClockFace {
    static std::string string(double seconds);
};

}  // namespace tovu
