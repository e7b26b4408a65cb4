/*
 * Turns typing, keys and commands into Markdown edits on a text view, and holds back the change
 * notice until the operation that caused it is over. Entry points open an `OperationScope`; the
 * base view reports changes to `Relay`, which marks them pending, and the end of the outermost
 * scope passes them to the outer delegate. Markdown edits meet in `apply(const MarkdownEdit&)`,
 * which checks the range, keeps folded tables whole and sets the selection. A folded table is a
 * run of text carrying an attachment, and selection, insertion and replacement all take care not
 * to split it.
 */
#include "TovuMarkdownEditor/TextView/NativeMarkdownBackingTextView.h"

#include "TovuMarkdown/Commands/MarkdownAutoPair.h"
#include "TovuMarkdown/Commands/MarkdownCommandEngine.h"
#include "TovuMarkdown/Commands/MarkdownKeyBindings.h"
#include "TovuMarkdown/Commands/MarkdownKeyChord.h"
#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuMarkdown/Model/MarkdownLinkDestination.h"
#include "TovuMarkdown/Tables/MarkdownTableGrid.h"
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlockAttachment.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"
#include "TovuMarkdownEditor/TextView/MarkdownTextViewCompletions.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownTextViewCoordinator.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuPlatform/workspace/Workspace.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tovu {
namespace {

using platform::Utf16Range;
namespace Keys = MarkdownAttributeKeys;

// A folded table as it stands in the storage: its attachment and the full run that carries it.
struct TableBlock {
    std::shared_ptr<MarkdownTableBlockAttachment> attachment;
    Utf16Range range;
};

// The table blocks that meet a range (a block cut by the range counts too).
std::vector<TableBlock> tableBlocks(const ui::TextStorage& storage, Utf16Range range) {
    std::vector<TableBlock> blocks;
    if (storage.length() == 0) return blocks;
    // One unit wider on both sides, clamped to the text, so that a caret has something to search:
    // a caret at 5 looks through 4..6.
    const Utf16Range search{
        std::max<std::int64_t>(range.location - 1, 0),
        std::min(range.end() + 1, storage.length()) - std::max<std::int64_t>(range.location - 1, 0)};
    storage.enumerateAttribute(
        Keys::markdownTableBlock(), search, [&](const ui::AttributeValue* value, Utf16Range run, bool&) {
            auto attachment = value ? value->object<MarkdownTableBlockAttachment>() : nullptr;
            if (!attachment) return;
            // The run handed in may be cut off by the search range, so the block's full extent is
            // looked up separately.
            Utf16Range whole;
            storage.attribute(Keys::markdownTableBlock(), run.location, &whole);
            // A caret meets a block only from strictly inside: for a block at 4..6 that is 5, not
            // 4 or 6. A range meets it by sharing at least one unit, so 3..5 does and 0..4 does
            // not.
            const bool meets = range.length == 0 ? (whole.location < range.location && range.location < whole.end())
                                                 : (whole.location < range.end() && range.location < whole.end());
            if (meets && (blocks.empty() || blocks.back().range.location != whole.location))
                blocks.push_back({attachment, whole});
        });
    return blocks;
}

}  // namespace

// Stands between the plain text view and the real delegate, to time the change notice.
class NativeMarkdownBackingTextView::Relay : public ui::TextViewDelegate {
public:
    explicit Relay(NativeMarkdownBackingTextView& view) : view_(view) {}
    bool shouldChangeText(ui::TextView& v, Utf16Range range,
                          const std::optional<std::u16string>& replacement) override {
        // Without an outer delegate, changes are allowed.
        return !view_.outer_ || view_.outer_->shouldChangeText(v, range, replacement);
    }
    // Not forwarded directly: the view decides whether the notice goes out now or when the running
    // operation ends.
    void textDidChange(ui::TextView&) override { view_.changeEnded(); }
    Utf16Range willChangeSelection(ui::TextView& v, Utf16Range old, Utf16Range proposed) override {
        return view_.outer_ ? view_.outer_->willChangeSelection(v, old, proposed) : proposed;
    }
    void selectionDidChange(ui::TextView& v) override {
        if (view_.outer_) view_.outer_->selectionDidChange(v);
    }
    bool doCommand(ui::TextView& v, const std::string& selector) override {
        return view_.outer_ && view_.outer_->doCommand(v, selector);
    }

private:
    NativeMarkdownBackingTextView& view_;
};

