/*
 * Converts moment-style date formats to Unicode patterns and uses them to fill template
 * placeholders. A format is first cut at each ordinal day "Do", which has no pattern here; the
 * stretches between are translated token by token, and the written parts are joined. Text that
 * can't be translated throws RenderError, which formatted passes on to its caller and render
 * catches for each placeholder.
 */
#include "TovuCore/Vault/TemplateRenderer.h"

#include "TovuPlatform/dates/DateFormatter.h"
#include "TovuPlatform/text/NumberFormatting.h"
#include "TovuPlatform/text/Regex.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <charconv>
#include <optional>
#include <utility>
#include <vector>

namespace tovu::TemplateRenderer {
namespace {

// Moment tokens and their Unicode patterns, tried in this order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 31> tokens = {{
    {"YYYY", "yyyy"}, {"YY", "yy"},     {"MMMM", "MMMM"}, {"MMM", "MMM"}, {"MM", "MM"}, {"M", "M"},
    {"DD", "dd"},     {"D", "d"},       {"dddd", "EEEE"}, {"ddd", "EEE"}, {"dd", "EE"}, {"d", "e"},
    {"HH", "HH"},     {"H", "H"},       {"hh", "hh"},     {"h", "h"},     {"mm", "mm"}, {"m", "m"},
    {"ss", "ss"},     {"s", "s"},       {"A", "a"},       {"a", "a"},     {"ZZ", "xx"}, {"Z", "XXX"},
    {"GGGG", "YYYY"}, {"gggg", "YYYY"}, {"WW", "ww"},     {"W", "w"},     {"ww", "ww"}, {"w", "w"},
    {"Q", "Q"},
}};

struct Piece {
    std::optional<std::string> pattern;  // none is the ordinal day of the month
};

bool isLetter(UChar32 scalar) { return (U_GET_GC_MASK(scalar) & U_GC_L_MASK) != 0; }

// Unicode patterns mark literal text with single quotes and write a quote inside it twice: o'clock
// becomes 'o''clock'.
std::string quoted(std::string_view literal) {
    std::string text = "'";
    for (const char c : literal) text += c == '\'' ? std::string("''") : std::string(1, c);
    return text + "'";
}

std::string unicodeFormat(std::string_view segment) {
    std::string pattern;
    for (std::size_t at = 0; at < segment.size();) {
        if (segment[at] == '[') {
            const std::size_t close = segment.find(']', at + 1);
            // The error carries the stretch being translated, which is shorter than the whole
            // format when a "Do" has split it.
            if (close == std::string_view::npos) throw RenderError(std::string(segment));
            pattern += quoted(segment.substr(at + 1, close - at - 1));
            at = close + 1;
            continue;
        }
        // The first entry that fits wins, so a longer token must stand before its own prefix in
        // the table; with "M" ahead of "MMMM", a month name would come out as four numbers.
        const auto token = std::find_if(tokens.begin(), tokens.end(),
                                        [&](const auto& entry) { return segment.substr(at).starts_with(entry.first); });
        if (token != tokens.end()) {
            pattern += token->second;
            at += token->first.size();
            continue;
        }
        const std::size_t start = at;
        UChar32 scalar = 0;
        U8_NEXT(segment.data(), at, segment.size(), scalar);
        // An unknown letter is refused, because the formatter could read it as a pattern field.
        // "YYYY-MM-DDTHH:mm" fails at the "T", while "YYYY-MM-DD[T]HH:mm" works. The test covers
        // letters of all scripts, and other characters are copied as they are.
        if (scalar >= 0 && isLetter(scalar)) throw RenderError(std::string(segment));
        const std::string_view character = segment.substr(start, at - start);
        pattern += character == "'" ? std::string_view("''") : character;
    }
    return pattern;
}

// "MMMM Do YYYY" gives three pieces: the pattern "MMMM ", the ordinal day, and the pattern "
// yyyy".
std::vector<Piece> pieces(std::string_view moment) {
    std::vector<Piece> result;
    std::size_t segmentStart = 0;
    for (std::size_t at = 0; at < moment.size();) {
        if (moment[at] == '[') {
            const std::size_t close = moment.find(']', at + 1);
            if (close != std::string_view::npos) {
                // Jumps over bracketed text so that a "Do" inside it stays literal. An unclosed
                // "[" is stepped past here and refused by unicodeFormat.
                at = close + 1;
                continue;
            }
        } else if (moment.substr(at).starts_with("Do")) {
            if (at > segmentStart) result.push_back({unicodeFormat(moment.substr(segmentStart, at - segmentStart))});
            result.push_back({std::nullopt});
            at += 2;
            segmentStart = at;
            continue;
        }
        ++at;
    }
    if (segmentStart < moment.size()) result.push_back({unicodeFormat(moment.substr(segmentStart))});
    return result;
}

std::string ordinalDay(Date date, const TemplateContext& context) {
    // The day in the locale's calendar, in Latin digits so that it can be read back as a number.
    const std::string digits =
        context.locale + (context.locale.find('@') == std::string::npos ? "@" : ";") + "numbers=latn";
    std::string day = platform::DateFormatter("d", digits, context.timeZone).string(date);
    std::int64_t number = 0;
    const auto parsed = std::from_chars(day.data(), day.data() + day.size(), number);
    // A day that doesn't read as a number is returned as the formatter wrote it, without an
    // ordinal form.
    if (parsed.ec != std::errc()) return day;
    return platform::ordinalString(number, context.locale);
}

}  // namespace

// The base class is initialized first, so the message is built before the format is moved into the
// member.
RenderError::RenderError(std::string format)
    : Error("\u201C" + format + "\u201D is not a supported template date or time format."),
      format_(std::move(format)) {}

std::string formatted(Date date, std::string_view momentFormat, const TemplateContext& context) {
    std::string text;
    // The whole format is translated before the first piece is written, so a refused format never
    // yields partial text.
    for (const auto& piece : pieces(momentFormat)) {
        text += piece.pattern ? platform::DateFormatter(*piece.pattern, context.locale, context.timeZone).string(date)
                              : ordinalDay(date, context);
    }
    return text;
}

std::string render(std::string_view text, const TemplateContext& context) {
    // Matching is exact: "{{ date }}" and "{{Date}}" are left alone. A format can't contain
    // braces, and one given to "title" is matched but ignored.
    const auto regex = platform::Regex::cached(R"(\{\{(title|date|time)(?::([^{}]+))?\}\})");
    return regex->replacingMatches(text, [&](const platform::RegexMatch& match) {
        const std::string_view name = *match.group(text, 1);
        if (name == "title") return context.title;
        const auto format = match.group(text, 2);
        try {
            return formatted(context.date, format ? *format : (name == "date" ? "YYYY-MM-DD" : "HH:mm"), context);
        } catch (const RenderError&) {
            return std::string(*match.group(text, 0));
        }
    });
}

}  // namespace tovu::TemplateRenderer
