#include "TovuMarkdownEditor/TextView/NativeMarkdownTextViewCoordinator.h"

#include "TovuMarkdown/Embeds/MarkdownEmbedStore.h"
#include "TovuMarkdown/Reminders/MarkdownRepeatProgressClock.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramHost.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramStore.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownMainRelay.h"
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedHost.h"
#include "TovuMarkdownEditor/Images/MarkdownImageStore.h"
#include "TovuMarkdownEditor/Links/MarkdownFoldedBlocks.h"
#include "TovuMarkdownEditor/Links/MarkdownLinkEditorSheet.h"
#include "TovuMarkdownEditor/Math/MarkdownMathStore.h"
#include "TovuMarkdownEditor/Places/MarkdownMapSnapshotStore.h"
#include "TovuMarkdownEditor/Reminders/MarkdownReminderChipEditing.h"
#include "TovuMarkdownEditor/TextView/MarkdownImageInteraction.h"
#include "TovuMarkdownEditor/TextView/MarkdownTableBlockHost.h"
#include "TovuMarkdownEditor/TextView/MarkdownTextViewCompletions.h"

#include <algorithm>
#include <limits>

namespace tovu {

using platform::Utf16Range;

namespace {

// Where a range of the text before a change of characters lies after it: moved by units changed
// before it, grown or shrunk by units changed inside it (units typed at its start count inside).
Utf16Range followEdit(Utf16Range range, Utf16Range edited, std::int64_t changeInLength) {
    if (range.location == Utf16Range::notFound || edited.location >= range.end()) return range;
    const std::int64_t replacedEnd = edited.end() - changeInLength;
    if (replacedEnd < range.location || (replacedEnd == range.location && edited.location < range.location))
        return range.shifted(changeInLength);
    const std::int64_t location = std::min(range.location, edited.location);
    const std::int64_t end = std::max(range.end(), replacedEnd) + changeInLength;
    return {location, std::max<std::int64_t>(end - location, 0)};
}

}  // namespace

std::shared_ptr<NativeMarkdownTextViewCoordinator> NativeMarkdownTextViewCoordinator::make(MarkdownEditorTheme theme,
                                                                                           platform::MainQueue* queue) {
    auto coordinator = std::shared_ptr<NativeMarkdownTextViewCoordinator>(
        new NativeMarkdownTextViewCoordinator(theme, queue ? *queue : platform::MainQueue::shared()));
    std::weak_ptr<NativeMarkdownTextViewCoordinator> weak = coordinator;
    coordinator->styler_->onRepeatProgressChange = [weak](Date date) {
        if (auto self = weak.lock()) self->repeatProgressClock_->schedule(date);
    };
    coordinator->repeatProgressClock_->setOnFire([weak] {
        if (auto self = weak.lock()) self->restyleReminderLines();
    });
    coordinator->makeStores();
    return coordinator;
}

NativeMarkdownTextViewCoordinator::NativeMarkdownTextViewCoordinator(MarkdownEditorTheme theme,
                                                                     platform::MainQueue& queue)
    : queue_(queue),
      images_(std::make_shared<MarkdownImageStore>(queue)),
      embeds_(std::make_shared<MarkdownEmbedStore>()),
      diagrams_(std::make_shared<MarkdownDiagramStore>(queue)),
      math_(std::make_shared<MarkdownMathStore>(queue)),
      maps_(std::make_shared<MarkdownMapSnapshotStore>(queue)) {
    relay_ = MarkdownMainRelay::make(queue_);
    styler_ = std::make_unique<MarkdownStyler>(
        theme, MarkdownStyler::Stores{images_.get(), embeds_.get(), diagrams_.get(), math_.get()});
    MarkdownStyler* styler = styler_.get();
    repeatProgressClock_ = MarkdownRepeatProgressClock::make(queue_, [styler] { return styler->now(); });
}

void NativeMarkdownTextViewCoordinator::setAllowsReminders(bool allows) {
    if (auto* view = textView()) view->completions().allowsReminders = allows;
    if (styler_->drawsRepeatProgress == allows) return;
    styler_->drawsRepeatProgress = allows;
    if (!allows) repeatProgressClock_->cancel();
    restyleReminderLines();
}

void NativeMarkdownTextViewCoordinator::editorFocusChanged(bool isFocused) {
    if (!session_) return;
    session_->isFocused = isFocused;
    auto* view = textView();
    if (!view || view->textStorage().length() == 0) return;
    pendingTypingRestyle_.cancel();
    ui::TextStorage& storage = view->textStorage();
    const Utf16Range paragraph = MarkdownStyler::paragraphRange(view->string(), view->selectedRange().location);
    Utf16Range range = paragraph;
    if (pendingReconciliationRange_) range = range.unionWith(*pendingReconciliationRange_);
    pendingReconciliationRange_.reset();
    const std::int64_t n = storage.length();
    const std::int64_t start = std::clamp<std::int64_t>(range.location, 0, n);
    range = {start, std::clamp<std::int64_t>(range.end(), start, n) - start};
    const bool before = drawsFoldedBlock(storage, range);
    // The responder is still changing: focus itself decides what the caret reveals.
    const bool reveals = isFocused && isEditable && mode == MarkdownEditorMode::markdown;
    restyle(range, reveals ? view->selectedRange().location : Utf16Range::notFound);
    if (drawsFoldedBlock(storage, range) != before) {
        view->layoutManager().invalidateLayout({0, n});
        view->sizeToFit();
        view->setNeedsDisplay();
    }
    lastParagraphRange_ = paragraph;
    ui::Attributes typing;
    typing.set(ui::AttributeKey::font(), ui::Font::system(styler_->theme().baseFontSize));
    view->setTypingAttributes(std::move(typing));
}

void NativeMarkdownTextViewCoordinator::restyleReminderLines() {
    auto* view = textView();
    if (!view) return;
    for (const Utf16Range paragraph : MarkdownRepeatProgressClock::reminderParagraphs(view->string()))
        restyle(paragraph);
}

NativeMarkdownTextViewCoordinator::~NativeMarkdownTextViewCoordinator() {
    cardFetches_.cancel();
    relay_->close();
    if (attachmentsObserver_) platform::NotificationCenter::defaultCenter().removeObserver(*attachmentsObserver_);
    // Hosts go before the view they lay their views over (a view that went first took them).
    if (textView()) dismantleHosts();
    pendingTypingRestyle_.cancel();
    if (session_ && storageObserver_) session_->textStorage()->removeObserver(storageObserver_);
    if (auto* view = textView(); view && view->delegate() == this) view->setDelegate(nullptr);
}

NativeMarkdownBackingTextView* NativeMarkdownTextViewCoordinator::textView() const {
    return viewAlive_.expired() ? nullptr : view_;
}

void NativeMarkdownTextViewCoordinator::attach(NativeMarkdownBackingTextView& view,
                                               std::shared_ptr<MarkdownEditorSession> session) {
    if (session_) detach();
    session_ = std::move(session);
    view_ = &view;
    viewAlive_ = view.liveness();
    pending_.clear();
    structure_.reset(session_->textStorage()->string());
    std::weak_ptr<NativeMarkdownTextViewCoordinator> weak = weak_from_this();
    storageObserver_ =
        session_->textStorage()->addObserver([weak](const ui::TextStorage& storage, const ui::TextStorageEdit& edit) {
            if (auto self = weak.lock()) self->storageDidProcessEditing(storage, edit);
        });
    view.setDelegate(this);
    view.setUndoManager(session_->undoManager());
    view.setReminderQueue(queue_);
    view.completions().allowsReminders = styler_->drawsRepeatProgress;
    cardFetches_ = {};
    view.insertPastedRichLink = [weak](const std::u16string& pasted) {
        auto self = weak.lock();
        return self && self->insertPastedRichLink(pasted);
    };
    view.convertMarkdownLinkToRichLink = [weak](const MarkdownWebLink& link) {
        if (auto self = weak.lock()) self->convertMarkdownLinkToRichLink(link);
    };
    view.refreshRichLinkMetadata = [weak](const MarkdownLayoutManager::RichLinkHit& hit) {
        if (auto self = weak.lock()) self->refreshRichLink(hit);
    };
    view.codeBlocks = [weak] {
        auto self = weak.lock();
        return self ? self->structure_.codeBlocks() : std::vector<MarkdownCodeBlock>{};
    };

    MarkdownEditorSession& s = *session_;
    s.applyExternalEdit = [weak](Utf16Range range, const std::u16string& replacement) {
        auto self = weak.lock();
        auto* v = self ? self->textView() : nullptr;
        return v && v->applyExternal(range, replacement, self->takesOutsideEditsWhileLocked);
    };
    s.reveal = [weak](Utf16Range range) {
        auto self = weak.lock();
        auto* v = self ? self->textView() : nullptr;
        if (!v) return;
        // Host ranges are clamped with saturating ends.
        const std::int64_t n = v->textStorage().length();
        const std::int64_t location = std::clamp<std::int64_t>(range.location, 0, n);
        const std::int64_t end = std::clamp<std::int64_t>(range.end(), location, n);
        v->scrollRangeToVisible({location, end - location});
    };
    s.performCommand = [weak](MarkdownCommand command) {
        auto self = weak.lock();
        auto* v = self ? self->textView() : nullptr;
        return v && v->performToolbarCommand(command);
    };
    s.refreshRecordings = [] {};
    s.refreshLinks = [] {};
    bandAnimator_ = std::make_unique<ui::Animator>(queue_);
    highlight_ = std::make_shared<MarkdownArrivalHighlight::Context>(
        MarkdownArrivalHighlight::Context{queue_, *bandAnimator_, nullptr});
    s.highlight = [weak](Utf16Range range) {
        auto self = weak.lock();
        auto* v = self ? self->textView() : nullptr;
        if (!v || !self->highlight_) return;
        // Host ranges: a location past the text shows nothing, an end past it is cut.
        MarkdownArrivalHighlight::show(
            {range.location, std::min(range.length, platform::saturatingSubtract(
                                                        std::numeric_limits<std::int64_t>::max(), range.location))},
            *v, 5, self->highlight_);
    };
    std::weak_ptr<MarkdownEditorSession> weakSession = session_;
    view.templateMenuItemsProvider = [weakSession] {
        auto strong = weakSession.lock();
        return strong ? strong->templateMenuItems : std::vector<MarkdownEditorMenuItem>{};
    };
    view.selectTemplateMenuItem = [weakSession](const std::string& id, Utf16Range selection) {
        if (auto strong = weakSession.lock(); strong && strong->selectTemplateMenuItem)
            strong->selectTemplateMenuItem(id, selection);
    };
    view.recordAudioProvider = [weakSession]() -> std::function<void(Utf16Range)> {
        auto strong = weakSession.lock();
        return strong && strong->recordAudio ? strong->recordAudio() : nullptr;
    };
    view.addWordToDictionaryProvider = [weakSession] {
        auto strong = weakSession.lock();
        return strong ? strong->addWordToDictionary : nullptr;
    };
    s.formatting().setIsAvailable(view.isEditable());
    // Markers show only around the caret of a focused view: focus restyles the caret's paragraph.
    view.onFocusChange = [weak](bool focused) {
        if (auto self = weak.lock()) self->editorFocusChanged(focused);
    };
    view.onRichTypingChanged = [weak] {
        if (auto self = weak.lock()) self->publishFormatting();
    };
    // The link editor is a sheet over the editor's window. Its answer comes later: an outside
    // change (a sync) may have moved the link meanwhile, and the edit then lands only when the text
    // it replaces is still the text the sheet was opened for, so it never overwrites other words.
    view.presentLinkEditor = [weak](const MarkdownRichTextEditing::LinkContext& context) {
        auto self = weak.lock();
        auto* v = self ? self->textView() : nullptr;
        if (!v) return;
        const std::u16string replaced = v->textStorage().substring(context.range);
        MarkdownLinkEditor::present(context, *v, [weak, replaced, range = context.range](const MarkdownEdit& edit) {
            auto self = weak.lock();
            auto* v = self ? self->textView() : nullptr;
            if (!v || range.end() > v->textStorage().length() || v->textStorage().substring(range) != replaced) return;
            if (auto* host = v->host()) host->makeFirstResponder(v);
            v->apply(edit);
        });
    };
    styler_->marksSyntax = mode == MarkdownEditorMode::richText;
    view.editorMode = mode;
    view.onApplied = [weak](Utf16Range range) {
        if (auto self = weak.lock()) self->restyleAfter(range);
    };
    const Utf16Range selection = s.selection;
    view.setSelectedRange(selection);
}

void NativeMarkdownTextViewCoordinator::detach() {
    if (!session_) return;
    MarkdownEditorSession& s = *session_;
    s.applyExternalEdit = nullptr;
    s.refreshRecordings = nullptr;
    s.refreshLinks = nullptr;
    s.reveal = nullptr;
    s.highlight = nullptr;
    s.isFocused = false;
    s.undoManager()->removeAllActions();
    if (storageObserver_) s.textStorage()->removeObserver(storageObserver_);
    storageObserver_ = 0;
    if (auto* view = textView()) {
        if (view->delegate() == this) view->setDelegate(nullptr);
        view->codeBlocks = nullptr;
        view->onApplied = nullptr;
        view->onFocusChange = nullptr;
        view->onRichTypingChanged = nullptr;
        view->onTeardown = nullptr;
        view->insertPastedRichLink = nullptr;
        view->convertMarkdownLinkToRichLink = nullptr;
        view->refreshRichLinkMetadata = nullptr;
        view->endAllRichLinkFetches();
    }
    cardFetches_.cancel();
    dismantleHosts();
    pendingTypingRestyle_.cancel();
    pendingFormattingUpdate_.cancel();
    ++progressiveGeneration_;  // queued steps stop
    highlight_.reset();
    bandAnimator_.reset();
    view_ = nullptr;
    viewAlive_.reset();
}

void NativeMarkdownTextViewCoordinator::storageDidProcessEditing(const ui::TextStorage& storage,
                                                                 const ui::TextStorageEdit& edit) {
    if (!(edit.mask & ui::TextStorageEdit::editedCharacters)) return;
    const Utf16Range r = edit.editedRange;
    pending_.push_back({{r.location, std::max<std::int64_t>(r.length - edit.changeInLength, 0)}, storage.substring(r)});
    Utf16Range invalid = structure_.apply(r, edit.changeInLength, storage.string());
    if (r.location < progressiveStyledThrough_)
        progressiveStyledThrough_ = std::max<std::int64_t>(progressiveStyledThrough_ + edit.changeInLength, 0);
    if (r.location < progressiveLaidOutThrough_)
        progressiveLaidOutThrough_ = std::max<std::int64_t>(progressiveLaidOutThrough_ + edit.changeInLength, 0);
    lastParagraphRange_ = followEdit(lastParagraphRange_, r, edit.changeInLength);
    if (storage.length() == 0) {
        pendingReconciliationRange_.reset();
        return;
    }
    invalid = invalid.unionWith(storage.paragraphRange({std::min(r.location, storage.length()), 0}));
    pendingReconciliationRange_ =
        pendingReconciliationRange_ ? pendingReconciliationRange_->unionWith(invalid) : invalid;
}

void NativeMarkdownTextViewCoordinator::report(const MarkdownEditTransaction& transaction) {
    // The host's callback may replace itself: call a copy.
    if (auto callback = onEdit) callback(transaction);
}

void NativeMarkdownTextViewCoordinator::textDidChange(ui::TextView& changed) {
    auto* view = textView();
    if (!view || &changed != view || !session_) return;
    // Running card fetches go on, and find the revision moved when they end.
    view->endAllRichLinkFetches();
    view->performanceTrace().textChanged(view->textStorage().length());
    const auto& change = view->lastChange();
    MarkdownEditKind kind = MarkdownEditKind::other;
    if (change.hasMarkedText)
        kind = MarkdownEditKind::composition;
    else if (change.undoing)
        kind = MarkdownEditKind::undo;
    else if (change.redoing)
        kind = MarkdownEditKind::redo;
    else if (pending_.size() == 1 && pending_.front().replacementText.size() <= 1)
        kind = MarkdownEditKind::typing;
    else if (std::any_of(pending_.begin(), pending_.end(), [](const auto& e) { return e.replacementText.size() > 1; }))
        kind = MarkdownEditKind::paste;
    const Utf16Range selection = view->selectedRange();
    // Reporting may reach the host, which may edit again: take the records first.
    std::vector<PendingCharacterEdit> edits;
    edits.swap(pending_);
    auto keep = shared_from_this();
    for (auto& edit : edits) {
        ++session_->revision;
        session_->selection = selection;
        report(
            {session_->id(), edit.replacedRange, std::move(edit.replacementText), session_->revision, selection, kind});
    }
    edits.clear();
    if (pending_.empty()) pending_.swap(edits);  // keeps the capacity
    scheduleParagraphRestyle();
}

void NativeMarkdownTextViewCoordinator::tableGridDidChange() {
    auto* view = textView();
    if (!view || !session_) return;
    const Utf16Range selection = view->selectedRange();
    ++session_->revision;
    session_->selection = selection;
    report({session_->id(), {selection.location, 0}, {}, session_->revision, selection, MarkdownEditKind::typing});
}

void NativeMarkdownTextViewCoordinator::selectionDidChange(ui::TextView& changed) {
    auto* view = textView();
    if (!view || &changed != view || !session_ || view->hasMarkedText()) return;
    session_->selection = view->selectedRange();
    if (auto callback = session_->onSelectionChange) callback(session_->selection);
    view->refreshCompletions();
    if (mode == MarkdownEditorMode::markdown) return caretMoved();
    // Pending styles belong to the caret they were chosen at.
    if (!view->richTyping.applies(session_->selection) && !view->richTyping.isEmpty()) view->richTyping = {};
    scheduleFormattingUpdate();
}

std::int64_t NativeMarkdownTextViewCoordinator::revealingCursorLocation() const {
    auto* view = textView();
    if (!view || !isEditable || mode != MarkdownEditorMode::markdown || !view->isFirstResponder())
        return Utf16Range::notFound;
    return view->selectedRange().location;
}

Utf16Range NativeMarkdownTextViewCoordinator::willChangeSelection(ui::TextView& view, Utf16Range old,
                                                                  Utf16Range proposed) {
    if (view.hasMarkedText() || proposed.location == Utf16Range::notFound) return proposed;
    std::optional<MarkdownReminderChipEditing::Direction> direction;
    if (view_ && view_->isMovingCaretByKey && proposed.location != old.location)
        direction = proposed.location > old.location ? MarkdownReminderChipEditing::Direction::forward
                                                     : MarkdownReminderChipEditing::Direction::backward;
    const Utf16Range adjusted = MarkdownReminderChipEditing::adjustedSelection(proposed, direction, view.textStorage());
    if (mode != MarkdownEditorMode::richText || adjusted.length > 0) return adjusted;
    return richSelection(view, old, adjusted);
}

void NativeMarkdownTextViewCoordinator::restyle(Utf16Range range) { restyle(range, revealingCursorLocation()); }

void NativeMarkdownTextViewCoordinator::restyle(Utf16Range range, std::int64_t cursor) {
    auto* view = textView();
    if (!view || view->hasMarkedText()) return;
    ui::TextStorage& storage = view->textStorage();
    const std::int64_t n = storage.length();
    const std::int64_t start = std::clamp<std::int64_t>(range.location, 0, n);
    const Utf16Range clipped{start, std::clamp<std::int64_t>(range.end(), start, n) - start};
    if (clipped.length > 0) {
        // The layout manager redraws the paragraphs whose attributes changed (and below them when
        // their heights did); a folded block coming or going changes what the hosts draw over
        // the text as well.
        const bool folded = drawsFoldedBlock(storage, clipped);
        const MarkdownBlocks blocks = structure_.blocks(clipped);
        styler_->applyParagraphStyling(storage, clipped, cursor, &blocks);
        if (drawsFoldedBlock(storage, clipped) != folded) view->setNeedsDisplay();
        if (!batchingRestyles_) syncHosts();
    }
    view->performanceTrace().stylingFinished(clipped.length);
    if (onStyled) onStyled(clipped.length);
}

void NativeMarkdownTextViewCoordinator::restyleAfter(Utf16Range range) {
    auto* view = textView();
    if (!view) return;
    Utf16Range joined = range;
    if (pendingReconciliationRange_) joined = joined.unionWith(*pendingReconciliationRange_);
    pendingReconciliationRange_.reset();
    lastParagraphRange_ = MarkdownStyler::paragraphRange(view->string(), view->selectedRange().location);
    restyle(view->textStorage().paragraphRange(joined));
}

void NativeMarkdownTextViewCoordinator::scheduleParagraphRestyle() {
    pendingTypingRestyle_.cancel();
    std::weak_ptr<NativeMarkdownTextViewCoordinator> weak = weak_from_this();
    pendingTypingRestyle_ = queue_.asyncAfter(platform::Clock::Duration::zero(), [weak] {
        auto self = weak.lock();
        auto* view = self ? self->textView() : nullptr;
        if (!view || view->hasMarkedText()) return;  // the pending range waits for a later restyle
        const Utf16Range paragraph = MarkdownStyler::paragraphRange(view->string(), view->selectedRange().location);
        Utf16Range range = paragraph;
        if (self->pendingReconciliationRange_) range = range.unionWith(*self->pendingReconciliationRange_);
        self->pendingReconciliationRange_.reset();
        self->lastParagraphRange_ = paragraph;
        self->restyle(range);
    });
}

void NativeMarkdownTextViewCoordinator::applyFullStyling() {
    auto* view = textView();
    if (!view || view->hasMarkedText()) return;  // an input method's composition is never restyled
    pendingTypingRestyle_.cancel();
    const std::int64_t generation = ++progressiveGeneration_;
    ui::TextStorage& storage = view->textStorage();
    pendingReconciliationRange_.reset();
    lastParagraphRange_ = MarkdownStyler::paragraphRange(view->string(), view->selectedRange().location);
    const Utf16Range first = storage.paragraphRange({0, std::min(firstStylingPass, storage.length())});
    restyle(first);
    progressiveStyledThrough_ = first.end();
    // A note styled in one pass is laid out whole at once; a longer one step by step after its
    // first paint.
    progressiveLaidOutThrough_ = 0;
    if (first.end() >= storage.length()) layOutProgressively(*view, first.end());
    scheduleProgressiveStyling(generation);
}

void NativeMarkdownTextViewCoordinator::scheduleProgressiveStyling(std::int64_t generation) {
    std::weak_ptr<NativeMarkdownTextViewCoordinator> weak = weak_from_this();
    queue_.async([weak, generation] {
        if (auto self = weak.lock()) self->progressiveStep(generation);
    });
}

void NativeMarkdownTextViewCoordinator::progressiveStep(std::int64_t generation) {
    auto* view = textView();
    if (generation != progressiveGeneration_ || !view) return;
    ui::TextStorage& storage = view->textStorage();
    const std::int64_t n = storage.length();
    if (progressiveStyledThrough_ >= n) return;
    const std::int64_t c = progressiveStyledThrough_;
    // Nothing is styled under an input method's composition: the step waits a turn.
    if (view->hasMarkedText()) return scheduleProgressiveStyling(generation);
    const platform::Clock::TimePoint started = queue_.clock().now();
    const Utf16Range step = storage.paragraphRange({c, std::min(progressiveStepLength_, n - c)});
    const MarkdownBlocks blocks = structure_.blocks(step);
    styler_->applyParagraphStyling(storage, step, revealingCursorLocation(), &blocks);
    layOutProgressively(*view, step.end());
    if (stepShows(*view, step)) view->setNeedsDisplay();
    syncHosts();
    view->performanceTrace().stylingFinished(step.length);
    if (onStyled) onStyled(step.length);
    progressiveStyledThrough_ = step.end();
    // A key pressed now waits for this step: the next one covers what fits in the budget at the
    // pace this one went (notes styled with many markers, a busy machine, take shorter steps).
    const auto took = std::max<platform::Clock::Duration>(queue_.clock().now() - started, std::chrono::microseconds(1));
    const double fits = static_cast<double>(step.length) * static_cast<double>(progressiveStepBudget.count()) /
                        static_cast<double>(took.count());
    progressiveStepLength_ = static_cast<std::int64_t>(std::clamp(
        fits, static_cast<double>(progressiveStylingShortestStep), static_cast<double>(progressiveStylingStep)));
    scheduleProgressiveStyling(generation);
}

bool NativeMarkdownTextViewCoordinator::stepShows(NativeMarkdownBackingTextView& view, Utf16Range step) {
    // A step far from what shows changes nothing on the screen (the scroller keeps the shown text
    // where it is); drawing the whole view again for each one costs a key typed meanwhile as much
    // as the step itself. The layout tells the shown paragraphs whose drawing a step changed.
    auto* scroller = dynamic_cast<ui::ScrollView*>(view.superview());
    if (!scroller) return true;
    ui::LayoutManager& layout = view.layoutManager();
    const double top = scroller->contentOffset().y - view.textContainerOrigin().y;
    const ui::Rect shown{0, top, view.textContainer().size().width, scroller->frame().height()};
    const Utf16Range units = layout.characterRangeForGlyphRange(layout.glyphRangeForBoundingRect(shown));
    return step.location <= units.end() && units.location <= step.end();
}

void NativeMarkdownTextViewCoordinator::layOutProgressively(NativeMarkdownBackingTextView& view, std::int64_t through) {
    ui::LayoutManager& layout = view.layoutManager();
    // From the unit before the mark: styling a step also touches the paragraph before it, which
    // then needs laying out again.
    const std::int64_t from = std::max<std::int64_t>(0, progressiveLaidOutThrough_ - 1);
    const Utf16Range step{from, through - from};
    progressiveLaidOutThrough_ = through;
    if (!layout.allowsNonContiguousLayout() || step.length <= 0) return;
    // Exact heights replace estimates: the text shown stays where it is on the screen (the line
    // the wheel scrolled under the pointer, else the top line), and the view's height follows.
    auto* scroller = dynamic_cast<ui::ScrollView*>(view.superview());
    std::optional<std::pair<std::int64_t, double>> anchor;
    if (scroller && view.string().size() > 0) {
        const double top = scroller->contentOffset().y - view.textContainerOrigin().y;
        double held = top;
        if (const auto wheel = view.lastWheelLocation()) {
            const double y = view.convertFromRoot(*wheel).y - view.textContainerOrigin().y;
            if (y > top && y < top + scroller->frame().height()) held = y;
        }
        const std::int64_t shown = layout.characterIndex({0, std::max(0.0, held)});
        anchor = {shown, layout.lineFragmentRect(shown).y() - top};
    }
    layout.ensureLayout(step);
    // Of the step, only the heights are kept away from what shows (a screen above it and below):
    // a long note's laid-out lines cost more than its text, and those it scrolls to are laid out
    // again, to the heights kept. What is near is laid out here, before the shown line is put
    // back in its place.
    std::optional<Utf16Range> near;
    if (scroller) {
        const double top = scroller->contentOffset().y - view.textContainerOrigin().y;
        const double height = scroller->frame().height();
        near = layout.characterRangeForGlyphRange(
            layout.glyphRangeForBoundingRect({0, top - height, view.textContainer().size().width, 3 * height}));
    }
    view.sizeToFit();
    if (anchor) {
        const double y = layout.lineFragmentRect(anchor->first).y() - anchor->second + view.textContainerOrigin().y;
        if (std::abs(y - scroller->contentOffset().y) > 0.01) scroller->scrollTo({scroller->contentOffset().x, y});
    }
    if (!near) return;
    if (step.location < near->location)
        layout.discardLayout({step.location, std::min(step.end(), near->location) - step.location});
    if (step.end() > near->end()) {
        const std::int64_t from = std::max(step.location, near->end());
        layout.discardLayout({from, step.end() - from});
    }
}

void NativeMarkdownTextViewCoordinator::caretMoved() {
    auto* view = textView();
    if (!view) return;
    const Utf16Range paragraph = MarkdownStyler::paragraphRange(view->string(), view->selectedRange().location);
    // Inside a change not yet reported the caret follows the new characters. The restyle queued
    // when the change is reported styles the caret's paragraph and the changed ones together,
    // once, with the caret where the change leaves it; styling them here as well would style the
    // same paragraph twice more for every key. Only a paragraph the caret left outside what
    // changed is folded now.
    const bool changing = !pending_.empty();
    if (!(paragraph == lastParagraphRange_)) {
        const Utf16Range old = lastParagraphRange_;
        lastParagraphRange_ = paragraph;
        const bool restyledWithChange =
            changing && pendingReconciliationRange_ && pendingReconciliationRange_->unionWith(paragraph).contains(old);
        if (old.location != Utf16Range::notFound && !restyledWithChange) restyle(old);
        if (!changing) restyle(paragraph);
    } else if (!changing && MarkdownStyler::holdsRevealableToken(view->string(), paragraph)) {
        restyle(paragraph);
    }
}

}  // namespace tovu
