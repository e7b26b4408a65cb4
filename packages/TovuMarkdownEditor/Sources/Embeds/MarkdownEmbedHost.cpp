/*
 * Keeps the note's embed cards in step with its text. A storage observer records where the text
 * changed, and sync() then re-reads just those places into a list of embeds sorted by position,
 * finds or makes a card for each one that resolves, and lays it over its line. Embeds and cards
 * meet through a key built from the target and its count so far, so the order of the list decides
 * which card an embed gets. The text view owns the cards and the host keeps raw pointers, so a
 * card leaves the map before it leaves the view.
 */
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedHost.h"

#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace tovu {

namespace keys = MarkdownAttributeKeys;

MarkdownEmbedHost::MarkdownEmbedHost() = default;

// Takes the cards and the observer off while the text view still exists, which is why it has to
// outlive the host.
MarkdownEmbedHost::~MarkdownEmbedHost() { setTextView(nullptr); }

void MarkdownEmbedHost::setTextView(ui::TextView* textView) {
    if (textView == textView_) return;
    // Comes before the switch because the cards are subviews of the old text view. The embeds read
    // from it are dropped too, so the next sync() reads the new text whole.
    removeAll();
    if (textView_ && observer_) textView_->textStorage().removeObserver(observer_);
    observer_ = 0;
    textView_ = textView;
    blocks_.clear();
    read_ = false;
    dirty_.clear();
    if (!textView_) return;
    // The token expires with the host, so a late call returns before it touches `this`.
    std::weak_ptr<bool> alive = alive_;
    observer_ =
        textView_->textStorage().addObserver([this, alive](const ui::TextStorage&, const ui::TextStorageEdit& edit) {
            if (!alive.expired()) edited(edit);
        });
}

void MarkdownEmbedHost::edited(const ui::TextStorageEdit& edit) {
    // Before the first read there is nothing to keep current: that read covers the whole text.
    if (!read_) return;
    const std::int64_t from = edit.editedRange.location;
    // The edited range is in the new text, while the blocks still hold old positions. Replacing 1
    // unit at 10 with 3 gives the range 10 to 13 and a change of +2, so the old end is 11 and a
    // block at 20 moves to 22. A block that only touches the edit is dropped as well, since typing
    // at its edge may have extended it.
    const std::int64_t oldEnd = edit.editedRange.end() - edit.changeInLength;
    const std::int64_t delta = edit.changeInLength;
    // Embeds the edit touches are read again; the ones after it move.
    std::erase_if(blocks_, [&](const Block& b) { return b.range.end() >= from && b.range.location <= oldEnd; });
    for (Block& b : blocks_)
        if (b.range.location > oldEnd) b.range.location += delta;
    dirty_.edited(edit);
}

void MarkdownEmbedHost::refreshBlocks() {
    const ui::TextStorage& storage = textView_->textStorage();
    const ui::Utf16Range whole{0, storage.length()};
    if (!read_) {
        blocks_.clear();
        dirty_.clear();
        read_ = true;
        readBlocks(whole);
        return;
    }
    for (ui::Utf16Range range : dirty_.take()) {
        // Clamped to the text, so the attribute lookups on either side below stay inside it.
        range.location = std::clamp<std::int64_t>(range.location, 0, whole.length);
        range.length = std::clamp<std::int64_t>(range.end(), range.location, whole.length) - range.location;
        // An embed that reaches over either end of the edit is read whole. The run is looked up
        // only where the attribute is: the run of its absence may span the whole note.
        ui::Utf16Range run;
        if (range.location > 0 && storage.attribute(keys::markdownEmbed(), range.location - 1) &&
            storage.attribute(keys::markdownEmbed(), range.location - 1, &run, whole)) {
            // The length grows before the start moves, as it needs the old start: a range of 3 at
            // 14 whose run begins at 10 becomes 7 at 10, still ending at 17.
            range.length += range.location - run.location;
            range.location = run.location;
        }
        if (range.end() < whole.length && storage.attribute(keys::markdownEmbed(), range.end()) &&
            storage.attribute(keys::markdownEmbed(), range.end(), &run, whole))
            range.length = run.end() - range.location;
        // Blocks overlapping the widened range go first, otherwise reading it would list them
        // twice.
        std::erase_if(blocks_,
                      [&](const Block& b) { return b.range.end() > range.location && b.range.location < range.end(); });
        readBlocks(range);
    }
}

