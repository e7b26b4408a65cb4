/*
 * Turns HTML character references into UTF-8 text in a single forward pass. decode() copies the
 * text between ampersands and hands each "&" to the page or the document routine, which appends
 * the expansion and lets the caller know how far the reference reached. Both routines share the
 * name table and the digit reader but differ in where a reference may end and what special numbers
 * mean. Repairing ill-formed UTF-8 and dropping NUL bytes come last, over the whole result.
 */
#include "TovuMarkdown/HTML/HTMLEntities.h"

#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace tovu::html {
namespace {

// One table row: the name without "&" and ";", and the single scalar it stands for.
struct NamedReference {
    std::string_view name;
    char32_t scalar;
};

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
    {"infin", 0x221E},  {"minus", 0x2212},  {"larr", 0x2190},   {"rarr", 0x2192},   {"uarr", 0x2191},
    {"darr", 0x2193},   {"harr", 0x2194},   {"star", 0x2606},   {"hearts", 0x2665}, {"check", 0x2713},
    {"cross", 0x2717},  {"euro", 0x20AC},   {"pound", 0x00A3},  {"yen", 0x00A5},    {"cent", 0x00A2},
    {"curren", 0x00A4}, {"iexcl", 0x00A1},  {"iquest", 0x00BF}, {"brvbar", 0x00A6}, {"uml", 0x00A8},
    {"not", 0x00AC},    {"macr", 0x00AF},   {"acute", 0x00B4},  {"cedil", 0x00B8},  {"ordf", 0x00AA},
    {"ordm", 0x00BA},   {"Agrave", 0x00C0}, {"Aacute", 0x00C1}, {"Acirc", 0x00C2},  {"Atilde", 0x00C3},
    {"Auml", 0x00C4},   {"Aring", 0x00C5},  {"AElig", 0x00C6},  {"Ccedil", 0x00C7}, {"Egrave", 0x00C8},
    {"Eacute", 0x00C9}, {"Ecirc", 0x00CA},  {"Euml", 0x00CB},   {"Igrave", 0x00CC}, {"Iacute", 0x00CD},
    {"Icirc", 0x00CE},  {"Iuml", 0x00CF},   {"Ntilde", 0x00D1}, {"Ograve", 0x00D2}, {"Oacute", 0x00D3},
    {"Ocirc", 0x00D4},  {"Otilde", 0x00D5}, {"Ouml", 0x00D6},   {"Oslash", 0x00D8}, {"Ugrave", 0x00D9},
    {"Uacute", 0x00DA}, {"Ucirc", 0x00DB},  {"Uuml", 0x00DC},   {"Yacute", 0x00DD}, {"THORN", 0x00DE},
    {"szlig", 0x00DF},  {"ETH", 0x00D0},    {"OElig", 0x0152},  {"Scaron", 0x0160}, {"agrave", 0x00E0},
    {"aacute", 0x00E1}, {"acirc", 0x00E2},  {"atilde", 0x00E3}, {"auml", 0x00E4},   {"aring", 0x00E5},
    {"aelig", 0x00E6},  {"ccedil", 0x00E7}, {"egrave", 0x00E8}, {"eacute", 0x00E9}, {"ecirc", 0x00EA},
    {"euml", 0x00EB},   {"igrave", 0x00EC}, {"iacute", 0x00ED}, {"icirc", 0x00EE},  {"iuml", 0x00EF},
    {"ntilde", 0x00F1}, {"ograve", 0x00F2}, {"oacute", 0x00F3}, {"ocirc", 0x00F4},  {"otilde", 0x00F5},
    {"ouml", 0x00F6},   {"oslash", 0x00F8}, {"ugrave", 0x00F9}, {"uacute", 0x00FA}, {"ucirc", 0x00FB},
    {"uuml", 0x00FC},   {"yacute", 0x00FD}, {"thorn", 0x00FE},  {"yuml", 0x00FF},   {"eth", 0x00F0},
    {"oelig", 0x0153},  {"scaron", 0x0161},
};

// What Windows-1252 places at 0x80 to 0x9F; 0 where it places nothing.
constexpr std::array<char32_t, 32> windows1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The names a page may write without ";". Letter case counts here as in the table, so "&COPY" is
// not taken.
bool isLegacyUnterminated(std::string_view name) {
    return name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "nbsp" || name == "copy" ||
           name == "reg";
}

