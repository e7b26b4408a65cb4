#pragma once

#include "TovuUI/Text/EditedRanges.h"

#include "TovuMarkdown/Embeds/MarkdownEmbedStore.h"
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedBlockView.h"
#include "TovuUI/TextView/TextView.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// Keeps one embed card over the room the styler reserved for each embed that stands alone in its
// paragraph: a MarkdownEmbedBlockView per occurrence, a subview of the editor's text view.
//
// Contract:
// - Main thread only. The text view must outlive the host (its owner holds both, as for the
//   other hosts); the cards are the text view's subviews, made, moved and removed only here.
// - An occurrence is keyed by its target, "#" and the number of earlier embeds of that target
//   ("clip.mov#0", "clip.mov#1"), so a card follows the n-th embed of its file across edits
//   elsewhere. A card is reused while its key resolves and it stays (or stays not) a recording;
//   otherwise it is stopped and replaced or removed, so nothing plays from a card off the note.
// - Folded, the card covers the embed line's fragment, 6 points below its top and 12 shorter;
//   with the markup revealed it sits in the room below the line's text.
// - The cards' callbacks hold the host and the store weakly.
// - The embeds of the text are kept between passes and read again only where the storage was
//   edited since, so a pass after a keystroke's restyle reads one paragraph, not the note.
class MarkdownEmbedHost {
public:
    MarkdownEmbedHost();
    ~MarkdownEmbedHost();
    MarkdownEmbedHost(const MarkdownEmbedHost&) = delete;
    MarkdownEmbedHost& operator=(const MarkdownEmbedHost&) = delete;

    // A different text view takes the cards off the old one first.
    void setTextView(ui::TextView* textView);
    ui::TextView* textView() const { return textView_; }
    std::shared_ptr<MarkdownEmbedStore> store;
    std::function<void(const std::filesystem::path&)> onOpen;
    std::function<void(const std::filesystem::path&)> onReveal;
    std::function<void(const std::string&)> onOpenNote;
    // How the cards' players are made; the process's mixer and main queue by default.
    platform::MediaPlayer::Options playerOptions;

    void sync();
    // Every recording card describes its recording again.
    void refreshRecordings();
    // Stops and removes every card.
    void removeAll();

    const std::map<std::string, MarkdownEmbedBlockView*>& views() const { return views_; }
    // How many units of text the passes have read for embeds, for tests and measurements.
    std::int64_t unitsRead() const { return unitsRead_; }

    // The alias of one embed's markup ("![[take.m4a|Standup]]" gives "Standup"); none without
    // one, or when what follows "|" is a size ("640", "640x480").
    static std::optional<std::string> alias(std::string_view text);

private:
    // One embed of the text: its characters, target and whether its markup shows (a change of
    // that is an edit of the run, which reads it again).
    struct Block {
        ui::Utf16Range range;
        std::string target;
        bool revealed = false;
    };
    void remove(const std::string& key);
    void edited(const ui::TextStorageEdit& edit);
    // Reads the embeds of the edited part again (all of the text the first time).
    void refreshBlocks();
    // Reads the embeds of a range into the blocks, in order.
    void readBlocks(ui::Utf16Range range);
    void place(MarkdownEmbedBlockView& view, const Block& block);

    ui::TextView* textView_ = nullptr;
    std::uint64_t observer_ = 0;
    std::vector<Block> blocks_;
    bool read_ = false;
    ui::EditedRanges dirty_;
    std::int64_t unitsRead_ = 0;
    std::map<std::string, MarkdownEmbedBlockView*> views_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovu
