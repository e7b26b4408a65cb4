/*
 * Shows Markdown as a column of blocks, parsed once in the constructor and placed anew for each
 * width. Prose becomes text boxes that this view draws itself, while code goes into a read-only
 * text view added as a subview. layoutAt() computes the origins, frames and total height that
 * measuring, drawing and link lookup share. It remembers the last width, so the callers can ask
 * for a layout freely and pay for it only when the width changes.
 */
#include "TovuMarkdownEditor/ChatText/ChatMarkdownText.h"

#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Graphics/SystemColors.h"

#include <algorithm>
#include <cmath>

namespace tovu {
namespace {

using Kind = ChatMarkdownBlock::Kind;
using Intent = MarkdownAttributedText::Intent;

constexpr double blockSpacing = 8;
// Added above a heading on top of blockSpacing, so a heading after another block starts 10 points
// below it.
constexpr double headingPadding = 2;
constexpr double itemSpacing = 3;
constexpr double markerGap = 6;
constexpr double quoteIndent = 10;
constexpr double quoteBarWidth = 2;
constexpr double codePadding = 8;
constexpr double codeRadius = 6;
constexpr double codeFontSize = 12;

// Gathers the intents into flags before making the font, so their order does not matter, except
// that the last of several links wins. Strong text becomes bold; otherwise the base weight stays,
// which keeps a heading semibold. Code changes to a monospaced font but keeps the size, weight and
// slant.
ui::Attributes attributesFor(const std::vector<Intent>& intents, const ui::Font& base, const ui::ColorValue& color) {
    bool strong = false, emphasis = false, code = false, struck = false;
    const std::string* link = nullptr;
    for (const Intent& intent : intents) {
        switch (intent.kind) {
            case Intent::Kind::strong:
                strong = true;
                break;
            case Intent::Kind::emphasis:
                emphasis = true;
                break;
            case Intent::Kind::code:
                code = true;
                break;
            case Intent::Kind::strikethrough:
                struck = true;
                break;
            case Intent::Kind::link:
                link = &intent.destination;
                break;
        }
    }
    const ui::FontWeight weight = strong ? ui::FontWeight::bold : base.weight();
    const bool italic = emphasis || base.isItalic();
    const ui::Font font =
        code ? ui::Font::monospaced(base.pointSize(), weight, italic) : base.withWeight(weight).withItalic(italic);
    ui::Attributes attributes{{ui::AttributeKey::font(), font}, {ui::AttributeKey::foregroundColor(), color}};
    if (struck)
        attributes.set(ui::AttributeKey::strikethroughStyle(), static_cast<std::int64_t>(ui::UnderlineStyle::single));
    if (link) {
        // Set after the text colour, which it replaces, so a link looks like one even in a
        // secondary-coloured quote.
        attributes.set(ui::AttributeKey::link(), *link);
        attributes.set(ui::AttributeKey::foregroundColor(), ui::SystemColors::link());
    }
    return attributes;
}

// A block's text with its inline Markdown as runs of fonts, strikes and links.
ui::AttributedString inlineText(std::string_view text, const ui::Font& font, const ui::ColorValue& color) {
    const MarkdownAttributedText read = ChatMarkdownBlock::inlineText(text);
    const std::u16string_view units = read.text;
    const ui::Attributes plain = attributesFor({}, font, color);
    ui::AttributedString result;
    std::int64_t at = 0;
    // Runs may leave gaps but must come in ascending order without overlap. In 10 units with one
    // run from 3 to 6, the loop appends 0 to 3 plain and 3 to 6 styled, and the tail from 6 to 10
    // follows below.
    for (const auto& run : read.runs) {
        if (run.range.location > at) result.append(units.substr(at, run.range.location - at), plain);
        result.append(units.substr(run.range.location, run.range.length), attributesFor(run.intents, font, color));
        at = run.range.end();
    }
    if (at < static_cast<std::int64_t>(units.size())) result.append(units.substr(at), plain);
    return result;
}

ui::AttributedString plainText(std::string_view text, const ui::Font& font, const ui::ColorValue& color) {
    return ui::AttributedString(platform::toUTF16(text),
                                {{ui::AttributeKey::font(), font}, {ui::AttributeKey::foregroundColor(), color}});
}

// Levels from 3 on share 13 points; these sizes do not follow the font given to the constructor.
ui::Font headingFont(int level) {
    return ui::Font::system(level == 1 ? 16 : level == 2 ? 14 : 13, ui::FontWeight::semibold);
}

}  // namespace

// Builds the boxes and code views without placing them; positions come from the first layoutAt(),
// once a width is known.
ChatMarkdownText::ChatMarkdownText(std::string markdown, WikilinkHandler onOpenWikilink, const ui::Font& font)
    : ChatLinkView(std::move(onOpenWikilink)), markdown_(std::move(markdown)) {
    const ui::ColorValue label(ui::SystemColors::label());
    const ui::ColorValue secondary(ui::SystemColors::secondaryLabel());
    const auto piece = [](const ui::AttributedString& text) { return Piece{std::make_unique<ChatTextBox>(text), {}}; };
    for (const ChatMarkdownBlock& parsed : ChatMarkdownBlock::parse(markdown_)) {
        Block block{parsed.kind, {}, nullptr, {}};
        switch (parsed.kind) {
            case Kind::paragraph:
                block.pieces.push_back(piece(inlineText(parsed.text, font, label)));
                break;
            case Kind::heading:
                block.pieces.push_back(piece(inlineText(parsed.text, headingFont(parsed.level), label)));
                break;
            case Kind::bullet:
            case Kind::numbered:
                for (std::size_t index = 0; index < parsed.items.size(); ++index) {
                    // A number is the item's position in its block, counted from 1.
                    const std::string marker =
                        parsed.kind == Kind::bullet ? "\xE2\x80\xA2" : std::to_string(index + 1) + ".";
                    // Marker and text go in as a pair, marker first; layoutAt() walks the pieces
                    // two at a time and depends on this order.
                    block.pieces.push_back(piece(plainText(marker, font, secondary)));
                    block.pieces.push_back(piece(inlineText(parsed.items[index], font, label)));
                }
                break;
            case Kind::quote:
                block.pieces.push_back(piece(inlineText(parsed.text, font, secondary)));
                break;
            case Kind::code: {
                auto storage = std::make_shared<ui::TextStorage>(
                    plainText(parsed.text, ui::Font::monospaced(codeFontSize), label));
                auto view = std::make_unique<ui::TextView>(ui::Rect{}, std::move(storage));
                view->setEditable(false);
                view->setDrawsBackground(false);
                // With no inset or line padding, the view's frame is exactly the text area, and
                // codePadding is the only margin around it.
                view->setTextContainerInset({0, 0});
                view->textContainer().setLineFragmentPadding(0);
                // The view tree owns the text view and block.code merely points to it; the block's
                // pieces stay empty.
                block.code = static_cast<ui::TextView*>(addSubview(std::move(view)));
                break;
            }
        }
        blocks_.push_back(std::move(block));
    }
}

void ChatMarkdownText::layoutAt(double width) {
    // The text is fixed at construction, so an equal width means that the earlier result still
    // holds.
    if (width == laidOutWidth_) return;
    laidOutWidth_ = width;
    frames_.clear();
    double y = 0;
    for (std::size_t index = 0; index < blocks_.size(); ++index) {
        Block& block = blocks_[index];
        // The gap goes before each block but the first, so the total height ends at the last
        // block's edge.
        if (index > 0) y += blockSpacing;
        const double top = y;
        switch (block.kind) {
            case Kind::paragraph:
                block.pieces[0].origin = {0, y};
                y += block.pieces[0].box->layout(width).height;
                break;
            case Kind::heading:
                // top was taken before this padding, so the heading's frame includes it.
                y += headingPadding;
                block.pieces[0].origin = {0, y};
                y += block.pieces[0].box->layout(width).height;
                break;
            case Kind::bullet:
            case Kind::numbered:
                for (std::size_t item = 0; item + 1 < block.pieces.size(); item += 2) {
                    if (item > 0) y += itemSpacing;
                    Piece& marker = block.pieces[item];
                    Piece& text = block.pieces[item + 1];
                    // Marker and text start on one line in one font, so their first baselines meet.
                    const ui::Size markerSize = marker.box->layout(ui::TextContainer::unlimited);
                    // Measured for each item, so a wider marker moves its own text further right.
                    // A 12-point marker gives an indent of 18, and at width 200 the text wraps at
                    // 182.
                    const double indent = markerSize.width + markerGap;
                    marker.origin = {0, y};
                    text.origin = {indent, y};
                    // The text keeps a width of at least 1 however narrow the view gets, and the
                    // taller of marker and text sets the row's height.
                    y += std::max(markerSize.height, text.box->layout(std::max(width - indent, 1.0)).height);
                }
                break;
            case Kind::quote:
                block.pieces[0].origin = {quoteIndent, y};
                y += block.pieces[0].box->layout(std::max(width - quoteIndent, 1.0)).height;
                break;
            case Kind::code: {
                const ui::Rect text{codePadding, y + codePadding, std::max(width - 2 * codePadding, 1.0), 1};
                // The first frame only sets the wrapping width, which the measured height depends
                // on; the second applies that height. With y 20 and width 300, the text starts at
                // (8, 28) and is 284 wide; a measured 31.2 becomes 32, and the block takes 48.
                block.code->setFrame(text);
                const double height = std::ceil(block.code->fittingHeight());
                block.code->setFrame({text.origin, {text.width(), height}});
                y += height + 2 * codePadding;
                break;
            }
        }
        block.frame = {0, top, width, y - top};
        BlockFrame frame{block.kind, block.frame, {}};
        for (const Piece& piece : block.pieces) frame.texts.push_back({piece.origin, piece.box->size()});
        if (block.code) frame.texts.push_back(block.code->frame());
        frames_.push_back(std::move(frame));
    }
    height_ = y;
}

// Leaves the blocks laid out at the width asked about, code views included, until a call with
// another width places them again.
double ChatMarkdownText::heightForWidth(double width) {
    layoutAt(width);
    return height_;
}

const std::vector<ChatMarkdownText::BlockFrame>& ChatMarkdownText::blockFrames() {
    layoutAt(frame().width());
    return frames_;
}

void ChatMarkdownText::setFrame(const ui::Rect& frame) {
    // The base class takes the frame first, so frame() already agrees with the width laid out
    // next.
    ChatLinkView::setFrame(frame);
    layoutAt(frame.width());
}

void ChatMarkdownText::draw(ui::GraphicsContext& context, const ui::Rect& dirty) {
    layoutAt(frame().width());
    for (Block& block : blocks_) {
        // Only the vertical extent is tested, and a block that just touches the dirty area is
        // drawn.
        if (block.frame.maxY() < dirty.minY() || block.frame.minY() > dirty.maxY()) continue;
        if (block.kind == Kind::quote) {
            const ChatTextBox& text = *block.pieces[0].box;
            context.setFillColor(ui::SystemColors::quaternaryFill());
            // The bar is as tall as the quoted text and, being 2 points wide, leaves 8 points
            // before the text at quoteIndent.
            context.fill(ui::Rect{0, block.pieces[0].origin.y, quoteBarWidth, text.size().height});
        } else if (block.kind == Kind::code) {
            ui::Path background;
            background.addRoundedRect(block.frame, codeRadius, codeRadius);
            context.setFillColor(ui::SystemColors::quinaryFill());
            context.fill(background);
        }
        // Drawn after the block's bar, in the block's own order; a code block has no pieces here,
        // as its subview holds the text.
        for (Piece& piece : block.pieces) piece.box->draw(context, piece.origin);
    }
}

// Reads the positions of the last layout and starts none itself; code blocks have no pieces and so
// yield no link.
std::optional<std::string> ChatMarkdownText::linkAt(ui::Point point) const {
    for (const Block& block : blocks_) {
        if (!block.frame.contains(point)) continue;
        for (const Piece& piece : block.pieces) {
            const ui::Rect box{piece.origin, piece.box->size()};
            // The first box hit decides, even when it has no link there. The box wants its own
            // coordinates: (30, 50) in a piece at (18, 40) becomes (12, 10).
            if (box.contains(point)) return piece.box->linkAt({point.x - piece.origin.x, point.y - piece.origin.y});
        }
    }
    return std::nullopt;
}

}  // namespace tovu