// Scopes nest, and only the outermost one cleans the typing attributes and sends the notice. When
// `insertText` calls `apply`, the depth goes 1, 2, 1, 0, and the delegate hears of the change at
// 0.
NativeMarkdownBackingTextView::OperationScope::OperationScope(NativeMarkdownBackingTextView& view)
    : view_(view), alive_(view.liveness()) {
    // Typing attributes follow the character before the caret; a table's attachment must never
    // pass to typed or pasted text, or that text would read back as the table, nor the marks of
    // hidden syntax, or typed text would count as markers.
    if (view_.operationDepth_++ == 0) {
        const ui::Attributes& typing = view_.typingAttributes();
        if (typing.contains(Keys::markdownTableBlock()) || typing.contains(Keys::markdownSyntax()) ||
            typing.contains(Keys::markdownLinePrefix()))
            view_.setTypingAttributes(view_.insertionAttributes());
    }
}

NativeMarkdownBackingTextView::OperationScope::~OperationScope() {
    // Code run inside the operation may have destroyed the view; the weak token tells so before
    // `view_` is touched.
    if (alive_.expired()) return;
    if (--view_.operationDepth_ == 0) view_.flushChange();
}

NativeMarkdownBackingTextView::NativeMarkdownBackingTextView(ui::Rect frame, std::shared_ptr<ui::TextStorage> storage,
                                                             std::unique_ptr<ui::LayoutManager> layoutManager)
    : ui::TextView(frame, std::move(storage), std::move(layoutManager)), relay_(std::make_unique<Relay>(*this)) {
    // The base class gets the relay for good; the `setDelegate` of this class changes only
    // `outer_`.
    ui::TextView::setDelegate(relay_.get());
    // Must exist before `setReminderQueue`, which hands its queue on to the completions.
    completions_ = std::make_unique<MarkdownTextViewCompletions>(*this, platform::MainQueue::shared());
    setReminderQueue(platform::MainQueue::shared());
    openURL = [](const platform::URL& url) {
        if (opensByDefault(url)) platform::workspace::openURL(url.absoluteString());
    };
}

