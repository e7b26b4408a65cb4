#pragma once

#include "TovuCore/Notes/NoteLinkPreview.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tovu {

// The plain-text preview of a note and the link card that opens it. Link-card blocks count as
// whole units; every other line is stripped of its Markdown markup.
namespace NotePreview {

// One line of the body (without its line end), or a whole link card.
using Block = std::variant<std::string_view, NoteLinkPreview>;

// Hands the body's blocks to the visitor until it answers false; answers the lines read.
std::size_t forEachBlock(std::string_view body, const std::function<bool(const Block&)>& visitor);

struct Preview {
    std::string text;
    std::size_t linesRead = 0;
    friend bool operator==(const Preview&, const Preview&) = default;
};
// At most `limit` characters and an ellipsis; reading stops once enough text is there.
Preview previewText(std::string_view body, std::size_t limit);
std::string text(std::string_view note, std::size_t limit);

// The link card that opens the body, when no visible text comes before it.
std::optional<NoteLinkPreview> leadingLink(std::string_view body);
std::optional<NoteLinkPreview> leadingLinkOfNote(std::string_view note);

// One line's plain text, without Markdown markup.
std::string strippingMarkup(std::string_view line);

}  // namespace NotePreview

}  // namespace tovu
