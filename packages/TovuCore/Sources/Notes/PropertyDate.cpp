/*
 * Converts property text to a date and back. The shape of the trimmed text decides the path: a
 * plain date is built from its three numbers, a date-time is tried against fixed patterns, and
 * other text gives nothing. Written text carries no zone, so reading it back needs a calendar in
 * the same time zone.
 */
#include "TovuCore/Notes/PropertyDate.h"

#include "TovuCore/Notes/FrontMatterSyntax.h"
#include "TovuCore/Notes/NoteText.h"
#include "TovuPlatform/dates/DateFormatter.h"

#include <charconv>

namespace tovu::PropertyDate {

using namespace note_text;

namespace {

// The whole text must be the number: "1a", an empty text or a value too large for an int gives
// nothing.
std::optional<int> integer(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<Parsed> parse(std::string_view written, const platform::Calendar& calendar) {
    const std::string text(trimWhitespace(written));
    if (front_matter_syntax::isDate(text)) {
        // The first and last hyphens mark the parts. In "2024-03-01" they are at 4 and 7, so the
        // month is the two characters from 5.
        const auto year = integer(std::string_view(text).substr(0, text.find('-')));
        const auto month =
            integer(std::string_view(text).substr(text.find('-') + 1, text.rfind('-') - text.find('-') - 1));
        const auto day = integer(std::string_view(text).substr(text.rfind('-') + 1));
        if (!year || !month || !day) return std::nullopt;
        const auto date = calendar.date(*year, *month, *day);
        if (!date) return std::nullopt;
        return Parsed{*date, false};
    }
    if (!front_matter_syntax::isDateTime(text)) return std::nullopt;

    // The patterns expect a "T", so "2024-03-01 10:30" becomes "2024-03-01T10:30" before they are
    // tried.
    const std::string normalized = replacingAll(text, " ", "T");
    // A zone at the end selects the zoned patterns; without one the time is read in the calendar's
    // zone.
    const bool zoned = normalized.ends_with('Z') || matches(R"([+-]\d{2}:?\d{2}$)", normalized);
    static constexpr std::string_view zonedPatterns[] = {"yyyy-MM-dd'T'HH:mm:ss.SSSXXXXX", "yyyy-MM-dd'T'HH:mm:ssXXXXX",
                                                         "yyyy-MM-dd'T'HH:mmXXXXX", "yyyy-MM-dd'T'HH:mm:ssXXXX",
                                                         "yyyy-MM-dd'T'HH:mmXXXX"};
    static constexpr std::string_view localPatterns[] = {"yyyy-MM-dd'T'HH:mm:ss.SSS", "yyyy-MM-dd'T'HH:mm:ss",
                                                         "yyyy-MM-dd'T'HH:mm"};
    // The first pattern that accepts the text wins, and when none does the result is empty.
    const auto tryPatterns = [&](const auto& patterns) -> std::optional<Parsed> {
        for (std::string_view pattern : patterns) {
            if (auto date = platform::DateFormatter(pattern, "en_US_POSIX", calendar.timeZone()).date(normalized)) {
                return Parsed{*date, true};
            }
        }
        return std::nullopt;
    };
    return zoned ? tryPatterns(zonedPatterns) : tryPatterns(localPatterns);
}

std::string written(Date date, bool includesTime, const platform::Calendar& calendar) {
    return platform::DateFormatter(includesTime ? "yyyy-MM-dd'T'HH:mm:ss" : "yyyy-MM-dd", "en_US_POSIX",
                                   calendar.timeZone())
        .string(date);
}

}  // namespace tovu::PropertyDate
