/*
 * Replaces HTML character references in UTF-8 text. decode() copies what stands between
 * ampersands, asks referenceEnd() for a nearby semicolon and passes the body to expand(), which
 * looks up a name or computes a number. When either step fails, the "&" itself is copied and the
 * search resumes right behind it. The name table is the one piece of shared state, built on first
 * use and only read afterwards.
 */
#include "TovuMarkdown/Links/HTMLEntity.h"

#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>

namespace tovu::HTMLEntity {
namespace {

struct NamedReference {
    std::string_view name;
    char32_t scalar;
};

// Names are matched exactly, so "dagger" and "Dagger" need separate entries. If a name were listed
// twice, the first entry would win, because emplace() in named() does not overwrite.
constexpr NamedReference namedReferences[] = {
    {"amp", 0x0026},    {"lt", 0x003C},     {"gt", 0x003E},     {"quot", 0x0022},   {"apos", 0x0027},
    {"nbsp", 0x00A0},   {"shy", 0x00AD},    {"ensp", 0x2002},   {"emsp", 0x2003},   {"thinsp", 0x2009},
    {"zwnj", 0x200C},   {"zwj", 0x200D},    {"lrm", 0x200E},    {"rlm", 0x200F},    {"hellip", 0x2026},
    {"mdash", 0x2014},  {"ndash", 0x2013},  {"horbar", 0x2015}, {"lsquo", 0x2018},  {"rsquo", 0x2019},
    {"sbquo", 0x201A},  {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"bdquo", 0x201E},  {"laquo", 0x00AB},
    {"raquo", 0x00BB},  {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"bull", 0x2022},   {"middot", 0x00B7},
    {"dagger", 0x2020}, {"Dagger", 0x2021}, {"prime", 0x2032},  {"Prime", 0x2033},  {"permil", 0x2030},
    {"sect", 0x00A7},   {"para", 0x00B6},   {"copy", 0x00A9},   {"reg", 0x00AE},    {"trade", 0x2122},
    {"deg", 0x00B0},    {"micro", 0x00B5},  {"plusmn", 0x00B1}, {"times", 0x00D7},  {"divide", 0x00F7},
    {"frac12", 0x00BD}, {"frac14", 0x00BC}, {"frac34", 0x00BE}, {"sup1", 0x00B9},   {"sup2", 0x00B2},
    {"sup3", 0x00B3},   {"ne", 0x2260},     {"le", 0x2264},     {"ge", 0x2265},     {"asymp", 0x2248},
    {"infin", 0x221E},  {"larr", 0x2190},   {"rarr", 0x2192},   {"uarr", 0x2191},   {"darr", 0x2193},
    {"harr", 0x2194},   {"star", 0x2606},   {"hearts", 0x2665}, {"check", 0x2713},  {"cross", 0x2717},
    {"euro", 0x20AC},   {"pound", 0x00A3},  {"yen", 0x00A5},    {"cent", 0x00A2},   {"curren", 0x00A4},
    {"iexcl", 0x00A1},  {"iquest", 0x00BF}, {"brvbar", 0x00A6}, {"uml", 0x00A8},    {"not", 0x00AC},
    {"macr", 0x00AF},   {"acute", 0x00B4},  {"cedil", 0x00B8},  {"ordf", 0x00AA},   {"ordm", 0x00BA},
    {"Agrave", 0x00C0}, {"Aacute", 0x00C1}, {"Acirc", 0x00C2},  {"Atilde", 0x00C3}, {"Auml", 0x00C4},
    {"Aring", 0x00C5},  {"AElig", 0x00C6},  {"Ccedil", 0x00C7}, {"Egrave", 0x00C8}, {"Eacute", 0x00C9},
    {"Ecirc", 0x00CA},  {"Euml", 0x00CB},   {"Igrave", 0x00CC}, {"Iacute", 0x00CD}, {"Icirc", 0x00CE},
    {"Iuml", 0x00CF},   {"Ntilde", 0x00D1}, {"Ograve", 0x00D2}, {"Oacute", 0x00D3}, {"Ocirc", 0x00D4},
    {"Otilde", 0x00D5}, {"Ouml", 0x00D6},   {"Oslash", 0x00D8}, {"Ugrave", 0x00D9}, {"Uacute", 0x00DA},
    {"Ucirc", 0x00DB},  {"Uuml", 0x00DC},   {"Yacute", 0x00DD}, {"THORN", 0x00DE},  {"szlig", 0x00DF},
    {"ETH", 0x00D0},    {"OElig", 0x0152},  {"Scaron", 0x0160}, {"agrave", 0x00E0}, {"aacute", 0x00E1},
    {"acirc", 0x00E2},  {"atilde", 0x00E3}, {"auml", 0x00E4},   {"aring", 0x00E5},  {"aelig", 0x00E6},
    {"ccedil", 0x00E7}, {"egrave", 0x00E8}, {"eacute", 0x00E9}, {"ecirc", 0x00EA},  {"euml", 0x00EB},
    {"igrave", 0x00EC}, {"iacute", 0x00ED}, {"icirc", 0x00EE},  {"iuml", 0x00EF},   {"ntilde", 0x00F1},
    {"ograve", 0x00F2}, {"oacute", 0x00F3}, {"ocirc", 0x00F4},  {"otilde", 0x00F5}, {"ouml", 0x00F6},
    {"oslash", 0x00F8}, {"ugrave", 0x00F9}, {"uacute", 0x00FA}, {"ucirc", 0x00FB},  {"uuml", 0x00FC},
    {"yacute", 0x00FD}, {"thorn", 0x00FE},  {"yuml", 0x00FF},   {"eth", 0x00F0},    {"oelig", 0x0153},
    {"scaron", 0x0161},
};

// The map is allocated once and never freed, so it stays usable while other statics are destroyed
// at exit. Its keys are views of string literals, which live as long as the program.
const std::unordered_map<std::string_view, char32_t>& named() {
    static const auto& table = *new auto([] {
        std::unordered_map<std::string_view, char32_t> map;
        for (const auto& reference : namedReferences) map.emplace(reference.name, reference.scalar);
        return map;
    }());
    return table;
}

// What Windows-1252 places at 0x80 to 0x9F; 0 where it places nothing.
constexpr std::array<char32_t, 32> windows1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Digits only, no sign; none past 32 bits.
std::optional<std::uint32_t> number(std::string_view digits, int base) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        // Tested after each digit, so the value fits 32 bits before the next multiplication and
        // the 64-bit arithmetic cannot wrap, however many digits follow.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Where the ";" of a reference starting at `ampersand` is, when it is one of the next twelve
// characters.
std::optional<std::size_t> referenceEnd(std::string_view text, std::size_t ampersand) {
    constexpr std::size_t lookahead = 12;
    std::size_t characters = 0;
    // The semicolon itself counts as one of the twelve, so at most eleven characters can stand
    // before it.
    for (std::size_t index = ampersand + 1; index < text.size() && characters < lookahead; ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        // The count starts over from the ampersand here, since an ASCII letter already counted may
        // form one character with a combining mark that follows it.
        if (byte >= 0x80) {
            // Characters beyond ASCII may span several scalars; count them properly (within a
            // window, so that a long text costs no more per ampersand).
            const auto window = platform::graphemePrefix(text.substr(ampersand + 1, 4096), lookahead);
            const auto semicolon = window.find(';');
            if (semicolon == std::string_view::npos) return std::nullopt;
            return ampersand + 1 + semicolon;
        }
        if (byte == ';') return index;
        // CR LF is a single grapheme, so it counts once here just as it does in the grapheme
        // window.
        if (byte == '\r' && index + 1 < text.size() && text[index + 1] == '\n') ++index;
        ++characters;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> expand(std::string_view body) {
    if (body.empty()) return std::nullopt;
    char32_t scalar;
    if (body.front() != '#') {
        const auto found = named().find(body);
        if (found == named().end()) return std::nullopt;
        scalar = found->second;
    } else {
        std::optional<std::uint32_t> value;
        // "#x41" and "#65" both give "A". A bare "#" or "#x" has no digits, matches neither branch
        // and leaves the value empty.
        if (body.size() >= 3 && (body[1] == 'x' || body[1] == 'X')) {
            value = number(body.substr(2), 16);
        } else if (body.size() >= 2 && body[1] != 'x' && body[1] != 'X') {
            value = number(body.substr(1), 10);
        }
        if (!value) return std::nullopt;
        scalar = *value;
        // "#150" is 0x96, slot 22 of the table, and becomes the en dash 0x2013. Where the slot is
        // 0, as for 0x81, the number is kept as it is.
        if (scalar >= 0x80 && scalar <= 0x9F && windows1252[scalar - 0x80] != 0) scalar = windows1252[scalar - 0x80];
        // Surrogates and numbers past 0x10FFFF are no Unicode scalars and have no valid UTF-8
        // form, so they must be refused before appendUTF8().
        if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) return std::nullopt;
    }
    std::string text;
    platform::appendUTF8(text, scalar);
    return text;
}

std::string decode(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return std::string(text);
    std::string out;
    // Enough for the whole result, as no expansion is longer than its reference: "&le;" takes four
    // bytes and gives three.
    out.reserve(text.size());
    std::size_t index = 0;
    while (index < text.size()) {
        const auto ampersand = text.find('&', index);
        if (ampersand == std::string_view::npos) {
            out.append(text.substr(index));
            break;
        }
        out.append(text.substr(index, ampersand - index));
        // Stepping past the "&" before anything can fail guarantees that each round moves forward.
        index = ampersand + 1;
        const auto end = referenceEnd(text, ampersand);
        if (!end) {
            out.push_back('&');
            continue;
        }
        if (auto expansion = expand(text.substr(ampersand + 1, *end - ampersand - 1))) {
            out.append(*expansion);
            // Resuming behind the semicolon keeps expanded text from being read again, so
            // "&amp;lt;" becomes "&lt;" and not "<".
            index = *end + 1;
        } else {
            // Only the "&" is copied, since the body may hold the start of a real reference. In "&
            // &lt;" the first body is " &lt", which does not expand; the next round finds the
            // second "&" and the result is "& <".
            out.push_back('&');
        }
    }
    return out;
}

}  // namespace tovu::HTMLEntity
