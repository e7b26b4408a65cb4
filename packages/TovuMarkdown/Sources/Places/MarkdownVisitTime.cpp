#include "TovuMarkdown/Places/MarkdownVisitTime.h"

#include "TovuPlatform/dates/DateFormatter.h"

#include <fmt/format.h>

#include <charconv>
#include <map>
#include <tuple>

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

// Formatters cost far more to make than to use, and a frame of place cards shows many visit
// times: each thread keeps the few it made, by kind, locale and zone.
enum class Form { internet, year, day, dayAndYear, time };

const platform::DateFormatter& formatter(Form form, std::string_view locale, const platform::TimeZone& zone) {
    thread_local std::map<std::tuple<Form, std::string, std::string>, platform::DateFormatter> made;
    auto key = std::make_tuple(form, std::string(locale), zone.identifier());
    if (const auto found = made.find(key); found != made.end()) return found->second;
    // A handful of zones and locales in practice; bounded all the same.
    if (made.size() >= 64) made.clear();
    auto make = [&]() -> platform::DateFormatter {
        switch (form) {
            case Form::internet:
                return platform::DateFormatter(internetDateTime, posixLocale, zone);
            case Form::year:
                return platform::DateFormatter("yyyy", posixLocale, zone);
            case Form::day:
                return platform::DateFormatter::fromSkeleton("EEEMMMd", locale, zone);
            case Form::dayAndYear:
                return platform::DateFormatter::fromSkeleton("EEEMMMdyyyy", locale, zone);
            case Form::time:
                break;
        }
        return platform::DateFormatter::shortTime(locale, zone);
    };
    return made.emplace(std::move(key), make()).first->second;
}

}  // namespace

std::string written(Date date, const platform::TimeZone& timeZone) {
    return formatter(Form::internet, posixLocale, timeZone).string(date);
}

// Zones are looked up in ICU's tables: each fixed offset once per thread.
static const platform::TimeZone& fixedZone(int seconds) {
    thread_local std::map<int, platform::TimeZone> zones;
    if (const auto found = zones.find(seconds); found != zones.end()) return found->second;
    const char sign = seconds < 0 ? '-' : '+';
    const int magnitude = seconds < 0 ? -seconds : seconds;
    // ICU's custom zone identifiers name a fixed offset.
    auto zone =
        seconds == 0
            ? platform::TimeZone::named("GMT")
            : platform::TimeZone::named(fmt::format("GMT{}{:02}:{:02}", sign, magnitude / 3600, magnitude / 60 % 60));
    return zones.emplace(seconds, std::move(zone)).first->second;
}

std::optional<platform::TimeZone> offset(std::string_view text) {
    if (text.ends_with('Z') || text.ends_with('z')) return fixedZone(0);
    if (text.size() <= 5) return std::nullopt;
    const std::string_view tail = text.substr(text.size() - 6);
    if (tail[0] != '+' && tail[0] != '-') return std::nullopt;
    if (tail[3] != ':') return std::nullopt;
    const auto hours = twoDigits(tail.substr(1, 2));
    const auto minutes = twoDigits(tail.substr(4, 2));
    if (!hours || !minutes) return std::nullopt;
    const int seconds = *hours * 3600 + *minutes * 60;
    if (seconds > 18 * 3600) return std::nullopt;
    return fixedZone(tail[0] == '-' ? -seconds : seconds);
}

std::optional<std::pair<Date, platform::TimeZone>> parse(std::string_view text) {
    // The offset in the text decides the instant, whatever zone the reader is set to.
    const auto date =
        platform::DateFormatter(internetDateTime, posixLocale, platform::TimeZone::named("GMT")).date(text);
    if (!date) return std::nullopt;
    return std::pair{*date, offset(text).value_or(platform::TimeZone::current())};
}

std::optional<std::string> display(std::string_view text, Date now, std::string_view localeIdentifier) {
    // Cards are drawn again and again with the same visit texts: each thread remembers what it read
    // and, for a minute that stays within one year, what it showed in a locale.
    struct Read {
        std::optional<std::pair<Date, platform::TimeZone>> parsed;
        std::string locale;
        Date shownFrom, shownUntil;
        std::string shown;
    };
    thread_local std::map<std::string, Read, std::less<>> read;
    auto known = read.find(text);
    if (known == read.end()) {
        if (read.size() >= 512) read.clear();
        known = read.emplace(std::string(text), Read{parse(text), {}, {}, {}, {}}).first;
    }
    Read& entry = known->second;
    if (!entry.parsed) return std::nullopt;
    if (entry.locale == localeIdentifier && now >= entry.shownFrom && now < entry.shownUntil) return entry.shown;
    const auto& [date, zone] = *entry.parsed;
    const auto& year = formatter(Form::year, posixLocale, zone);
    const std::string thisYear = year.string(now);
    const bool sameYear = year.string(date) == thisYear;
    const auto& day = formatter(sameYear ? Form::day : Form::dayAndYear, localeIdentifier, zone);
    entry.shown = day.string(date) + " \u00B7 " + formatter(Form::time, localeIdentifier, zone).string(date);
    entry.locale = std::string(localeIdentifier);
    // Whether the year is shown changes only with the year of `now`: a minute whose two ends fall in
    // one year shows the same text throughout.
    const Date until = now.addingSeconds(60);
    entry.shownFrom = now;
    entry.shownUntil = year.string(until) == thisYear ? until : now;
    return entry.shown;
}

}  // namespace tovu::MarkdownVisitTime
