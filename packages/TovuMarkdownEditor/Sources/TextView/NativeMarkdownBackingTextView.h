#pragma once

#include "TovuMarkdown/Commands/MarkdownCommand.h"
#include "TovuMarkdown/Commands/MarkdownRichTextEditing.h"
#include "TovuMarkdown/Document/MarkdownBlock.h"
#include "TovuMarkdown/Document/MarkdownScrollRequest.h"
#include "TovuMarkdown/Embeds/MarkdownAttachment.h"
#include "TovuMarkdown/Model/MarkdownEdit.h"
#include "TovuMarkdownEditor/Basics/MarkdownChipBar.h"
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/TextView/EditorPerformanceTrace.h"
#include "TovuMarkdownEditor/TextView/MarkdownEditorMode.h"
#include "TovuMarkdownEditor/TextView/MarkdownEditorSession.h"
#include "TovuMarkdownEditor/TextView/MarkdownReminderTextViewHooks.h"
#include "TovuMarkdownEditor/TextView/MarkdownTextViewCompletions.h"
#include "TovuNetwork/URLLoading/URL.h"
#include "TovuPlatform/text/SpellChecker.h"
#include "TovuPlatform/uuid/Uuid.h"
#include "TovuUI/Menus/Menu.h"
#include "TovuUI/Text/AttributedString.h"
#include "TovuUI/TextView/TextFinder.h"
#include "TovuUI/TextView/TextView.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovu {

class MarkdownImageInteraction;
class RichLinkFetchSpinner;

// The text view in which one note is shown and edited as styled Markdown source. Every computed
// edit (commands, pairs, menu actions, outside changes) enters the text through `apply`, as one
// undoable change reported to the delegate as typing would be; keys the editor gives meaning to
// (Return, Tab, Backspace, Alt+Up/Down, bound shortcuts) run editing commands first and fall back
// to the plain text view when a command declines.
//
// Contract:
// - Main thread only. Nothing changes while an input method holds marked text or the view is not
//   editable (outside edits may lift the lock once).
// - A folded table is two units (EM SPACE, LF) carrying markdownTableBlock: a plain edit never
//   gives its attachment to inserted text; an edit that rewrites folded tables keeps them only
//   when its replacement holds the same count of whole EM SPACE LF lines (the k-th takes the
//   k-th table), and is refused otherwise, so no table is lost or doubled. The caret never rests
//   between a table block's two units.
// - Copy writes the selection's Markdown, folded tables as their pipe-table text, as plain text
//   and as "app.tovu.markdown" (and as HTML when the host installed a renderer); a selection
//   from a link card's first line on takes the card's whole block. Cut deletes only after the
//   copy succeeded. Paste and drops take, in order: files and pictures (stored by the attachment
//   writer, embedded as a block of their own), the editor's own type unchanged (its tables
//   folded), plain text (a link over the selection where it is one), HTML made Markdown, plain
//   text. Each is one undoable edit.
// - While the caret stands in a trigger, the completion popup offers its items (see
//   MarkdownTextViewCompletions); its keys come before the view's.
// - A folded reminder chip acts as one piece: a single click on it opens its popover (any click on
//   it goes no further), one Backspace or Delete next to the caret removes it whole.
class NativeMarkdownBackingTextView : public ui::TextView, private MarkdownReminderTextViewPort {
public:
    enum class Direction { forward, backward };

    explicit NativeMarkdownBackingTextView(ui::Rect frame = {}, std::shared_ptr<ui::TextStorage> storage = nullptr,
                                           std::unique_ptr<ui::LayoutManager> layoutManager = nullptr);
    ~NativeMarkdownBackingTextView() override;

