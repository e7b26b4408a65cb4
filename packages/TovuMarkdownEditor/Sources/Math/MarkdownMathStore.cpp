/*
 * Caches formula renderings by key and keeps the slow work off the main thread. touch answers the
 * entry as it stands and, for a new key, queues a render; the result returns through the relay to
 * arrive, which fills the entry and lets flush report a batch of keys through onChange. Those keys
 * can be given to mathParagraphs to find the text to update. The entries, the clock and the
 * arrived keys belong to the main thread, so code on the render queue must not read them.
 */
#include "TovuMarkdownEditor/Math/MarkdownMathStore.h"

#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownCacheEviction.h"
#include "TovuMarkdownEditor/Math/MarkdownMathEngine.h"

namespace tovu {

ZezuTheme MarkdownMathRendering::theme(const ui::Color& color) {
    ZezuTheme theme;
    // The name has to match the variable that MarkdownMathEngine::render writes into the SVG, or
    // the formula falls back to black.
    theme.paints.emplace("zezu-fg", ZezuPaint::rgba(color.red, color.green, color.blue, color.alpha));
    return theme;
}

std::shared_ptr<platform::SerialQueue> MarkdownMathStore::sharedQueue() {
    // Never destroyed: renders may still be handed to it while the program exits.
    static const std::shared_ptr<platform::SerialQueue>& queue =
        *new std::shared_ptr<platform::SerialQueue>(makeDedicatedQueue("app.tovu.math"));
    return queue;
}

MarkdownMathStore::MarkdownMathStore(platform::MainQueue& mainQueue, std::shared_ptr<platform::SerialQueue> queue)
    : renderer(MarkdownMathEngine::sharedRenderer()),
      main_(mainQueue),
      queue_(queue ? std::move(queue) : sharedQueue()),
      relay_(MarkdownMainRelay::make(mainQueue)) {}

MarkdownMathStore::~MarkdownMathStore() {
    // Closing the relay is what drops results still being rendered, whose callbacks hold a plain
    // pointer to this store.
    flushToken_.cancel();
    relay_->close();
}

std::vector<ui::Utf16Range> MarkdownMathStore::mathParagraphs(const ui::TextStorage& storage,
                                                              const std::set<std::string>& keys) {
    std::vector<ui::Utf16Range> paragraphs;
    std::set<std::int64_t> listed;  // paragraph starts
    if (keys.empty()) return paragraphs;
    storage.enumerateAttribute(MarkdownAttributeKeys::markdownMathSource(), {0, storage.length()},
                               [&](const ui::AttributeValue* value, ui::Utf16Range run, bool&) {
                                   const std::string* key = value ? value->get<std::string>() : nullptr;
                                   if (!key || !keys.count(*key)) return;
                                   const ui::Utf16Range paragraph = storage.paragraphRange(run);
                                   if (listed.insert(paragraph.location).second) paragraphs.push_back(paragraph);
                               });
    return paragraphs;
}

// The TeX x has the key x inline and U+0001 followed by x when displayed; touch reads the prefix
// back to recover both parts.
std::string MarkdownMathStore::key(const std::string& tex, bool display) { return display ? "\x01" + tex : tex; }

MarkdownMathStore::Entry MarkdownMathStore::touch(const std::string& key) {
    ++clock_;
    if (auto found = entries_.find(key); found != entries_.end()) {
        found->second.lastUse = clock_;
        return found->second;
    }
    Entry& entry = entries_[key];
    entry.lastUse = clock_;
    Entry made = entry;
    // Without a renderer the entry is still created, so a later touch finds it and starts nothing.
    if (renderer) {
        ++renderCount_;
        const bool display = !key.empty() && key[0] == '\x01';
        const std::string tex = display ? key.substr(1) : key;
        // The renderer is copied into the task, so replacing it later does not affect queued work.
        // The store itself is used only in the callback posted through the relay.
        queue_->async([relay = relay_, render = renderer, key, tex, display, this] {
            Result result = render(tex, display);
            relay->post([this, key, result = std::move(result)]() mutable { arrive(key, std::move(result)); });
        });
    }
    evictIfNeeded();
    return made;
}

std::shared_ptr<const MarkdownMathRendering> MarkdownMathStore::rendering(const std::string& tex, bool display) {
    return touch(key(tex, display)).rendering;
}

std::optional<std::string> MarkdownMathStore::failure(const std::string& tex, bool display) const {
    auto found = entries_.find(key(tex, display));
    if (found == entries_.end() || found->second.state != Entry::State::failed) return std::nullopt;
    return found->second.failure;
}

void MarkdownMathStore::arrive(const std::string& key, Result result) {
    auto found = entries_.find(key);
    if (found == entries_.end()) return;
    Entry& entry = found->second;
    // A null rendering counts as a failure and gets the general sentence.
    if (auto* rendering = std::get_if<std::shared_ptr<const MarkdownMathRendering>>(&result); rendering && *rendering) {
        entry.state = Entry::State::ready;
        entry.rendering = *rendering;
    } else {
        entry.state = Entry::State::failed;
        auto* message = std::get_if<std::string>(&result);
        entry.failure = message ? *message : "The formula could not be drawn.";
    }
    arrived_.insert(key);
    // The first arrival starts the timer and later ones do not restart it: arrivals at 0, 20 and
    // 45 ms are reported together at about 50 ms.
    if (flushScheduled_) return;
    flushScheduled_ = true;
    flushToken_ = main_.asyncAfter(batchDelay, [relay = std::weak_ptr<MarkdownMainRelay>(relay_), this] {
        if (auto open = relay.lock(); open && open->isOpen()) flush();
    });
}

void MarkdownMathStore::flush() {
    // Reset before the callback runs, so that keys arriving afterwards start a new batch.
    flushScheduled_ = false;
    std::set<std::string> keys;
    keys.swap(arrived_);
    if (onChange) onChange(keys);
}

void MarkdownMathStore::evictIfNeeded() {
    // At 1,025 entries the cache shrinks to 768, so the next eviction comes only after 257 more
    // new keys.
    if (entries_.size() > capacity) dropLeastRecentlyUsed(entries_, keptAfterEviction);
}

}  // namespace tovu
