/*
 * Maps the two menu presets to and from their names and size hints, and turns a chosen preset into
 * a text edit. Detection goes from the embed's text through its hint to matching(); edit() goes
 * the other way, from hint() to rewritten text. hint() and matching() must stay inverse, so the
 * width 200 has to change in both together.
 */
#include "TovuMarkdown/Images/MarkdownImageSize.h"

#include "TovuMarkdown/Images/MarkdownImageEmbedText.h"

#include <algorithm>

namespace tovu::MarkdownImageSizes {

std::string_view rawValue(MarkdownImageSize size) { return size == MarkdownImageSize::small ? "small" : "large"; }

std::string_view title(MarkdownImageSize size) { return size == MarkdownImageSize::small ? "Small" : "Large"; }

std::optional<MarkdownImageSize> fromRawValue(std::string_view text) {
    if (text == "small") return MarkdownImageSize::small;
    if (text == "large") return MarkdownImageSize::large;
    return std::nullopt;
}

std::optional<MarkdownImageSizeHint> hint(MarkdownImageSize size) {
    if (size == MarkdownImageSize::small) return MarkdownImageSizeHint{200, std::nullopt};
    return std::nullopt;
}

std::optional<MarkdownImageSize> matching(const std::optional<MarkdownImageSizeHint>& hint) {
    if (!hint) return MarkdownImageSize::large;
    if (hint->width == 200 && !hint->height) return MarkdownImageSize::small;
    return std::nullopt;
}

std::optional<MarkdownImageSize> of(std::u16string_view embed) {
    const auto text = MarkdownImageEmbedText::read(embed);
    return matching(text ? text->hint() : std::nullopt);
}

std::optional<MarkdownEdit> edit(MarkdownImageSize size, platform::Utf16Range range, std::u16string_view text,
                                 platform::Utf16Range selection) {
    const auto length = static_cast<std::int64_t>(text.size());
    // The last test subtracts instead of adding, so a huge length cannot overflow. In a text of 10
    // units, location 8 allows a length of at most 2.
    if (range.location < 0 || range.length < 0 || range.location > length || range.length > length - range.location) {
        return std::nullopt;
    }
    const auto old = text.substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
    const auto image = MarkdownImageEmbedText::read(old);
    if (!image) return std::nullopt;
    auto replacement = image->resized(hint(size));
    if (replacement == old) return std::nullopt;

    const auto newLength = static_cast<std::int64_t>(replacement.size());
    const std::int64_t delta = newLength - range.length;
    const std::int64_t newEnd = range.location + newLength;
    // Positions up to the image's start stay, those from its end on shift by the change in length,
    // and those inside go to the new end. With a range from 10 to 20 and a replacement of 14
    // units, 5 stays 5, 15 becomes 24 and 25 becomes 29.
    const auto map = [&](std::int64_t position) {
        if (position <= range.location) return position;
        if (position >= range.end()) return platform::saturatingAdd(position, delta);
        return newEnd;
    };
    const std::int64_t start = map(selection.location);
    const std::int64_t end = map(selection.end());
    return MarkdownEdit{range, std::move(replacement), {start, std::max<std::int64_t>(0, end - start)}};
}

}  // namespace tovu::MarkdownImageSizes
