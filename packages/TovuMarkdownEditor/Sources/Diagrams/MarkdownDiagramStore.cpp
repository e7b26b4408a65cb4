/*
 * Keeps rendered diagrams in a cache keyed by their source without trailing line breaks, and tells
 * its owner through onChange when one arrives or must be resized. drawnSize is what starts a
 * rendering: it returns nothing at first, and the size once the result is in. Rendering runs on a
 * serial queue with copies of its input, and results come back through the main relay into arrive,
 * so the entries need no lock. Nothing is laid out before setAvailableWidth has given a first
 * width. The static helpers check sources, find diagram paragraphs and build theme colours.
 */
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramStore.h"

#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownCacheEviction.h"
#include "TovuUI/Appearance/Appearance.h"
#include "TovuUI/Graphics/SystemColors.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <future>
#include <mutex>
#include <set>

namespace tovu {

namespace {

// The length of the line break that ends `text`, 0 when it ends otherwise.
std::size_t trailingBreak(std::string_view text) {
    if (text.empty()) return 0;
    const char last = text.back();
    if (last == '\n' || last == '\v' || last == '\f' || last == '\r') return 1;
    // The longer breaks are matched by their UTF-8 bytes: U+0085 takes two, U+2028 and U+2029 take
    // three. A CR LF pair counts as two breaks of one byte, which the loop in key removes one
    // after the other.
    if (text.size() >= 2 && text.substr(text.size() - 2) == "\xC2\x85") return 2;
    if (text.size() >= 3 &&
        (text.substr(text.size() - 3) == "\xE2\x80\xA8" || text.substr(text.size() - 3) == "\xE2\x80\xA9"))
        return 3;
    return 0;
}

// Flattens a translucent colour onto an opaque surface: a component of 0 with alpha 0.5 over 1
// gives 0.5. The theme can then use opaque paints throughout.
MarkdownDiagramStore::Palette::RGB over(const ui::Color& color, const MarkdownDiagramStore::Palette::RGB& surface) {
    return {surface.r + color.alpha * (color.red - surface.r), surface.g + color.alpha * (color.green - surface.g),
            surface.b + color.alpha * (color.blue - surface.b)};
}

}  // namespace

std::shared_ptr<platform::SerialQueue> MarkdownDiagramStore::sharedQueue() {
    // Never destroyed: layouts may still be handed to it while the program exits.
    static const std::shared_ptr<platform::SerialQueue>& queue =
        *new std::shared_ptr<platform::SerialQueue>(makeDedicatedQueue("app.tovu.diagrams"));
    return queue;
}

MarkdownDiagramStore::MarkdownDiagramStore(platform::MainQueue& mainQueue, std::shared_ptr<platform::SerialQueue> queue)
    : renderer(MarkdownDiagramEngine::sharedRenderer()),
      main_(mainQueue),
      queue_(queue ? std::move(queue) : sharedQueue()),
      relay_(MarkdownMainRelay::make(mainQueue)) {}

MarkdownDiagramStore::~MarkdownDiagramStore() {
    // The delayed relayout and the render results both capture a bare `this`, so the timer is
    // cancelled and the relay closed before the members go away.
    if (pendingRelayout_) pendingRelayout_->cancel();
    relay_->close();
}

std::string MarkdownDiagramStore::checkText(const Result& result, double width) {
    if (const auto* failure = std::get_if<std::string>(&result)) return "Does not render: " + *failure;
    const ui::Size size = std::get<Layout>(result).size;
    std::string text = fmt::format("Renders: {} by {} points.", std::llround(size.width), std::llround(size.height));
    // Half a point of slack: at width 600 a drawing 600.4 wide passes, one 600.6 wide gets the
    // warning.
    if (width + 0.5 < size.width) text += " It is wider than a note and will be scaled down.";
    return text;
}

void MarkdownDiagramStore::check(const std::string& source, double width, std::function<void(std::string)> completion,
                                 Renderer renderer) {
    if (!renderer) renderer = MarkdownDiagramEngine::sharedRenderer();
    // The completion runs on the shared queue, not on the caller's thread.
    sharedQueue()->async([source, width, completion = std::move(completion), renderer = std::move(renderer)] {
        completion(checkText(renderer(key(source), width), width));
    });
}

std::string MarkdownDiagramStore::check(const std::string& source, double width, Renderer renderer) {
    // On the shared queue itself the work is done in place; waiting for the future there would
    // block the very queue that has to fulfil it.
    if (sharedQueue()->isCurrent())
        return checkText((renderer ? renderer : MarkdownDiagramEngine::sharedRenderer())(key(source), width), width);
    // Shared because std::function needs a copyable callable and a promise can only be moved.
    auto promise = std::make_shared<std::promise<std::string>>();
    std::future<std::string> answer = promise->get_future();
    check(
        source, width, [promise](std::string text) { promise->set_value(std::move(text)); }, std::move(renderer));
    return answer.get();
}

std::vector<ui::Utf16Range> MarkdownDiagramStore::diagramParagraphs(const ui::TextStorage& storage) {
    std::vector<ui::Utf16Range> paragraphs;
    // Several runs can lie in one paragraph, and the two passes can meet the same one, so each
    // range is listed once. Paragraphs found by the diagram attribute come before those found only
    // as code blocks, so the result need not be in document order.
    std::set<std::pair<std::int64_t, std::int64_t>> listed;
    const auto add = [&](ui::Utf16Range run) {
        const ui::Utf16Range paragraph = storage.paragraphRange(run);
        if (listed.emplace(paragraph.location, paragraph.length).second) paragraphs.push_back(paragraph);
    };
    const ui::Utf16Range whole{0, storage.length()};
    storage.enumerateAttribute(MarkdownAttributeKeys::markdownDiagram(), whole,
                               [&](const ui::AttributeValue* value, ui::Utf16Range run, bool&) {
                                   if (value && value->get<std::string>()) add(run);
                               });
    storage.enumerateAttribute(MarkdownAttributeKeys::markdownCodeBlock(), whole,
                               [&](const ui::AttributeValue* value, ui::Utf16Range run, bool&) {
                                   const std::string* language = value ? value->get<std::string>() : nullptr;
                                   if (language && isDiagramLanguage(*language)) add(run);
                               });
    return paragraphs;
}

// Sources that differ only in line breaks at the end share one entry. Trailing spaces stay and
// make a different key.
std::string MarkdownDiagramStore::key(std::string_view source) {
    while (std::size_t n = trailingBreak(source)) source.remove_suffix(n);
    return std::string(source);
}

bool MarkdownDiagramStore::isDiagramLanguage(const std::optional<std::string>& infoString) {
    if (!infoString) return false;
    std::string_view text = *infoString;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // The whole info string must be the name, in either case: " Mermaid " matches, while "mermaid
    // dark" is turned away here by its length.
    if (text.size() != 7) return false;
    std::string lowered(text);
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered == "mermaid";
}

MarkdownDiagramStore::Palette MarkdownDiagramStore::Palette::resolve(bool dark) {
    static std::mutex mutex;
    static std::optional<Palette> cached[2];
    // The cache is shared by the whole process, so the lock covers both filling a slot and copying
    // it out. Each appearance is resolved on first use and then kept.
    std::lock_guard lock(mutex);
    std::optional<Palette>& slot = cached[dark ? 1 : 0];
    if (!slot) {
        const ui::Appearance appearance(dark ? ui::Appearance::Name::dark : ui::Appearance::Name::light);
        const ui::Color background = ui::SystemColors::textBackground().resolved(appearance);
        Palette palette;
        palette.surface = {background.red, background.green, background.blue};
        palette.text = over(ui::SystemColors::label().resolved(appearance), palette.surface);
        palette.muted = over(ui::SystemColors::secondaryLabel().resolved(appearance), palette.surface);
        palette.accent = over(ui::SystemColors::controlAccent().resolved(appearance), palette.surface);
        slot = palette;
    }
    return *slot;
}

ZezuTheme MarkdownDiagramStore::theme(bool dark) {
    const Palette palette = Palette::resolve(dark);
    const auto paint = [](const Palette::RGB& c) { return ZezuPaint::rgba(c.r, c.g, c.b, 1); };
    // Blends from surface (f = 0) to text (f = 1). With surface 1 and text 0, the light border at
    // 0.28 comes out as 0.72.
    const auto mix = [&](double f) {
        const Palette::RGB& s = palette.surface;
        const Palette::RGB& t = palette.text;
        return paint({s.r + f * (t.r - s.r), s.g + f * (t.g - s.g), s.b + f * (t.b - s.b)});
    };
    ZezuTheme theme;
    theme.paints = {
        {"zezu-bg", paint(palette.surface)},           {"zezu-fg", paint(palette.text)},
        {"zezu-muted", paint(palette.muted)},          {"zezu-line", mix(0.8)},
        {"zezu-border", mix(dark ? 0.32 : 0.28)},      {"zezu-surface", mix(dark ? 0.08 : 0.05)},
        {"zezu-surface-alt", mix(dark ? 0.14 : 0.10)}, {"zezu-accent", paint(palette.accent)},
    };
    return theme;
}

std::optional<ui::Size> MarkdownDiagramStore::drawnSize(std::string_view source) {
    const std::string k = key(source);
    // A counter rather than a time: a higher lastUse means a more recent request.
    ++clock_;
    auto found = entries_.find(k);
    if (found == entries_.end()) {
        Entry& entry = entries_[k];
        entry.lastUse = clock_;
        if (measured_) {
            lay(k, entry);
        } else {
            // The width is not known yet, so the first setAvailableWidth call starts this layout.
            entry.waitingForMeasure = true;
        }
        // Runs after lastUse is set, so the new entry counts as the most recently used. The
        // reference to it must not be used past this point.
        evictIfNeeded();
        return std::nullopt;
    }
    Entry& entry = found->second;
    entry.lastUse = clock_;
    if (entry.state != Entry::State::ready || !entry.layout) return std::nullopt;
    const ui::Size size = entry.layout->size;
    // Shrinks to the available width but never enlarges: 800 by 400 at width 600 has factor 0.75
    // and gives 600 by 300. An entry being laid out again stays ready, so its old drawing is
    // scaled until the new one arrives.
    const double factor = size.width > 0 ? std::min(std::max(availableWidth_, 1.0) / size.width, 1.0) : 1.0;
    return ui::Size{size.width * factor, size.height * factor};
}

// A plain lookup: unlike drawnSize it neither starts a rendering nor marks the entry as used.
std::optional<MarkdownDiagramStore::Layout> MarkdownDiagramStore::layout(std::string_view source) const {
    auto found = entries_.find(key(source));
    if (found == entries_.end() || found->second.state != Entry::State::ready) return std::nullopt;
    return found->second.layout;
}

std::optional<std::string> MarkdownDiagramStore::failure(std::string_view source) const {
    auto found = entries_.find(key(source));
    if (found == entries_.end() || found->second.state != Entry::State::failed) return std::nullopt;
    return found->second.failure;
}

void MarkdownDiagramStore::setAvailableWidth(double width) {
    const double old = availableWidth_;
    // Set before the loop below, because lay reads it for the width it renders at.
    availableWidth_ = width;
    if (!measured_) {
        measured_ = true;
        for (auto& [k, entry] : entries_) {
            if (!entry.waitingForMeasure) continue;
            entry.waitingForMeasure = false;
            lay(k, entry);
        }
    }
    if (std::abs(width - old) > 0.5 && !entries_.empty()) {
        scheduleRelayout();
        // Announced at once, before the delayed relayout, so that sizes asked for now already
        // follow the new width.
        if (onChange) onChange(std::nullopt);
    }
}

void MarkdownDiagramStore::lay(const std::string& k, Entry& entry) {
    if (!renderer) return;
    // The serial counts across the whole store, so a result meant for an evicted entry cannot
    // match one created later under the same key.
    entry.latestLayout = ++serial_;
    ++layoutCount_;
    const double width = std::max(availableWidth_, 1.0);
    // The queue works on copies of the key, width and renderer; `this` is used only in the block
    // posted back through the relay.
    queue_->async([relay = relay_, render = renderer, k, serial = serial_, width, this] {
        Result result = render(k, width);
        relay->post([this, k, serial, width, result = std::move(result)]() mutable {
            arrive(k, serial, width, std::move(result));
        });
    });
}

void MarkdownDiagramStore::arrive(const std::string& k, std::uint64_t serial, double width, Result result) {
    auto found = entries_.find(k);
    // Drops results for evicted entries and for superseded layouts: if serial 5 was followed by 9
    // for this entry, 5 is ignored even when it arrives first.
    if (found == entries_.end() || found->second.latestLayout != serial) return;
    Entry& entry = found->second;
    if (auto* layout = std::get_if<Layout>(&result)) {
        entry.state = Entry::State::ready;
        entry.layout = std::move(*layout);
        entry.width = width;
    } else {
        // A failed relayout keeps the earlier drawing and stays silent; only an entry that never
        // had one turns to failed.
        if (entry.state == Entry::State::ready) return;
        entry.state = Entry::State::failed;
        entry.failure = std::get<std::string>(result);
    }
    if (onChange) onChange(k);
}

void MarkdownDiagramStore::scheduleRelayout() {
    // Each new width restarts the delay, so a run of quick changes ends in one relayout.
    if (pendingRelayout_) pendingRelayout_->cancel();
    pendingRelayout_ = main_.asyncAfter(relayoutDelay, [relay = std::weak_ptr<MarkdownMainRelay>(relay_), this] {
        if (auto open = relay.lock(); open && open->isOpen()) relayout();
    });
}

void MarkdownDiagramStore::relayout() {
    pendingRelayout_.reset();
    const double width = std::max(availableWidth_, 1.0);
    for (auto& [k, entry] : entries_) {
        // Entries laid out within half a point of this width are left alone, and failed ones are
        // not tried again here.
        if (entry.state == Entry::State::ready && std::abs(entry.width - width) > 0.5) lay(k, entry);
    }
}

void MarkdownDiagramStore::evictIfNeeded() { dropLeastRecentlyUsed(entries_, capacity); }

}  // namespace tovu
