#pragma once

#include "TovuMarkdown/Model/MarkdownRichLink.h"
#include "TovuMarkdown/Model/MarkdownRichLinkSize.h"
#include "TovuMarkdown/Places/MarkdownMapPlace.h"
#include "TovuUI/Text/Attributes.h"

#include <optional>

namespace tovu {

// The value of markdownRichLink over a link-card block: the card, the map place of its address
// when that is a map link, and the size it is drawn at (its own, else large for a place and
// medium for a link). Immutable once made; two values are equal when their cards are, so a
// repeated styling pass writes an equal value.
class MarkdownRichLinkAttribute final : public ui::AttributeObject {
public:
    explicit MarkdownRichLinkAttribute(MarkdownRichLink link)
        : metadata_(std::move(link)),
          place_(MarkdownMapPlace::make(metadata_)),
          size_(metadata_.displaySize(place_.has_value())) {}

    const MarkdownRichLink& metadata() const { return metadata_; }
    const std::optional<MarkdownMapPlace>& place() const { return place_; }
    MarkdownRichLinkSize size() const { return size_; }

    bool isEqual(const ui::AttributeObject& other) const override {
        const auto* link = dynamic_cast<const MarkdownRichLinkAttribute*>(&other);
        return link && link->metadata_ == metadata_;
    }

private:
    MarkdownRichLink metadata_;
    std::optional<MarkdownMapPlace> place_;
    MarkdownRichLinkSize size_;
};

}  // namespace tovu
