/*
 * Turns a link context into the sheet's labels and first values, then turns the user's choice back
 * into at most one edit, which `linkEdit` builds. Nothing is kept between the two calls, so the
 * caller passes the same context to both.
 */
#include "TovuMarkdown/Links/MarkdownLinkEditor.h"

#include "TovuPlatform/text/CharacterClasses.h"

namespace tovu::MarkdownLinkEditor {

Sheet sheet(const MarkdownRichTextEditing::LinkContext& context) {
    Sheet made;
    made.messageText = context.isExisting ? "Edit Link" : "Add Link";
    made.buttons = {context.isExisting ? "Save" : "Add", "Cancel"};
    if (context.isExisting) made.buttons.emplace_back("Remove Link");
    made.address = context.destination;
    made.text = context.text;
    made.focusesAddress = context.destination.empty();
    return made;
}

std::optional<MarkdownEdit> answer(const MarkdownRichTextEditing::LinkContext& context, Choice choice,
                                   std::u16string_view address, std::u16string_view text) {
    switch (choice) {
        case Choice::confirm:
            // Trimming serves only this blank test; `linkEdit` receives the address as typed.
            if (platform::trimming(address, platform::CharacterClass::whitespace).empty()) return std::nullopt;
            return MarkdownRichTextEditing::linkEdit(context, text, address);
        case Choice::removeLink:
            if (!context.isExisting) return std::nullopt;
            // Takes the text from the context, so changes typed into the fields are dropped.
            return MarkdownRichTextEditing::linkEdit(context, context.text, u"");
        case Choice::cancel:
            break;
    }
    return std::nullopt;
}

}  // namespace tovu::MarkdownLinkEditor
