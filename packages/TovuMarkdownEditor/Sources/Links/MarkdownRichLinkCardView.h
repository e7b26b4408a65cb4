#pragma once

#include "TovuMarkdown/Model/MarkdownRichLink.h"
#include "TovuMarkdown/Model/MarkdownRichLinkSize.h"
#include "TovuMarkdown/Places/MarkdownMapPlace.h"
#include "TovuMarkdownEditor/Images/MarkdownImageStore.h"
#include "TovuMarkdownEditor/Places/MarkdownMapSnapshotStore.h"
#include "TovuUI/Views/View.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovu {

class MarkdownRichLinkCardView;

// The pictures and map snapshots that a set of stand-alone cards share, and the redraw of the
// cards whose picture has just come: a load report redraws the cards showing that source (their
// picture or their favicon; all of them for a report without a source), a snapshot redraws the
// place cards. Holds its cards weakly (each leaves when it goes); main thread.
class MarkdownRichLinkCardImages {
public:
    static constexpr double availableWidth = 480;

    explicit MarkdownRichLinkCardImages(platform::MainQueue& mainQueue = platform::MainQueue::shared());
    ~MarkdownRichLinkCardImages();
    MarkdownRichLinkCardImages(const MarkdownRichLinkCardImages&) = delete;
    MarkdownRichLinkCardImages& operator=(const MarkdownRichLinkCardImages&) = delete;

    MarkdownImageStore store;
    MarkdownMapSnapshotStore maps;

    const std::vector<MarkdownRichLinkCardView*>& cards() const { return cards_; }

private:
    friend class MarkdownRichLinkCardView;
    void add(MarkdownRichLinkCardView* card);
    void remove(MarkdownRichLinkCardView* card);

    std::vector<MarkdownRichLinkCardView*> cards_;
};

// A link card outside the editor: drawn with the editor's own card and place drawing, so it looks
// alike in both places. It takes no clicks (hitTest answers none); its size is the geometry's
// (a large card `side` wide, the others as wide as offered); it reads as one element labelled
// with the title (or the address) whose value is the site. Main thread.
class MarkdownRichLinkCardView final : public ui::View {
public:
    MarkdownRichLinkCardView(MarkdownRichLink link, MarkdownRichLinkSize size, double side,
                             const std::shared_ptr<MarkdownRichLinkCardImages>& images, double displayScale = 2);
    ~MarkdownRichLinkCardView() override;

    const MarkdownRichLink& link() const { return link_; }
    // Redraws only when the card changed; the place is read again only when the address did.
    void setLink(MarkdownRichLink link);
    MarkdownRichLinkSize size() const { return size_; }
    void setSize(MarkdownRichLinkSize size);
    double side() const { return side_; }
    const std::optional<MarkdownMapPlace>& place() const { return place_; }
    // Another set of card images (registers there and gives both stores the display scale).
    void setImages(const std::shared_ptr<MarkdownRichLinkCardImages>& images, double displayScale);

    // The size the card takes in an offered width.
    ui::Size fittingSize(double offeredWidth) const;
    const std::string& accessibilityValue() const { return accessibilityValue_; }
    // How often the view asked to be drawn again.
    int redrawRequests() const { return redrawRequests_; }
    void redraw();

    ui::View* hitTest(ui::Point) override { return nullptr; }
    void draw(ui::GraphicsContext& context, const ui::Rect& dirty) override;

private:
    void updateAccessibility();

    MarkdownRichLink link_;
    MarkdownRichLinkSize size_;
    double side_;
    std::optional<MarkdownMapPlace> place_;
    std::weak_ptr<MarkdownRichLinkCardImages> images_;
    std::string accessibilityValue_;
    int redrawRequests_ = 0;
};

}  // namespace tovu
