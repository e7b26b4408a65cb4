#pragma once

#include <string>

// Formatting shared by the embed cards.
namespace tovu {

struct MarkdownEmbedMetrics {
    // A time in seconds as a card shows it, rounded to the nearest second (halves away from zero):
    // "mm:ss" below an hour, "h:mm:ss" from there; "" for a value that is negative or not finite.
    static std::string clock(double seconds);
};

}  // namespace tovu
