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

}  // namespace tovu
