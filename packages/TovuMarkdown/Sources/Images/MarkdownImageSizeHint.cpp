/*
 * Reads image size hints from text and writes them back as whole numbers. Both encodings end in
 * the UTF-16 parse(), which trims the text, splits it at the first "x" and gives each side to
 * parseLength(). Reading and writing share one upper bound, so a number that was read is written
 * with the same value.
 */
#include "TovuMarkdown/Images/MarkdownImageSizeHint.h"

#include "TovuMarkdown/Images/MarkdownImageEmbedText.h"
#include "TovuPlatform/text/Utf.h"

#include <unicode/uchar.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace tovu {
namespace {

// Numbers above this are no longer held exactly by a double, so they would not be written back
// as they were read.
constexpr std::int64_t largestExactLength = std::int64_t{1} << 53;

// Tab and the space separators: white space without the line breaks.
bool isHorizontalSpace(char16_t unit) { return unit == u'\t' || u_charType(unit) == U_SPACE_SEPARATOR; }

std::optional<double> parseLength(std::u16string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char16_t unit : digits) {
        if (unit < u'0' || unit > u'9') return std::nullopt;
        value = value * 10 + (unit - u'0');
        // Tested after each digit, so the value is at most 2^53 before it is multiplied by ten and
        // cannot overflow 64 bits, however long the text.
        if (value > largestExactLength) return std::nullopt;
    }
    if (value < 1) return std::nullopt;
    return static_cast<double>(value);
}

std::string writtenLength(double length) {
    const double limit = static_cast<double>(largestExactLength);
    double rounded = std::round(length);
    // NaN would pass both comparisons below, and converting it to an integer is undefined;
    // infinities are caught by the limits.
    if (std::isnan(rounded)) rounded = 0;
    if (rounded > limit) rounded = limit;
    if (rounded < -limit) rounded = -limit;
    return std::to_string(static_cast<std::int64_t>(rounded));
}

}  // namespace

std::optional<MarkdownImageSizeHint> MarkdownImageSizeHint::parse(std::u16string_view text) {
    while (!text.empty() && isHorizontalSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isHorizontalSpace(text.back())) text.remove_suffix(1);
    // Only the outer spaces are gone by now, so "640x480" parses but "640 x 480" does not. "640x"
    // and "x480" fail because one side is empty.
    const auto x = text.find(u'x');
    if (x == std::u16string_view::npos) {
        const auto width = parseLength(text);
        if (!width) return std::nullopt;
        return MarkdownImageSizeHint{*width, std::nullopt};
    }
    const auto width = parseLength(text.substr(0, x));
    const auto height = parseLength(text.substr(x + 1));  // a second "x" is no digit
    if (!width || !height) return std::nullopt;
    return MarkdownImageSizeHint{*width, *height};
}

std::optional<MarkdownImageSizeHint> MarkdownImageSizeHint::parse(std::string_view utf8) {
    return parse(platform::toUTF16(utf8));
}

std::optional<MarkdownImageSizeHint> MarkdownImageSizeHint::inPresentation(std::u16string_view text) {
    const auto pieces = splitAtPipes(text);
    // back() relies on splitAtPipes() giving at least one piece, even for empty text.
    return parse(std::u16string_view(pieces.back()));
}

std::string MarkdownImageSizeHint::written() const {
    std::string text = writtenLength(width);
    if (height) text += "x" + writtenLength(*height);
    return text;
}

}  // namespace tovu
