#include "TovuMarkdown/Places/MarkdownVisitTime.h"

#include "TovuPlatform/dates/DateFormatter.h"

#include <fmt/format.h>

#include <charconv>

namespace tovu::MarkdownVisitTime {
namespace {

constexpr std::string_view internetDateTime = "yyyy-MM-dd'T'HH:mm:ssXXX";
constexpr std::string_view posixLocale = "en_US_POSIX";

std::optional<int> twoDigits(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string written(Date date, const platform::TimeZone& timeZone) {
    return platform::DateFormatter(internetDateTime, posixLocale, timeZone).string(date);
}

std::optional<platform::TimeZone> offset(std::string_view text) {
    if (text.ends_with('Z') || text.ends_with('z')) return platform::TimeZone::named("GMT");
    if (text.size() <= 5) return std::nullopt;
    const std::string_view tail = text.substr(text.size() - 6);
    if (tail[0] != '+' && tail[0] != '-') return std::nullopt;
    if (tail[3] != ':') return std::nullopt;
    const auto hours = twoDigits(tail.substr(1, 2));
    const auto minutes = twoDigits(tail.substr(4, 2));
    if (!hours || !minutes) return std::nullopt;
    const int seconds = *hours * 3600 + *minutes * 60;
    if (seconds > 18 * 3600) return std::nullopt;
    if (seconds == 0) return platform::TimeZone::named("GMT");
    // ICU's custom zone identifiers name a fixed offset.
    return platform::TimeZone::named(fmt::format("GMT{}{:02}:{:02}", tail[0], seconds / 3600, seconds / 60 % 60));
}

std::optional<std::pair<Date, platform::TimeZone>> parse(std::string_view text) {
    // The offset in the text decides the instant, whatever zone the reader is set to.
    const auto date =
        platform::DateFormatter(internetDateTime, posixLocale, platform::TimeZone::named("GMT")).date(text);
    if (!date) return std::nullopt;
    return std::pair{*date, offset(text).value_or(platform::TimeZone::current())};
}

std::optional<std::string> display(std::string_view text, Date now, std::string_view localeIdentifier) {
    const auto parsed = parse(text);
    if (!parsed) return std::nullopt;
    const auto& [date, zone] = *parsed;
    const platform::DateFormatter year("yyyy", posixLocale, zone);
    const bool sameYear = year.string(date) == year.string(now);
    const auto day =
        platform::DateFormatter::fromSkeleton(sameYear ? "EEEMMMd" : "EEEMMMdyyyy", localeIdentifier, zone);
    const auto time = platform::DateFormatter::shortTime(localeIdentifier, zone);
    return day.string(date) + " \u00B7 " + time.string(date);
}

}  // namespace tovu::MarkdownVisitTime
