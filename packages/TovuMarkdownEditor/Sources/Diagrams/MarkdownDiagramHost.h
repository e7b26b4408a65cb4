#pragma once

#include "TovuUI/Text/EditedRanges.h"

#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramStore.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramView.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuUI/TextView/TextView.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovu {

// Keeps one MarkdownDiagramView over each drawn diagram block of one text view: a view per run of
// the styler's diagram attribute whose layout is ready, placed 8 points below the top of the line
// that holds the block's first character, as wide as the layout or the line allows.
//
// Contract:
// - Main thread only. The text view must outlive the host (its owner holds both); the views are
//   the text view's subviews, made, moved and removed only by sync and removeAll.
// - A view's identity is its diagram's key, "#" and the number of earlier blocks with the same
//   key, so equal blocks get views of their own and a view keeps its identity while others come
//   and go.
// - sync reads the text only where it was edited since the last pass (all of it the first time),
//   so a pass after a keystroke reads that paragraph, not the note; with no edit it only places
//   the views it has again and takes newer layouts from the store.
class MarkdownDiagramHost {
public:
    explicit MarkdownDiagramHost(platform::MainQueue& queue = platform::MainQueue::shared());
    ~MarkdownDiagramHost();
    MarkdownDiagramHost(const MarkdownDiagramHost&) = delete;
    MarkdownDiagramHost& operator=(const MarkdownDiagramHost&) = delete;

    void setTextView(ui::TextView* textView);
    ui::TextView* textView() const { return textView_; }
    std::shared_ptr<MarkdownDiagramStore> store;
    std::function<void(MarkdownDiagramView&)> onExpand;
    // Told where the source should be shown: the end of the block's first line.
    std::function<void(std::int64_t offset)> onShowSource;

    void sync();
    void removeAll();
    // A shown view whose frame (in the text view) holds the point.
    MarkdownDiagramView* view(ui::Point pointInTextView) const;
    const std::map<std::string, MarkdownDiagramView*>& views() const { return views_; }
    // How many times sync read the text, and how many units those passes read, for tests and
    // measurements.
    int walks() const { return walks_; }
    std::int64_t unitsRead() const { return unitsRead_; }

private:
    struct Block {
        std::string identity;
        std::string key;
        std::int64_t location = 0;
        std::int64_t length = 0;
    };
    void edited(const ui::TextStorageEdit& edit);
    // Reads the diagram runs of the edited part again and numbers the blocks.
    void walk();
    void place(const Block& block, MarkdownDiagramView& view);

    platform::MainQueue& queue_;
    ui::TextView* textView_ = nullptr;
    std::uint64_t observer_ = 0;
    bool read_ = false;
    ui::EditedRanges dirty_;
    std::int64_t unitsRead_ = 0;
    std::vector<Block> blocks_;
    std::map<std::string, MarkdownDiagramView*> views_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int walks_ = 0;
};

}  // namespace tovu
