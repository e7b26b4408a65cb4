#include "TovuPlatform/text/FrontMatterBlock.h"

#include "TovuPlatform/text/CharacterClasses.h"

namespace tovu::platform {

namespace {

// The length of the line end at `at`, or 0.
std::size_t lineEndAt(std::string_view text, std::size_t at) {
    const char c = text[at];
    if (c == '\n') return 1;
    if (c == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    if (c == '\xC2' && text.compare(at, 2, "\xC2\x85") == 0) return 2;
    if (c == '\xE2' && text.compare(at, 3, "\xE2\x80\xA9") == 0) return 3;
    return 0;
}

std::size_t lineEndAt(std::u16string_view text, std::size_t at) {
    const char16_t c = text[at];
    if (c == u'\n' || c == u'\u0085' || c == u'\u2029') return 1;
    if (c == u'\r') return at + 1 < text.size() && text[at + 1] == u'\n' ? 2 : 1;
    return 0;
}

// The length of a newline character (U+000A to U+000D, U+0085, U+2028, U+2029) at `at`, or 0.
std::size_t newlineAt(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x0A && c <= 0x0D) return 1;
    if (text.compare(at, 2, "\xC2\x85") == 0) return 2;
    if (text.compare(at, 3, "\xE2\x80\xA8") == 0 || text.compare(at, 3, "\xE2\x80\xA9") == 0) return 3;
    return 0;
}

std::size_t newlineAt(std::u16string_view text, std::size_t at) {
    const char16_t c = text[at];
    return (c >= u'\n' && c <= u'\r') || c == u'\u0085' || c == u'\u2028' || c == u'\u2029' ? 1 : 0;
}

template <typename View>
std::size_t lineEndIn(View text, std::size_t start) {
    for (std::size_t at = start; at < text.size(); ++at) {
        if (const std::size_t length = lineEndAt(text, at)) return at + length;
    }
    return text.size();
}

template <typename View>
std::optional<FrontMatterBlock> blockIn(View text) {
    using Char = typename View::value_type;
    static constexpr Char hyphens[] = {'-', '-', '-'};
    const std::size_t mark = byteOrderMarkLength(text);
    // Look at the opening line's start before walking to its end, which in a note of one long
    // line is all of it: past newline characters that end no line, it must read "---".
    std::size_t first = mark;
    while (first < text.size()) {
        const std::size_t length = newlineAt(text, first);
        if (length == 0) break;
        first += length;
    }
    if (text.compare(first, 3, View(hyphens, 3)) != 0) return std::nullopt;
    const std::size_t openingEnd = lineEndIn(text, mark);
    if (openingEnd == text.size() || !isFrontMatterDelimiterLine(text.substr(mark, openingEnd - mark)))
        return std::nullopt;
    for (std::size_t start = openingEnd; start < text.size();) {
        const std::size_t end = lineEndIn(text, start);
        if (isFrontMatterDelimiterLine(text.substr(start, end - start)))
            return FrontMatterBlock{openingEnd, start, end};
        start = end;
    }
    return std::nullopt;
}

}  // namespace

std::optional<FrontMatterBlock> frontMatterBlock(std::string_view text) { return blockIn(text); }
std::optional<FrontMatterBlock> frontMatterBlock(std::u16string_view text) { return blockIn(text); }

std::size_t noteLineEnd(std::string_view text, std::size_t start) { return lineEndIn(text, start); }
std::size_t noteLineEnd(std::u16string_view text, std::size_t start) { return lineEndIn(text, start); }

std::size_t noteLineEndLength(std::string_view text) {
    // No line end is the tail of another character: UTF-8 continuation bytes are never CR or LF,
    // and the two longer ones are whole sequences.
    for (const std::string_view end : {"\r\n", "\n", "\r", "\xC2\x85", "\xE2\x80\xA9"}) {
        if (text.ends_with(end)) return end.size();
    }
    return 0;
}

bool isFrontMatterDelimiterLine(std::string_view line) { return trimming(line, CharacterClass::newlines) == "---"; }
bool isFrontMatterDelimiterLine(std::u16string_view line) { return trimming(line, CharacterClass::newlines) == u"---"; }

std::size_t byteOrderMarkLength(std::string_view text) { return text.starts_with("\xEF\xBB\xBF") ? 3 : 0; }
std::size_t byteOrderMarkLength(std::u16string_view text) { return text.starts_with(u'\uFEFF') ? 1 : 0; }

}  // namespace tovu::platform
