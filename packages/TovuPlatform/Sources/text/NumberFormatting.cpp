/*
 * Turns ordinals, byte counts and road distances into short display strings through ICU, following
 * a locale identifier the caller passes. The functions keep no state between calls; each builds
 * its formatter afresh. Byte counts pick their unit here and take only the digits from ICU, so the
 * number follows the locale while the unit words stay English. When ICU reports a failure, the
 * result is a plain number instead of an exception.
 */
#include "TovuPlatform/text/NumberFormatting.h"

#include "TovuPlatform/text/IcuStrings.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/numfmt.h>
#include <unicode/rbnf.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

namespace tovu::platform {
namespace {

icu::Locale localeOf(std::string_view identifier) { return icu::Locale(std::string(identifier).c_str()); }

std::string decimalString(double value, int fractionDigits, std::string_view localeIdentifier) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(localeOf(localeIdentifier), status));
    if (U_FAILURE(status)) return std::to_string(std::llround(value));
    format->setMinimumFractionDigits(0);
    format->setMaximumFractionDigits(fractionDigits);
    // Ties go away from zero, as std::round does in byteCountString's choice of unit; ICU's
    // default of half-even would show 2500 bytes as "2 KB" rather than "3 KB".
    format->setRoundingMode(icu::NumberFormat::kRoundHalfUp);
    icu::UnicodeString text;
    format->format(value, text);
    return icu_strings::utf8(text);
}

}  // namespace

std::string ordinalString(std::int64_t number, std::string_view localeIdentifier) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RuleBasedNumberFormat format(icu::URBNF_ORDINAL, localeOf(localeIdentifier), status);
    if (U_FAILURE(status)) return std::to_string(number);
    icu::UnicodeString text;
    format.format(static_cast<int64_t>(number), text);
    return text.isEmpty() ? std::to_string(number) : icu_strings::utf8(text);
}

std::string byteCountString(std::int64_t bytes, std::string_view localeIdentifier) {
    // Without this case zero would fall into the branch below and read "0 bytes".
    if (bytes == 0) return "Zero KB";
    // The sign is dropped only for choosing the unit and the singular; the signed value is what
    // gets formatted, so -1 gives "-1 byte".
    const double magnitude = std::fabs(static_cast<double>(bytes));
    if (magnitude < 1000) {
        return decimalString(static_cast<double>(bytes), 0, localeIdentifier) + (magnitude == 1 ? " byte" : " bytes");
    }
    struct Unit {
        const char* name;
        double size;
        int fractionDigits;
    };
    static constexpr std::array<Unit, 5> units = {{
        {"KB", 1e3, 0},
        {"MB", 1e6, 1},
        {"GB", 1e9, 2},
        {"TB", 1e12, 2},
        {"PB", 1e15, 2},
    }};
    std::size_t index = 0;
    // A size that rounds up to the next unit is shown in that unit ("1 MB", not "1,000 KB").
    while (index + 1 < units.size() &&
           std::round(magnitude / units[index].size * std::pow(10, units[index].fractionDigits)) >=
               1000 * std::pow(10, units[index].fractionDigits)) {
        // For 999500 bytes, 999.5 KB rounds to 1000 and moves on to MB, where 0.9995 shows as "1
        // MB"; 999499 stays "999 KB". The last unit has no successor, so larger counts stay in PB.
        ++index;
    }
    const Unit& unit = units[index];
    return decimalString(static_cast<double>(bytes) / unit.size, unit.fractionDigits, localeIdentifier) + " " +
           unit.name;
}

std::string roadDistanceString(double metres, std::string_view localeIdentifier) {
    // NaN, infinities and negative distances give an empty string, which also keeps them from
    // std::llround in the fallbacks below.
    if (!std::isfinite(metres) || metres < 0) return {};
    UErrorCode status = U_ZERO_ERROR;
    // ICU's unit preferences for road distances choose the unit and the rounding by region.
    const icu::number::FormattedNumber formatted = icu::number::NumberFormatter::with()
                                                       .unit(icu::MeasureUnit::getMeter())
                                                       .usage("road")
                                                       .unitWidth(UNUM_UNIT_WIDTH_SHORT)
                                                       .locale(localeOf(localeIdentifier))
                                                       .formatDouble(metres, status);
    if (U_FAILURE(status)) return std::to_string(std::llround(metres)) + " m";
    const icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status)) return std::to_string(std::llround(metres)) + " m";
    return icu_strings::utf8(text);
}

}  // namespace tovu::platform