bool NativeMarkdownBackingTextView::opensByDefault(const platform::URL& url) {
    std::string scheme = url.scheme();
    // The cast matters: `std::tolower` is undefined for negative values, which a plain char can
    // hold. Lowering makes "HTTPS" count as "https".
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

NativeMarkdownBackingTextView::~NativeMarkdownBackingTextView() {
    // Runs while the view is still whole, and is moved out first so that it cannot run a second
    // time.
    if (auto teardown = std::move(onTeardown)) teardown();
    // The completions hold a reference to this view and hide their list on destruction, so they go
    // while the view can still be used.
    completions_.reset();
    reminders_.reset();
    alive_.reset();
    // The relay is a member of this class and is destroyed before the base class is, so the base
    // must not keep a pointer to it.
    ui::TextView::setDelegate(nullptr);
}

void NativeMarkdownBackingTextView::setDelegate(ui::TextViewDelegate* delegate) { outer_ = delegate; }

void NativeMarkdownBackingTextView::changeEnded() {
    const ui::UndoManager* undo = undoManager();
    // Recorded at the moment of the change, because by the time the notice goes out the undo or
    // composition may be over.
    lastChange_ = {hasMarkedText(), undo && undo->isUndoing(), undo && undo->isRedoing()};
    changePending_ = true;
    // Outside an operation no scope will end later to send the notice, so it goes out at once.
    if (operationDepth_ == 0) flushChange();
}

void NativeMarkdownBackingTextView::flushChange() {
    if (!changePending_) return;
    // Cleared before the delegate is called: if the delegate edits the text, the nested flush must
    // not repeat this notice.
    changePending_ = false;
    if (outer_) outer_->textDidChange(*this);
}

bool NativeMarkdownBackingTextView::shouldChangeText(Utf16Range range,
                                                     const std::optional<std::u16string>& replacement) {
    // A new change inside the same operation: the one before it is told first, on its own.
    flushChange();
    return ui::TextView::shouldChangeText(range, replacement);
}

void NativeMarkdownBackingTextView::setMarkedText(std::u16string_view text, Utf16Range selected,
                                                  Utf16Range replacementRange) {
    OperationScope scope(*this);
    ui::TextView::setMarkedText(text, selected, replacementRange);
    refreshCompletions();  // no popup over a composition
}

void NativeMarkdownBackingTextView::unmarkText() {
    OperationScope scope(*this);
    ui::TextView::unmarkText();
}

bool NativeMarkdownBackingTextView::keyDown(const ui::KeyEvent& event) {
    performanceTrace_->inputBegan(textStorage().length());
    bool handled = false;
    {
        // The inner block ends this scope before the trace is closed, so a change made by the key
        // has been passed on by then.
        OperationScope scope(*this);
        // The popup's keys come first while it shows.
        handled = (completions_->isShown() && completions_->handleKey(event)) || ui::TextView::keyDown(event);
    }
    performanceTrace_->inputEndedWithoutEdit();
    return handled;
}

bool NativeMarkdownBackingTextView::becomeFirstResponder() {
    if (!ui::TextView::becomeFirstResponder()) return false;
    if (const auto observer = launchObserver()) observer(*this, LaunchEvent::becameFirstResponder);
    if (onFocusChange) onFocusChange(true);
    return true;
}

bool NativeMarkdownBackingTextView::resignFirstResponder() {
    if (!ui::TextView::resignFirstResponder()) return false;
    if (onFocusChange) onFocusChange(false);
    return true;
}

void NativeMarkdownBackingTextView::draw(ui::GraphicsContext& context, const ui::Rect& dirty) {
    ui::TextView::draw(context, dirty);
    performanceTrace_->didDraw();
    if (const auto observer = launchObserver()) observer(*this, LaunchEvent::drew);
}

std::function<void(NativeMarkdownBackingTextView&, NativeMarkdownBackingTextView::LaunchEvent)>&
NativeMarkdownBackingTextView::launchObserver() {
    // One observer shared by all views, since the static belongs to the function and not to an
    // instance.
    static std::function<void(NativeMarkdownBackingTextView&, LaunchEvent)> observer;
    return observer;
}

void NativeMarkdownBackingTextView::setFrame(const ui::Rect& frame) {
    // Centres the text column in a wide frame and falls back to the minimum inset in a narrow one.
    // With a maximum width of 700 and a minimum inset of 20, a 1000 wide frame gets 150 on both
    // sides and a 600 wide one gets 20.
    const double inset = std::max((frame.width() - maximumTextWidth) / 2, minimumHorizontalInset);
    // Differences of up to 0.01 are ignored, so rounding does not set the inset anew on every
    // resize.
    if (std::abs(inset - textContainerInset().width) > 0.01)
        setTextContainerInset({inset, textContainerInset().height});
    ui::TextView::setFrame(frame);
}

std::vector<MarkdownCodeBlock> NativeMarkdownBackingTextView::currentCodeBlocks() const {
    // A supplied callback takes the place of parsing the whole text here.
    if (codeBlocks) return codeBlocks();
    return MarkdownDocumentParser::codeBlocks(string());
}

ui::Attributes NativeMarkdownBackingTextView::insertionAttributes() const {
    // Starts from the typing attributes so that inserted text looks like its surroundings, then
    // drops the marks that would make it read as a table or as hidden syntax.
    ui::Attributes attributes = typingAttributes();
    attributes.remove(Keys::markdownTableBlock());
    attributes.remove(Keys::markdownSyntax());
    attributes.remove(Keys::markdownLinePrefix());
    return attributes;
}

// Rebuilds a replacement so that the folded tables in the edited range survive it. In plain text
// such a table is just an EM SPACE LF line, so the k-th line of that form in the replacement is
// taken for the k-th block. An empty result means either that there is nothing to keep or that the
// edit must not happen; `refused` tells the two apart.
std::optional<ui::AttributedString> NativeMarkdownBackingTextView::keptTables(const MarkdownEdit& edit,
                                                                              bool& refused) const {
    refused = false;
    const auto blocks = tableBlocks(textStorage(), edit.range);
    // A deletion has no line that could carry a block, so it goes ahead as an ordinary edit.
    if (blocks.empty() || edit.replacement.empty()) return std::nullopt;
    // Whole EM SPACE LF lines of the replacement, in order.
    std::vector<std::size_t> lines;
    const std::u16string& text = edit.replacement;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == u'\u2003' && text[i + 1] == u'\n' && (i == 0 || text[i - 1] == u'\n')) lines.push_back(i);
    bool whole = true;
    for (const auto& block : blocks) whole = whole && edit.range.contains(block.range);
    // A block cut by the range cannot be put back whole, and with unequal counts, say two blocks
    // and one line, nothing tells which block the line stands for.
    if (!whole || lines.size() != blocks.size()) {
        refused = true;
        return std::nullopt;
    }
    const ui::Attributes plain = insertionAttributes();
    ui::AttributedString result;
    std::size_t from = 0;
    // Joins plain stretches and original blocks. For "a", LF, EM SPACE, LF, "b" the line is found
    // at 2: units 0..2 go in plain, the block follows, `from` becomes 4 and "b" is added after the
    // loop.
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (lines[k] > from) result.append(std::u16string_view(text).substr(from, lines[k] - from), plain);
        result.append(textStorage().attributedSubstring(blocks[k].range));
        from = lines[k] + 2;
    }
    if (from < text.size()) result.append(std::u16string_view(text).substr(from), plain);
    return result;
}

