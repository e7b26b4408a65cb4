/*
 * Splits a click into press and release: mouseDown records the link that was hit, mouseUp compares
 * it with the link under the release, and a match goes to openLink, which acts by the kind of
 * address.
 */
#include "TovuMarkdownEditor/ChatText/ChatLinkView.h"

#include "TovuMarkdown/ChatText/ChatNoteLinks.h"
#include "TovuPlatform/workspace/Workspace.h"

namespace tovu {

ChatLinkView::ChatLinkView(WikilinkHandler onOpenWikilink)
    : onOpenWikilink(std::move(onOpenWikilink)),
      linkOpener([](const std::string& url) { platform::workspace::openURL(url); }) {}

void ChatLinkView::openLink(const std::string& url) const {
    switch (ChatNoteLinks::actionFor(url)) {
        case ChatNoteLinks::LinkAction::openNote:
            // The target is dereferenced untested, so actionFor must answer openNote only for an
            // address that decodes.
            if (onOpenWikilink) onOpenWikilink(*ChatNoteLinks::wikilinkTarget(url));
            break;
        case ChatNoteLinks::LinkAction::openInBrowser:
            if (linkOpener) linkOpener(url);
            break;
        case ChatNoteLinks::LinkAction::nothing:
            break;
    }
}

void ChatLinkView::mouseDown(const ui::MouseEvent& event) {
    // Another button, or a press beside a link, also clears an earlier press.
    pressed_ = event.button == ui::MouseEvent::Button::left ? linkAt(convertFromRoot(event.location)) : std::nullopt;
}

void ChatLinkView::mouseUp(const ui::MouseEvent& event) {
    std::optional<std::string> pressed = std::move(pressed_);
    pressed_.reset();
    if (!pressed) return;
    const auto released = linkAt(convertFromRoot(event.location));
    // Links are compared by address, so a release over another link with the same address counts.
    if (released == pressed) openLink(*pressed);
}

ui::Cursor ChatLinkView::cursorAt(ui::Point point) const {
    return linkAt(point) ? ui::Cursor::pointingHand : ui::Cursor::arrow;
}

}  // namespace tovu
