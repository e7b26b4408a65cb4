#include "TovuMarkdownEditor/Embeds/MarkdownEmbedMetrics.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

namespace tovu {

std::string MarkdownEmbedMetrics::clock(double seconds) {
    // Beyond this no whole second is exact; such a length is no media length either.
    constexpr double longest = 9007199254740992.0;
    if (!std::isfinite(seconds) || seconds < 0 || seconds > longest) return "";
    const auto s = static_cast<std::int64_t>(std::round(seconds));
    if (s < 3600) return fmt::format("{:02d}:{:02d}", s / 60, s % 60);
    return fmt::format("{:d}:{:02d}:{:02d}", s / 3600, s % 3600 / 60, s % 60);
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
    if (pages > 1) return bytes ? size : fmt::format("{} pages", pages);
    const std::string count = pages == 1 ? "1 page" : "PDF";
    return bytes ? count + " \u00B7 " + size : count;
}

}  // namespace tovu
