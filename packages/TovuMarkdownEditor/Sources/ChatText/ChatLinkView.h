#pragma once

#include "TovuUI/Views/View.h"

#include <functional>
#include <optional>
#include <string>

namespace tovu {

// What the chat message views share: a click on a link opens it, a pointing hand shows over one.
// A link is opened when the button goes up over the link it went down on:
// - a "tovu-note" link whose target decodes goes to `onOpenWikilink` (nothing without one);
// - an http, https or mailto link goes to `linkOpener`, by default the desktop's application for
//   its scheme (a browser, the mail program);
// - anything else (file:, smb:, custom schemes, a note link that does not decode) does nothing,
//   since model-written text may carry any address.
// Main thread.
class ChatLinkView : public ui::View {
public:
    using WikilinkHandler = std::function<void(const std::string& target)>;
    using LinkOpener = std::function<void(const std::string& url)>;

    explicit ChatLinkView(WikilinkHandler onOpenWikilink);

    WikilinkHandler onOpenWikilink;
    LinkOpener linkOpener;

    // The open-link action, as a click runs it.
    void openLink(const std::string& url) const;

    // The link under a point of the view's bounds.
    virtual std::optional<std::string> linkAt(ui::Point point) const = 0;

    void mouseDown(const ui::MouseEvent& event) override;
    void mouseUp(const ui::MouseEvent& event) override;
    ui::Cursor cursorAt(ui::Point point) const override;

private:
    std::optional<std::string> pressed_;
};

}  // namespace tovu