// Replaces a range as one change and then sets the selection; false means that the text was left
// as it was. When `folded` is given, it is inserted instead of `edit.replacement`, with its own
// attributes, and the search for tables to keep is skipped.
bool NativeMarkdownBackingTextView::apply(const MarkdownEdit& edit, const ui::AttributedString* folded) {
    if (!isEditable() || hasMarkedText()) return false;
    OperationScope scope(*this);
    ui::TextStorage& storage = textStorage();
    if (edit.range.location < 0 || edit.range.length < 0 || edit.range.end() > storage.length()) return false;
    std::optional<ui::AttributedString> kept;
    if (!folded) {
        bool refused = false;
        kept = keptTables(edit, refused);
        if (refused) return false;
    }
    const std::u16string& replacementText = folded ? folded->string() : edit.replacement;
    // Also sends the notice of an earlier change in the same operation, and lets the delegate
    // refuse this one before the storage is touched.
    if (!shouldChangeText(edit.range, replacementText)) return false;
    const auto n = static_cast<std::int64_t>(replacementText.size());
    storage.beginEditing();
    if (folded) {
        storage.replaceCharacters(edit.range, *folded);
    } else if (kept) {
        storage.replaceCharacters(edit.range, *kept);
    } else {
        storage.replaceCharacters(edit.range, edit.replacement);
        // New characters can take on attributes from the text around them. Adding attributes would
        // not clear the unwanted marks, so they are removed first.
        const Utf16Range inserted{edit.range.location, n};
        storage.removeAttribute(Keys::markdownTableBlock(), inserted);
        if (n > 0) {
            storage.removeAttribute(Keys::markdownSyntax(), inserted);
            storage.removeAttribute(Keys::markdownLinePrefix(), inserted);
            storage.addAttributes(insertionAttributes(), inserted);
        }
    }
    storage.endEditing();
    // The open scope holds the notice back, so the delegate hears of the change after the
    // selection below is in place.
    didChangeText();
    setSelectedRange(edit.selectedRange);
    if (onApplied) onApplied({edit.range.location, n});
    return true;
}

bool NativeMarkdownBackingTextView::apply(MarkdownCommand command) {
    // In rich text mode a returned value is final, even when it is false; only an empty one lets
    // the command engine try.
    if (editorMode == MarkdownEditorMode::richText)
        if (const auto taken = applyRichCommand(command)) return *taken;
    const auto blocks = currentCodeBlocks();
    const auto edit = MarkdownCommandEngine::edit(command, string(), selectedRange(), blocks);
    if (!edit) return false;
    return apply(*edit);
}

