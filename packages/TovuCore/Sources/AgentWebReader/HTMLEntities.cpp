/*
 * Turns the character references in a piece of page text into the characters they stand for, then
 * makes the result well-formed UTF-8 without NUL. decode() copies the plain stretches between
 * ampersands and hands each "&" to appendReference(), which writes the replacement itself and
 * reports how many bytes to skip. A return of 0 means nothing was written, so decode() keeps the
 * "&" as text. Named references are looked up in two shared tables built on first use; numeric
 * ones are computed digit by digit.
 */
#include "TovuCore/AgentWebReader/HTMLEntities.h"

#include "TovuPlatform/text/Utf.h"

#include <cstdint>

namespace tovu::webpage {
namespace {

// How far past its "&" a reference may reach: the longest name in the table with room to spare.
constexpr std::size_t referenceWindow = 33;

// Compares byte ranges directly, so the locale plays no part and a byte of a multi-byte character
// ends a name.
bool isASCIILetterOrDigit(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
}

// The -1 for any other byte is what ends the digit run in appendReference().
int hexValue(unsigned char byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return -1;
}

// The reference starting at the "&" at `at`: appended to `out`, giving the bytes consumed, or 0
// when there is none (and `out` is unchanged).
std::size_t appendReference(std::string_view bytes, std::size_t at, std::string& out) {
    // Exclusive bound: with "&" at 10 in a long text, bytes 11 to 43 may be read. The ";" has to
    // lie inside it as well to be consumed.
    const std::size_t end = std::min(bytes.size(), at + 1 + referenceWindow);
    std::size_t index = at + 1;
    if (index >= end) return 0;
    if (bytes[index] != '#') {
        while (index < end && isASCIILetterOrDigit(static_cast<unsigned char>(bytes[index]))) ++index;
        // The whole run of letters and digits is the name, with no retry on a shorter prefix:
        // "&copy2" looks up "copy2", finds nothing and stays as text.
        const std::string_view name = bytes.substr(at + 1, index - at - 1);
        if (name.empty()) return 0;
        const auto& table = HTMLEntities::named();
        const auto found = table.find(name);
        if (found == table.end()) return 0;
        if (index < end && bytes[index] == ';') {
            out.append(found->second);
            return index + 1 - at;
        }
        if (!HTMLEntities::legacyUnterminated().contains(name)) return 0;
        out.append(found->second);
        return index - at;
    }
    ++index;
    // The "x" is stepped over before digitsStart is taken, so "&#x;" counts as having no digits
    // and stays text.
    const bool hexadecimal = index < end && (bytes[index] == 'x' || bytes[index] == 'X');
    if (hexadecimal) ++index;
    const std::size_t digitsStart = index;
    std::uint64_t value = 0;
    bool overflow = false;
    while (index < end) {
        const unsigned char byte = static_cast<unsigned char>(bytes[index]);
        const int digit = hexadecimal ? hexValue(byte) : (byte >= '0' && byte <= '9' ? byte - '0' : -1);
        if (digit < 0) break;
        value = value * (hexadecimal ? 16 : 10) + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFu) overflow = true;
        if (overflow) value = 0x100000000u;  // keeps the product small; the reference is void anyway
        ++index;
    }
    // Too big for 32 bits is treated differently from too big for Unicode: "&#4294967296;" stays
    // as text, "&#1114112;" becomes U+FFFD.
    if (index == digitsStart || overflow) return 0;
    if (index < end && bytes[index] == ';') ++index;
    // Surrogates have no well-formed UTF-8 encoding, so they are replaced before encoding. A
    // written "&#0;" shows as U+FFFD, unlike a raw NUL byte, which is dropped.
    const bool replaced = value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF);
    platform::appendUTF8(out, replaced ? char32_t{0xFFFD} : static_cast<char32_t>(value));
    return index - at;
}

}  // namespace

