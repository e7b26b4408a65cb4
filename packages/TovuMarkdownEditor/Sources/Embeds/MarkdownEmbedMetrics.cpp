/*
 * Turns raw numbers into what the embed cards show: times, file sizes, PDF details, an accent
 * colour and waveform bars. Both clocks share one rounding step, so they agree on the second and
 * on which values give no text.
 */
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedMetrics.h"

#include "TovuMarkdownEditor/Basics/AdaptiveColors.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tovu {

namespace {

// Whole seconds, halves away from zero; none for a value that is negative or not finite, or beyond
// where whole seconds are exact (no media is that long).
std::optional<std::int64_t> wholeSeconds(double seconds) {
    constexpr double longest = 9007199254740992.0;
    // Checked before the cast, as converting a double that the integer type cannot hold is
    // undefined.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > longest) return std::nullopt;
    return static_cast<std::int64_t>(std::round(seconds));
}

}  // namespace

std::string MarkdownEmbedMetrics::clock(double seconds) {
    const auto s = wholeSeconds(seconds);
    if (!s) return "";
    // The format is chosen after rounding: 59.5 gives "01:00", and 3599.5 gives "1:00:00" rather
    // than "60:00".
    if (*s < 3600) return fmt::format("{:02d}:{:02d}", *s / 60, *s % 60);
    return fmt::format("{:d}:{:02d}:{:02d}", *s / 3600, *s % 3600 / 60, *s % 60);
}

std::string MarkdownEmbedMetrics::byteCount(std::int64_t bytes) {
    if (bytes <= 0) return "Zero KB";
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return fmt::format("{} bytes", bytes);
    const double value = static_cast<double>(bytes);
    if (bytes < 1000 * 1000) return fmt::format("{:.0f} KB", value / 1e3);
    if (bytes < 1000LL * 1000 * 1000) return fmt::format("{:.1f} MB", value / 1e6);
    if (bytes < 1000LL * 1000 * 1000 * 1000) return fmt::format("{:.2f} GB", value / 1e9);
    return fmt::format("{:.2f} TB", value / 1e12);
}

std::string MarkdownEmbedMetrics::pdfDetail(int pages, std::optional<std::int64_t> bytes) {
    const std::string size = bytes ? byteCount(*bytes) : std::string();
    // Twelve pages show just the size, or "12 pages" when it is unknown; a single page of 12,000
    // bytes shows "1 page · 12 KB".
    if (pages > 1) return bytes ? size : fmt::format("{} pages", pages);
    const std::string count = pages == 1 ? "1 page" : "PDF";
    return bytes ? count + " \u00B7 " + size : count;
}

const ui::DynamicColor& MarkdownEmbedMetrics::brandPurple() {
    // Built once and returned by reference; the appearance is passed in when the colour is
    // resolved.
    static const ui::DynamicColor purple = tovuDynamic([](bool isDark) {
        return isDark ? ui::Color{163 / 255.0, 90 / 255.0, 241 / 255.0, 1}
                      : ui::Color{114 / 255.0, 24 / 255.0, 199 / 255.0, 1};
    });
    return purple;
}

std::string MarkdownEmbedMetrics::shortClock(double seconds) {
    const auto s = wholeSeconds(seconds);
    if (!s) return "";
    if (*s < 3600) return fmt::format("{:d}:{:02d}", *s / 60, *s % 60);
    return fmt::format("{:d}:{:02d}:{:02d}", *s / 3600, *s % 3600 / 60, *s % 60);
}

std::vector<float> MarkdownEmbedMetrics::resample(const std::vector<float>& peaks, int count) {
    std::vector<float> out;
    if (count <= 0 || peaks.empty()) return out;
    const auto n = static_cast<std::int64_t>(peaks.size());
    out.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t from = n * i / count;
        // At least one peak per bar, since the maximum of an empty range cannot be read. Five
        // peaks in two bars split into 0–1 and 2–4; two peaks in four bars give 0, 0, 1, 1.
        const std::int64_t to = std::min(n, std::max(from + 1, n * (i + 1) / count));
        out.push_back(*std::max_element(peaks.begin() + from, peaks.begin() + to));
    }
    return out;
}

}  // namespace tovu
