#pragma once

#include "TovuUI/Graphics/GraphicsContext.h"
#include "TovuUI/Layout/LayoutManager.h"
#include "TovuUI/Layout/TextContainer.h"
#include "TovuUI/Text/AttributedString.h"
#include "TovuUI/Text/TextStorage.h"

#include <memory>
#include <optional>
#include <string>

namespace tovu {

// One stretch of chat text with its own storage, container and layout manager, laid out at a width
// and drawn at a point; the chat message views are made of these. Main thread.
class ChatTextBox {
public:
    // Without a layout manager, the text system's own is used.
    explicit ChatTextBox(const ui::AttributedString& text, std::unique_ptr<ui::LayoutManager> layout = nullptr);
    ChatTextBox(const ChatTextBox&) = delete;
    ChatTextBox& operator=(const ChatTextBox&) = delete;

    // Lays the text out in lines at most `width` wide and returns the size they take (the width of
    // the longest line, the height of all).
    ui::Size layout(double width);
    // The size from the last layout.
    const ui::Size& size() const { return size_; }

    // Draws backgrounds, then glyphs, with the box's top-left corner at `origin`.
    void draw(ui::GraphicsContext& context, ui::Point origin);
    // The link of the glyph under a point of the box's coordinates, when the point lies on it.
    std::optional<std::string> linkAt(ui::Point point);

    ui::TextStorage& storage() { return *storage_; }
    ui::LayoutManager& layoutManager() { return *layout_; }

private:
    std::unique_ptr<ui::TextStorage> storage_;
    std::unique_ptr<ui::TextContainer> container_;
    std::unique_ptr<ui::LayoutManager> layout_;
    ui::Size size_;
};

}  // namespace tovu
