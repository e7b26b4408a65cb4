#pragma once

#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramDrawing.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramEngine.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownMainRelay.h"
#include "TovuPlatform/queues/CancellationToken.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/queues/SerialQueue.h"
#include "TovuUI/Graphics/Geometry.h"
#include "TovuUI/Text/TextStorage.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovu {

// The editor's cache of laid-out diagrams, keyed by the diagram source without its trailing line
// breaks.
//
// Contract:
// - Main thread only; the main queue given must outlive the store (not its work in flight,
//   whose results are dropped once the store is gone).
// - The first use of a key lays it out on the renderer's serial queue at the available width, or,
//   before any width was set, once the first width arrives. Only the newest layout asked for an
//   entry counts; older results are dropped. A failure is kept and never retried while cached,
//   and a failed relayout of a drawn diagram leaves the drawing and reports nothing. The renderer
//   is the shared diagram engine unless the host sets another; with none set, entries stay
//   laying and the diagrams stay source.
// - onChange hears a key when its entry became ready or failed, and no key at once when a width
//   change of more than half a point may have changed every drawn size; the ready diagrams are
//   laid out again 0.2 s after the last such change, one relayout for a burst of changes.
// - Beyond 64 entries the least recently used go.
class MarkdownDiagramStore {
public:
    using Layout = MarkdownDiagramEngine::Layout;
    using Result = MarkdownDiagramEngine::Result;
    // Lays a key out no wider than `maxWidth` points; called on the store's queue, one at a time.
    using Renderer = MarkdownDiagramEngine::Renderer;

    static constexpr std::size_t capacity = 64;
    static constexpr std::chrono::milliseconds relayoutDelay{200};

    // The diagram palette's resolved colours of one appearance.
    struct Palette {
        struct RGB {
            double r = 0, g = 0, b = 0;
            friend bool operator==(const RGB&, const RGB&) = default;
        };
        RGB surface, text, muted, accent;
        // Made once per appearance for the life of the process; any thread.
        static Palette resolve(bool dark);
    };

    // `queue` is where layouts run: by default the process's diagram queue ("app.tovu.diagrams",
    // on a thread of its own).
    explicit MarkdownDiagramStore(platform::MainQueue& mainQueue = platform::MainQueue::shared(),
                                  std::shared_ptr<platform::SerialQueue> queue = nullptr);
    ~MarkdownDiagramStore();
    MarkdownDiagramStore(const MarkdownDiagramStore&) = delete;
    MarkdownDiagramStore& operator=(const MarkdownDiagramStore&) = delete;

    // The shared diagram engine by default (tests set one that answers at once); none keeps
    // diagrams as source.
    Renderer renderer;
    std::function<void(const std::optional<std::string>& key)> onChange;

    // The source without its trailing line breaks (LF, VT, FF, CR, U+0085, U+2028, U+2029).
    static std::string key(std::string_view source);
    // Whether a fence's info string, trimmed and lowercased, is "mermaid".
    static bool isDiagramLanguage(const std::optional<std::string>& infoString);
    // The palette diagrams are drawn with in light or dark appearance.
    static ZezuTheme theme(bool dark);

    // Marks the diagram used (creating its entry and starting its layout when new) and gives its
    // drawn size when ready: the layout's size, scaled down to the available width when wider.
    std::optional<ui::Size> drawnSize(std::string_view source);
    // The ready layout, or the failure; neither creates an entry nor counts as a use.
    std::optional<Layout> layout(std::string_view source) const;
    std::optional<std::string> failure(std::string_view source) const;

    double availableWidth() const { return availableWidth_; }
    void setAvailableWidth(double width);
    bool measured() const { return measured_; }
    int layoutCount() const { return layoutCount_; }
    std::size_t entryCount() const { return entries_.size(); }
    bool contains(std::string_view source) const { return entries_.count(key(source)) != 0; }

    // Lays `source` out at most `width` points wide on the diagram queue and tells how it went:
    // "Renders: W by H points." (and that it will be scaled down when wider than `width`), or
    // "Does not render: " and the failure. Blocks until the answer; never call it on the diagram
    // queue. `renderer` is the shared engine unless a test gives another.
    static std::string check(const std::string& source, double width, Renderer renderer = nullptr);
    // The same, answering through `completion` on the diagram queue instead of blocking.
    static void check(const std::string& source, double width, std::function<void(std::string)> completion,
                      Renderer renderer = nullptr);
    // The sentence check gives for a render's result at `width`.
    static std::string checkText(const Result& result, double width);

    // Writes `layout` as a one-page PDF with a 24-point margin on the palette's background, as
    // "Diagram.pdf" (0600) in a new folder (0700) of its own under "Tovu Diagrams" in the user's
    // runtime folder ($XDG_RUNTIME_DIR, else the temporary folder). The folders this process
    // made go when it ends; ones older than a day are swept on first use. Nothing on failure.
    // Needs the application's GUI objects (fonts); any thread.
    static std::optional<std::filesystem::path> pdf(const Layout& layout, bool dark);

    // The paragraphs of `storage` that hold diagrams, in the order found, each once: those under
    // the styler's diagram attribute first, then those of "mermaid" code blocks.
    static std::vector<ui::Utf16Range> diagramParagraphs(const ui::TextStorage& storage);

    // The process's diagram queue.
    static std::shared_ptr<platform::SerialQueue> sharedQueue();

private:
    struct Entry {
        enum class State { laying, ready, failed };
        State state = State::laying;
        std::optional<Layout> layout;  // ready: the newest layout that arrived
        double width = 0;              // ready: the width it was made for
        std::string failure;           // failed
        std::uint64_t latestLayout = 0;
        std::uint64_t lastUse = 0;
        bool waitingForMeasure = false;
    };

    void lay(const std::string& key, Entry& entry);
    void arrive(const std::string& key, std::uint64_t serial, double width, Result result);
    void scheduleRelayout();
    void relayout();
    void evictIfNeeded();

    platform::MainQueue& main_;
    std::shared_ptr<platform::SerialQueue> queue_;
    std::shared_ptr<MarkdownMainRelay> relay_;
    std::unordered_map<std::string, Entry> entries_;
    double availableWidth_ = 600;
    bool measured_ = false;
    int layoutCount_ = 0;
    std::uint64_t clock_ = 0;
    std::uint64_t serial_ = 0;
    std::optional<platform::CancellationToken> pendingRelayout_;
};

}  // namespace tovu