    MarkdownEditorMode editorMode = MarkdownEditorMode::markdown;
    // Rich-text mode: the styles the next typed text opens, kept while the caret stays put.
    MarkdownRichTypingState richTyping;
    // Told when pending typing styles appear or vanish.
    std::function<void()> onRichTypingChanged;
    // Shows the host's link editor for the link at the selection (rich-text mode's Insert Link).
    std::function<void(const MarkdownRichTextEditing::LinkContext&)> presentLinkEditor;
    // The code blocks of the note around the selection, for commands; none scans the text.
    std::function<std::vector<MarkdownCodeBlock>()> codeBlocks;
    // Told after every edit `apply` made, with (edit start, inserted length): the coordinator
    // restyles from there.
    std::function<void(platform::Utf16Range)> onApplied;
    // Told first thing when the view goes, while its subviews still exist (hosts take theirs).
    std::function<void()> onTeardown;
    // Told when the view becomes first responder (true) or resigns (false).
    std::function<void(bool)> onFocusChange;
    // While set, a caret-moving key is running (the coordinator reads it as the move's direction).
    bool isMovingCaretByKey = false;
    // Opens a link's address. Notes come from outside (synced, shared), so the default opens
    // only http, https and mailto addresses, handed to the desktop as one argument; other schemes
    // and files reach only the host's hooks.
    std::function<void(const platform::URL&)> openURL;
    std::function<bool(const std::string& fileURL)> onOpenFileLink;
    // Open a note by its link target, and a tag; unset, such links are not followed.
    std::function<void(const std::u16string& target)> onOpenWikilink;
    std::function<void(const std::u16string& tag)> onOpenTag;
    // When off, checking a box never advances a repeating reminder on its line.
    bool allowsReminders = true;
    // The clock of that advance: checking the box of a line holding one repeating reminder ticks
    // the reminder's occurrence instead of the box.
    std::function<Date()> now = [] { return Date::now(); };
    static bool opensByDefault(const platform::URL& url);
    // A clicked link's destination: an absolute address is opened (a file's through
    // onOpenFileLink), anything else does nothing. True when it was handed on.
    bool clickedOnLink(std::string_view destination);

    // Stores a pasted or dropped file and answers the name it was stored under; none skips it.
    // Without a writer files and pictures are not taken.
    std::function<std::optional<std::u16string>(const MarkdownAttachment&)> attachmentWriter;
    // May take a pasted plain string (a link card's address); true when it did.
    std::function<bool(const std::u16string&)> insertPastedRichLink;

    // Link cards whose page details are being fetched, each under the spinner on its card (a
    // subview of this view). The fetches themselves are the coordinator's.
    struct RichLinkFetch {
        platform::Utf16Range range;
        RichLinkFetchSpinner* spinner = nullptr;
    };
    const std::map<platform::Uuid, RichLinkFetch>& richLinkFetches() const { return richLinkFetches_; }
    // Starts a spinner over the card at `range` and answers the fetch's id. A change that a running
    // operation (a paste) still holds is reported first: its report ends every spinner running
    // then, and must not end this one, which belongs to the card that change made.
    platform::Uuid beginRichLinkFetch(platform::Utf16Range range);
    // Removes one fetch's spinner (an id that has ended: nothing), or every one.
    void endRichLinkFetch(const platform::Uuid& id);
    void endAllRichLinkFetches();
    // Each spinner is 16 points square, 14 points in from its card's right edge and 6 above its
    // bottom; hidden while the card is no wider than 40 points or no higher than 20, or not drawn.
    void positionRichLinkFetchSpinners();

    // The completion popup of this view; its provider and reminder flag are the host's.
    MarkdownTextViewCompletions& completions() { return *completions_; }
    // Re-evaluates the popup for the trigger under the caret.
    void refreshCompletions();
    // "Location…": the place picker in a sheet over the view's window; the picked place's card is
    // inserted at the selection as a block of its own, and the view takes the keyboard back.
    void insertLocation();

    // Context-menu sources, asked each time a menu opens (from the session).
    std::function<std::vector<MarkdownEditorMenuItem>()> templateMenuItemsProvider;
    std::function<void(const std::string& id, platform::Utf16Range selection)> selectTemplateMenuItem;
    std::function<std::function<void(platform::Utf16Range)>()> recordAudioProvider;
    // The host's dictionary hook as it stands when a menu opens; an empty one offers nothing.
    std::function<std::function<void(const std::u16string& word)>()> addWordToDictionaryProvider;
    // Decides which words are misspelled, asked for when a menu needs it (a dictionary takes a
    // while to load, which opening a note need not wait for); none, or none returned, offers no
    // "Add to Dictionary".
    std::function<const platform::SpellChecker*()> spellChecker;

    // The input-latency trace of this view: keys begin samples, draws end them.
    EditorPerformanceTrace& performanceTrace() { return *performanceTrace_; }
    void setPerformanceTrace(std::unique_ptr<EditorPerformanceTrace> trace) { performanceTrace_ = std::move(trace); }

    // Expires with the view: what outlives it (hooks, deferred work) holds this, never the view.
    std::weak_ptr<void> liveness() const { return alive_; }

    // One computed edit as one undoable change; `folded` replaces the range unchanged when given.
    bool apply(const MarkdownEdit& edit, const ui::AttributedString* folded = nullptr);
    // Runs an editing command at the selection.
    bool apply(MarkdownCommand command);
    // For the host's toolbar: takes first responder first.
    bool performToolbarCommand(MarkdownCommand command);
    // An outside change as one edit; pipe tables in the replacement arrive folded.
    bool applyExternal(platform::Utf16Range range, const std::u16string& replacement, bool evenIfLocked);
    // Moves the caret to a host's scroll request (clamped into the text) and scrolls there: a
    // "top" request puts its line 12 points below the top of the visible text.
    void land(const MarkdownScrollRequest& request);
    // A folded line break next to the caret, deleted whole.
    bool deleteFoldedBreak(Direction direction);

