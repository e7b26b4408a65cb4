// The coordinator's attachment hosts and stores: what the note shows beside its text, and the
// restyles that follow what the stores learn.
#include "TovuMarkdown/Embeds/MarkdownAttachmentResolution.h"
#include "TovuMarkdown/Embeds/MarkdownEmbedStore.h"
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Basics/MarkdownRichLinkAttribute.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramHost.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramStore.h"
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedHost.h"
#include "TovuMarkdownEditor/Images/MarkdownImageStore.h"
#include "TovuMarkdownEditor/Math/MarkdownMathStore.h"
#include "TovuMarkdownEditor/Places/MarkdownMapSnapshotStore.h"
#include "TovuMarkdownEditor/TextView/MarkdownImageInteraction.h"
#include "TovuMarkdownEditor/TextView/MarkdownTableBlockHost.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownTextViewCoordinator.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuPlatform/workspace/Workspace.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>

namespace tovu {

using platform::Utf16Range;
namespace Keys = MarkdownAttributeKeys;

bool NativeMarkdownTextViewCoordinator::opensAsDocument(const std::filesystem::path& file) {
    struct stat info {};
    // stat follows links, so the type and mode bits are those of the target. A path that cannot be
    // read, a folder or a device is refused here.
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // One execute bit is enough to refuse: mode 0644 passes, 0744 does not.
    if (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return false;
    std::string extension = file.extension().string();
    // Lowering the case makes ".Desktop" match too. The unsigned char parameter matters because
    // tolower is undefined for negative values, which bytes above 127 can be as plain char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension != ".desktop";
}

// Needs the stores to exist and the coordinator to be owned by a shared pointer already: before
// that weak_from_this is empty, and every callback set here would do nothing.
void NativeMarkdownTextViewCoordinator::makeStores() {
    openFileURL = [](const std::filesystem::path& file) {
        if (opensAsDocument(file)) platform::workspace::openWithDefaultApplication(file);
    };
    revealFileURL = [](const std::filesystem::path& file) { platform::workspace::revealInFileManager(file); };

    std::weak_ptr<NativeMarkdownTextViewCoordinator> weak = weak_from_this();
    images_->onLoad = [weak](const std::optional<std::string>& source) {
        if (auto self = weak.lock()) self->scheduleImageRestyle(source);
    };
    embeds_->onHeightChange = [weak](const std::string& target) {
        if (auto self = weak.lock()) self->scheduleImageRestyle(target);
    };
    // The callback ignores which diagram changed and raises one flag, so the next pass restyles
    // every diagram paragraph.
    diagrams_->onChange = [weak](const std::optional<std::string>&) {
        auto self = weak.lock();
        if (!self) return;
        self->pendingDiagrams_ = true;
        self->scheduleCoalescedRestyle();
    };
    math_->onChange = [weak](const std::set<std::string>& keys) {
        auto self = weak.lock();
        if (!self) return;
        self->pendingFormulas_.insert(keys.begin(), keys.end());
        self->scheduleCoalescedRestyle();
    };
    maps_->onChange = [weak] {
        if (auto self = weak.lock()) self->redrawPlaces();
    };
    // Passing no source marks everything as changed, so pictures, embeds, cards and diagrams are
    // all restyled, unlike onChange above, which only redraws.
    maps_->onSideChange = [weak] {
        if (auto self = weak.lock()) self->scheduleImageRestyle(std::nullopt);
    };
    attachmentsObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        std::string(MarkdownAttachmentResolution::didChangeNotification), nullptr,
        [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->attachmentsDidChange();
        });
}

// Each install method calls this, but only the first call on a view sets the handler, and a
// handler that is already there stays.
void NativeMarkdownTextViewCoordinator::watchTeardown() {
    auto* view = textView();
    if (!view || view->onTeardown) return;
    // A view taken down without detach takes the hosts' views with it: the hosts go first.
    std::weak_ptr<NativeMarkdownTextViewCoordinator> weak = weak_from_this();
    view->onTeardown = [weak] {
        if (auto self = weak.lock()) self->dismantleHosts();
    };
}

// Does nothing without both a view and a session, since grid edits share the session's undo
// manager. The hooks are set before the closing sync, so the host is fully wired when it first
// lays out tables.
void NativeMarkdownTextViewCoordinator::installTableBlockHost() {
    auto* view = textView();
    if (!view || !session_) return;
    watchTeardown();
    tableBlockHost_ = std::make_unique<MarkdownTableBlockHost>(queue_);
    MarkdownTableBlockHost& host = *tableBlockHost_;
    host.attach(view);
    host.documentUndoManager = session_->undoManager();
    std::weak_ptr<NativeMarkdownTextViewCoordinator> weak = weak_from_this();
    host.onGridChange = [weak](const std::shared_ptr<MarkdownTableBlockAttachment>&) {
        if (auto self = weak.lock()) self->tableGridDidChange();
    };
    host.onRequestNoteFocus = [weak] {
        auto self = weak.lock();
        auto* v = self ? self->textView() : nullptr;
        if (v && v->host()) v->host()->makeFirstResponder(v);
    };
    host.onOpenURL = [weak](const std::u16string& target) {
        auto self = weak.lock();
        if (auto* v = self ? self->textView() : nullptr) v->clickedOnLink(platform::toUTF8(target));
    };
    host.onOpenWikilink = [weak](const std::u16string& name) {
        auto self = weak.lock();
        // A name that resolves to a file is opened and goes no further; any other is handed on as
        // a note. The callback is copied first, so a host that replaces onOpenWikilink from inside
        // it does not destroy the function being run.
        if (self && !self->openFile(platform::toUTF8(name)))
            if (auto callback = self->onOpenWikilink) callback(name);
    };
    host.onOpenTag = [weak](const std::u16string& tag) {
        auto self = weak.lock();
        if (auto callback = self ? self->onOpenTag : nullptr) callback(tag);
    };
    host.reminderDefaultTime = view->reminderDefaultTime();
    host.sync();
}

void NativeMarkdownTextViewCoordinator::installEmbedHost() {
    auto* view = textView();
    if (!view) return;
    watchTeardown();
    embedHost_ = std::make_unique<MarkdownEmbedHost>();
    MarkdownEmbedHost& host = *embedHost_;
    host.setTextView(view);
    host.store = embeds_;
    std::weak_ptr<NativeMarkdownTextViewCoordinator> weak = weak_from_this();
    host.onOpen = [weak](const std::filesystem::path& file) {
        auto self = weak.lock();
        if (!self) return;
        // The host's hook has the first say: true ends it here, while false or a missing hook
        // falls through to openFileURL.
        if (auto hook = self->onOpenEmbed; hook && hook(file)) return;
        if (auto open = self->openFileURL) open(file);
    };
    host.onReveal = [weak](const std::filesystem::path& file) {
        auto self = weak.lock();
        if (auto reveal = self ? self->revealFileURL : nullptr) reveal(file);
    };
    host.onOpenNote = [weak](const std::string& name) {
        auto self = weak.lock();
        if (auto callback = self ? self->onOpenWikilink : nullptr) callback(platform::toUTF16(name));
    };
    host.sync();
}

void NativeMarkdownTextViewCoordinator::installDiagramHost() {
    auto* view = textView();
    if (!view) return;
    watchTeardown();
    diagramHost_ = std::make_unique<MarkdownDiagramHost>(queue_);
    MarkdownDiagramHost& host = *diagramHost_;
    host.setTextView(view);
    host.store = diagrams_;
    std::weak_ptr<NativeMarkdownTextViewCoordinator> weak = weak_from_this();
    host.onExpand = [weak](MarkdownDiagramView& diagram) {
        auto self = weak.lock();
        if (auto expand = self ? self->onExpandDiagram : nullptr) expand(diagram);
    };
    host.onShowSource = [weak](std::int64_t offset) {
        auto self = weak.lock();
        auto* v = self ? self->textView() : nullptr;
        if (!v) return;
        if (v->host()) v->host()->makeFirstResponder(v);
        // The offset may lie outside the text by the time it is used: in a text of 40 units 55
        // becomes 40, and -1 becomes 0.
        const std::int64_t location = std::clamp<std::int64_t>(offset, 0, v->textStorage().length());
        v->setSelectedRange({location, 0});
        v->scrollRangeToVisible({location, 0});
    };
    // Scrolling is followed only when the view sits directly in a scroll view. This one
    // observation serves all the hosts, as syncHosts places tables and embed cards too, and it
    // lasts until dismantleHosts drops its token.
    if (auto* scroll = dynamic_cast<ui::ScrollView*>(view->superview()))
        scrollObservation_ = scroll->observeScrolling([weak] {
            if (auto self = weak.lock()) self->syncHosts();
        });
    host.sync();
}

void NativeMarkdownTextViewCoordinator::installImageInteraction() {
    auto* view = textView();
    if (!view) return;
    watchTeardown();
    imageInteraction_ = std::make_unique<MarkdownImageInteraction>(*view);
    MarkdownImageInteraction& interaction = *imageInteraction_;
    // A plain pointer: the coordinator keeps the store alive, and the interaction must not outlive
    // it.
    interaction.images = images_.get();
    std::weak_ptr<NativeMarkdownTextViewCoordinator> weak = weak_from_this();
    interaction.applyEdit = [weak](const MarkdownEdit& edit) {
        auto self = weak.lock();
        if (auto* v = self ? self->textView() : nullptr) v->apply(edit);
    };
    interaction.applicationName = [](const std::filesystem::path& file) {
        return platform::workspace::defaultApplicationName(file);
    };
    interaction.openFile = [weak](const std::filesystem::path& file) {
        auto self = weak.lock();
        if (auto open = self ? self->openFileURL : nullptr) open(file);
    };
    interaction.revealFile = [weak](const std::filesystem::path& file) {
        auto self = weak.lock();
        if (auto reveal = self ? self->revealFileURL : nullptr) reveal(file);
    };
    // The view does not own the interaction, so dismantleHosts has to clear this pointer before it
    // destroys the object.
    view->imageInteraction = &interaction;
    onExpandDiagram = [weak](MarkdownDiagramView& diagram) {
        auto self = weak.lock();
        auto* v = self ? self->textView() : nullptr;
        // A non-null v means that self was locked, so the second test can use self. The
        // interaction may be gone already if the hosts were dismantled after this closure was
        // copied.
        if (!v || !self->imageInteraction_) return;
        const bool dark = v->host() && v->host()->appearance().isDark();
        self->imageInteraction_->showQuickLook(diagram, dark);
    };
}

void NativeMarkdownTextViewCoordinator::syncHosts() {
    auto* view = textView();
    if (!view) return;
    // Diagrams and map pictures are drawn for the text column's width.
    const ui::TextContainer& container = view->textContainer();
    // The padding is taken off both sides: a container 700 wide with a padding of 5 leaves a
    // column of 690.
    const double column = container.size().width - 2 * container.lineFragmentPadding();
    // A column of 1 or less, as in a view without a real size yet, is not passed on and the last
    // width stays. An unchanged width is skipped too, so scroll steps do not tell the stores the
    // same width again.
    if (column > 1 && column != hostColumnWidth_) {
        hostColumnWidth_ = column;
        diagrams_->setAvailableWidth(column);
        maps_->setAvailableWidth(column);
    }
    if (tableBlockHost_) tableBlockHost_->sync();
    if (embedHost_) embedHost_->sync();
    if (diagramHost_) diagramHost_->sync();
    view->positionRichLinkFetchSpinners();
}

// Order matters: the scroll observation and the queued pass stop first, so neither reaches a host
// being taken apart, then the hosts remove their views while the text view still exists, and only
// then are they destroyed. The gathered sources and flags are kept for a later pass. Running it
// twice is harmless, as each step checks for null or resets something empty.
void NativeMarkdownTextViewCoordinator::dismantleHosts() {
    scrollObservation_.reset();
    if (pendingImageRestyle_) pendingImageRestyle_->cancel();
    pendingImageRestyle_.reset();
    if (tableBlockHost_) tableBlockHost_->removeAll();
    if (embedHost_) embedHost_->removeAll();
    if (diagramHost_) diagramHost_->removeAll();
    // Cleared only if the view still points at this coordinator's interaction; one set by somebody
    // else stays.
    if (auto* view = textView(); view && view->imageInteraction == imageInteraction_.get())
        view->imageInteraction = nullptr;
    imageInteraction_.reset();
    onExpandDiagram = nullptr;
    tableBlockHost_.reset();
    embedHost_.reset();
    diagramHost_.reset();
}

// True means that the name resolved to a file, not that an application opened it: openFileURL may
// be empty or decline. The caller then does not also treat the name as a note.
bool NativeMarkdownTextViewCoordinator::openFile(const std::string& link) {
    const auto file = embeds_->attachmentURL(link);
    if (!file) return false;
    if (auto hook = onOpenEmbed; hook && hook(*file)) return true;
    if (auto open = openFileURL) open(*file);
    return true;
}

void NativeMarkdownTextViewCoordinator::scheduleImageRestyle(std::optional<std::string> source) {
    // No source stands for all of them and absorbs single names until the next pass. For example
    // "a.png", then none, then "b.png" leaves the flag set and the set of names empty.
    if (!source) {
        pendingAllImages_ = true;
        pendingImageSources_.clear();
    } else if (!pendingAllImages_) {
        pendingImageSources_.insert(std::move(*source));
    }
    scheduleCoalescedRestyle();
}

void NativeMarkdownTextViewCoordinator::scheduleCoalescedRestyle() {
    if (pendingImageRestyle_) return;  // the queued pass sees what came since
    std::weak_ptr<NativeMarkdownTextViewCoordinator> weak = weak_from_this();
    // A zero delay still goes through the queue, so a store that reports in the middle of a
    // styling does not start another one inside it.
    pendingImageRestyle_ = queue_.asyncAfter(platform::Clock::Duration::zero(), [weak] {
        if (auto self = weak.lock()) self->restyleChangedImages();
    });
}

void NativeMarkdownTextViewCoordinator::restyleChangedImages() {
    // Reset before anything else, also on the early return: scheduleCoalescedRestyle does nothing
    // while this is set, so a token left here would block all later passes.
    pendingImageRestyle_.reset();
    auto* view = textView();
    if (!view || view->textStorage().length() == 0) return;
    ++imageRestylePasses_;
    // The pending state is taken out before any restyling, so whatever a store reports during the
    // pass is gathered for the next one and is not lost.
    const std::set<std::string> sources = std::exchange(pendingImageSources_, {});
    const bool all = std::exchange(pendingAllImages_, false);
    const bool diagrams = std::exchange(pendingDiagrams_, false);
    const std::set<std::string> formulas = std::exchange(pendingFormulas_, {});

    ui::TextStorage& storage = view->textStorage();
    const Utf16Range whole{0, storage.length()};
    // Each paragraph once, in the order met: a hash set beside the list keeps this linear.
    std::vector<Utf16Range> ranges;
    struct RangeHash {
        std::size_t operator()(const Utf16Range& r) const {
            return std::hash<std::int64_t>()(r.location) * 31 + std::hash<std::int64_t>()(r.length);
        }
    };
    std::unordered_set<Utf16Range, RangeHash> listed;
    // Formula paragraphs are compared by start alone: with {20, 15} listed, {20, 16} would pass as
    // new in the other set, but it is skipped here.
    std::unordered_set<std::int64_t> starts;
    const auto collect = [&](Utf16Range paragraph) {
        if (listed.insert(paragraph).second) {
            ranges.push_back(paragraph);
            starts.insert(paragraph.location);
        }
    };
    // An absent source never matches, even when everything is wanted.
    const auto wanted = [&](const std::optional<std::string>& source) {
        return source && (all || sources.count(*source));
    };
    if (all || !sources.empty()) {
        for (const ui::AttributeKey key : {Keys::markdownImage(), Keys::markdownInlineImage(), Keys::markdownEmbed()})
            storage.enumerateAttribute(key, whole, [&](const ui::AttributeValue* value, Utf16Range run, bool&) {
                const std::string* source = value ? value->get<std::string>() : nullptr;
                if (source && (all || sources.count(*source))) collect(storage.paragraphRange(run));
            });
        // A card depends on two pictures, its page's and its favicon, and the arrival of either
        // restyles its paragraph.
        storage.enumerateAttribute(
            Keys::markdownRichLink(), whole, [&](const ui::AttributeValue* value, Utf16Range run, bool&) {
                auto card = value ? value->object<MarkdownRichLinkAttribute>() : nullptr;
                if (!card) return;
                if (all || wanted(card->metadata().pictureSource()) || wanted(card->metadata().favicon))
                    collect(storage.paragraphRange(run));
            });
    }
    // A change without a source takes in the diagrams too, whereas formulas below are restyled
    // only for the keys reported.
    if (all || diagrams)
        for (const Utf16Range paragraph : MarkdownDiagramStore::diagramParagraphs(storage)) collect(paragraph);
    if (!formulas.empty())
        for (const Utf16Range paragraph : MarkdownMathStore::mathParagraphs(storage, formulas))
            if (!starts.count(paragraph.location)) collect(paragraph);
    restyleAll(ranges);
}

void NativeMarkdownTextViewCoordinator::restyleAll(const std::vector<Utf16Range>& ranges) {
    if (ranges.empty()) return;
    // With 30 paragraphs the hosts are laid out once at the end, not 30 times. The flag has to be
    // cleared before syncHosts, or later single restyles would go on leaving the sync to a batch
    // that is over.
    batchingRestyles_ = true;
    // What changed is outside the text (a picture, a formula, an attachment arrived): the
    // paragraphs are drawn again even where their attributes stay as they were.
    auto* view = textView();
    for (const Utf16Range range : ranges) {
        restyle(range);
        if (view) view->layoutManager().invalidateDisplay(range);
    }
    batchingRestyles_ = false;
    syncHosts();
}

void NativeMarkdownTextViewCoordinator::redrawPlaces() {
    auto* view = textView();
    if (!view) return;
    // Only the map pictures change: nothing is restyled or laid out again.
    ui::TextStorage& storage = view->textStorage();
    bool any = false;
    // One card with a place is enough, so the search stops at the first and the whole view is
    // redrawn. A note without one is left alone.
    storage.enumerateAttribute(Keys::markdownRichLink(), {0, storage.length()},
                               [&](const ui::AttributeValue* value, Utf16Range, bool& stop) {
                                   auto card = value ? value->object<MarkdownRichLinkAttribute>() : nullptr;
                                   if (card && card->place()) any = stop = true;
                               });
    if (any) view->setNeedsDisplay();
}

void NativeMarkdownTextViewCoordinator::attachmentsDidChange() {
    // Both stores are asked before the view is checked, so they forget their failed names even
    // when no view is attached. The merge leaves a name known to both in the set once.
    std::set<std::string> names = images_->forgetUnresolved();
    names.merge(embeds_->forgetUnresolved());
    auto* view = textView();
    if (names.empty() || !view) return;
    restyleAll(MarkdownAttachmentResolution::paragraphs(names, view->string()));
}

}  // namespace tovu
