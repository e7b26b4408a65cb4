/*
 * Finds the runs of the diagram attribute in a text view's storage and keeps a subview over those
 * whose layout the store has. A storage observer only shifts or drops remembered blocks and notes
 * what was edited; the next sync reads those ranges again, numbers the blocks, then makes,
 * updates, places or removes views. blocks_ stays sorted by location, which the insertion in walk
 * relies on. Callbacks given to the storage and the views check alive_ first, so they do nothing
 * once the host is gone.
 */
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramHost.h"

#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuPlatform/text/Utf16Text.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tovu {

MarkdownDiagramHost::MarkdownDiagramHost(platform::MainQueue& queue) : queue_(queue) {}

MarkdownDiagramHost::~MarkdownDiagramHost() {
    *alive_ = false;
    // The flag is already false here, so an edit notice or a view callback that arrives during the
    // teardown does nothing.
    setTextView(nullptr);
}

void MarkdownDiagramHost::setTextView(ui::TextView* textView) {
    if (textView == textView_) return;
    // Done while textView_ still names the old view, whose subviews these are.
    removeAll();
    if (textView_ && observer_) textView_->textStorage().removeObserver(observer_);
    observer_ = 0;
    textView_ = textView;
    read_ = false;
    dirty_.clear();
    if (textView_) {
        observer_ = textView_->textStorage().addObserver(
            [alive = std::weak_ptr<bool>(alive_), this](const ui::TextStorage&, const ui::TextStorageEdit& edit) {
                if (auto live = alive.lock(); live && *live) edited(edit);
            });
    }
}

void MarkdownDiagramHost::edited(const ui::TextStorageEdit& edit) {
    // Nothing is remembered before the first read, and that read takes the whole text anyway.
    if (!read_) return;
    // editedRange is in the new text, so the old end is found by taking the change back out. Three
    // units typed at 10 give from 10, oldEnd 10 and delta 3: a block at 12 moves to 15, and one
    // covering 4 to 10 is dropped, because the new text may have joined its run.
    const std::int64_t from = edit.editedRange.location;
    const std::int64_t oldEnd = edit.editedRange.end() - edit.changeInLength;
    const std::int64_t delta = edit.changeInLength;
    // Blocks the edit touches are read again; the ones after it move.
    std::erase_if(blocks_, [&](const Block& b) { return b.location + b.length >= from && b.location <= oldEnd; });
    for (Block& b : blocks_)
        if (b.location > oldEnd) b.location += delta;
    dirty_.edited(edit);
}

void MarkdownDiagramHost::walk() {
    const ui::TextStorage& storage = textView_->textStorage();
    const ui::Utf16Range whole{0, storage.length()};
    const ui::AttributeKey diagram = MarkdownAttributeKeys::markdownDiagram();
    std::vector<ui::Utf16Range> ranges;
    if (read_) {
        if (dirty_.empty()) return;
        ranges = dirty_.take();
    } else {
        blocks_.clear();
        dirty_.clear();
        ranges = {whole};
    }
    read_ = true;
    ++walks_;
    for (ui::Utf16Range range : ranges) {
        range.location = std::clamp<std::int64_t>(range.location, 0, whole.length);
        range.length = std::clamp<std::int64_t>(range.end(), range.location, whole.length) - range.location;
        // A block that reaches over either end of the edit is read whole. The run is looked up
        // only where the attribute is: the run of its absence may span the whole note.
        ui::Utf16Range run;
        // With a run from 10 to 40 and an edited range from 20 to 22, this step widens the range
        // to 10 through 22 and the next one to 10 through 40.
        if (range.location > 0 && storage.attribute(diagram, range.location - 1) &&
            storage.attribute(diagram, range.location - 1, &run, whole)) {
            range.length += range.location - run.location;
            range.location = run.location;
        }
        if (range.end() < whole.length && storage.attribute(diagram, range.end()) &&
            storage.attribute(diagram, range.end(), &run, whole))
            range.length = run.end() - range.location;
        // Blocks inside the widened range are found again below and would otherwise be listed
        // twice; one that merely touches an end stays.
        std::erase_if(blocks_, [&](const Block& b) {
            return b.location + b.length > range.location && b.location < range.end();
        });
        unitsRead_ += range.length;
        std::vector<Block> found;
        storage.enumerateAttribute(diagram, range, [&](const ui::AttributeValue* value, ui::Utf16Range run, bool&) {
            const std::string* key = value ? value->get<std::string>() : nullptr;
            if (key) found.push_back({{}, *key, run.location, run.length});
        });
        // The overlapping blocks are gone, so the new ones fit in at a single place and the order
        // by location holds.
        const auto at = std::lower_bound(blocks_.begin(), blocks_.end(), range.location,
                                         [](const Block& b, std::int64_t location) { return b.location < location; });
        blocks_.insert(at, found.begin(), found.end());
    }
    // Equal blocks are numbered in text order, so the numbers after the edit may shift.
    std::map<std::string, int> seen;
    // Keys A, B, A become A#0, B#0, A#1.
    for (Block& block : blocks_) block.identity = block.key + "#" + std::to_string(seen[block.key]++);
}

void MarkdownDiagramHost::sync() {
    if (!textView_ || !store) return;
    walk();
    std::set<std::string> shown;
    for (const Block& block : blocks_) {
        const auto layout = store->layout(block.key);
        // A block without a layout is left out of `shown`, so a view it had earlier is removed at
        // the end.
        if (!layout) continue;
        shown.insert(block.identity);
        MarkdownDiagramView* view = nullptr;
        if (auto found = views_.find(block.identity); found != views_.end()) {
            view = found->second;
            view->update(*layout);
        } else {
            auto made = std::make_unique<MarkdownDiagramView>(block.key, *layout, queue_);
            // The text view owns the subview; views_ holds a plain pointer that has to be erased
            // when the view is removed.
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
            // The line's end, its terminator included, found in the storage: its flat string is a
            // copy of the whole note.
            offset = storage.length();
            storage.enumerateCharacters({block.location, storage.length() - block.location},
                                        [&](std::u16string_view units, std::int64_t location, bool& stop) {
                                            for (std::size_t i = 0; i < units.size() && !stop; ++i)
                                                if (platform::isLineTerminator(units[i])) {
                                                    offset = location + static_cast<std::int64_t>(i) + 1;
                                                    stop = true;
                                                }
                                        });
            // The scan stops after a CR, so an LF that follows is stepped over: for two letters,
            // CR and LF at the start of the text, the offset goes from 3 to 4.
            if (offset < storage.length() && storage.characterAt(offset - 1) == u'\r' &&
                storage.characterAt(offset) == u'\n')
                ++offset;
        }
        std::weak_ptr<const ui::TextStorage> text = textView_->sharedTextStorage();
        // Set again on every pass, since an edit above the block makes the captured offset out of
        // date.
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
    // Text that is not laid out yet has no line to measure, so the view keeps its frame until a
    // later sync.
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
    read_ = false;
    dirty_.clear();
}

MarkdownDiagramView* MarkdownDiagramHost::view(ui::Point point) const {
    // The map is ordered by identity, so where frames overlap the first identity wins, whichever
    // view lies on top.
    for (const auto& [identity, view] : views_)
        if (!view->isHidden() && view->frame().contains(point)) return view;
    return nullptr;
}

}  // namespace tovu
