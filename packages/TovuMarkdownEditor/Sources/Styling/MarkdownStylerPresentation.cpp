/*
 * Gives each kind of span its look. applyPresentation chooses a handler by kind and hands it the
 * data stored for that kind; the handlers for headings, traits, rules, front matter, quotes,
 * tables and code follow it. They write mostly through the pass, where a later value for a key
 * replaces an earlier one, so they style the whole span first and its markers or tokens
 * afterwards. Rules, front matter and code also ask whether the cursor reveals them, and clear
 * their markers when it does not.
 */
#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuMarkdown/Highlighting/MarkdownCodeHighlighter.h"
#include "TovuMarkdown/Images/MarkdownImageSizeHint.h"
#include "TovuMarkdown/Model/MarkdownEmbedKind.h"
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Highlighting/CursorCodePalette.h"
#include "TovuMarkdownEditor/Images/MarkdownImageStore.h"
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuMarkdownEditor/Styling/MarkdownStylerPass.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <vector>

namespace tovu {
namespace {

namespace keys = MarkdownAttributeKeys;
namespace look = MarkdownStylerStyle;
using Case = MarkdownSpanKind::Case;
using ui::AttributeKey;

struct HeadingRow {
    double lineHeight;
    double kern;  // per point of size
};
// Row 0 belongs to level 1, and line heights grow looser as headings get smaller.
constexpr std::array<HeadingRow, 6> headingRows = {HeadingRow{1.2, -0.015}, {1.2, -0.011}, {1.3, -0.008},
                                                   {1.4, -0.005},           {1.5, -0.002}, {1.5, 0.0}};

// Turns " Mermaid " into "mermaid". The casts to unsigned char are needed because the character
// functions are undefined for negative values, which bytes of UTF-8 text can be.
std::string trimmedLowercase(const std::string& s) {
    size_t start = 0, end = s.size();
    while (start < end && std::isspace(static_cast<unsigned char>(s[start]))) ++start;
    while (end > start && std::isspace(static_cast<unsigned char>(s[end - 1]))) --end;
    std::string out = s.substr(start, end - start);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

ui::DynamicColor MarkdownStyler::highlightSwatch(MarkdownHighlightColor color) {
    switch (color) {
        case MarkdownHighlightColor::red:
            return ui::SystemColors::systemRed();
        case MarkdownHighlightColor::orange:
            return ui::SystemColors::systemOrange();
        case MarkdownHighlightColor::yellow:
            return ui::SystemColors::systemYellow();
        case MarkdownHighlightColor::green:
            return ui::SystemColors::systemGreen();
        case MarkdownHighlightColor::blue:
            return ui::SystemColors::systemBlue();
        case MarkdownHighlightColor::purple:
            return ui::SystemColors::systemPurple();
    }
    // Reached only by a value outside the cases above; it gets the same yellow as a highlight
    // without a colour.
    return ui::SystemColors::systemYellow();
}

void MarkdownStyler::applyPresentation(Pass& pass, const MarkdownSpan& span) {
    const Case kind = span.kind.kind;
    // A span with no content, such as a pair of markers with nothing between them, is left alone
    // unless its kind says it has something to style even then.
    if (span.contentRange.length <= 0 && !span.kind.stylesWhenEmpty()) return;
    switch (kind) {
        case Case::heading:
            // The payload is used without a null check, here and in most cases below, because the
            // kind already says which one is stored. Kind and payload must therefore be set
            // together.
            applyHeading(pass, span, span.kind.as<MarkdownSpanKind::Heading>()->level);
            return;
        case Case::emphasis:
        case Case::strong:
            applyTrait(pass, span, kind == Case::strong);
            return;
        case Case::inlineCode:
            // The size comes from the theme, not from the surrounding text: with a base of 15,
            // code is 14 points even inside a heading.
            pass.add(AttributeKey::font(), ui::Font::monospaced(theme_.baseFontSize - 1), span.contentRange);
            pass.add(keys::markdownInlineCode(), true, span.contentRange);
            return;
        case Case::strikethrough:
            pass.add(AttributeKey::strikethroughStyle(), static_cast<int64_t>(ui::UnderlineStyle::single),
                     span.contentRange);
            pass.add(AttributeKey::strikethroughColor(), ui::SystemColors::secondaryLabel(), span.contentRange);
            pass.add(AttributeKey::foregroundColor(), ui::SystemColors::secondaryLabel(), span.contentRange);
            return;
        case Case::highlight: {
            const auto* highlight = span.kind.as<MarkdownSpanKind::Highlight>();
            // Yellow stands in both when the highlight names no colour and when there is no
            // highlight payload.
            const MarkdownHighlightColor color =
                highlight && highlight->color ? *highlight->color : MarkdownHighlightColor::yellow;
            pass.add(AttributeKey::backgroundColor(), highlightFill(color), span.contentRange);
            return;
        }
        case Case::comment:
            // Covers the whole span, so the comment's markers fade along with its text.
            pass.add(AttributeKey::foregroundColor(), ui::SystemColors::tertiaryLabel(), span.range);
            return;
        case Case::horizontalRule:
            applyHorizontalRule(pass, span);
            return;
        case Case::frontMatter:
            applyFrontMatter(pass, span);
            return;
        case Case::blockquote:
            applyBlockquote(pass, span);
            return;
        case Case::tableRow:
            applyTableRow(pass, span, span.kind.as<MarkdownSpanKind::TableRow>()->role);
            return;
        case Case::codeBlock:
            applyCodeBlock(pass, span, span.kind.as<MarkdownSpanKind::CodeBlock>()->language);
            return;
        case Case::bullet:
            applyBullet(pass, span);
            return;
        case Case::callout:
            applyCallout(pass, span, *span.kind.as<MarkdownSpanKind::Callout>());
            return;
        case Case::inlineMath:
            applyMath(pass, span, span.kind.as<MarkdownSpanKind::InlineMath>()->display);
            return;
        case Case::mathBlock:
            applyMathBlock(pass, span);
            return;
        case Case::image: {
            const auto& image = *span.kind.as<MarkdownSpanKind::Image>();
            const MarkdownEmbedKind kind = MarkdownEmbedKinds::of(image.source);
            // Only a local source of another kind becomes an attachment. A remote one goes to
            // applyImage whatever its kind, where a size hint read from the alt text is passed
            // along.
            if (kind != MarkdownEmbedKind::image && !MarkdownImageStore::isRemote(image.source))
                applyAttachment(pass, span, image.source, kind);
            else
                applyImage(pass, span, image.source,
                           MarkdownImageSizeHint::inPresentation(platform::toUTF16(image.alt)));
            return;
        }
        case Case::link:
            applyLink(pass, span, span.kind.as<MarkdownSpanKind::Link>()->destination);
            return;
        case Case::wikilink:
            applyWikilink(pass, span, *span.kind.as<MarkdownSpanKind::Wikilink>());
            return;
        case Case::richLink:
            applyRichLink(pass, span, *span.kind.as<MarkdownRichLink>());
            return;
        case Case::tag:
            applyTagPresentation(pass.storage, span.kind.as<MarkdownSpanKind::Tag>()->name, span.range);
            return;
        case Case::reminder: {
            const bool isValid = span.kind.as<MarkdownSpanKind::Reminder>()->isValid;
            // An invalid reminder is never folded. A valid one that foldReminder turns down, for
            // example because the cursor is revealing it, is coloured as plain text instead.
            if (!(isValid && foldReminder(pass.storage, span.range, pass.baseFont)))
                applyReminderPresentation(pass.storage, isValid, span.range);
            return;
        }
        case Case::footnoteReference:
        case Case::footnoteDefinition:
        case Case::inlineFootnote:
            applyFootnote(pass, span);
            return;
        case Case::html:
            // Only the content is styled, not the tags around it, and chip is set so that keyboard
            // and link elements use the attribute keys of this editor's own code and link spans.
            applyHTML(*span.kind.as<MarkdownHTMLStyle>(), pass.storage, span.contentRange, pass.baseFont, true);
            return;
        // Kinds without a case get no attributes here.
        default:
            return;
    }
}

void MarkdownStyler::applyHeading(Pass& pass, const MarkdownSpan& span, int level) {
    // Levels outside 1 to 6 use the nearest row: level 0 takes the first and level 7 the last.
    // headingScale and headingFont are given the level as it came.
    const HeadingRow& row = headingRows[static_cast<size_t>(std::clamp(level - 1, 0, 5))];
    const double size = theme_.baseFontSize * headingScale(level);
    const ui::Font font = headingFont(level);
    pass.add(AttributeKey::font(), font, span.contentRange);
    pass.add(AttributeKey::foregroundColor(), ui::SystemColors::label(), span.contentRange);
    pass.add(AttributeKey::kern(), size * row.kern, span.contentRange);
    // A heading at the very start of the text gets no space above it.
    const double before = span.range.location != 0 ? theme_.headingSpacingBefore : 0;
    pass.add(AttributeKey::paragraphStyle(), look::paragraph(lineSpacing(font, size * row.lineHeight), 0, 0, before, 0),
             span.range);
}

void MarkdownStyler::applyTrait(Pass& pass, const MarkdownSpan& span, bool bold) {
    // Builds on the font set so far, so strong text inside emphasis gets both traits and bold text
    // in a heading keeps its size. This works only if the enclosing span was styled first.
    const ui::Font font = pass.fontAt(span.contentRange.location);
    pass.add(AttributeKey::font(), bold ? font.withWeight(ui::FontWeight::bold) : font.withItalic(true),
             span.contentRange);
}

void MarkdownStyler::applyHorizontalRule(Pass& pass, const MarkdownSpan& span) {
    if (span.markerRanges.empty()) return;
    const Utf16Range m = span.markerRanges.front();
    // With the cursor on the rule its characters are shown dimmed; otherwise they turn clear and
    // the key marks where the rule is to be drawn.
    if (reveals(span, pass.cursor, pass.text)) {
        pass.add(AttributeKey::foregroundColor(), ui::SystemColors::secondaryLabel(), m);
        return;
    }
    pass.add(keys::markdownHorizontalRule(), true, m);
    pass.add(AttributeKey::foregroundColor(), look::clear(), m);
    // The hidden characters are marked both as syntax and as a line prefix, as a list marker is in
    // applyBullet.
    if (marksSyntax && m.length > 0) {
        pass.add(keys::markdownSyntax(), true, m);
        pass.add(keys::markdownLinePrefix(), true, m);
    }
}

void MarkdownStyler::applyFrontMatter(Pass& pass, const MarkdownSpan& span) {
    pass.add(AttributeKey::font(), ui::Font::monospaced(theme_.baseFontSize - 2), span.range);
    pass.add(AttributeKey::paragraphStyle(), look::paragraph(2, 12, 12, 0, 0), span.range);
    pass.add(keys::markdownFrontMatter(), true, span.range);
    pass.add(AttributeKey::foregroundColor(), ui::SystemColors::tertiaryLabel(), span.range);
    const bool revealed = revealsBlock(span.range, pass.cursor, pass.text);
    // Written after the colour of the whole span, which would otherwise bring hidden markers back
    // into view.
    for (const Utf16Range& m : span.markerRanges)
        pass.add(AttributeKey::foregroundColor(),
                 revealed ? ui::ColorValue(ui::SystemColors::tertiaryLabel()) : look::clear(), m);
}

void MarkdownStyler::applyBlockquote(Pass& pass, const MarkdownSpan& span) {
    pass.add(AttributeKey::paragraphStyle(), look::paragraph(bodyLineSpacing(), 16, 16, 0, theme_.paragraphSpacing),
             span.range);
    // Colours the whole quote, so a link or other inline colour has to be applied after this to
    // remain.
    pass.add(AttributeKey::foregroundColor(), ui::SystemColors::secondaryLabel(), span.range);
    pass.add(keys::markdownBlockquote(), true, span.range);
}

void MarkdownStyler::applyTableRow(Pass& pass, const MarkdownSpan& span, MarkdownTableRole role) {
    const auto weight = role == MarkdownTableRole::header ? ui::FontWeight::semibold : ui::FontWeight::regular;
    // Each cell uses a monospaced font, which keeps columns aligned when the source is padded; the
    // header differs in weight only.
    pass.add(AttributeKey::font(), ui::Font::monospaced(theme_.baseFontSize - 1, weight), span.range);
    pass.add(AttributeKey::paragraphStyle(), look::paragraph(1, 0, 0, 0, 0), span.range);
    pass.add(keys::markdownTableRow(), true, span.range);
    if (role == MarkdownTableRole::delimiter)
        pass.add(AttributeKey::foregroundColor(), ui::SystemColors::tertiaryLabel(), span.range);
    // Comes last so the separators are the faintest ink in all rows, including the delimiter row,
    // whose text was just given its own colour.
    for (const Utf16Range& m : span.markerRanges)
        pass.add(AttributeKey::foregroundColor(), ui::SystemColors::quaternaryLabel(), m);
}

void MarkdownStyler::applyCodeBlock(Pass& pass, const MarkdownSpan& span, const std::optional<std::string>& language) {
    // Case and surrounding blanks in the language do not matter. When applyDiagram returns false
    // the block carries on as ordinary code.
    if (language && trimmedLowercase(*language) == "mermaid" && applyDiagram(pass, span)) return;
    const ui::Font code = ui::Font::monospaced(theme_.baseFontSize - 1);
    // Lines of whole pixels: a line the block gains or loses then moves what is shown below it
    // instead of drawing it all again.
    const double line = std::ceil(code.ascender() + code.descender() + code.leading());
    const auto wholeLines = [line](ui::ParagraphStyle style) {
        // Equal minimum and maximum pin the height, so a taller fallback glyph cannot stretch its
        // line.
        style.minimumLineHeight = style.maximumLineHeight = line;
        return style;
    };
    pass.add(AttributeKey::font(), code, span.range);
    pass.add(AttributeKey::paragraphStyle(), wholeLines(look::paragraph(2, 12, 12, 0, 0)), span.range);
    // A block without a language still carries the key, with an empty string, so its presence
    // marks the block.
    pass.add(keys::markdownCodeBlock(), language.value_or(std::string()), span.range);
    const bool revealed = revealsBlock(span.range, pass.cursor, pass.text);
    const ui::ColorValue fence = revealed ? ui::ColorValue(ui::SystemColors::tertiaryLabel()) : look::clear();
    if (!span.markerRanges.empty()) {
        const Utf16Range opening = span.markerRanges.front();
        // Replaces the block's paragraph style on the opening fence to add 3 points above it; the
        // closing fence gets the same below.
        pass.add(AttributeKey::paragraphStyle(), wholeLines(look::paragraph(0, 12, 12, 3, 0)), opening);
        pass.add(AttributeKey::foregroundColor(), fence, opening);
        // The language name is coloured only while the fence is shown. Doing so when it is hidden
        // would replace the clear colour and make the name visible.
        if (revealed) {
            const Utf16Range info = MarkdownDocumentParser::infoStringRange(opening, pass.text);
            if (info.length > 0) {
                pass.add(AttributeKey::foregroundColor(), ui::SystemColors::secondaryLabel(), info);
                pass.add(AttributeKey::font(), ui::Font::monospaced(theme_.baseFontSize - 2, ui::FontWeight::medium),
                         info);
            }
        }
    }
    // The tokens are coloured in one call: a block has thousands, and one storage edit apiece
    // cost more than the rest of its styling.
    const auto& palette = CursorCodePalette::colours();
    std::map<MarkdownCodeTokenKind, ui::AttributeValue> colours;  // nodes stay put: runs point at them
    std::vector<ui::AttributeValueRun> runs;
    const Utf16Range whole{0, static_cast<int64_t>(pass.text.size())};
    for (const MarkdownCodeToken& token : MarkdownCodeHighlighter::tokens(pass.text, span.contentRange, language)) {
        // Tokens are clipped to the text here because addAttributeRuns goes straight to the
        // storage, past the clipping that Pass::add does.
        const auto clipped = token.range.intersection(whole);
        if (!clipped || clipped->length == 0) continue;
        // One colour value is made for each token kind and shared by its runs. A kind missing from
        // the palette gets the ordinary text colour.
        auto made = colours.find(token.kind);
        if (made == colours.end()) {
            auto colour = palette.find(token.kind);
            made = colours
                       .emplace(token.kind, colour != palette.end() ? ui::ColorValue(colour->second)
                                                                    : ui::ColorValue(ui::SystemColors::text()))
                       .first;
        }
        runs.push_back({*clipped, &made->second});
    }
    // Runs after the span's fonts and fence colours are set and touches just the foreground. The
    // colours map must stay alive until this returns.
    pass.storage.addAttributeRuns(AttributeKey::foregroundColor(), runs);
    // An unclosed block may have a single marker, which is then both front and back. Without this
    // test its opening fence would be restyled as a closing one and lose the space above.
    if (span.markerRanges.size() >= 2) {
        const Utf16Range closing = span.markerRanges.back();
        pass.add(AttributeKey::paragraphStyle(), wholeLines(look::paragraph(0, 12, 12, 0, 3)), closing);
        pass.add(AttributeKey::foregroundColor(), fence, closing);
    }
}

}  // namespace tovu