void MarkdownEmbedHost::readBlocks(ui::Utf16Range range) {
    const ui::TextStorage& storage = textView_->textStorage();
    unitsRead_ += range.length;
    std::vector<Block> found;
    storage.enumerateAttribute(keys::markdownEmbed(), range,
                               [&](const ui::AttributeValue* value, ui::Utf16Range run, bool&) {
                                   const std::string* target = value ? value->get<std::string>() : nullptr;
                                   if (target && run.length >= 1) found.push_back({run, *target, false});
                               });
    for (Block& block : found)
        block.revealed = storage.attribute(keys::markdownEmbedRevealed(), block.range.location).has_value();
    // Inserting at the first block not before the range keeps the list sorted. This relies on the
    // range holding no blocks of its own any more.
    const auto at = std::lower_bound(blocks_.begin(), blocks_.end(), range.location,
                                     [](const Block& b, std::int64_t location) { return b.range.location < location; });
    blocks_.insert(at, found.begin(), found.end());
}

std::optional<std::string> MarkdownEmbedHost::alias(std::string_view text) {
    // Five is the length of the bare brackets, so the opening and closing pairs cannot overlap.
    if (text.size() < 5 || !text.starts_with("![[") || !text.ends_with("]]")) return std::nullopt;
    const auto bar = text.find('|');
    if (bar == std::string_view::npos || bar + 1 > text.size() - 2) return std::nullopt;
    // For "![[take.m4a|Standup]]", 21 units long with the bar at 11, this takes 7 units from 12.
    // The first bar counts, so a later one stays in the alias.
    std::string_view after = text.substr(bar + 1, text.size() - 2 - (bar + 1));
    while (!after.empty() && (after.front() == ' ' || after.front() == '\t')) after.remove_prefix(1);
    while (!after.empty() && (after.back() == ' ' || after.back() == '\t')) after.remove_suffix(1);
    if (after.empty()) return std::nullopt;
    // "640" and "640x480" are sizes.
    auto digits = [](std::string_view s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
    };
    const auto x = after.find('x');
    // Both sides of the first "x" need digits: "640x480" is a size, but "640x" and "x480" are
    // aliases.
    if (digits(after) || (x != std::string_view::npos && digits(after.substr(0, x)) && digits(after.substr(x + 1))))
        return std::nullopt;
    return std::string(after);
}

// `key` may refer to the map's own entry, as it does from removeAll(), so it must not be read
// after the erase.
void MarkdownEmbedHost::remove(const std::string& key) {
    auto found = views_.find(key);
    if (found == views_.end()) return;
    MarkdownEmbedBlockView* view = found->second;
    views_.erase(found);
    // Stopped first, so that nothing keeps playing from a card that left the note.
    view->stopPlayback();
    view->removeFromSuperview();
}

