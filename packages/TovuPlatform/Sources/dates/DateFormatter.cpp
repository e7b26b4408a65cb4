/*
 * Wraps one ICU SimpleDateFormat that turns dates into text and text back into dates. The
 * constructor takes a pattern as given, while fromSkeleton and shortTime first ask ICU for the
 * locale's pattern; all three end in makeFormat, which sets the zone and strict parsing. A
 * formatter that has been moved from holds no format and must not be used until another is
 * assigned to it.
 */
#include "TovuPlatform/dates/DateFormatter.h"

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>

namespace tovu::platform {

namespace {
std::unique_ptr<icu::SimpleDateFormat> makeFormat(const icu::UnicodeString& pattern, const icu::Locale& locale,
                                                  const TimeZone& timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status)) {
        // Only a malformed pattern gets here; the caller's pattern is a constant.
        status = U_ZERO_ERROR;
        format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"yyyy-MM-dd"), locale, status);
    }
    // The format adopts the zone and deletes it.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone.identifier())));
    // Without this, ICU would roll fields over when reading, turning 30 February into a day in
    // March.
    format->setLenient(false);
    return format;
}
}  // namespace

DateFormatter::DateFormatter(std::string_view pattern, std::string_view localeIdentifier, const TimeZone& timeZone)
    : format_(makeFormat(icu::UnicodeString::fromUTF8(pattern), icu::Locale(std::string(localeIdentifier).c_str()),
                         timeZone)) {}

DateFormatter DateFormatter::fromSkeleton(std::string_view skeleton, std::string_view localeIdentifier,
                                          const TimeZone& timeZone) {
    const icu::Locale locale(std::string(localeIdentifier).c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    // The skeleton itself serves as the pattern when ICU has no generator for the locale or finds
    // no match.
    icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(skeleton);
    if (U_SUCCESS(status)) {
        const icu::UnicodeString best = generator->getBestPattern(pattern, status);
        if (U_SUCCESS(status)) pattern = best;
    }
    DateFormatter formatter;
    formatter.format_ = makeFormat(pattern, locale, timeZone);
    return formatter;
}

DateFormatter DateFormatter::shortTime(std::string_view localeIdentifier, const TimeZone& timeZone) {
    const icu::Locale locale(std::string(localeIdentifier).c_str());
    std::unique_ptr<icu::DateFormat> style(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    // This pattern stays in use when ICU gives no style or one that is not a SimpleDateFormat; the
    // cast yields null in both cases.
    icu::UnicodeString pattern(u"HH:mm");
    if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(style.get())) simple->toPattern(pattern);
    DateFormatter formatter;
    formatter.format_ = makeFormat(pattern, locale, timeZone);
    return formatter;
}

// These are defined here because the header only declares SimpleDateFormat, and deleting one
// through unique_ptr needs the full type.
DateFormatter::~DateFormatter() = default;
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;

std::string DateFormatter::string(Date date) const {
    icu::UnicodeString text;
    format_->format(date.unixSeconds() * 1000.0, text);
    std::string result;
    text.toUTF8String(result);
    return result;
}

std::optional<Date> DateFormatter::date(std::string_view text) const {
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
    icu::ParsePosition position(0);
    const UDate parsed = format_->parse(source, position);
    // The parser stops quietly where the pattern ends, so the end position must be checked too:
    // "2024-01-05x" read as yyyy-MM-dd stops at 10 of 11 units and is refused. Both numbers count
    // UTF-16 units, not bytes of `text`.
    if (position.getErrorIndex() >= 0 || position.getIndex() != source.length()) return std::nullopt;
    if (!std::isfinite(parsed)) return std::nullopt;
    return Date::fromUnix(parsed / 1000.0);
}

// For fromSkeleton and shortTime this tells which pattern the locale led to.
std::string DateFormatter::pattern() const {
    icu::UnicodeString pattern;
    format_->toPattern(pattern);
    std::string result;
    pattern.toUTF8String(result);
    return result;
}

}  // namespace tovu::platform
