#pragma once

#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramDrawing.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownMainRelay.h"
#include "TovuPlatform/queues/CancellationToken.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/queues/SerialQueue.h"
#include "TovuUI/Text/Attributes.h"
#include "TovuUI/Text/TextStorage.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tovu {

// One rendered formula, the value of the editor's formula attributes: its drawing in the
// renderer's units (thousandths of an em; width and height are those of the viewBox) and the
// font's x-height as a fraction of an em.
class MarkdownMathRendering final : public ui::AttributeObject {
public:
    MarkdownMathRendering(ZezuDrawing drawing, double xHeight) : drawing_(std::move(drawing)), xHeight_(xHeight) {}

    const ZezuDrawing& drawing() const { return drawing_; }
    double xHeight() const { return xHeight_; }

    // The theme a formula is drawn with: its foreground ("zezu-fg") in `color`.
    static ZezuTheme theme(const ui::Color& color);

private:
    ZezuDrawing drawing_;
    double xHeight_;
};

// The editor's cache of rendered formulas, keyed by the TeX (U+0001 first for a displayed one).
//
// Contract:
// - Main thread only; the main queue given must outlive the store (not its work in flight,
//   whose results are dropped once the store is gone).
// - The first use of a key renders it once on the renderer's serial queue; the result comes back
//   on the main queue and is kept (a failure too: it is not tried again while cached). The
//   renderer is the shared formula engine unless the host sets another; with none set, entries
//   stay rendering and the formulas stay source.
// - Arrivals are reported through onChange in batches: every key that arrives within 0.05 s of
//   the first of a batch is reported once, in one call.
// - Beyond 1,024 entries, the least recently used are dropped until 768 remain; a result for a
//   dropped entry is dropped too, unreported.
class MarkdownMathStore {
public:
    struct Entry {
        enum class State { rendering, ready, failed };
        State state = State::rendering;
        std::shared_ptr<const MarkdownMathRendering> rendering;  // when ready
        std::string failure;                                     // when failed
        std::uint64_t lastUse = 0;
    };

    // A rendering or a failure sentence.
    using Result = std::variant<std::shared_ptr<const MarkdownMathRendering>, std::string>;
    // Renders TeX (inline or displayed); called on the store's queue, one call at a time.
    using Renderer = std::function<Result(const std::string& tex, bool display)>;

    static constexpr std::size_t capacity = 1024;
    static constexpr std::size_t keptAfterEviction = 768;
    static constexpr std::chrono::milliseconds batchDelay{50};

    // `queue` is where renders run: by default the process's formula queue ("app.tovu.math", on a
    // thread of its own).
    explicit MarkdownMathStore(platform::MainQueue& mainQueue = platform::MainQueue::shared(),
                               std::shared_ptr<platform::SerialQueue> queue = nullptr);
    ~MarkdownMathStore();
    MarkdownMathStore(const MarkdownMathStore&) = delete;
    MarkdownMathStore& operator=(const MarkdownMathStore&) = delete;

    // The shared formula engine by default (tests set one that answers at once); none keeps
    // formulas as source.
    Renderer renderer;
    std::function<void(const std::set<std::string>& keys)> onChange;

    static std::string key(const std::string& tex, bool display);
    // Marks the key used, creating its entry and starting its render when new.
    Entry touch(const std::string& key);
    // touch(key(tex, display))'s rendering when ready.
    std::shared_ptr<const MarkdownMathRendering> rendering(const std::string& tex, bool display);
    // The failure of a failed entry; neither creates an entry nor counts as a use.
    std::optional<std::string> failure(const std::string& tex, bool display) const;

    int renderCount() const { return renderCount_; }
    std::size_t entryCount() const { return entries_.size(); }
    bool contains(const std::string& key) const { return entries_.count(key) != 0; }

    // The paragraphs of `storage` whose formulas (the styler's formula source attribute) have
    // one of `keys`, in text order, each paragraph once.
    static std::vector<ui::Utf16Range> mathParagraphs(const ui::TextStorage& storage,
                                                      const std::set<std::string>& keys);

    // The process's formula queue.
    static std::shared_ptr<platform::SerialQueue> sharedQueue();

private:
    void arrive(const std::string& key, Result result);
    void flush();
    void evictIfNeeded();

    platform::MainQueue& main_;
    std::shared_ptr<platform::SerialQueue> queue_;
    std::shared_ptr<MarkdownMainRelay> relay_;
    std::unordered_map<std::string, Entry> entries_;
    std::uint64_t clock_ = 0;
    int renderCount_ = 0;
    std::set<std::string> arrived_;
    bool flushScheduled_ = false;
    platform::CancellationToken flushToken_;
};

}  // namespace tovu