// What a page's text makes of a name instead of its character, or none.
std::optional<std::string_view> pageReplacement(std::string_view name) {
    // No value means that the table's own character is used; a returned text replaces it, and the
    // reference counts as consumed either way.
    if (name == "nbsp" || name == "ensp" || name == "emsp" || name == "thinsp") return " ";
    if (name == "shy" || name == "zwnj" || name == "zwj") return "";
    return std::nullopt;
}

// Gives -1 for a byte that is no digit in the base, which is how readNumber finds the end of the
// digits. Base 10 refuses letters, so "a" is 10 in base 16 and -1 in base 10.
int digitValue(unsigned char byte, int base) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (base == 16 && byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    if (base == 16 && byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return -1;
}

bool isASCIILetterOrDigit(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
}

// Values that cannot be written as a character: zero, the surrogates and all past U+10FFFF. What
// happens to them is the caller's choice: a page gets U+FFFD, a document keeps the reference as
// text, except for zero.
bool isVoidScalar(std::uint64_t value) {
    return value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF);
}

// The number of the digits at `index` (as many as there are, up to `end`), with `index` moved
// past them; none when there are none or their value needs more than 32 bits.
std::optional<std::uint32_t> readNumber(std::string_view bytes, std::size_t& index, std::size_t end, int base) {
    const std::size_t start = index;
    std::uint64_t value = 0;
    bool overflow = false;
    while (index < end) {
        const int digit = digitValue(static_cast<unsigned char>(bytes[index]), base);
        if (digit < 0) break;
        // Past 32 bits the reference is void anyway; clamping keeps the product small.
        value = std::min<std::uint64_t>(value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit),
                                        0x100000000u);
        // Kept as a flag because the loop runs on: the digits after the overflow must still be
        // passed, so that `index` ends behind the last one.
        overflow = overflow || value > 0xFFFFFFFFu;
        ++index;
    }
    // 4294967295 is the largest value that comes through; 4294967296 gives none, as does an "&#"
    // with no digit after it.
    if (index == start || overflow) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// A page's reference at the "&" at `at`: appended to `out`, giving the bytes consumed, or 0 when
// there is none (and `out` is unchanged).
std::size_t appendPageReference(std::string_view bytes, std::size_t at, std::string& out) {
    constexpr std::size_t window = 33;
    // The "&" itself is not part of the window, so with "&" at 0 the bytes 1 to 33 may be read.
    const std::size_t end = std::min(bytes.size(), at + 1 + window);
    std::size_t index = at + 1;
    if (index >= end) return 0;
    if (bytes[index] != '#') {
        while (index < end && isASCIILetterOrDigit(static_cast<unsigned char>(bytes[index]))) ++index;
        const std::string_view name = bytes.substr(at + 1, index - at - 1);
        const auto& table = HTMLEntities::named();
        const auto found = name.empty() ? table.end() : table.find(name);
        if (found == table.end()) return 0;
        const bool terminated = index < end && bytes[index] == ';';
        // "&copy 2" passes here and gives "© 2", while "&hellip 2" is left alone because its name
        // needs the ";".
        if (!terminated && !isLegacyUnterminated(name)) return 0;
        out.append(pageReplacement(name).value_or(found->second));
        // The ";" is counted when there is one: "&lt;" consumes 4 bytes, "&lt" 3.
        return index + (terminated ? 1 : 0) - at;
    }
    ++index;
    const bool hexadecimal = index < end && (bytes[index] == 'x' || bytes[index] == 'X');
    if (hexadecimal) ++index;
    const auto value = readNumber(bytes, index, end, hexadecimal ? 16 : 10);
    // Covers "&#;" and "&#x;" as well as numbers that are too large. Nothing has been appended
    // yet, so the caller can copy the "&" and go on.
    if (!value) return 0;
    if (index < end && bytes[index] == ';') ++index;
    platform::appendUTF8(out, isVoidScalar(*value) ? char32_t{0xFFFD} : static_cast<char32_t>(*value));
    return index - at;
}

// Where the ";" of a reference starting at `ampersand` is, when it is one of the next twelve
// characters.
std::optional<std::size_t> documentReferenceEnd(std::string_view text, std::size_t ampersand) {
    // The ";" may itself be the twelfth character, so at most eleven stand before it.
    constexpr std::size_t lookahead = 12;
    std::size_t characters = 0;
    for (std::size_t index = ampersand + 1; index < text.size() && characters < lookahead; ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte >= 0x80) {
            // Characters beyond ASCII may span several scalars; count them properly (within a
            // window, so that a long text costs no more per ampersand).
            const auto window = platform::graphemePrefix(text.substr(ampersand + 1, 4096), lookahead);
            const auto semicolon = window.find(';');
            // The prefix is counted afresh from behind the "&", so the ASCII characters passed so
            // far are included in its twelve and `characters` is not needed here.
            if (semicolon == std::string_view::npos) return std::nullopt;
            return ampersand + 1 + semicolon;
        }
        if (byte == ';') return index;
        // Skips the LF so that the pair adds one to the count.
        if (byte == '\r' && index + 1 < text.size() && text[index + 1] == '\n') ++index;
        ++characters;
    }
    return std::nullopt;
}

