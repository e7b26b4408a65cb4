// libFuzzer target: card blocks found in whole notes, the card edits, the web link under a
// location, and map places read from hostile links. The first byte picks the part, the next four
// choose positions; the rest is the input. An edit outside the text, a caret outside the edited
// text, a card block that `all` finds but that is not where the text says, a place link that
// does not read back as its place, or a coordinate out of bounds stops the run.
#include "TovuMarkdown/Model/MarkdownRichLink.h"
#include "TovuMarkdown/Places/MarkdownMapPlace.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using tovu::platform::Utf16Range;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

bool inside(Utf16Range range, std::size_t length) {
    return range.location >= 0 && range.length >= 0 && range.end() <= static_cast<int64_t>(length);
}

void checkEdit(const std::optional<tovu::MarkdownEdit>& edit, std::u16string_view text) {
    if (!edit) return;
    require(inside(edit->range, text.size()));
    const auto after = edit->applied(text);
    require(inside(edit->selectedRange, after.size()));
}

void checkPlace(std::string_view text) {
    using tovu::MarkdownMapPlace;
    if (const auto coordinate = MarkdownMapPlace::coordinate(text)) {
        require(std::fabs(coordinate->latitude) <= 90 && std::fabs(coordinate->longitude) <= 180);
    }
    const auto url = tovu::platform::URL::parse(text);
    if (!url) return;
    (void)MarkdownMapPlace::isShortLink(*url);
    const auto place = MarkdownMapPlace::make(*url);
    if (!place) return;
    require(url->isHTTP());
    // The canonical link reads back as the same place, its coordinates to five decimals.
    const auto again = MarkdownMapPlace::make(place->url());
    require(again.has_value());
    require(again->provider == MarkdownMapPlace::Provider::apple && again->isLocated);
    require(again->name == (place->name && !place->name->empty() ? place->name : std::nullopt));
    require(std::fabs(again->latitude - place->latitude) <= 0.000005 + 1e-9);
    require(std::fabs(again->longitude - place->longitude) <= 0.000005 + 1e-9);
    require(again->url() == place->url());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovu;
    if (size < 5) return 0;
    const std::string utf8(reinterpret_cast<const char*>(data) + 5, size - 5);
    if (data[0] % 2 == 1) {
        checkPlace(utf8);
        return 0;
    }
    const std::u16string text = platform::toUTF16(utf8);
    const auto length = static_cast<int64_t>(text.size());
    const auto position = [&](int byte) {
        return length == 0 ? 0 : static_cast<int64_t>(data[byte]) * (length + 1) / 256;
    };
    const Utf16Range selection =
        platform::rangeFromBounds(std::min(position(1), position(2)), std::max(position(1), position(2)));
    const Utf16Range caret{position(3), 0};

    const auto cards = MarkdownRichLink::all(text);
    for (const auto& card : cards) {
        // Every card found reads back from what it writes.
        require(MarkdownRichLink::parse(card.markdown()).has_value());
    }
    checkEdit(MarkdownRichLink::editPasting(u"https://example.com/p", text, caret), text);
    checkEdit(MarkdownRichLink::editPasting(text, text, caret), text);
    if (const auto link = MarkdownRichLink::webLink(position(4), text)) {
        require(inside(link->range, text.size()));
        require(link->range.contains(position(4)));
        checkEdit(MarkdownRichLink::editConverting(*link, text, selection), text);
        const auto removed = MarkdownRichLink::placeholder(link->url).removingCard(link->range, selection);
        checkEdit(removed, text);
    }
    return 0;
}