    // The command a key equivalent is bound to: Command or Control held, a character key.
    static std::optional<MarkdownCommand> markdownCommand(const ui::KeyEvent& event);
    // The find action a key equivalent names: Command without Control, "f" (with Option: the
    // replace interface), "g" (with Shift: the previous match).
    static std::optional<ui::TextFinder::Action> findAction(const ui::KeyEvent& event);
    ui::TextFinder& textFinder() { return *finder_; }

    // The reminder editor's default time.
    MarkdownReminder::Time reminderDefaultTime() const override { return reminderDefaultTime_; }
    void setReminderDefaultTime(MarkdownReminder::Time time) { reminderDefaultTime_ = time; }
    // Makes the reminder behaviour run its deferred work on `queue` (the coordinator's); a popover
    // being shown is dropped.
    void setReminderQueue(platform::MainQueue& queue);
    MarkdownReminderTextViewHooks& reminderHooks() { return *reminders_; }
    // Shows the reminder popover for the folded token at `span`; does nothing when it cannot.
    void presentReminderEditor(platform::Utf16Range span) { reminders_->presentReminderEditor(span); }
    // Removes the chip next to the caret in that direction; true when it removed one.
    bool deleteReminderChip(Direction direction);

    // Files and pictures of a pasteboard, stored through the attachment writer and embedded at
    // the selection as one edit; false, and nothing changed, when none was stored.
    bool insertAttachment(const ui::Pasteboard& board);
    // The selection widened to the whole block of every link card it holds from the card's first
    // line on; a card whose block starts before the selection never widens it.
    static platform::Utf16Range completeRichLinkCopyRange(const ui::TextStorage& storage,
                                                          platform::Utf16Range selection);
    // The Markdown of the widened selection, when the widening changed it.
    std::optional<std::u16string> completeRichLinkCopyText() const;
    // A drag of the selection carries what copy writes: plain text, "app.tovu.markdown", then HTML
    // when the host installed a renderer, each the Markdown of the card-widened selection with
    // folded tables as pipe text.
    std::vector<std::string> writablePasteboardTypes() const override;
    bool writeSelectionToPasteboard(ui::Pasteboard& board, const std::string& type) const override;
    // A drop at a point of the root view: the view's own dragged text moves (or is copied) there;
    // anything else is pasted there, the caret put at the point first.
    bool performDrop(ui::Pasteboard& board, ui::Point location, ui::DragOperation operation) override;

    // The text column: at most 700 points wide, centred, at least 32 points from either edge.
    static constexpr double minimumHorizontalInset = 32;
    static constexpr double maximumTextWidth = 700;
    void setFrame(const ui::Rect& frame) override;

    // Milestones of every editor view in the process, for a host that times its launch.
    enum class LaunchEvent { drew, becameFirstResponder };
    static std::function<void(NativeMarkdownBackingTextView&, LaunchEvent)>& launchObserver();

    // Whether a location stands in fenced code or just after inline code.
    static bool isInCode(std::int64_t location, const ui::TextStorage& storage);

    // How the last change came about, as it stood when the change ended: read by the delegate
    // when it hears of the change, which may be after an undo or a composition step returned.
    struct ChangeState {
        bool hasMarkedText = false;
        bool undoing = false;
        bool redoing = false;
    };
    const ChangeState& lastChange() const { return lastChange_; }

    // The delegate hears of a change made inside one of the view's own operations (a key, a
    // command, input, undo) once that operation has also set the selection, as the selection
    // after the change is part of what it reports.
    void setDelegate(ui::TextViewDelegate* delegate);
    ui::TextViewDelegate* delegate() const { return outer_; }

