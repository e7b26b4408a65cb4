#pragma once

#include "TovuMarkdown/Commands/MarkdownRichTextEditing.h"

#include <optional>
#include <string>
#include <vector>

namespace tovu {

// What the "Add Link" / "Edit Link" sheet shows for a link context and the one edit the user's
// answer makes: the view that presents it (a window-modal alert with two fields) asks this model.
namespace MarkdownLinkEditor {

// The sample address shown in the empty address field.
inline constexpr std::u16string_view addressPlaceholder = u"https://example.com";
inline constexpr std::u16string_view textPlaceholder = u"Text to show (optional)";

struct Sheet {
    std::string messageText;           // "Edit Link" or "Add Link"
    std::vector<std::string> buttons;  // "Save"/"Add", "Cancel", and "Remove Link" for an existing link
    std::u16string address;            // the address field's first value
    std::u16string text;               // the text field's first value
    bool focusesAddress = false;       // the address field takes the focus when it starts empty
};

enum class Choice { confirm, cancel, removeLink };

Sheet sheet(const MarkdownRichTextEditing::LinkContext& context);
// The edit of the answer: confirming with an address that is not blank writes the link with the
// fields' values; "Remove Link" keeps the text the link had when the sheet opened; nothing else.
std::optional<MarkdownEdit> answer(const MarkdownRichTextEditing::LinkContext& context, Choice choice,
                                   std::u16string_view address, std::u16string_view text);

}  // namespace MarkdownLinkEditor
}  // namespace tovu
