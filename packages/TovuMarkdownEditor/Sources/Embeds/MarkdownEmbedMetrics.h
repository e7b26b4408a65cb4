#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TovuUI/Appearance/Color.h"

// Formatting shared by the embed cards.
namespace tovu {

struct MarkdownEmbedMetrics {
    // A time in seconds as a card shows it, rounded to the nearest second (halves away from zero):
    // "mm:ss" below an hour, "h:mm:ss" from there; "" for a value that is negative or not finite.
    static std::string clock(double seconds);
    // A file's size as a file browser states it, in decimal units: "512 bytes", "12 KB" (whole
    // kilobytes), "1.2 MB", "3.45 GB"; "Zero KB" for an empty file.
    static std::string byteCount(std::int64_t bytes);
    // A PDF card's detail line: the size alone for several pages (the stepper counts them), else
    // the page count ("1 page", "12 pages", "PDF" for none), with " · " and the size when known.
    static std::string pdfDetail(int pages, std::optional<std::int64_t> bytes);
    // The recording card's accent: purple, lighter in a dark appearance.
    static const ui::DynamicColor& brandPurple();
    // A recording's time: "m:ss" below an hour, "h:mm:ss" from there; "" for a value that is
    // negative, infinite or not a number.
    static std::string shortClock(double seconds);
    // `count` bars from waveform peaks: each the highest peak of its share of them, a peak
    // repeated when there are fewer peaks than bars.
    static std::vector<float> resample(const std::vector<float>& peaks, int count);
};

}  // namespace tovu
