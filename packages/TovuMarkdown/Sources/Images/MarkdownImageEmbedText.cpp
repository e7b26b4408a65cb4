/*
 * Splits an image's source text into pieces and puts it back together around a new size hint.
 * `read` tries the wiki form first, then the link form, and cuts both at whole-character pipes;
 * `hint` and `resized` then test only the last piece. Pieces are kept verbatim, so `joined`
 * restores what `splitAtPipes` cut.
 */
#include "TovuMarkdown/Images/MarkdownImageEmbedText.h"

#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Utf.h"

namespace tovu {
namespace {

using platform::isGraphemeBoundary;

// Whether the unit at `index` is a character of its own.
bool isWholeCharacter(std::u16string_view text, std::size_t index) {
    return isGraphemeBoundary(text, index) && isGraphemeBoundary(text, index + 1);
}

std::u16string joined(const std::vector<std::u16string>& pieces) {
    std::u16string text;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) text.push_back(u'|');
        text += pieces[i];
    }
    return text;
}

}  // namespace

std::vector<std::u16string> splitAtPipes(std::u16string_view text) {
    std::vector<std::u16string> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'|' && isWholeCharacter(text, i)) {
            pieces.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

std::optional<MarkdownImageEmbedText> MarkdownImageEmbedText::read(std::u16string_view text) {
    // Five characters are the bare "![[]]", so the length below cannot underflow. "![[a|b]]" has 8
    // units and leaves the 3 of "a|b": target "a", parts {"b"}.
    if (text.starts_with(u"![[") && text.ends_with(u"]]") && isGraphemeBoundary(text, 3) &&
        platform::graphemeCount(text) >= 5) {
        auto pieces = splitAtPipes(text.substr(3, text.size() - 5));
        Wiki wiki;
        wiki.target = std::move(pieces.front());
        wiki.parts.assign(std::make_move_iterator(pieces.begin() + 1), std::make_move_iterator(pieces.end()));
        return MarkdownImageEmbedText{std::move(wiki)};
    }
    if (!text.starts_with(u"![") || !isGraphemeBoundary(text, 2)) return std::nullopt;
    for (std::size_t i = 2; i < text.size(); ++i) {
        if (text[i] != u']' || !isWholeCharacter(text, i)) continue;
        // The first whole "]" decides, with no bracket matching: "![a]b](c)" is none, because "b"
        // follows it.
        if (i + 1 >= text.size() || text[i + 1] != u'(' || !isGraphemeBoundary(text, i + 2)) return std::nullopt;
        Link link;
        const auto alt = text.substr(2, i - 2);
        // Splitting empty text yields one empty piece, which would make `resized` write "![|hint]"
        // instead of "![hint]".
        if (!alt.empty()) link.altParts = splitAtPipes(alt);
        link.tail = std::u16string(text.substr(i));
        return MarkdownImageEmbedText{std::move(link)};
    }
    return std::nullopt;
}

std::optional<MarkdownImageSizeHint> MarkdownImageEmbedText::hint() const {
    const auto& parts = std::holds_alternative<Wiki>(form) ? std::get<Wiki>(form).parts : std::get<Link>(form).altParts;
    if (parts.empty()) return std::nullopt;
    return MarkdownImageSizeHint::parse(std::u16string_view(parts.back()));
}

std::u16string MarkdownImageEmbedText::resized(const std::optional<MarkdownImageSizeHint>& newHint) const {
    auto parts = std::holds_alternative<Wiki>(form) ? std::get<Wiki>(form).parts : std::get<Link>(form).altParts;
    // Only a last part that parses as a hint is dropped, so a caption there survives and the new
    // hint lands after it.
    if (!parts.empty() && MarkdownImageSizeHint::parse(std::u16string_view(parts.back()))) parts.pop_back();
    if (newHint) parts.push_back(platform::toUTF16(newHint->written()));
    if (const auto* wiki = std::get_if<Wiki>(&form)) {
        parts.insert(parts.begin(), wiki->target);
        return u"![[" + joined(parts) + u"]]";
    }
    // The tail starts with its own "]", so none is added here.
    return u"![" + joined(parts) + std::get<Link>(form).tail;
}

}  // namespace tovu
