#pragma once

#include "TovuMarkdown/ChatText/ChatMentions.h"
#include "TovuMarkdownEditor/ChatText/ChatLinkView.h"
#include "TovuMarkdownEditor/ChatText/ChatTextBox.h"
#include "TovuUI/Appearance/Color.h"
#include "TovuUI/Fonts/Font.h"
#include "TovuUI/Text/AttributedString.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// A chat message shown as plain text (no Markdown is read) in which every mention token becomes a
// document icon, a space and the token's label in bold, linked to the note link of its target.
// With a mention colour, icons and labels are drawn in it; without, icons take the label colour
// and names the link colour. Clicks on links open them as ChatLinkView says. Main thread.
class ChatMentionText : public ChatLinkView {
public:
    explicit ChatMentionText(std::string text, const std::optional<ui::ColorValue>& mentionColor = std::nullopt,
                             WikilinkHandler onOpenWikilink = {}, const ui::Font& font = ui::Font::system(13));

    using Segment = ChatMentions::Segment;
    static std::vector<Segment> segments(std::string_view text) { return ChatMentions::segments(text); }

    // The message as one styled text. The icon stands on one no-break space marked
    // ChatComposerStyle::mentionIcon (with its colour) and kerned to the icon's width.
    static ui::AttributedString rendered(std::string_view text, const std::optional<ui::ColorValue>& mentionColor,
                                         const ui::Font& font);

    const std::string& text() const { return text_; }

    // The height the message takes at a width.
    double heightForWidth(double width);

    void setFrame(const ui::Rect& frame) override;
    void draw(ui::GraphicsContext& context, const ui::Rect& dirty) override;
    std::optional<std::string> linkAt(ui::Point point) const override;

private:
    void layoutAt(double width);

    std::string text_;
    std::unique_ptr<ChatTextBox> box_;
    double laidOutWidth_ = -1;
};

}  // namespace tovu
