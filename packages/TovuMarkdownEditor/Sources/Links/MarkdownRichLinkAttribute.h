#pragma once

#include "TovuMarkdown/Links/MarkdownRichLink.h"
#include "TovuMarkdown/Links/MarkdownRichLinkSize.h"
#include "TovuUI/Text/Attributes.h"

namespace tovu {

// The value of markdownRichLink over a link-card block: the card and the size it is drawn at (its
// own, else the default). Immutable once made; two values are equal when their cards are, so a
// repeated styling pass writes an equal value. Map places are not read yet: no card is a place.
class MarkdownRichLinkAttribute final : public ui::AttributeObject {
public:
    explicit MarkdownRichLinkAttribute(MarkdownRichLink link)
        : metadata_(std::move(link)), size_(metadata_.displaySize(false)) {}

    const MarkdownRichLink& metadata() const { return metadata_; }
    MarkdownRichLinkSize size() const { return size_; }

    bool isEqual(const ui::AttributeObject& other) const override {
        const auto* link = dynamic_cast<const MarkdownRichLinkAttribute*>(&other);
        return link && link->metadata_ == metadata_;
    }

private:
    MarkdownRichLink metadata_;
    MarkdownRichLinkSize size_;
};

}  // namespace tovu