void MarkdownEmbedHost::sync() {
    // Without a store the cards already made stay as they are.
    if (!textView_ || !store) return;
    refreshBlocks();
    const ui::TextStorage& storage = textView_->textStorage();
    std::set<std::string> seen;
    std::map<std::string, int, std::less<>> counts;
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<MarkdownEmbedStore> weakStore = store;
    for (const Block& block : blocks_) {
        const std::string& target = block.target;
        // Counted before the target is resolved, so an embed that resolves to nothing still uses
        // up its number. Its key is not marked as seen, and a card it had is removed at the end.
        std::string key = target + "#" + std::to_string(counts[target]++);
        const auto url = store->url(target);
        if (!url) continue;
        const bool recording = store->isRecording(target);
        MarkdownEmbedBlockView* view = nullptr;
        if (auto found = views_.find(key);
            found != views_.end() && bool(found->second->recordingDescriber()) == recording) {
            view = found->second;
            view->update(*url);
        } else {
            remove(key);
            auto made = std::make_unique<MarkdownEmbedBlockView>(
                target, *url, MarkdownEmbedKinds::of(target),
                recording ? store->describeRecording : MarkdownEmbedStore::Describer());
            // Copied once, so a later change reaches only cards made after it.
            made->playerOptions = playerOptions;
            made->onPreferredHeightChange = [weakStore, target](double height) {
                if (auto kept = weakStore.lock()) kept->setHeight(height, target);
            };
            // Looks up the host's callback when called, so replacing onOpen or onOpenNote works at
            // once; onReveal is copied into the card and changes with the next sync().
            made->onOpen = [this, alive](const std::filesystem::path& file) {
                if (!alive.expired() && onOpen) onOpen(file);
            };
            made->onOpenNote = [this, alive](const std::string& note) {
                if (!alive.expired() && onOpenNote) onOpenNote(note);
            };
            // Hidden until place() finds its line laid out, so it never shows without a proper
            // frame.
            made->setHidden(true);
            view = static_cast<MarkdownEmbedBlockView*>(textView_->addSubview(std::move(made)));
            views_[key] = view;
        }
        if (recording) {
            const std::u16string_view text = std::u16string_view(storage.string())
                                                 .substr(static_cast<std::size_t>(block.range.location),
                                                         static_cast<std::size_t>(block.range.length));
            // Set on each pass, so an edited alias reaches a card that is reused.
            view->setRecordingTitle(alias(platform::toUTF8(text)));
        }
        // The host's own reveal callback as it is now.
        view->onReveal = onReveal;
        seen.insert(std::move(key));
        place(*view, block);
    }
    // Collected first, because remove() erases from the map this loop walks.
    std::vector<std::string> gone;
    for (const auto& [key, view] : views_)
        if (!seen.contains(key)) gone.push_back(key);
    for (const std::string& key : gone) remove(key);
}

void MarkdownEmbedHost::place(MarkdownEmbedBlockView& view, const Block& block) {
    ui::LayoutManager& layout = textView_->layoutManager();
    const ui::Utf16Range glyphs = layout.glyphRangeForCharacterRange(block.range);
    // With no layout yet, a new card stays hidden and an older one keeps its last frame until a
    // later sync().
    if (glyphs.length == 0 || !layout.isLaidOut(block.range.location)) return;
    ui::Rect room = layout.lineFragmentRect(glyphs.location);
    if (block.revealed) {
        // The markup shows on the line; the card goes in the room below its text.
        const ui::Rect used = layout.lineFragmentUsedRect(glyphs.location);
        room = {room.minX(), used.maxY(), room.width(), std::max(room.maxY() - used.maxY(), 0.0)};
    }
    const ui::Point origin = textView_->textContainerOrigin();
    const double padding = textView_->textContainer().lineFragmentPadding();
    const double usable = std::max(textView_->textContainer().size().width - 2 * padding, 1.0);
    // A room 200 high at y 100 gives a card from 106 to 294, with the container's origin at 0.
    // Width and height stay at least 1, however small the room.
    const ui::Rect frame{origin.x + room.minX() + padding, origin.y + room.minY() + 6,
                         std::max(std::min(usable, room.width() - 2 * padding), 1.0),
                         std::max(room.height() - 12, 1.0)};
    if (frame != view.frame()) view.setFrame(frame);
    view.setHidden(false);
}

void MarkdownEmbedHost::refreshRecordings() {
    for (const auto& [key, view] : views_)
        if (view->recordingDescriber()) view->refreshRecording();
}

void MarkdownEmbedHost::removeAll() {
    while (!views_.empty()) remove(views_.begin()->first);
}

}  // namespace tovu