bool NativeMarkdownBackingTextView::performToolbarCommand(MarkdownCommand command) {
    // Takes the focus back to the text first, so that typing goes on there after the command.
    if (!isFirstResponder())
        if (auto* h = host()) h->makeFirstResponder(this);
    return apply(command);
}

bool NativeMarkdownBackingTextView::applyExternal(Utf16Range range, const std::u16string& replacement,
                                                  bool evenIfLocked) {
    // Lifts the lock for this one edit. The inner call passes false, so it cannot come back to
    // this branch, and the lock is restored whether or not the edit applied.
    if (!isEditable() && evenIfLocked) {
        setEditable(true);
        const bool applied = applyExternal(range, replacement, false);
        setEditable(false);
        return applied;
    }
    if (range.location == Utf16Range::notFound || range.location < 0 || range.length < 0 ||
        range.end() > textStorage().length())
        return false;
    const Utf16Range s = selectedRange();
    const auto n = static_cast<std::int64_t>(replacement.size());
    // Keeps the selection by the text it was at. When 10..14 is replaced by 6 units, a caret at 12
    // goes to 16, behind the new text, one at 20 goes to 22, and one at 5 stays.
    Utf16Range selection = s;
    if (range.location <= s.location && s.location <= range.end())
        selection = {range.location + n, 0};
    else if (s.location > range.end())
        selection = {std::max(s.location + n - range.length, range.location), s.length};
    if (MarkdownTableGrid::tables(replacement).empty()) {
        // File text replaces what stood there, tables included.
        const ui::AttributedString text(replacement, insertionAttributes());
        return apply(MarkdownEdit{range, replacement, selection}, &text);
    }

    // Tables are folded in a separate storage first, so the view receives the finished text in a
    // single change.
    ui::TextStorage folding(replacement, insertionAttributes());
    MarkdownTableBlocks::install(folding);
    const ui::AttributedString foldedText = folding.attributedString();
    const auto foldedLength = foldedText.length();
    // The selection after the folded text, which is shorter than the replacement.
    Utf16Range after = selection;
    // The same shift as above, but by the folded length. If a 40 unit table folds to 2 units and
    // replaces 10, a caret at 50 behind it belongs at 42, not at 80.
    if (range.location <= s.location && s.location <= range.end())
        after = {range.location + foldedLength, 0};
    else if (s.location > range.end())
        after = {std::max(s.location + foldedLength - range.length, range.location), s.length};
    if (!apply(MarkdownEdit{range, foldedText.string(), after}, &foldedText)) return false;
    setSelectedRange({std::min(textStorage().length(), after.location), 0});
    return true;
}

void NativeMarkdownBackingTextView::land(const MarkdownScrollRequest& request) {
    const std::int64_t n = textStorage().length();
    const Utf16Range range = request.rangeClamped(n);
    setSelectedRange({range.location, 0});
    auto* scroller = dynamic_cast<ui::ScrollView*>(superview());
    if (request.placement == MarkdownScrollRequest::Placement::top && n > 0 && scroller) {
        // A position at the very end of the text has no character of its own, so the last one
        // stands in for the line.
        const std::int64_t d = std::min(n - 1, range.location);
        const double lineTop = layoutManager().lineFragmentRect(d).y() + textContainerOrigin().y;
        // The furthest the view can scroll, or 0 when the text is shorter than the viewport. With
        // a height of 2000 in a viewport of 600 it is 1400, and a line that asks for 1700 stops
        // there.
        const double room = std::max(frame().height() - scroller->bounds().height(), 0.0);
        scroller->scrollTo(
            {scroller->contentOffset().x, std::min(std::max(lineTop - MarkdownScrollRequest::topMargin, 0.0), room)});
        return;
    }
    scrollRangeToVisible(range);
}

