/*
 * Tells the two date forms apart by the character at index 19 before the shared ISO 8601 parser
 * sees the text.
 */
#include "TovuCore/Sharing/ShareDates.h"

#include "TovuPlatform/json/Iso8601.h"

namespace tovu::ShareDates {

namespace {

// "YYYY-MM-DDTHH:MM:SS" is 19 characters; a fraction starts right after it.
constexpr std::size_t fractionAt = 19;

// The size test comes first so that short text is never read past its end; ".250Z" has the dot
// there, "Z" does not.
bool hasFraction(std::string_view text) { return text.size() > fractionAt && text[fractionAt] == '.'; }

}  // namespace

std::string millisecondsText(Date date) { return platform::iso8601String(date, 3); }

std::optional<Date> parseMilliseconds(std::string_view text) {
    if (!hasFraction(text)) return std::nullopt;
    return platform::parseIso8601(text);
}

std::string wholeSecondsText(Date date) { return platform::iso8601String(date, 0); }

std::optional<Date> parseWholeSeconds(std::string_view text) {
    if (hasFraction(text)) return std::nullopt;
    return platform::parseIso8601(text);
}

}  // namespace tovu::ShareDates
