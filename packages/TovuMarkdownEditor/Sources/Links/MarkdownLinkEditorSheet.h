#pragma once

#include "TovuMarkdown/Links/MarkdownLinkEditor.h"
#include "TovuUI/Views/View.h"

#include <functional>

namespace tovu::MarkdownLinkEditor {

// Shows the "Add Link" / "Edit Link" sheet for a link context over the window that shows `view`:
// an alert with the address field (the sample address as its placeholder) and the text field, each
// under its caption, and the buttons "Add" or "Save", "Cancel" and, for an existing link, "Remove
// Link". The keyboard starts in the address field when the link has no address yet, else in the
// text field. Returns at once; false, and nothing shown, when the view is in no window or its
// window already shows a sheet.
//
// Contract: main thread only. `apply` is called at most once, on the main thread, after the user's
// choice: with the link written from the two fields for the first button when the address is not
// blank, with the link's text as it was when the sheet opened for "Remove Link", and not at all
// for "Cancel", a blank address, or a window that went away under the sheet.
bool present(const MarkdownRichTextEditing::LinkContext& context, ui::View& view,
             std::function<void(const MarkdownEdit&)> apply);

}  // namespace tovu::MarkdownLinkEditor
