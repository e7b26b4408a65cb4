/*
 * Turns a message and its mentions into one styled string at construction, and afterwards only
 * lays that string out and draws it. The string sits in a single ChatTextBox, so measuring,
 * drawing and link lookup share one layout. That layout is redone when a width differs from the
 * last one used, and link lookup relies on whichever width came last.
 */
#include "TovuMarkdownEditor/ChatText/ChatMentionText.h"

#include "TovuMarkdown/ChatText/ChatNoteLinks.h"
#include "TovuMarkdownEditor/ChatText/ChatComposerLayoutManager.h"
#include "TovuMarkdownEditor/ChatText/ChatComposerStyle.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Graphics/SystemColors.h"

namespace tovu {

// text_ is declared before box_, so it is already filled when rendered reads it here.
ChatMentionText::ChatMentionText(std::string text, const std::optional<ui::ColorValue>& mentionColor,
                                 WikilinkHandler onOpenWikilink, const ui::Font& font)
    : ChatLinkView(std::move(onOpenWikilink)),
      text_(std::move(text)),
      box_(std::make_unique<ChatTextBox>(rendered(text_, mentionColor, font),
                                         std::make_unique<ChatComposerLayoutManager>())) {}

ui::AttributedString ChatMentionText::rendered(std::string_view text, const std::optional<ui::ColorValue>& mentionColor,
                                               const ui::Font& font) {
    const ui::ColorValue label(ui::SystemColors::label());
    const ui::Attributes plain{{ui::AttributeKey::font(), font}, {ui::AttributeKey::foregroundColor(), label}};
    const ui::ColorValue iconColor = mentionColor.value_or(label);
    const ui::ColorValue nameColor = mentionColor.value_or(ui::ColorValue(ui::SystemColors::link()));
    const ui::Font bold = font.withWeight(ui::FontWeight::bold);
    const auto icon = ChatComposerStyle::icon(font, iconColor);
    const double iconWidth = icon ? icon->width : font.pointSize();
    const std::u16string_view noBreakSpace = u"\u00A0";
    // Widens the space to the icon's width: an icon 14 wide on a space 4 wide needs a kern of 10.
    const double placeholderKern = iconWidth - font.width(noBreakSpace);
    ui::AttributedString result;
    for (const Segment& segment : segments(text)) {
        if (segment.kind == Segment::Kind::text) {
            result.append(platform::toUTF16(segment.text), plain);
            continue;
        }
        // The clear colour hides the placeholder glyph, while the icon's colour travels in the
        // mentionIcon attribute. The link is set on the label alone, so the icon and the space
        // after it give none.
        result.append(noBreakSpace, ui::Attributes{{ui::AttributeKey::font(), font},
                                                   {ui::AttributeKey::foregroundColor(), ui::Color::clear()},
                                                   {ui::AttributeKey::kern(), placeholderKern},
                                                   {ChatComposerStyle::mentionIcon(), iconColor}});
        result.append(u" ", plain);
        result.append(platform::toUTF16(segment.label),
                      ui::Attributes{{ui::AttributeKey::font(), bold},
                                     {ui::AttributeKey::foregroundColor(), nameColor},
                                     {ui::AttributeKey::link(), ChatNoteLinks::noteURL(segment.target)}});
    }
    return result;
}

void ChatMentionText::layoutAt(double width) {
    // The text stays fixed after construction, so the width alone decides whether the layout still
    // holds.
    if (width == laidOutWidth_) return;
    laidOutWidth_ = width;
    box_->layout(width);
}

double ChatMentionText::heightForWidth(double width) {
    layoutAt(width);
    return box_->size().height;
}

void ChatMentionText::setFrame(const ui::Rect& frame) {
    ChatLinkView::setFrame(frame);
    layoutAt(frame.width());
}

void ChatMentionText::draw(ui::GraphicsContext& context, const ui::Rect&) {
    // heightForWidth may have left the box laid out at another width since setFrame, so the
    // frame's width is restored before drawing.
    layoutAt(frame().width());
    box_->draw(context, {0, 0});
}

// The box is drawn at the view's origin, so the point needs no conversion.
std::optional<std::string> ChatMentionText::linkAt(ui::Point point) const { return box_->linkAt(point); }

}  // namespace tovu
