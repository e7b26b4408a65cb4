#pragma once

#include "TovuMarkdown/ChatText/ChatMarkdownBlock.h"
#include "TovuMarkdown/ChatText/ChatNoteLinks.h"
#include "TovuMarkdownEditor/ChatText/ChatLinkView.h"
#include "TovuMarkdownEditor/ChatText/ChatTextBox.h"
#include "TovuUI/Appearance/Color.h"
#include "TovuUI/Fonts/Font.h"
#include "TovuUI/TextView/TextView.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// One chat message written in Markdown, shown as a column of blocks (ChatMarkdownBlock) with
// their inline Markdown read and wiki links turned into note links. Lengths in points:
// - blocks stand 8 apart, leading-aligned, over the view's whole width;
// - paragraphs use the view's font; headings the system font, semibold, 16 / 14 / 13 for levels
//   1, 2 and 3 to 6, with 2 above;
// - list items stand 3 apart, each a marker ("•", or the item's position and ".") in the
//   secondary label colour, 6 before the item's text;
// - a quotation is in the secondary label colour, 10 in from a bar 2 wide and as tall as its text
//   in the quaternary fill;
// - code is plain monospaced text of 12 points, 8 in from every side of a rounded rectangle
//   (radius 6) in the quinary fill; it is a read-only text view of its own, so it can be selected
//   and copied.
// Clicks on links open them as ChatLinkView says. Main thread.
class ChatMarkdownText : public ChatLinkView {
public:
    explicit ChatMarkdownText(std::string markdown, WikilinkHandler onOpenWikilink = {},
                              const ui::Font& font = ui::Font::system(13));

    const std::string& markdown() const { return markdown_; }

    static std::string markdownLinkingWikilinks(std::string_view text) {
        return ChatNoteLinks::markdownLinkingWikilinks(text);
    }
    static std::string noteURL(std::string_view target) { return ChatNoteLinks::noteURL(target); }
    static std::optional<std::string> wikilinkTarget(std::string_view url) {
        return ChatNoteLinks::wikilinkTarget(url);
    }

    // The height the message takes at a width.
    double heightForWidth(double width);

    // Where a block lies in the view's bounds once laid out at the frame's width, and where its
    // texts lie (one per block; a list's markers and items in turn).
    struct BlockFrame {
        ChatMarkdownBlock::Kind kind = ChatMarkdownBlock::Kind::paragraph;
        ui::Rect frame;
        std::vector<ui::Rect> texts;
    };
    const std::vector<BlockFrame>& blockFrames();

    void setFrame(const ui::Rect& frame) override;
    void draw(ui::GraphicsContext& context, const ui::Rect& dirty) override;
    std::optional<std::string> linkAt(ui::Point point) const override;

private:
    struct Piece {
        std::unique_ptr<ChatTextBox> box;
        ui::Point origin;
    };
    struct Block {
        ChatMarkdownBlock::Kind kind;
        std::vector<Piece> pieces;     // lists: marker, item, marker, item...; none for code
        ui::TextView* code = nullptr;  // a subview
        ui::Rect frame;
    };

    void layoutAt(double width);

    std::string markdown_;
    std::vector<Block> blocks_;
    std::vector<BlockFrame> frames_;
    double laidOutWidth_ = -1;
    double height_ = 0;
};

}  // namespace tovu
