#pragma once

#include "TovuMarkdown/Document/MarkdownDocumentStructure.h"
#include "TovuMarkdown/Model/MarkdownEdit.h"
#include "TovuMarkdown/Model/MarkdownRichLink.h"
#include "TovuMarkdown/Model/MarkdownWebLink.h"
#include "TovuMarkdown/Reminders/MarkdownRepeatProgressClock.h"
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuMarkdownEditor/TextView/MarkdownArrivalHighlight.h"
#include "TovuMarkdownEditor/TextView/MarkdownEditorSession.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownBackingTextView.h"
#include "TovuPlatform/notifications/NotificationCenter.h"
#include "TovuPlatform/queues/CancellationToken.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuUI/TextView/TextView.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovu {

class MarkdownDiagramHost;
class MarkdownDiagramStore;
class MarkdownDiagramView;
class MarkdownEmbedHost;
class MarkdownEmbedStore;
class MarkdownImageInteraction;
class MarkdownImageStore;
class MarkdownMainRelay;
class MarkdownMapSnapshotStore;
class MarkdownMathStore;
class MarkdownRepeatProgressClock;
class MarkdownTableBlockHost;

// The long-lived companion of one editor view: delegate of its backing text view and observer of
// the session's storage. It turns every change of the note's characters into transactions for
// the host's onEdit, advancing the session's revision once per record, keeps the session's
// selection and focus current, and fills the session's hooks while a view is attached.
//
// Contract:
// - Main thread only. Made only as a shared pointer: hooks hold it weakly and the view by its
//   liveness handle, so once either is gone they answer false or do nothing.
// - Records are in terms of the text just before each storage edit: a host applying them in
//   order to its copy has the storage's text. One change's records share one kind: composition
//   while marked text exists, else undo or redo, else typing for one edit of at most one unit,
//   else paste when any replacement is longer than one unit, else other.
// - Storage edits made outside the text view stay pending until the next change that goes
//   through it. Attribute-only edits record nothing.
// - A table edited in its grid changes no character: it is reported as an empty replacement at
//   the caret (the selection's start, length 0) with the selection, kind typing, so a host
//   replaying records never deletes the selected text.
// - Styling: a full styling styles the paragraphs of the first 12,000 units at once and the rest
//   in steps of up to 24,000 units, one main-queue turn each, each step as long as the one before
//   it covered in `progressiveStepBudget` by the queue's clock (at least 1,000 units), so that a
//   key waits behind a few milliseconds of it at most; a step draws the view again only when it
//   reaches the text the view's scroller shows. A newer full styling or teardown abandons the
//   steps. Each change restyles its paragraphs and the caret's on the next turn;
//   nothing is restyled while an input method composes. Markers are revealed only around the
//   caret of a focused, editable view in Markdown mode.
// - Attachments: the coordinator owns the stores of what the note shows beside its text
//   (pictures, embeds, diagrams, formulas, map pictures) and the hosts that lay tables, embed
//   cards and diagrams over the text view. Store events of one main-queue turn gather into one
//   restyle of just the paragraphs that show what arrived; the hosts sync after every restyle and
//   scroll step. Store and host callbacks hold the coordinator weakly; detach empties the hosts.
// - Link cards: a pasted address or a converted link shows at once as a placeholder card with a
//   spinner, and its page is fetched on the shared pool, so typing goes on meanwhile. The result
//   is written back as an outside edit only while the session, its revision and the card's text
//   are those of the fetch's start; any change of the characters ends every spinner at once, and
//   detach cancels the transfers.
class NativeMarkdownTextViewCoordinator : public ui::TextViewDelegate,
                                          public std::enable_shared_from_this<NativeMarkdownTextViewCoordinator> {
public:
    struct PendingCharacterEdit {
        platform::Utf16Range replacedRange;
        std::u16string replacementText;
    };

    static constexpr std::int64_t firstStylingPass = 12000;
    static constexpr std::int64_t progressiveStylingStep = 24000;
    static constexpr std::int64_t progressiveStylingShortestStep = 1000;
    static constexpr platform::Clock::Duration progressiveStepBudget = std::chrono::milliseconds(4);

    static std::shared_ptr<NativeMarkdownTextViewCoordinator> make(MarkdownEditorTheme theme = {},
                                                                   platform::MainQueue* queue = nullptr);
    ~NativeMarkdownTextViewCoordinator() override;

    // The host's newest onEdit; a missing one still advances revision and selection.
    std::function<void(const MarkdownEditTransaction&)> onEdit;
    // Whether a view that is not editable takes the session's outside edits.
    bool takesOutsideEditsWhileLocked = false;

    // Takes the view and the session: the view edits the session's storage with the session's
    // undo manager, and the session's editor hooks reach this view.
    void attach(NativeMarkdownBackingTextView& view, std::shared_ptr<MarkdownEditorSession> session);
    // Empties the session's editor hooks (performCommand stays and does nothing once the view is
    // gone), clears focus and the undo history, and lets go of the view.
    void detach();

    NativeMarkdownBackingTextView* textView() const;
    const std::shared_ptr<MarkdownEditorSession>& session() const { return session_; }
    const MarkdownDocumentStructure& structure() const { return structure_; }
    const std::vector<PendingCharacterEdit>& pendingCharacterEdits() const { return pending_; }

    // A folded table's grid changed.
    void tableGridDidChange();

    // The token of the last scroll request the view landed on (a new view starts at 0).
    std::int64_t lastScrollRequest = 0;
    platform::MainQueue& queue() { return queue_; }

    MarkdownStyler& styler() { return *styler_; }
    MarkdownEditorMode mode = MarkdownEditorMode::markdown;
    bool isEditable = true;
    void applyFullStyling();
    void restyle(platform::Utf16Range range);
    // After an edit the text view applied: its range joined with what changed since.
    void restyleAfter(platform::Utf16Range range);
    std::int64_t progressiveStyledThrough() const { return progressiveStyledThrough_; }
    std::int64_t revealingCursorLocation() const;
    // The host switched `mode`: the view takes it with an empty typing state, the whole note is
    // restyled with hidden syntax marked (rich text) or not, and in rich text a caret inside
    // hidden markers moves to their landing point.
    void editorModeChanged();
    // Rich-text mode only: the selection's formatting, pending styles shown as set, into the
    // session's formatting state when it changed. Selection changes publish 0.08 s after the
    // last of a burst; typing-state changes at once.
    void publishFormatting();
    static constexpr auto formattingDelay = std::chrono::milliseconds(80);

    // Told after each restyle with the styled length (the input-latency trace listens).
    std::function<void(std::int64_t)> onStyled;

    // Reminders on: "@" offers tokens and a ticked repeating task shows done until its next
    // occurrence, the repeat clock restyling its line when that comes. Turning them off cancels
    // the clock; any change restyles every paragraph holding a token.
    bool allowsReminders() const { return styler_->drawsRepeatProgress; }
    void setAllowsReminders(bool allows);
    void restyleReminderLines();
    // Focus came or went: the caret's paragraph (and what changed since its last styling) is
    // restyled, its markers revealed while focused and folded otherwise; a folded block appearing
    // or going away there lays the view out again. An empty note restyles nothing.
    void editorFocusChanged(bool isFocused);
    MarkdownRepeatProgressClock& repeatProgressClock() { return *repeatProgressClock_; }

    // --- Link cards (NativeMarkdownTextViewCoordinatorRichLinks.cpp) ---
    // The host's newest word on whether pasted and converted links become cards.
    bool allowsRichLinks = true;
    // A pasted address on an empty line becomes a card; true when it did (nothing else is pasted).
    bool insertPastedRichLink(const std::u16string& pasted);
    void convertMarkdownLinkToRichLink(const MarkdownWebLink& link);
    // Applies a card edit through the text view and fetches the page of `url` for it; false, and
    // no fetch, when the view refused the edit (locked, composing).
    bool applyRichLink(const MarkdownEdit& edit, const platform::URL& url);
    // Fetches a card's page again and rewrites its block, keeping its size and visit time; a
    // failed fetch changes nothing.
    void refreshRichLink(const MarkdownLayoutManager::RichLinkHit& hit);

    // --- Attachment hosts and stores (NativeMarkdownTextViewHosts.cpp) ---
    MarkdownImageStore& images() { return *images_; }
    MarkdownEmbedStore& embeds() { return *embeds_; }
    MarkdownDiagramStore& diagrams() { return *diagrams_; }
    MarkdownMathStore& math() { return *math_; }
    MarkdownMapSnapshotStore& maps() { return *maps_; }
    MarkdownTableBlockHost* tableBlockHost() const { return tableBlockHost_.get(); }
    MarkdownEmbedHost* embedHost() const { return embedHost_.get(); }
    MarkdownDiagramHost* diagramHost() const { return diagramHost_.get(); }
    // The host's newest hooks, read when they are needed.
    std::function<bool(const std::filesystem::path&)> onOpenEmbed;
    std::function<void(const std::u16string&)> onOpenWikilink;
    std::function<void(const std::u16string&)> onOpenTag;
    // Embedded files come from note text that may have been synced or shared: the desktop is
    // handed a regular file only, never a program or a desktop entry (either would run something).
    static bool opensAsDocument(const std::filesystem::path& file);
    // Opens a file the embed cards name when the host declines; by default the desktop's
    // application for it, for documents only.
    std::function<void(const std::filesystem::path&)> openFileURL;
    std::function<void(const std::filesystem::path&)> revealFileURL;
    // Shows a diagram large (the text view's Quick Look).
    std::function<void(MarkdownDiagramView&)> onExpandDiagram;

    // Made once each by the view's assembly, after attach; each syncs at once.
    void installTableBlockHost();
    void installEmbedHost();
    void installDiagramHost();
    // The picture menu, chips and Quick Look of the text view (diagrams open large through it).
    void installImageInteraction();
    MarkdownImageInteraction* imageInteraction() const { return imageInteraction_.get(); }
    // Places every host's views again (after a restyle, a scroll step or a resize).
    void syncHosts();
    // Opens the file a wiki-link target names: the host's onOpenEmbed first, else the text view's
    // opener. False when the target is no file (the caller hands it on as a note).
    bool openFile(const std::string& link);
    // Store events: a picture (none: every picture) or an embed's size arrived.
    void scheduleImageRestyle(std::optional<std::string> source);
    void scheduleCoalescedRestyle();
    // The deferred pass: restyles each paragraph that shows a pending source, diagram or formula
    // once. With no text, the pending state waits for the next pass.
    void restyleChangedImages();
    void redrawPlaces();
    // The attachment folder changed ("TovuMarkdownAttachmentsDidChange" on the default centre):
    // paragraphs naming a name that failed to resolve restyle.
    void attachmentsDidChange();
    // How many deferred passes ran, for tests.
    int imageRestylePasses() const { return imageRestylePasses_; }

    void textDidChange(ui::TextView& view) override;
    void selectionDidChange(ui::TextView& view) override;
    // A selection never cuts a folded reminder chip: it grows to whole chips, and a caret moved
    // into one by a key goes on past it in the key's direction.
    platform::Utf16Range willChangeSelection(ui::TextView& view, platform::Utf16Range old,
                                             platform::Utf16Range proposed) override;

private:
    NativeMarkdownTextViewCoordinator(MarkdownEditorTheme theme, platform::MainQueue& queue);
    void scheduleParagraphRestyle();
    // Restyles a range with the markers at `cursor` revealed (none for "not found").
    void restyle(platform::Utf16Range range, std::int64_t cursor);
    void scheduleProgressiveStyling(std::int64_t generation);
    void progressiveStep(std::int64_t generation);
    // Whether a progressive step's range meets the text the view's scroller shows.
    static bool stepShows(NativeMarkdownBackingTextView& view, platform::Utf16Range step);
    // When the view lays out only what it shows: the paragraphs styled since the last call, up to
    // `through`, laid out.
    void layOutProgressively(NativeMarkdownBackingTextView& view, std::int64_t through);
    void caretMoved();
    void scheduleFormattingUpdate();
    platform::Utf16Range richSelection(ui::TextView& view, platform::Utf16Range old,
                                       platform::Utf16Range adjusted) const;
    void storageDidProcessEditing(const ui::TextStorage& storage, const ui::TextStorageEdit& edit);
    void report(const MarkdownEditTransaction& transaction);

    NativeMarkdownBackingTextView* view_ = nullptr;
    std::weak_ptr<void> viewAlive_;
    std::shared_ptr<MarkdownEditorSession> session_;
    std::uint64_t storageObserver_ = 0;
    std::vector<PendingCharacterEdit> pending_;
    std::optional<platform::Utf16Range> pendingReconciliationRange_;
    MarkdownDocumentStructure structure_;
    platform::MainQueue& queue_;
    std::unique_ptr<MarkdownStyler> styler_;
    platform::CancellationToken pendingTypingRestyle_;
    platform::CancellationToken pendingFormattingUpdate_;
    std::int64_t progressiveGeneration_ = 0;
    std::int64_t progressiveStyledThrough_ = 0;
    std::int64_t progressiveLaidOutThrough_ = 0;
    std::int64_t progressiveStepLength_ = progressiveStylingStep;
    platform::Utf16Range lastParagraphRange_{platform::Utf16Range::notFound, 0};
    // The arrival bands' fades; dropped at detach, before the view and its bands go.
    std::unique_ptr<ui::Animator> bandAnimator_;
    std::shared_ptr<MarkdownArrivalHighlight::Context> highlight_;
    std::shared_ptr<MarkdownRepeatProgressClock> repeatProgressClock_;

    // What a card fetch carries from its start to its end.
    struct CardFetch {
        platform::Uuid fetch;
        platform::URL url;
        platform::Utf16Range range;
        platform::Uuid session;
        std::uint64_t revision = 0;
        std::u16string blockText;
        bool reloading = false;
    };
    void startCardFetch(CardFetch fetch);
    void finishCardFetch(const CardFetch& fetch, const std::optional<MarkdownRichLink>& card);
    std::shared_ptr<MarkdownMainRelay> relay_;
    platform::CancellationToken cardFetches_;

    void makeStores();
    void dismantleHosts();
    void watchTeardown();
    // Restyles each range in order, then syncs the hosts once.
    void restyleAll(const std::vector<platform::Utf16Range>& ranges);
    std::shared_ptr<MarkdownImageStore> images_;
    std::shared_ptr<MarkdownEmbedStore> embeds_;
    std::shared_ptr<MarkdownDiagramStore> diagrams_;
    std::shared_ptr<MarkdownMathStore> math_;
    std::shared_ptr<MarkdownMapSnapshotStore> maps_;
    std::unique_ptr<MarkdownTableBlockHost> tableBlockHost_;
    std::unique_ptr<MarkdownEmbedHost> embedHost_;
    std::unique_ptr<MarkdownDiagramHost> diagramHost_;
    std::unique_ptr<MarkdownImageInteraction> imageInteraction_;
    std::optional<platform::NotificationCenter::Token> attachmentsObserver_;
    std::shared_ptr<void> scrollObservation_;
    std::optional<platform::CancellationToken> pendingImageRestyle_;
    std::set<std::string> pendingImageSources_;
    bool pendingAllImages_ = false;
    bool pendingDiagrams_ = false;
    std::set<std::string> pendingFormulas_;
    int imageRestylePasses_ = 0;
    // The text column the stores last drew for.
    double hostColumnWidth_ = 0;
    // While set, restyles leave the hosts' sync to the end of the batch.
    bool batchingRestyles_ = false;
};

}  // namespace tovu