void NativeMarkdownBackingTextView::setReminderQueue(platform::MainQueue& queue) {
    MarkdownReminderTextViewPort& port = *this;
    deferredQueue_ = &queue;
    // The old hooks are destroyed before the new ones are built, so two sets never work on the
    // same port at once.
    reminders_.reset();
    reminders_ = std::make_unique<MarkdownReminderTextViewHooks>(port, queue);
    completions_->setQueue(queue);
}

void NativeMarkdownBackingTextView::refreshCompletions() { completions_->refresh(); }

MarkdownLayoutManager* NativeMarkdownBackingTextView::reminderLayoutManager() {
    // Null when the view was built with another kind of layout manager.
    return dynamic_cast<MarkdownLayoutManager*>(&layoutManager());
}

bool NativeMarkdownBackingTextView::revealReminderAsText(Utf16Range span) {
    // Only the editor's coordinator styles this view, so only it can keep the token unfolded.
    auto* coordinator = dynamic_cast<NativeMarkdownTextViewCoordinator*>(outer_);
    if (!coordinator) return false;
    if (ui::ViewHost* h = host()) h->makeFirstResponder(this);
    // Set before the restyle, which has to find the token already marked as revealed.
    coordinator->styler().revealedReminder = span.location;
    coordinator->restyle(span);
    return true;
}

bool NativeMarkdownBackingTextView::deleteReminderChip(Direction direction) {
    return reminders_->deleteReminderChip(direction == Direction::backward
                                              ? MarkdownReminderTextViewHooks::Direction::backward
                                              : MarkdownReminderTextViewHooks::Direction::forward);
}

void NativeMarkdownBackingTextView::mouseDragged(const ui::MouseEvent& event) {
    // When a chip consumed the mouse-down, the base view is not given the rest of a gesture whose
    // start was kept from it.
    if (!consumedMouseDownOnChip_) ui::TextView::mouseDragged(event);
}

void NativeMarkdownBackingTextView::mouseUp(const ui::MouseEvent& event) {
    // Reads and clears the flag in one step, so the next gesture is handled normally.
    if (std::exchange(consumedMouseDownOnChip_, false)) return;
    ui::TextView::mouseUp(event);
}

bool NativeMarkdownBackingTextView::deleteFoldedBreak(Direction direction) {
    if (!isEditable() || hasMarkedText() || selectedRange().length != 0) return false;
    const std::int64_t caret = selectedRange().location;
    // Backward looks at the unit before the caret, forward at the unit after it.
    const std::int64_t index = direction == Direction::backward ? caret - 1 : caret;
    ui::TextStorage& storage = textStorage();
    if (index < 0 || index >= storage.length()) return false;
    // Limits the lookup to this line, so that `found` cannot run on into a neighbouring one.
    const Utf16Range line = platform::lineRange(storage.string(), {index, 0});
    Utf16Range found;
    if (!storage.attribute(Keys::markdownLineBreak(), index, &found, line)) return false;
    // Removes the whole marked run at one key press: with the caret at 8 and the run at 5..8,
    // backward delete leaves the caret at 5.
    return apply(MarkdownEdit{found, u"", {found.location, 0}});
}

std::optional<MarkdownCommand> NativeMarkdownBackingTextView::markdownCommand(const ui::KeyEvent& event) {
    if (event.key != ui::Key::character) return std::nullopt;  // non-character keys are never bound
    const unsigned m = event.modifiers;
    if (!(m & (ui::commandKey | ui::controlKey)) || event.charactersIgnoringModifiers.empty()) return std::nullopt;
    std::u16string lower = event.charactersIgnoringModifiers;
    // Only ASCII is lowered: `std::tolower` is not defined for values beyond an unsigned char.
    // Shift is not lost, as it goes into the chord as a flag of its own.
    for (auto& c : lower) c = static_cast<char16_t>(c < 128 ? std::tolower(c) : c);
    const MarkdownKeyChord chord(MarkdownKeyChord::unshifted(platform::toUTF8(lower)), m & ui::commandKey,
                                 m & ui::shiftKey, m & ui::optionKey, m & ui::controlKey);
    const auto action = MarkdownKeyBindings::action(chord);
    if (!action) return std::nullopt;
    return MarkdownShortcutActions::command(*action);
}

