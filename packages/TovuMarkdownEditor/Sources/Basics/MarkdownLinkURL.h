#pragma once

#include "TovuUI/Text/Attributes.h"

#include <string>

namespace tovu {

// The value of the standard link attribute where a link is a web address rather than a note
// name: a link's value is text for a note (a wikilink target) or this object for a URL, so a test
// name: a link's value is text for a note (a wikilink target) or this object for a URL, so a test
// for "runs whose value is text" finds note links only. Immutable; two are equal when their addresses are.
class MarkdownLinkURL : public ui::AttributeObject {
public:
    explicit MarkdownLinkURL(std::string url) : url_(std::move(url)) {}

    // The address as written in the note (already accepted as a URL).
    const std::string& url() const { return url_; }

    bool isEqual(const ui::AttributeObject& other) const override {
        auto* link = dynamic_cast<const MarkdownLinkURL*>(&other);
        return link && link->url_ == url_;
    }

private:
    std::string url_;
};

}  // namespace tovu
