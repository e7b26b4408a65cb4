/*
 * Turns a link context into an alert sheet and the user's choice into an edit. The shared sheet
 * description supplies wording, buttons and starting values, and the same context later goes to
 * answer(), which decides whether there is an edit. The callback owns copies of the context and
 * `apply`, since it runs after this function has returned.
 */
#include "TovuMarkdownEditor/Links/MarkdownLinkEditorSheet.h"

#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Alerts/Alert.h"

#include <memory>
#include <string>

namespace tovu::MarkdownLinkEditor {

bool present(const MarkdownRichTextEditing::LinkContext& context, ui::View& view,
             std::function<void(const MarkdownEdit&)> apply) {
    if (!view.host()) return false;
    const Sheet shown = sheet(context);
    auto alert = std::make_shared<ui::Alert>();
    alert->setMessageText(platform::toUTF16(shown.messageText));
    for (const std::string& title : shown.buttons) alert->addButton(platform::toUTF16(title));
    ui::TextField* address = alert->addTextField(u"Address", shown.address, std::u16string(addressPlaceholder));
    ui::TextField* text = alert->addTextField(u"Text", shown.text, std::u16string(textPlaceholder));
    alert->setInitialFirstResponder(shown.focusesAddress ? address : text);
    // The fields live until the main queue's next turn after the sheet ends, so the answer may read them.
    return alert->beginSheetModal(view, [context, address, text, apply = std::move(apply)](ui::Alert::Response r) {
        // The button order carries meaning: first confirms, third removes the link. The second
        // button and every other response stay a cancel.
        Choice choice = Choice::cancel;
        if (r == ui::Alert::firstButtonReturn) choice = Choice::confirm;
        if (r == ui::Alert::thirdButtonReturn) choice = Choice::removeLink;
        const auto edit = answer(context, choice, address->stringValue(), text->stringValue());
        if (edit && apply) apply(*edit);
    });
}

}  // namespace tovu::MarkdownLinkEditor