bool NativeMarkdownBackingTextView::isInCode(std::int64_t location, const ui::TextStorage& storage) {
    const std::int64_t n = storage.length();
    if (n == 0) return false;
    // For a code block the unit at the location counts, and the end of the text is taken as its
    // last unit.
    if (storage.attribute(Keys::markdownCodeBlock(), std::clamp<std::int64_t>(location, 0, n - 1))) return true;
    // For inline code the unit before the location counts. With code at 3..7, the locations 4 to 7
    // are inside and 3 is not, so a caret right behind the last character still counts.
    return location >= 1 && location <= n && storage.attribute(Keys::markdownInlineCode(), location - 1).has_value();
}

std::int64_t NativeMarkdownBackingTextView::outsideTableBlock(std::int64_t location, bool forward) const {
    // Only a location strictly inside a block is moved: for a block at 4..6, 5 becomes 6 going
    // forward and 4 going back, while 4 and 6 stay.
    const auto blocks = tableBlocks(textStorage(), {location, 0});
    if (blocks.empty()) return location;
    return forward ? blocks.front().range.end() : blocks.front().range.location;
}

void NativeMarkdownBackingTextView::setSelectedRange(Utf16Range range) {
    if (range.location != Utf16Range::notFound && range.location >= 0) {
        // Moved like a caret over a chip: on in the direction it came from.
        const Utf16Range old = selectedRange();
        // The direction comes from comparing with the old selection. With a block at 4..6, a move
        // from 3 to 5 lands on 6 and a move from 7 to 5 lands on 4; always rounding one way would
        // trap the caret on one side.
        const std::int64_t start = outsideTableBlock(range.location, range.location > old.location);
        const std::int64_t end = range.length > 0 ? outsideTableBlock(range.end(), range.end() >= old.end()) : start;
        // If the adjusted start has passed the adjusted end, the selection becomes a caret instead
        // of getting a negative length.
        range = {start, std::max<std::int64_t>(end - start, 0)};
    }
    ui::TextView::setSelectedRange(range);
}

void NativeMarkdownBackingTextView::insertText(std::u16string_view text, Utf16Range replacementRange) {
    OperationScope scope(*this);
    // Ordinary typing: no composition under way and no range given by the caller. Only then do
    // rich text, pairing and the step out of a table block apply.
    const bool plain = isEditable() && !hasMarkedText() && replacementRange.location == Utf16Range::notFound;
    const bool rich = editorMode == MarkdownEditorMode::richText;
    if (plain && rich && insertRichText(text)) return;
    if (plain) {
        if (const auto action = MarkdownAutoPair::action(text, string(), selectedRange())) {
            if (const auto* skip = action->asSkip()) {
                // A skip inserts nothing and only moves the selection.
                setSelectedRange(*skip);
                return;
            }
            // Rich text pairs only a typed "[", the start of a link.
            if ((!rich || text == u"[") && apply(*action->asEdit())) return;
        }
    }
    // A character typed between a table block's units would split it: it goes after the block.
    if (plain) {
        const Utf16Range s = selectedRange();
        if (s.length == 0 && outsideTableBlock(s.location, true) != s.location)
            ui::TextView::setSelectedRange({outsideTableBlock(s.location, true), 0});
    }
    ui::TextView::insertText(text, replacementRange);
    // Runs after the backtick is in the text, so the engine sees the complete fence marker; string
    // and selection are read afresh for that reason.
    if (text == u"`" && isEditable() && !hasMarkedText())
        if (const auto edit = MarkdownCommandEngine::fenceCompletion(string(), selectedRange(), currentCodeBlocks()))
            apply(*edit);
    // Comes last, so that the trigger is looked up in the text as the steps above left it.
    refreshCompletions();
}

