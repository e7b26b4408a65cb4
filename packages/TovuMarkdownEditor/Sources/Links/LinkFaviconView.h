#pragma once

#include "TovuMarkdownEditor/Links/LinkFaviconCache.h"
#include "TovuUI/Graphics/GraphicsContext.h"
#include "TovuUI/Views/View.h"

#include <memory>
#include <optional>
#include <string>

namespace tovu {

// The site icon of a favicon address in a square of `side` points. While the cache has not
// answered, an empty square keeps the place; once it answered with no icon the view takes no
// space (`fittingSize` is zero). A new source keeps the old icon until its own answer comes.
// Hidden from accessibility. Main thread.
class LinkFaviconView final : public ui::View {
public:
    LinkFaviconView(std::string source, double side, LinkFaviconCache& cache = LinkFaviconCache::shared());
    ~LinkFaviconView() override;

    const std::string& source() const { return source_; }
    void setSource(std::string source);
    double side() const { return side_; }
    bool hasAnswer() const { return hasAnswer_; }
    bool showsIcon() const { return image_ != nullptr; }
    // The space the view asks for: the square, or nothing once it is known there is no icon.
    ui::Size fittingSize() const;
    // Told when the view's look or size changed, so that a layout can make room or close it.
    std::function<void()> onChange;

    void draw(ui::GraphicsContext& context, const ui::Rect& dirty) override;

private:
    void load();

    std::string source_;
    double side_;
    LinkFaviconCache& cache_;
    std::shared_ptr<const ui::Image> image_;
    bool hasAnswer_ = false;
    // Answers for an earlier source, or for a view that has gone, are dropped.
    std::shared_ptr<std::uint64_t> generation_ = std::make_shared<std::uint64_t>(0);
};

}  // namespace tovu