// A document's reference body (what stands between "&" and ";"), expanded onto `out`; false
// when it is none.
bool appendDocumentReference(std::string_view body, std::string& out) {
    if (body.empty()) return false;
    if (body.front() != '#') {
        const auto found = HTMLEntities::named().find(body);
        if (found == HTMLEntities::named().end()) return false;
        out.append(found->second);
        return true;
    }
    const bool hexadecimal = body.size() >= 2 && (body[1] == 'x' || body[1] == 'X');
    // Starts behind "#" or "#x". For a body of just "#" or "#x" that is already the end, and
    // readNumber then gives none.
    std::size_t index = hexadecimal ? 2 : 1;
    auto value = readNumber(body, index, body.size(), hexadecimal ? 16 : 10);
    // The digits must fill the body: "#65" is "A", but "#65a" stops at the "a" and is refused as a
    // whole.
    if (!value || index != body.size()) return false;
    // 150 is 0x96, entry 22 of the table, and becomes U+2013. 129 meets a 0 entry and stays
    // U+0081.
    if (*value >= 0x80 && *value <= 0x9F && windows1252[*value - 0x80] != 0) *value = windows1252[*value - 0x80];
    // Zero is let through although it is void, because the next line writes it as U+FFFD. Refusing
    // happens before the append, so `out` is unchanged on false.
    if (*value != 0 && isVoidScalar(*value)) return false;
    platform::appendUTF8(out, *value == 0 ? char32_t{0xFFFD} : static_cast<char32_t>(*value));
    return true;
}

// NUL bytes mean nothing in HTML text (browsers drop them too) and must reach neither a note nor
// a model.
std::string withoutNUL(std::string text) {
    if (text.find('\0') != std::string::npos) std::erase(text, '\0');
    return text;
}

}  // namespace

const std::unordered_map<std::string_view, std::string_view>& HTMLEntities::named() {
    // The map is reached through a reference to a heap object that is not deleted, so it can still
    // be read while other statics are destroyed at exit.
    static const auto& table = *new auto([] {
        // The texts live beside the map, made once and never freed, so the views stay valid.
        static std::array<std::string, std::size(namedReferences)> texts;
        std::unordered_map<std::string_view, std::string_view> map;
        for (std::size_t index = 0; index < std::size(namedReferences); ++index) {
            // The text must be complete before the map takes a view of it: a short string can hold
            // its bytes within itself, so changing or moving the array element later would break
            // that view.
            platform::appendUTF8(texts[index], namedReferences[index].scalar);
            map.emplace(namedReferences[index].name, texts[index]);
        }
        return map;
    }());
    return table;
}

std::string HTMLEntities::decode(std::string_view bytes, Reading reading) {
    std::size_t ampersand = bytes.find('&');
    // Text without "&" needs no copy loop, but still the same repair and NUL removal as the rest.
    if (ampersand == std::string_view::npos) return withoutNUL(platform::repairedUTF8(bytes));
    std::string copy;
    copy.reserve(bytes.size());
    std::size_t from = 0;
    while (ampersand != std::string_view::npos) {
        copy.append(bytes.substr(from, ampersand - from));
        std::size_t consumed = 0;
        if (reading == Reading::page) {
            consumed = appendPageReference(bytes, ampersand, copy);
        } else if (const auto end = documentReferenceEnd(bytes, ampersand);
                   end && appendDocumentReference(bytes.substr(ampersand + 1, *end - ampersand - 1), copy)) {
            consumed = *end + 1 - ampersand;
        }
        // Just the "&" is copied, and the search resumes right behind it, so a reference that
        // starts inside the failed one is still found: "&&amp;" gives "&&".
        if (consumed == 0) {
            copy.push_back('&');
            from = ampersand + 1;
        } else {
            from = ampersand + consumed;
        }
        // The search goes on in the input, not in the output, so nothing is decoded twice:
        // "&amp;lt;" gives "&lt;", not "<".
        ampersand = bytes.find('&', from);
    }
    copy.append(bytes.substr(from));
    return withoutNUL(platform::repairedUTF8(copy));
}

}  // namespace tovu::html