bool NativeMarkdownBackingTextView::doCommand(const std::string& selector) {
    OperationScope scope(*this);
    static const std::pair<const char*, MarkdownCommand::Case> commands[] = {
        {"insertNewline:", MarkdownCommand::Case::newline},
        {"insertTab:", MarkdownCommand::Case::indent},
        {"insertBacktab:", MarkdownCommand::Case::outdent},
        {"insertNewlineIgnoringFieldEditor:", MarkdownCommand::Case::toggleTask},
        {"moveToBeginningOfParagraph:", MarkdownCommand::Case::moveLineUp},
        {"moveToEndOfParagraph:", MarkdownCommand::Case::moveLineDown},
    };
    // The Markdown command goes first, and the base view's own action follows when it did not
    // apply.
    for (const auto& [name, command] : commands)
        if (selector == name) return apply(MarkdownCommand(command)) || ui::TextView::doCommand(selector);
    if (selector == "deleteBackward:") {
        // From the most specific deletion to the plainest. The first one that reports success ends
        // the chain, so a single key press does not delete twice.
        const bool done = deleteFoldedBreak(Direction::backward) || deleteReminderChip(Direction::backward) ||
                          (editorMode == MarkdownEditorMode::richText && richDelete(Direction::backward)) ||
                          apply(MarkdownCommand(MarkdownCommand::Case::deleteBackward)) ||
                          [&] {
                              const auto edit = MarkdownAutoPair::deletionEdit(string(), selectedRange());
                              return edit && apply(*edit);
                          }() ||
                          ui::TextView::doCommand(selector);
        refreshCompletions();
        return done;
    }
    if (selector == "copy:") return copyMarkdown();
    if (selector == "cut:") {
        // Only what was copied is deleted.
        const Utf16Range s = selectedRange();
        // The order matters: when copying fails, the chain stops before the edit and the selected
        // text stays.
        return isEditable() && copyMarkdown() && apply(MarkdownEdit{s, u"", {s.location, 0}});
    }
    if (selector == "paste:") return pasteContents(pasteboard(), selector);
    if (selector == "deleteForward:")
        return deleteFoldedBreak(Direction::forward) || deleteReminderChip(Direction::forward) ||
               (editorMode == MarkdownEditorMode::richText && richDelete(Direction::forward)) ||
               ui::TextView::doCommand(selector);
    static const char* caretMoves[] = {"moveLeft:",     "moveRight:",     "moveUp:",      "moveDown:",
                                       "moveWordLeft:", "moveWordRight:", "moveForward:", "moveBackward:"};
    for (const char* move : caretMoves)
        if (selector == move) {
            // Set just for the length of the base call, so that selection changes made during it
            // can be told from those with another cause.
            isMovingCaretByKey = true;
            const bool done = ui::TextView::doCommand(selector);
            isMovingCaretByKey = false;
            return done;
        }
    return ui::TextView::doCommand(selector);
}

std::optional<ui::TextFinder::Action> NativeMarkdownBackingTextView::findAction(const ui::KeyEvent& event) {
    const unsigned m = event.modifiers;
    if (event.key != ui::Key::character || !(m & ui::commandKey) || (m & ui::controlKey)) return std::nullopt;
    std::u16string key = event.charactersIgnoringModifiers;
    for (auto& c : key) c = static_cast<char16_t>(c < 128 ? std::tolower(c) : c);
    using Action = ui::TextFinder::Action;
    // With Command held, F opens find, Option and F opens replace, and Shift and F gives nothing.
    // G goes to the next match and Shift and G to the previous one, unless Option is held too.
    if (key == u"f" && (m & ui::optionKey)) return Action::showReplaceInterface;
    if (key == u"f" && !(m & ui::shiftKey)) return Action::showFindInterface;
    if (key == u"g" && !(m & ui::optionKey)) return m & ui::shiftKey ? Action::previousMatch : Action::nextMatch;
    return std::nullopt;
}

bool NativeMarkdownBackingTextView::performKeyEquivalent(const ui::KeyEvent& event) {
    OperationScope scope(*this);
    if (isFirstResponder()) {
        // A shortcut whose command did not apply is not swallowed: it goes on to the find keys and
        // then to the base view.
        if (const auto command = markdownCommand(event); command && apply(*command)) return true;
        if (const auto find = findAction(event)) {
            finder_->performAction(*find);
            return true;
        }
    }
    return ui::TextView::performKeyEquivalent(event);
}

}  // namespace tovu