    bool shouldChangeText(platform::Utf16Range range, const std::optional<std::u16string>& replacement) override;
    // The menu of a right click at a point of the root view: the standard text items, then, when
    // editable, the "Format", "Paragraph" and "Insert" submenus before "Cut"; "Insert Template"
    // when the host offers templates; "Record Audio" and "Add to Dictionary" when editable and
    // offered. Items carry no key equivalents.
    std::shared_ptr<ui::Menu> menuForEvent(const ui::MouseEvent& event);
    // Link cards and links in the context menu (NativeMarkdownBackingTextViewCardMenus.cpp): a
    // card under the pointer gets its own menu ("View Markdown Source", "Copy Link", then when
    // editable "Refresh Metadata" and a "Size" submenu, "Remove Link"); a link under the pointer
    // puts "Convert to Rich Link", "Edit Link…" and "Remove Link", as they apply, above the
    // standard menu of an editable view; a picture on a line of its own gets the picture menu.
    std::function<void(const MarkdownWebLink&)> convertMarkdownLinkToRichLink;
    std::function<void(const MarkdownLayoutManager::RichLinkHit&)> refreshRichLinkMetadata;
    bool allowsRichLinkConversion = true;
    // Owned by the view's assembly; none offers no picture menu.
    MarkdownImageInteraction* imageInteraction = nullptr;
    std::shared_ptr<ui::Menu> cardMenu(const MarkdownLayoutManager::RichLinkHit& hit);
    // The menus of steps before the standard one: a card's, a link's, a picture's; none otherwise.
    std::shared_ptr<ui::Menu> attachmentMenu(const ui::MouseEvent& event);
    // Resizes the card at `range` (its whole block) as one edit; false when nothing changed.
    bool resizeRichLink(platform::Utf16Range range, MarkdownRichLinkSize size);
    void rightMouseDown(const ui::MouseEvent& event) override;
    // A click toggles a task box (any click count), opens a reminder chip's popover, and a single
    // click opens what it lands on, in this order: a link card, a note or tag link, a picture on a
    // line of its own (large, in the preview panel), a web link, a file link; otherwise it places
    // the caret. In Markdown mode a link holding the caret (ends included) is text to edit, not to
    // follow. A middle click follows cards and links, not tags nor pictures.
    void mouseDown(const ui::MouseEvent& event) override;
    void otherMouseDown(const ui::MouseEvent& event) override;
    // The pointing hand over what a click opens, the arrow over boxes, chrome and pictures.
    ui::Cursor cursorAt(ui::Point point) const override;
    // Over a picture on a line of its own, its corner chips (open large, edit source) show; leaving
    // the view hides them and the code block's chips.
    void mouseMoved(const ui::MouseEvent& event) override;
    void mouseExited(const ui::MouseEvent& event) override;
    // Code blocks: the chip bar over the block under the pointer (when the layout manager does not
    // draw the chrome itself), copying a block's code with 1.4 s of "checkmark", and the language
    // menu, whose choice rewrites the opening fence's info string.
    MarkdownChipBar* codeBlockChips() const { return codeBlockChips_; }
    void copyCodeBlock(const MarkdownCodeBlock& block);
    std::shared_ptr<ui::Menu> languageMenu(const MarkdownCodeBlock& block);
    void showLanguagePicker(const MarkdownCodeBlock& block, const ui::Rect& anchor);
    void setCodeLanguage(const std::string& language);
    void mouseDragged(const ui::MouseEvent& event) override;
    void mouseUp(const ui::MouseEvent& event) override;
    // The word under the point when the spell checker finds exactly that word misspelled.
    std::optional<platform::Utf16Range> misspelledWordRange(const ui::MouseEvent& event) const;

    void setSelectedRange(platform::Utf16Range range) override;
    void setMarkedText(std::u16string_view text, platform::Utf16Range selectedRange,
                       platform::Utf16Range replacementRange = {platform::Utf16Range::notFound, 0}) override;
    void unmarkText() override;
    bool keyDown(const ui::KeyEvent& event) override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void draw(ui::GraphicsContext& context, const ui::Rect& dirty) override;
    void insertText(std::u16string_view text,
                    platform::Utf16Range replacementRange = {platform::Utf16Range::notFound, 0}) override;
    bool doCommand(const std::string& selector) override;
    bool performKeyEquivalent(const ui::KeyEvent& event) override;

private:
    friend class MarkdownTextViewCompletions;
    class Relay;
    // Holds the delegate's change notice until the outermost operation of the view returns.
    class OperationScope {
    public:
        explicit OperationScope(NativeMarkdownBackingTextView& view);
        ~OperationScope();
        OperationScope(const OperationScope&) = delete;
        OperationScope& operator=(const OperationScope&) = delete;

    private:
        NativeMarkdownBackingTextView& view_;
        std::weak_ptr<void> alive_;
    };
    void changeEnded();
    void flushChange();

    // MarkdownReminderTextViewPort
    ui::TextView& reminderTextView() override { return *this; }
    MarkdownLayoutManager* reminderLayoutManager() override;
    bool applyReminderEdit(const MarkdownEdit& edit) override { return apply(edit); }
    ui::UndoManager* reminderUndoManager() override { return undoManager(); }
    bool revealReminderAsText(platform::Utf16Range span) override;

