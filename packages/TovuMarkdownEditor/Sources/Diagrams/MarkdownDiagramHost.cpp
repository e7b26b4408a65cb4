#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramHost.h"

#include "TovuMarkdownEditor/Styling/MarkdownAttributeKeys.h"
#include "TovuPlatform/text/Utf16Text.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tovu {

MarkdownDiagramHost::MarkdownDiagramHost(platform::MainQueue& queue) : queue_(queue) {}

MarkdownDiagramHost::~MarkdownDiagramHost() {
    *alive_ = false;
    setTextView(nullptr);
}

void MarkdownDiagramHost::setTextView(ui::TextView* textView) {
    if (textView == textView_) return;
    removeAll();
    if (textView_ && observer_) textView_->textStorage().removeObserver(observer_);
    observer_ = 0;
    textView_ = textView;
    textChanged_ = true;
    if (textView_) {
        observer_ = textView_->textStorage().addObserver(
            [alive = std::weak_ptr<bool>(alive_), this](const ui::TextStorage&, const ui::TextStorageEdit&) {
                if (auto live = alive.lock(); live && *live) textChanged_ = true;
            });
    }
}

void MarkdownDiagramHost::walk() {
    ++walks_;
    blocks_.clear();
    std::map<std::string, int> seen;
    const ui::TextStorage& storage = textView_->textStorage();
    storage.enumerateAttribute(MarkdownAttributeKeys::markdownDiagram(), {0, storage.length()},
                               [&](const ui::AttributeValue* value, ui::Utf16Range run, bool&) {
                                   const std::string* key = value ? value->get<std::string>() : nullptr;
                                   if (!key) return;
                                   const int earlier = seen[*key]++;
                                   blocks_.push_back({*key + "#" + std::to_string(earlier), *key, run.location});
                               });
    textChanged_ = false;
}

void MarkdownDiagramHost::sync() {
    if (!textView_ || !store) return;
    if (textChanged_) walk();
    std::set<std::string> shown;
    for (const Block& block : blocks_) {
        const auto layout = store->layout(block.key);
        if (!layout) continue;
        shown.insert(block.identity);
        MarkdownDiagramView* view = nullptr;
        if (auto found = views_.find(block.identity); found != views_.end()) {
            view = found->second;
            view->update(*layout);
        } else {
            auto made = std::make_unique<MarkdownDiagramView>(block.key, *layout, queue_);
            view = static_cast<MarkdownDiagramView*>(textView_->addSubview(std::move(made)));
            views_[block.identity] = view;
        }
        std::weak_ptr<bool> alive = alive_;
        view->onExpand = [this, alive](MarkdownDiagramView& v) {
            if (auto live = alive.lock(); live && *live && onExpand) onExpand(v);
        };
        // The end of the block's first line, remembered now; nothing once the text is shorter.
        const ui::TextStorage& storage = textView_->textStorage();
        std::int64_t offset = -1;
        if (block.location < storage.length()) {
            const ui::Utf16Range line = platform::lineRange(storage.string(), {block.location, 0});
            offset = std::min(line.end(), storage.length());
        }
        std::weak_ptr<const ui::TextStorage> text = textView_->sharedTextStorage();
        view->onShowSource = [this, alive, text, offset](MarkdownDiagramView&) {
            auto live = alive.lock();
            auto storage = text.lock();
            if (!live || !*live || !storage || offset < 0 || offset > storage->length() || !onShowSource) return;
            onShowSource(offset);
        };
        place(block, *view);
    }
    for (auto it = views_.begin(); it != views_.end();) {
        if (shown.count(it->first)) {
            ++it;
            continue;
        }
        it->second->removeFromSuperview();
        it = views_.erase(it);
    }
}

void MarkdownDiagramHost::place(const Block& block, MarkdownDiagramView& view) {
    ui::LayoutManager& layout = textView_->layoutManager();
    if (block.location >= layout.numberOfGlyphs() || !layout.isLaidOut(block.location)) return;
    const ui::Rect fragment = layout.lineFragmentRect(block.location);
    const ui::Size size = view.diagram().size;
    if (!(size.width > 0) || !(size.height > 0)) return;
    const double padding = textView_->textContainer().lineFragmentPadding();
    const ui::Point origin = textView_->textContainerOrigin();
    const double scale = std::min(std::max(fragment.width() - 2 * padding, 1.0) / size.width, 1.0);
    const ui::Rect frame{std::round(padding + origin.x + fragment.minX()), std::round(origin.y + fragment.minY() + 8),
                         std::round(size.width * scale), std::round(size.height * scale)};
    if (frame != view.frame()) {
        view.setFrame(frame);
        view.setNeedsDisplay();
    }
    view.setHidden(false);
}

void MarkdownDiagramHost::removeAll() {
    for (auto& [identity, view] : views_) view->removeFromSuperview();
    views_.clear();
    blocks_.clear();
    textChanged_ = true;
}

MarkdownDiagramView* MarkdownDiagramHost::view(ui::Point point) const {
    for (const auto& [identity, view] : views_)
        if (!view->isHidden() && view->frame().contains(point)) return view;
    return nullptr;
}

}  // namespace tovu