const std::unordered_map<std::string_view, std::string_view>& HTMLEntities::named() {
    // Allocated once and never freed, so the table stays usable while other static objects are
    // destroyed at exit. Its views point at string literals, which live as long as the program.
    static const std::unordered_map<std::string_view, std::string_view>& table =
        *new std::unordered_map<std::string_view, std::string_view>{
            {"amp", "&"},         {"lt", "<"},          {"gt", ">"},          {"quot", "\""},
            {"apos", "'"},        {"nbsp", " "},        {"ensp", " "},        {"emsp", " "},
            {"thinsp", " "},      {"shy", ""},          {"zwnj", ""},         {"zwj", ""},
            {"ndash", "\u2013"},  {"mdash", "\u2014"},  {"minus", "\u2212"},  {"hellip", "\u2026"},
            {"lsquo", "\u2018"},  {"rsquo", "\u2019"},  {"sbquo", "\u201A"},  {"ldquo", "\u201C"},
            {"rdquo", "\u201D"},  {"bdquo", "\u201E"},  {"laquo", "\u00AB"},  {"raquo", "\u00BB"},
            {"lsaquo", "\u2039"}, {"rsaquo", "\u203A"}, {"bull", "\u2022"},   {"middot", "\u00B7"},
            {"prime", "\u2032"},  {"Prime", "\u2033"},  {"copy", "\u00A9"},   {"reg", "\u00AE"},
            {"trade", "\u2122"},  {"deg", "\u00B0"},    {"plusmn", "\u00B1"}, {"times", "\u00D7"},
            {"divide", "\u00F7"}, {"frac12", "\u00BD"}, {"frac14", "\u00BC"}, {"frac34", "\u00BE"},
            {"sup1", "\u00B9"},   {"sup2", "\u00B2"},   {"sup3", "\u00B3"},   {"micro", "\u00B5"},
            {"para", "\u00B6"},   {"sect", "\u00A7"},   {"euro", "\u20AC"},   {"pound", "\u00A3"},
            {"cent", "\u00A2"},   {"yen", "\u00A5"},    {"larr", "\u2190"},   {"rarr", "\u2192"},
            {"uarr", "\u2191"},   {"darr", "\u2193"},   {"harr", "\u2194"},   {"le", "\u2264"},
            {"ge", "\u2265"},     {"ne", "\u2260"},     {"asymp", "\u2248"},  {"infin", "\u221E"},
            {"check", "\u2713"},  {"star", "\u2606"},   {"hearts", "\u2665"}, {"iexcl", "\u00A1"},
            {"iquest", "\u00BF"}, {"szlig", "\u00DF"},  {"aacute", "\u00E1"}, {"eacute", "\u00E9"},
            {"iacute", "\u00ED"}, {"oacute", "\u00F3"}, {"uacute", "\u00FA"}, {"Aacute", "\u00C1"},
            {"Eacute", "\u00C9"}, {"Iacute", "\u00CD"}, {"Oacute", "\u00D3"}, {"Uacute", "\u00DA"},
            {"agrave", "\u00E0"}, {"egrave", "\u00E8"}, {"igrave", "\u00EC"}, {"ograve", "\u00F2"},
            {"ugrave", "\u00F9"}, {"acirc", "\u00E2"},  {"ecirc", "\u00EA"},  {"icirc", "\u00EE"},
            {"ocirc", "\u00F4"},  {"ucirc", "\u00FB"},  {"auml", "\u00E4"},   {"euml", "\u00EB"},
            {"iuml", "\u00EF"},   {"ouml", "\u00F6"},   {"uuml", "\u00FC"},   {"Auml", "\u00C4"},
            {"Ouml", "\u00D6"},   {"Uuml", "\u00DC"},   {"atilde", "\u00E3"}, {"ntilde", "\u00F1"},
            {"otilde", "\u00F5"}, {"Ntilde", "\u00D1"}, {"ccedil", "\u00E7"}, {"Ccedil", "\u00C7"},
            {"aring", "\u00E5"},  {"Aring", "\u00C5"},  {"aelig", "\u00E6"},  {"oslash", "\u00F8"},
            {"Oslash", "\u00D8"},
        };
    return table;
}

const std::unordered_set<std::string_view>& HTMLEntities::legacyUnterminated() {
    // A name here must also be in named(): appendReference() looks there first and gives up before
    // reaching this set.
    static const std::unordered_set<std::string_view>& names =
        *new std::unordered_set<std::string_view>{"amp", "lt", "gt", "quot", "nbsp", "copy", "reg"};
    return names;
}

namespace {

// NUL bytes mean nothing in a page's text (browsers drop them too) and must not reach a model.
std::string withoutNUL(std::string text) {
    if (text.find('\0') != std::string::npos) std::erase(text, '\0');
    return text;
}

}  // namespace

std::string HTMLEntities::decode(std::string_view bytes) {
    std::size_t ampersand = bytes.find('&');
    if (ampersand == std::string_view::npos) return withoutNUL(platform::repairedUTF8(bytes));
    std::string copy;
    // One allocation is enough for the loop, since no replacement is longer than its reference:
    // "&#0" is 3 bytes, and so is U+FFFD.
    copy.reserve(bytes.size());
    std::size_t from = 0;
    while (ampersand != std::string_view::npos) {
        copy.append(bytes.substr(from, ampersand - from));
        const std::size_t consumed = appendReference(bytes, ampersand, copy);
        if (consumed == 0) {
            copy.push_back('&');
            // Resumes right behind the "&", so a reference directly after it is still found:
            // "&&lt;" gives "&<".
            from = ampersand + 1;
        } else {
            // Skips the whole reference in the input, and replacements are never scanned again:
            // "&amp;lt;" gives the text "&lt;", not "<".
            from = ampersand + consumed;
        }
        ampersand = bytes.find('&', from);
    }
    copy.append(bytes.substr(from));
    // Repair comes before NUL removal. The other way round, a NUL between two stray bytes would
    // vanish first and could let them join into a character the page never held.
    return withoutNUL(platform::repairedUTF8(copy));
}

}  // namespace tovu::webpage