    // The selection's Markdown as copy writes it; none for an empty selection.
    std::optional<std::string> copyText() const;
    // Copies the selection's Markdown (plain text and the editor's own type); false when empty.
    bool copyMarkdown();
    // Pastes a pasteboard's contents at the selection in the order of paste:, the last step the
    // plain text view's paste of `fallback` ("paste:" or "pasteAsPlainText:"; none for drops).
    bool pasteContents(const ui::Pasteboard& board, const std::string& fallback);
    std::shared_ptr<ui::Menu> standardMenu();
    void addMarkdownMenus(ui::Menu& menu);
    void addTemplateMenu(ui::Menu& menu);
    void addRecordAudioItem(ui::Menu& menu);
    void addDictionaryItem(ui::Menu& menu, const ui::MouseEvent& event);
    // Runs `body` on this view when it still exists once a menu item is chosen.
    std::function<void(const ui::MenuItem&)> action(
        std::function<void(NativeMarkdownBackingTextView&, const ui::MenuItem&)> body);
    // The character under a point, counted only when its glyph's box holds the point.
    std::optional<std::int64_t> characterUnder(const ui::MouseEvent& event) const;

    // Rich-text mode: typed text through the typing rules (true when they made the edit), the
    // rule-aware delete keys, and the commands that change only the typing state or open the link
    // editor (none: not taken).
    bool insertRichText(std::u16string_view text);
    bool richDelete(Direction direction);
    std::optional<bool> applyRichCommand(MarkdownCommand command);
    void setRichTyping(MarkdownRichTypingState state);

    // Pointer hit tests, at a point of the view's bounds.
    struct CodeChrome {
        ui::Utf16Range block;
        ui::Rect copy, picker, slab;
        bool drawn = false;
    };
    std::optional<std::int64_t> indexAt(ui::Point point) const;
    std::optional<ui::AttributeValue> referenceValue(ui::AttributeKey key, ui::Point point) const;
    std::optional<std::u16string> noteTarget(ui::Point point) const;
    std::optional<std::string> linkDestination(ui::Point point) const;
    std::optional<std::string> cardURL(ui::Point point) const;
    std::optional<std::u16string> tagAt(ui::Point point) const;
    bool followReference(ui::Point point);
    // A web link's address, else a file link through onOpenFileLink; true when one was handed on.
    bool followLink(ui::Point point);
    std::optional<platform::Utf16Range> checkboxSourceRange(ui::Point point) const;
    bool toggleCheckbox(ui::Point point);
    std::optional<CodeChrome> codeBlockChrome(ui::Point point) const;
    std::optional<MarkdownCodeBlock> codeBlockStarting(std::int64_t location) const;
    bool pressCodeBlockChrome(ui::Point point);
    void updateCodeBlockChips(ui::Point point);
    bool isNonTextPointerTarget(ui::Point point) const;
    bool foldedPicture(ui::Point point) const;

    // The typing attributes without a table's attachment or the marks of hidden syntax.
    ui::Attributes insertionAttributes() const;
    std::optional<ui::AttributedString> keptTables(const MarkdownEdit& edit, bool& refused) const;
    std::int64_t outsideTableBlock(std::int64_t location, bool forward) const;
    std::vector<MarkdownCodeBlock> currentCodeBlocks() const;

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<EditorPerformanceTrace> performanceTrace_ = std::make_unique<EditorPerformanceTrace>();
    std::unique_ptr<ui::TextFinder> finder_ = std::make_unique<ui::TextFinder>(*this);
    ui::TextViewDelegate* outer_ = nullptr;
    std::unique_ptr<Relay> relay_;
    int operationDepth_ = 0;
    bool changePending_ = false;
    ChangeState lastChange_;
    MarkdownReminder::Time reminderDefaultTime_{9, 0};
    std::unique_ptr<MarkdownReminderTextViewHooks> reminders_;
    std::unique_ptr<MarkdownTextViewCompletions> completions_;
    // The last mouse-down was a chip's: its drag and release are not the text's.
    bool consumedMouseDownOnChip_ = false;
    // Deferred work of the view (the coordinator's queue once attached).
    platform::MainQueue* deferredQueue_ = &platform::MainQueue::shared();
    std::map<platform::Uuid, RichLinkFetch> richLinkFetches_;
    MarkdownChipBar* codeBlockChips_ = nullptr;
    std::optional<std::int64_t> codeBlockChipsBlock_;
    std::optional<MarkdownCodeBlock> pickingLanguageFor_;
};

}  // namespace tovu
