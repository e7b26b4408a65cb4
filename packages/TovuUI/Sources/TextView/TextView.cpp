/*
 * Edits and shows the text of a TextStorage laid out by a LayoutManager. Keys become selector
 * names that doCommand turns into moves, deletions and insertions. An ordinary edit runs
 * shouldChangeText, replace, didChangeText and selectForEdit in that order: the first records what
 * is about to go, the third registers it for undo. Composed text takes its own path, gathering its
 * steps in one Change that is registered when the composition ends. Undo actions and the blink
 * timer reach the view through a shared UndoTarget that the destructor empties, so they may
 * outlive it.
 */
#include "TovuUI/TextView/TextView.h"

#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuPlatform/text/Utf16Text.h"
#include "TovuUI/Graphics/SystemColors.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

namespace tovu::ui {

// One undoable change: the range its new text occupies now, and the text it replaced.
struct TextView::Change {
    // Until didChangeText runs, the length is still that of the text being replaced.
    Utf16Range range;
    AttributedString replaced;
    // Lets didChangeText work out the new text's length from the growth of the storage.
    // Compositions leave it 0 and keep their range up to date themselves.
    std::int64_t lengthBefore = 0;
};

// What undo actions and blink timers hold, weakly: gone with the view.
struct TextView::UndoTarget {
    // Set to null by the destructor, so whoever still holds the target must test it before use.
    TextView* view;
};

namespace {
constexpr auto blinkInterval = std::chrono::milliseconds(500);

// A character beyond the 16-bit range is a high unit followed by a low one; clampIndex and
// clampRange use this pair of tests to avoid cutting between them.
bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
}  // namespace

// A null storage or layout manager is replaced with a fresh one. The storage is shared and may
// outlive the view, while the layout manager belongs to it.
TextView::TextView(Rect frame, std::shared_ptr<TextStorage> storage, std::unique_ptr<LayoutManager> layoutManager)
    : View(frame),
      storage_(storage ? std::move(storage) : std::make_shared<TextStorage>()),
      layout_(layoutManager ? std::move(layoutManager) : std::make_unique<LayoutManager>()),
      undo_(std::make_shared<UndoManager>()),
      undoTarget_(std::make_shared<UndoTarget>(UndoTarget{this})) {
    // Unlimited height lets the text run on downwards; sizeToFit later fits the frame to it.
    container_.setSize({std::max(0.0, frame.width()), TextContainer::unlimited});
    layout_->addTextContainer(&container_);
    layout_->setTextStorage(storage_.get());
    // What an edit changes is drawn again, not the whole view.
    layout_->setDisplayInvalidation([this](const Rect& r) { displayLayoutChange(r); });
    layout_->setDisplayMove([this](double fromY, double by) { displayLayoutMove(fromY, by); });
    // An empty storage has no attributes to take over, and updateTypingAttributes then returns at
    // once, so the default font has to be set first.
    typingAttributes_.set(AttributeKey::font(), layout_->defaultFont());
    updateTypingAttributes();
}

TextView::~TextView() {
    stopBlink();
    // Undo actions may remain in a manager shared with others, and find null here from now on. The
    // two display handlers capture this and are cleared before the layout manager is taken off the
    // storage, which may live on.
    undoTarget_->view = nullptr;
    layout_->setDisplayInvalidation(nullptr);
    layout_->setDisplayMove(nullptr);
    layout_->setTextStorage(nullptr);
}

// Writes straight to the storage: the delegate is not asked, no undo step is registered, and a
// view that is not editable takes the text too. The selection, composition and typing run are
// dropped because their ranges speak of the old text.
void TextView::setString(const std::u16string& text) {
    const auto n = storage_->length();
    storage_->replaceCharacters({0, n}, AttributedString(text, typingAttributes_));
    selection_ = {0, 0};
    anchor_ = 0;
    marked_.reset();
    composition_.reset();
    typing_.reset();
    setNeedsDisplay();
}

void TextView::setTextContainerInset(Size inset) {
    inset_ = inset;
    container_.setSize({std::max(0.0, frame().width() - 2 * inset_.width), TextContainer::unlimited});
    setNeedsDisplay();
}

void TextView::setFrame(const Rect& frame) {
    View::setFrame(frame);
    // The width must be set before sizeToFit, since the height depends on where lines wrap. A
    // frame 300 wide with an inset of 10 leaves 280 for the text.
    container_.setSize({std::max(0.0, frame.width() - 2 * inset_.width), TextContainer::unlimited});
    sizeToFit();
}

void TextView::setUndoManager(std::shared_ptr<UndoManager> manager) {
    undo_ = manager ? std::move(manager) : std::make_shared<UndoManager>();
    // The running typing step was registered with the previous manager, so further typing must
    // start a new step in this one.
    typing_.reset();
}

void TextView::setTypingAttributes(Attributes attributes) {
    typingAttributes_ = std::move(attributes);
    // The empty last line has no units to take attributes from, so it is told those that typing
    // there would use.
    layout_->setExtraLineFragmentAttributes(typingAttributes_);
}

void TextView::updateTypingAttributes() {
    const std::int64_t n = storage_->length();
    if (n == 0) return;
    // Typing continues the style of the unit before the selection: at 5 it takes that of unit 4,
    // at 0 that of the first unit. With an empty text the current typing attributes stay.
    const std::int64_t at = selection_.location > 0 ? selection_.location - 1 : 0;
    Attributes a = storage_->attributes(std::min(at, n - 1));
    a.remove(AttributeKey::underlineStyle());  // marked-text underlines do not carry on
    if (!a.contains(AttributeKey::font())) a.set(AttributeKey::font(), layout_->defaultFont());
    setTypingAttributes(std::move(a));
}

std::int64_t TextView::clampIndex(std::int64_t i) const {
    const std::int64_t n = storage_->length();
    // An index between the halves moves back: with a pair at units 3 and 4, index 4 becomes 3.
    i = std::clamp<std::int64_t>(i, 0, n);
    // Never between the halves of a pair.
    if (i > 0 && i < n && isLow(storage_->characterAt(i)) && isHigh(storage_->characterAt(i - 1))) --i;
    return i;
}

Utf16Range TextView::clampRange(Utf16Range r) const {
    // A location of notFound stands for the current selection. Otherwise the start rounds down and
    // the end up, so a pair that is touched is taken whole: with a pair at 3 and 4, {2, 2} becomes
    // {2, 3}. A negative length gives an empty range.
    if (r.location == Utf16Range::notFound) return selection_;
    const std::int64_t s = clampIndex(r.location);
    std::int64_t e = r.length <= 0 ? s : std::clamp<std::int64_t>(r.end(), s, storage_->length());
    if (e > s && e < storage_->length() && isLow(storage_->characterAt(e)) && isHigh(storage_->characterAt(e - 1))) ++e;
    return {s, e - s};
}

void TextView::setSelectedRange(Utf16Range range) {
    Utf16Range proposed = clampRange(range);
    // The delegate may answer with a range of its own, so its answer is clamped as well.
    if (delegate_) proposed = clampRange(delegate_->willChangeSelection(*this, selection_, proposed));
    selectForEdit(proposed, false);
    // The anchor falls on the start and the goal column is forgotten; callers that need either,
    // such as move, put them back afterwards.
    anchor_ = selection_.location;
    goalX_.reset();
}

// Changes the selection without asking the delegate beforehand, and leaves the anchor and goal
// column to the caller. With keepTyping the running undo step stays open, so that the caret's
// advance after a typed character does not end it.
void TextView::selectForEdit(Utf16Range range, bool keepTyping) {
    if (!keepTyping) typing_.reset();
    const bool changed = !(range == selection_);
    selection_ = range;
    updateTypingAttributes();
    restartBlink();
    // Where the selection was and where it is now.
    if (!shownSelection_.isEmpty()) setNeedsDisplay(shownSelection_);
    // The rectangle is remembered because a later edit may move the lines, and the place where the
    // old selection was drawn could then no longer be worked out from its range.
    shownSelection_ = selectionDisplayRect();
    setNeedsDisplay(shownSelection_);
    if (changed && delegate_) delegate_->selectionDidChange(*this);
}

// A true answer has to be followed by the edit and then didChangeText. The old text with its
// attributes is recorded here because the storage no longer has it after the edit; a refusal
// records nothing.
bool TextView::shouldChangeText(Utf16Range range, const std::optional<std::u16string>& replacement) {
    if (!editable_) return false;
    range = clampRange(range);
    if (delegate_ && !delegate_->shouldChangeText(*this, range, replacement)) return false;
    pending_ = std::make_shared<Change>(Change{range, storage_->attributedSubstring(range), storage_->length()});
    return true;
}

void TextView::didChangeText() {
    // Moving the pointer out leaves pending_ empty, so one recorded change is registered at most
    // once. Without a recorded change, the call just fits the height and tells the delegate.
    if (std::shared_ptr<Change> change = std::move(pending_)) {
        // Replacing 3 units of a text of 10 with 5 gives 12 - 10 + 3 = 5, the length of the new
        // text.
        change->range.length = storage_->length() - change->lengthBefore + change->range.length;
        if (composition_) {
            // The composition registers once, when committed.
        } else if (typingNow_ && typing_ && change->replaced.length() == 0 &&
                   change->range.location == typing_->range.end() && !undo_->isUndoing() && !undo_->isRedoing() &&
                   undo_->generation() == typingGeneration_) {
            // The registered undo action shares this Change, so lengthening it is enough to make
            // one step of a run. After "a" at 4 the range is {4, 1}; "b" at 5 meets its end and
            // makes it {4, 2}, and one undo removes both. A replaced selection, a jump of the
            // caret or another registration in between starts a new step.
            typing_->range.length += change->range.length;
        } else if (undo_->isUndoRegistrationEnabled()) {
            undo_->registerUndo<UndoTarget>(undoTarget_, [change](UndoTarget& t) {
                if (t.view) t.view->undoChange(change);
            });
            if (!undo_->isUndoing() && !undo_->isRedoing()) undo_->setActionName(typingNow_ ? "Typing" : "");
            typing_ = typingNow_ ? change : nullptr;
            // Read after registering, so that this registration itself does not count as something
            // that came in between at the next key.
            typingGeneration_ = undo_->generation();
        }
    }
    // The layout manager has told what the edit changed.
    sizeToFit();
    if (delegate_) delegate_->textDidChange(*this);
}

// Runs as an ordinary edit through shouldChangeText and didChangeText, so undoing registers its
// own inverse, which is the redo. Undoing typed "ab" at 4 records "ab" as replaced with an empty
// range {4, 0}, and running that puts it back.
void TextView::undoChange(const std::shared_ptr<Change>& change) {
    typing_.reset();
    const Utf16Range range = clampRange(change->range);
    const bool wasEditable = editable_;
    editable_ = true;  // undo restores what the view itself changed
    // The delegate can still refuse; the text then stays, and the editable flag is restored either
    // way.
    if (shouldChangeText(range, change->replaced.string())) {
        replace(range, change->replaced);
        didChangeText();
    }
    editable_ = wasEditable;
    selectForEdit(change->replaced.length() > 0 ? Utf16Range{range.location, change->replaced.length()}
                                                : Utf16Range{range.location, 0},
                  false);
    anchor_ = selection_.location;
}

// Touches the storage alone; undo and the delegate are left to the callers.
void TextView::replace(Utf16Range range, const AttributedString& text) {
    storage_->beginEditing();
    storage_->replaceCharacters(range, text);
    storage_->endEditing();
}

void TextView::insertText(std::u16string_view text, Utf16Range replacementRange) {
    insert(text, replacementRange, true);
}

void TextView::insert(std::u16string_view text, Utf16Range replacementRange, bool typing) {
    Utf16Range range;
    // During a composition, a location of notFound means the marked text, not the selection, which
    // may cover just a part of it.
    if (marked_)
        range = replacementRange.location == Utf16Range::notFound ? *marked_ : clampRange(replacementRange);
    else
        range = clampRange(replacementRange);
    Attributes attributes = typingAttributes_;
    attributes.remove(AttributeKey::underlineStyle());
    if (marked_) {
        // Commit: the composition's text becomes final and the whole composition one step.
        std::shared_ptr<Change> composition = *composition_;
        // The composition's range follows the change in length: at {5, 2}, committing a single
        // unit gives 2 + (19 - 20) = 1 for a text of 20. The delegate was asked when the
        // composition began, so it is not asked again. When the result equals the text first
        // replaced, no undo step is registered.
        const std::int64_t before = storage_->length();
        replace(range, AttributedString(std::u16string(text), attributes));
        marked_.reset();
        composition_.reset();
        composition->range.length = composition->range.length + (storage_->length() - before);
        if (!(composition->replaced.string() == storage_->attributedSubstring(composition->range).string()) &&
            undo_->isUndoRegistrationEnabled())
            undo_->registerUndo<UndoTarget>(undoTarget_, [composition](UndoTarget& t) {
                if (t.view) t.view->undoChange(composition);
            });
        sizeToFit();
        if (delegate_) delegate_->textDidChange(*this);
        selectForEdit({range.location + static_cast<std::int64_t>(text.size()), 0}, false);
        anchor_ = selection_.location;
        scrollRangeToVisible(selection_);
        return;
    }
    // Text that is not typed, such as a paste, ends the running step and gets one of its own.
    if (!typing) typing_.reset();
    if (!shouldChangeText(range, std::u16string(text))) return;
    // Set just around the edit, since didChangeText reads it to decide whether the change may join
    // or start a typing run.
    typingNow_ = typing;
    replace(range, AttributedString(std::u16string(text), attributes));
    didChangeText();
    typingNow_ = false;
    selectForEdit({range.location + static_cast<std::int64_t>(text.size()), 0}, true);
    anchor_ = selection_.location;
    goalX_.reset();
    scrollRangeToVisible(selection_);
}

void TextView::setMarkedText(std::u16string_view text, Utf16Range selected, Utf16Range replacementRange) {
    // The first call replaces the selection or the given range; later ones replace the marked text
    // of the call before, unless told another range. marked_ and composition_ are set and cleared
    // together, which the commit in insert depends on.
    Utf16Range range = marked_ ? *marked_ : clampRange(replacementRange);
    if (marked_ && replacementRange.location != Utf16Range::notFound) range = clampRange(replacementRange);
    if (!marked_) {
        if (!shouldChangeText(range, std::u16string(text))) return;
        // The composition keeps its own Change over many calls, so the one that shouldChangeText
        // just recorded must not remain for a later didChangeText to register.
        pending_.reset();
        composition_ = std::make_shared<Change>(Change{{range.location, 0}, storage_->attributedSubstring(range), 0});
        (*composition_)->range.length = range.length;
    }
    typing_.reset();
    Attributes attributes = typingAttributes_;
    attributes.set(AttributeKey::underlineStyle(), static_cast<std::int64_t>(UnderlineStyle::single));
    // The range begins with the replaced length and grows by each difference. Composing 2 units
    // over 3 selected ones gives 3 - 1 = 2, and going on to 4 units gives 2 + 2 = 4, the length of
    // the marked text.
    const std::int64_t before = storage_->length();
    replace(range, AttributedString(std::u16string(text), attributes));
    (*composition_)->range.length += storage_->length() - before;
    const auto n = static_cast<std::int64_t>(text.size());
    if (n == 0) {
        // An empty composition ends it; what it replaced stays replaced as one step.
        marked_.reset();
        std::shared_ptr<Change> composition = *composition_;
        composition_.reset();
        // If nothing was replaced, the text is back to what it was and there is nothing to undo.
        if (composition->replaced.length() > 0 && undo_->isUndoRegistrationEnabled())
            undo_->registerUndo<UndoTarget>(undoTarget_, [composition](UndoTarget& t) {
                if (t.view) t.view->undoChange(composition);
            });
    } else {
        marked_ = Utf16Range{range.location, n};
    }
    sizeToFit();
    if (delegate_) delegate_->textDidChange(*this);
    // The selection is relative to the marked text and is clamped into it: with 3 units, {2, 5}
    // selects just the last one.
    const std::int64_t s = std::clamp<std::int64_t>(selected.location, 0, n);
    selectForEdit({range.location + s, std::clamp<std::int64_t>(selected.length, 0, n - s)}, false);
    anchor_ = selection_.location;
}

void TextView::unmarkText() {
    if (!marked_) return;
    const std::u16string text = storage_->substring(*marked_);
    const Utf16Range keep = selection_;
    // With marked text present, insertText takes its commit branch, so the same text goes in again
    // without the underline and the undo step is registered. The commit moves the caret behind the
    // text, which is why the selection is saved and put back.
    insertText(text);
    selectForEdit(clampRange(keep), false);
}

// Selection helpers.

std::int64_t TextView::previousBoundary(std::int64_t i) const {
    if (i <= 0) return 0;
    // Looks up the character that holds the unit before i, so a letter and its combining accent
    // are stepped over as one: with them at 2 and 3, going back from 4 gives 2. nextBoundary does
    // the mirror image, from 2 to 4.
    return storage_->rangeOfComposedCharacterSequence(std::min(i, storage_->length()) - 1).location;
}

std::int64_t TextView::nextBoundary(std::int64_t i) const {
    const std::int64_t n = storage_->length();
    if (i >= n) return n;
    return storage_->rangeOfComposedCharacterSequence(std::max<std::int64_t>(i, 0)).end();
}

namespace {
// Words never cross a paragraph's end; a window this wide around a place holds any real word and
// the stretch before it.
constexpr std::int64_t wordReach = 4096;

struct TextWindow {
    std::u16string units;
    std::int64_t from = 0;
};

// Offsets in the window count from its own start, so callers add from to get back to the text:
// around 10000 the window begins at 5904, and the place is at 4096 inside it.
TextWindow windowAround(const TextStorage& storage, std::int64_t at) {
    const std::int64_t from = std::max<std::int64_t>(0, at - wordReach);
    return {storage.substring({from, std::min(storage.length(), at + wordReach) - from}), from};
}

// ICU's iterator refers to the given string without owning it, so the string must outlive the
// iterator. A null result means that ICU could not provide the rules, and callers need a fallback.
std::unique_ptr<icu::BreakIterator> wordIterator(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return nullptr;
    words->setText(text);
    return words;
}
}  // namespace

std::int64_t TextView::wordBoundary(std::int64_t i, bool forward) const {
    const std::int64_t n = storage_->length();
    const TextWindow w = windowAround(*storage_, i);
    const auto end = static_cast<std::int64_t>(w.units.size());
    // This constructor aliases the buffer without copying, so w must stay alive and unchanged
    // while the iterator is in use.
    const icu::UnicodeString text(false, w.units.data(), static_cast<int32_t>(end));
    const auto words = wordIterator(text);
    if (!words) return forward ? n : 0;
    auto isWordAt = [&](std::int64_t k) {
        return k >= 0 && k < end &&
               platform::isLetterOrNumber(platform::scalarAt(w.units, static_cast<std::size_t>(k)));
    };
    std::int64_t at = i - w.from;
    if (forward) {
        // Past any non-word stretch, then to the end of the word.
        while (at < end && !isWordAt(at)) at = nextBoundary(w.from + at) - w.from;
        const int32_t b = words->following(static_cast<int32_t>(std::min(at, end)));
        return b == icu::BreakIterator::DONE ? w.from + end : w.from + b;
    }
    while (at > 0 && !isWordAt(at - 1)) at = previousBoundary(w.from + at) - w.from;
    const int32_t b = words->preceding(static_cast<int32_t>(std::max<std::int64_t>(at, 0)));
    return b == icu::BreakIterator::DONE ? w.from : w.from + b;
}

Utf16Range TextView::selectionRange(Utf16Range proposed, SelectionGranularity granularity) const {
    proposed = clampRange(proposed);
    const std::int64_t n = storage_->length();
    if (granularity == SelectionGranularity::paragraph) return storage_->paragraphRange(proposed);
    if (granularity == SelectionGranularity::character || n == 0) return proposed;
    // A place at the very end holds no unit, so the last unit stands in for it, and a double click
    // behind the text takes the last word.
    const std::int64_t at = std::min(proposed.location, n - 1);
    const std::int64_t last = std::min(std::max(proposed.location, proposed.end() - 1), n - 1);
    const TextWindow first = windowAround(*storage_, at);
    const icu::UnicodeString firstText(false, first.units.data(), static_cast<int32_t>(first.units.size()));
    const auto words = wordIterator(firstText);
    if (!words) return proposed;
    const auto rel = static_cast<int32_t>(at - first.from);
    // In "foo bar", an empty range at 5 is not on a break, so the start goes back to 4, and the
    // first break after 5 is 7: the result is {4, 3}. On the space at 3 the start stays, and the
    // space alone is taken.
    int32_t start = words->isBoundary(rel) ? rel : words->preceding(rel);
    std::int64_t s = start == icu::BreakIterator::DONE ? first.from : first.from + start;
    std::int64_t e = n;
    {
        // The end gets a window of its own because a long range may reach beyond the one around
        // its start.
        const TextWindow w = windowAround(*storage_, last);
        const icu::UnicodeString text(false, w.units.data(), static_cast<int32_t>(w.units.size()));
        const auto endWords = wordIterator(text);
        const int32_t b =
            endWords ? endWords->following(static_cast<int32_t>(last - w.from)) : icu::BreakIterator::DONE;
        e = b == icu::BreakIterator::DONE ? w.from + static_cast<std::int64_t>(w.units.size()) : w.from + b;
    }
    // A word's edges are characters' edges too, also where the word rules and the character rules
    // read a script differently.
    if (s > 0 && storage_->rangeOfComposedCharacterSequence(s).location != s)
        s = storage_->rangeOfComposedCharacterSequence(s).location;
    // The end moves outwards, as the start moves back above, so this adjustment can widen the
    // range but never cut a character.
    if (e < n && storage_->rangeOfComposedCharacterSequence(e).location != e)
        e = storage_->rangeOfComposedCharacterSequence(e).end();
    return {s, e - s};
}

std::int64_t TextView::lineEdge(std::int64_t i, bool end) {
    const std::int64_t n = storage_->length();
    if (n == 0) return 0;
    Utf16Range line;
    layout_->lineFragmentRect(std::min(i, n - 1), &line);
    // After a final terminator the caret stands on the empty last line, and both edges of that
    // line are the end of the text.
    if (i == n && n > 0 && platform::isParagraphTerminator(storage_->characterAt(n - 1))) return n;
    if (!end) return line.location;
    // The place behind a line's last unit already belongs to the next line, so the end steps back
    // over the terminator and over blanks where the line wraps: a line {0, 4} holding "foo " ends
    // at 3. Blanks at the very end of the text stay, as no line follows.
    std::int64_t e = line.end();
    while (e > line.location &&
           (platform::isLineTerminator(storage_->characterAt(e - 1)) ||
            (e < n && (storage_->characterAt(e - 1) == u' ' || storage_->characterAt(e - 1) == u'\t'))))
        --e;
    return e;
}

std::int64_t TextView::verticalMove(std::int64_t i, int direction) {
    const std::int64_t n = storage_->length();
    if (n == 0) return 0;
    const Rect caret = layout_->boundingRect({i, 0});
    // Kept from the first of several vertical moves, so that passing through a short line does not
    // lose the original column.
    if (!goalX_) goalX_ = caret.x();
    const Rect extra = layout_->extraLineFragmentRect();
    Rect line = i >= n && !extra.isEmpty() ? extra : layout_->lineFragmentRect(std::min(i, n - 1));
    if (i >= n && extra.isEmpty()) line = layout_->lineFragmentRect(n - 1);
    // Half a point past the line's edge falls in its neighbour: from a line between 20 and 40, up
    // asks at 19.5 and down at 40.5. Above the first line the answer is 0, below the last the end
    // of the text.
    const double y = direction < 0 ? line.minY() - 0.5 : line.maxY() + 0.5;
    if (y < 0) return 0;
    const Rect used = layout_->usedRect();
    if (y >= used.maxY()) return n;
    return layout_->characterIndexForInsertion({*goalX_, y});
}

void TextView::move(std::int64_t head, bool extend) {
    head = clampIndex(head);
    const Utf16Range range =
        extend ? platform::rangeFromBounds(std::min(anchor_, head), std::max(anchor_, head)) : Utf16Range{head, 0};
    // setSelectedRange puts the anchor at the range's start and clears the goal column, so both
    // are saved. With the anchor at 10 and the head at 4 the range is {4, 6}; without the restore
    // the anchor would become 4, and the next extension would start from the wrong end.
    const std::int64_t keepAnchor = anchor_;
    const auto goal = goalX_;
    setSelectedRange(range);
    if (extend) anchor_ = keepAnchor;
    goalX_ = goal;
    scrollRangeToVisible({head, 0});
}

void TextView::deleteRange(Utf16Range range) {
    range = clampRange(range);
    // An empty range returns before the delegate is asked, as when deleting backward at the start
    // of the text.
    if (range.length == 0 || !shouldChangeText(range, std::u16string())) return;
    replace(range, AttributedString());
    didChangeText();
    selectForEdit({range.location, 0}, false);
    anchor_ = selection_.location;
}

// UTF-8 cannot carry a lone surrogate, so copies also hold the units themselves, little-endian;
// a paste takes them when they still say what the plain text says.
const std::string exactTextType = "app.tovu.utf16-text";

bool TextView::copySelection() {
    // Returns before the pasteboard is cleared, so copying nothing keeps its contents, and cut
    // deletes nothing.
    if (selection_.length == 0) return false;
    const std::u16string text = storage_->substring(selection_);
    Pasteboard& board = pasteboard();
    board.clearContents();
    board.setString(platform::toUTF8(text));
    std::string units;
    for (char16_t c : text) {
        // Low byte first: U+20AC is written as AC 20. paste puts the bytes together in the same
        // order.
        units.push_back(static_cast<char>(c & 0xFF));
        units.push_back(static_cast<char>(c >> 8));
    }
    board.setData(exactTextType, std::move(units));
    return true;
}

bool TextView::paste(bool) {
    const auto text = pasteboard().stringForType();
    if (!text) return false;
    std::u16string units = platform::toUTF16(*text);
    if (const auto exact = pasteboard().data(exactTextType); exact && exact->size() % 2 == 0) {
        std::u16string candidate;
        // Each byte is made unsigned first, as a negative char would otherwise spread its sign
        // bits over the other half of the unit.
        for (std::size_t i = 0; i < exact->size(); i += 2)
            candidate.push_back(static_cast<char16_t>(static_cast<unsigned char>((*exact)[i]) |
                                                      (static_cast<unsigned char>((*exact)[i + 1]) << 8)));
        if (platform::toUTF8(candidate) == *text) units = std::move(candidate);
    }
    // Passing false for typing makes the paste an undo step of its own.
    insert(units, {Utf16Range::notFound, 0}, false);
    return true;
}

std::int64_t TextView::paragraphContentsEnd(Utf16Range paragraph) const {
    std::int64_t end = paragraph.end();
    if (end > paragraph.location && platform::isParagraphTerminator(storage_->characterAt(end - 1))) {
        --end;
        // CR LF counts as one terminator: a paragraph "ab\r\n" of 4 units steps back to 3 and then
        // to 2, leaving "ab".
        if (end > paragraph.location && storage_->characterAt(end) == u'\n' && storage_->characterAt(end - 1) == u'\r')
            --end;
    }
    return end;
}

bool TextView::doCommand(const std::string& selector) {
    if (delegate_ && delegate_->doCommand(*this, selector)) return true;
    // The moving end is the one opposite the anchor: for a selection {4, 6}, an anchor at 4 gives
    // a head of 10, and an anchor at 10 a head of 4.
    const std::int64_t head = selection_.location == anchor_ ? selection_.end() : selection_.location;
    const std::int64_t n = storage_->length();
    const bool extend = selector.find("AndModifySelection:") != std::string::npos;
    std::string base = selector;
    // "moveLeftAndModifySelection:" becomes "moveLeft:" with extend set, so one branch serves both
    // forms. The editing commands compare the full selector and have no such form.
    if (extend) base = selector.substr(0, selector.size() - std::string("AndModifySelection:").size()) + ":";
    const bool collapsed = selection_.length == 0;

    if (base != "moveUp:" && base != "moveDown:") goalX_.reset();
    if (base == "moveLeft:" || base == "moveBackward:") {
        // Without extending, a selection collapses to its left edge instead of moving one
        // character on; moving right uses its other edge in the same way.
        if (!extend && !collapsed)
            move(selection_.location, false);
        else
            move(previousBoundary(head), extend);
    } else if (base == "moveRight:" || base == "moveForward:") {
        if (!extend && !collapsed)
            move(selection_.end(), false);
        else
            move(nextBoundary(head), extend);
    } else if (base == "moveUp:") {
        move(verticalMove(head, -1), extend);
    } else if (base == "moveDown:") {
        move(verticalMove(head, 1), extend);
    } else if (base == "moveWordLeft:" || base == "moveWordBackward:") {
        move(wordBoundary(head, false), extend);
    } else if (base == "moveWordRight:" || base == "moveWordForward:") {
        move(wordBoundary(head, true), extend);
    } else if (base == "moveToBeginningOfLine:" || base == "moveToLeftEndOfLine:") {
        move(lineEdge(head, false), extend);
    } else if (base == "moveToEndOfLine:" || base == "moveToRightEndOfLine:") {
        move(lineEdge(head, true), extend);
    } else if (base == "moveToBeginningOfParagraph:") {
        move(storage_->paragraphRange({head, 0}).location, extend);
    } else if (base == "moveToEndOfParagraph:") {
        move(paragraphContentsEnd(storage_->paragraphRange({head, 0})), extend);
    } else if (base == "moveToBeginningOfDocument:") {
        move(0, extend);
    } else if (base == "moveToEndOfDocument:") {
        move(n, extend);
    } else if (base == "pageUp:" || base == "pageDown:") {
        const double page = std::max(10.0, frame().height() * 0.9);
        const Rect caret = layout_->boundingRect({head, 0});
        move(layout_->characterIndexForInsertion({caret.x(), caret.y() + (base == "pageUp:" ? -page : page)}), extend);
    } else if (selector == "deleteBackward:") {
        if (!collapsed)
            deleteRange(selection_);
        else
            deleteRange(platform::rangeFromBounds(previousBoundary(head), head));
    } else if (selector == "deleteForward:") {
        if (!collapsed)
            deleteRange(selection_);
        else
            deleteRange(platform::rangeFromBounds(head, nextBoundary(head)));
    } else if (selector == "deleteWordBackward:") {
        deleteRange(collapsed ? platform::rangeFromBounds(wordBoundary(head, false), head) : selection_);
    } else if (selector == "deleteWordForward:") {
        deleteRange(collapsed ? platform::rangeFromBounds(head, wordBoundary(head, true)) : selection_);
    } else if (selector == "deleteToBeginningOfLine:") {
        deleteRange(collapsed ? platform::rangeFromBounds(lineEdge(head, false), head) : selection_);
    } else if (selector == "insertNewline:" || selector == "insertNewlineIgnoringFieldEditor:") {
        insertText(u"\n");
    } else if (selector == "insertLineBreak:") {
        insertText(u"\u2028");
    } else if (selector == "insertTab:" || selector == "insertTabIgnoringFieldEditor:") {
        insertText(u"\t");
    } else if (selector == "selectAll:") {
        setSelectedRange({0, n});
    } else if (selector == "selectWord:") {
        setSelectedRange(selectionRange(selection_, SelectionGranularity::word));
    } else if (selector == "selectParagraph:") {
        setSelectedRange(selectionRange(selection_, SelectionGranularity::paragraph));
    } else if (selector == "copy:") {
        copySelection();
    } else if (selector == "cut:") {
        // Deletes just when the copy was made.
        if (copySelection()) deleteRange(selection_);
    } else if (selector == "paste:") {
        paste(false);
    } else if (selector == "pasteAsPlainText:") {
        paste(true);
    } else if (selector == "undo:") {
        // Ends the typing run first, so that what is typed after the undo does not join a step
        // from before it.
        typing_.reset();
        if (undo_->canUndo()) undo_->undo();
    } else if (selector == "redo:") {
        typing_.reset();
        if (undo_->canRedo()) undo_->redo();
    } else if (selector == "cancelOperation:" || selector == "noop:" || selector == "insertBacktab:") {
        // Handled by doing nothing (a back tab has nothing to do in plain text).
    } else {
        return false;
    }
    return true;
}

std::optional<std::string> TextView::selectorForKey(const KeyEvent& event) {
    const unsigned m = event.modifiers & deviceIndependentModifiers & ~capsLockKey;
    const bool shift = m & shiftKey, option = m & optionKey, command = m & commandKey;
    const std::string modify = shift ? "AndModifySelection:" : ":";
    // Movement keys gain the extending form with Shift: Shift and Option with the left arrow give
    // "moveWordLeftAndModifySelection:". Where Command and Option are both down, Command decides.
    auto named = [&](const std::string& stem) { return stem + modify; };
    switch (event.key) {
        case Key::left:
            return named(command ? "moveToBeginningOfLine" : option ? "moveWordLeft" : "moveLeft");
        case Key::right:
            return named(command ? "moveToEndOfLine" : option ? "moveWordRight" : "moveRight");
        case Key::up:
            return named(command ? "moveToBeginningOfDocument" : option ? "moveToBeginningOfParagraph" : "moveUp");
        case Key::down:
            return named(command ? "moveToEndOfDocument" : option ? "moveToEndOfParagraph" : "moveDown");
        case Key::home:
            return named(command ? "moveToBeginningOfDocument" : "moveToBeginningOfLine");
        case Key::end:
            return named(command ? "moveToEndOfDocument" : "moveToEndOfLine");
        case Key::pageUp:
            return named("pageUp");
        case Key::pageDown:
            return named("pageDown");
        case Key::deleteBackward:
            return command ? "deleteToBeginningOfLine:" : option ? "deleteWordBackward:" : "deleteBackward:";
        case Key::deleteForward:
            return option ? "deleteWordForward:" : "deleteForward:";
        case Key::returnKey:
        case Key::enter:
            return option ? "insertNewlineIgnoringFieldEditor:" : shift ? "insertLineBreak:" : "insertNewline:";
        case Key::tab:
            return shift ? "insertBacktab:" : "insertTab:";
        case Key::backtab:
            return "insertBacktab:";
        case Key::escape:
            return "cancelOperation:";
        case Key::character:
            break;
    }
    return std::nullopt;
}

bool TextView::performKeyEquivalent(const KeyEvent& event) {
    if (!isFirstResponder()) return View::performKeyEquivalent(event);
    const unsigned m = event.modifiers & deviceIndependentModifiers & ~capsLockKey;
    if (!(m & commandKey) || (m & (controlKey | optionKey))) return View::performKeyEquivalent(event);
    std::u16string key = event.charactersIgnoringModifiers;
    // Shift or Caps Lock can deliver capitals, while the table below is in lower case. Units from
    // 128 up are left alone, as std::tolower takes values of an unsigned char.
    for (auto& c : key) c = static_cast<char16_t>(c < 128 ? std::tolower(c) : c);
    static const std::map<std::u16string, std::string> plain = {
        {u"a", "selectAll:"}, {u"c", "copy:"}, {u"x", "cut:"}, {u"v", "paste:"}, {u"z", "undo:"}};
    if (m & shiftKey) {
        if (key == u"z") return doCommand("redo:");
        if (key == u"v") return doCommand("pasteAsPlainText:");
        return View::performKeyEquivalent(event);
    }
    if (auto it = plain.find(key); it != plain.end()) return doCommand(it->second);
    return View::performKeyEquivalent(event);
}

bool TextView::keyDown(const KeyEvent& event) {
    if (auto selector = selectorForKey(event)) {
        doCommand(*selector);
        return true;
    }
    const unsigned m = event.modifiers & (commandKey | controlKey);
    if (m || event.characters.empty()) return false;
    // One control character or delete unit refuses the whole event, so nothing of it is inserted.
    for (char16_t c : event.characters)
        if (c < 0x20 || c == 0x7F) return false;
    insertText(event.characters);
    return true;
}

Point TextView::containerPoint(const MouseEvent& event) const {
    const Point local = convertFromRoot(event.location);
    return {local.x - inset_.width, local.y - inset_.height};
}

std::vector<std::string> TextView::writablePasteboardTypes() const { return {Pasteboard::string}; }

bool TextView::writeSelectionToPasteboard(Pasteboard& board, const std::string& type) const {
    if (type != Pasteboard::string || selection_.length == 0) return false;
    board.setString(platform::toUTF8(storage_->substring(selection_)));
    return true;
}

void TextView::mouseDown(const MouseEvent& event) {
    // Committed before the index is looked up, so that the click is measured against the final
    // text.
    if (marked_) unmarkText();
    const std::int64_t at = layout_->characterIndexForInsertion(containerPoint(event));
    selectionPress_.reset();
    draggedOut_ = false;
    // A press inside the selection keeps it: the pointer moving on drags it out.
    const ViewHost* h = host();
    // Only a single click strictly between the two ends counts, without Shift and with a host that
    // can drag. The decision is left open: mouseDragged starts a drag once the pointer is far
    // enough away, and mouseUp otherwise places the caret.
    if (event.clickCount == 1 && !(event.modifiers & shiftKey) && h && h->onBeginDrag && selection_.length > 0 &&
        at > selection_.location && at < selection_.end()) {
        selectionPress_ = event.location;
        return;
    }
    dragGranularity_ = event.clickCount >= 3   ? SelectionGranularity::paragraph
                       : event.clickCount == 2 ? SelectionGranularity::word
                                               : SelectionGranularity::character;
    if (dragGranularity_ == SelectionGranularity::character && (event.modifiers & shiftKey)) {
        move(at, true);
        dragAnchor_ = {anchor_, 0};
        return;
    }
    // The word or paragraph first clicked stays selected however the pointer moves afterwards;
    // mouseDragged extends from it.
    dragAnchor_ = selectionRange({at, 0}, dragGranularity_);
    setSelectedRange(dragAnchor_);
}

void TextView::mouseDragged(const MouseEvent& event) {
    if (draggedOut_) return;
    if (selectionPress_) {
        const Point from = *selectionPress_;
        if (std::hypot(event.location.x - from.x, event.location.y - from.y) < dragThreshold) return;
        selectionPress_.reset();
        // A board made for this drag leaves what was copied to the ordinary pasteboard untouched.
        auto board = std::make_shared<Pasteboard>();
        board->clearContents();
        for (const std::string& type : writablePasteboardTypes()) writeSelectionToPasteboard(*board, type);
        // Set before the drag runs: Qt runs it in an event loop of its own, which may end this view.
        draggedOut_ = true;
        if (ViewHost* h = host(); h && !board->types().empty()) {
            // Holding the target keeps it readable even if the view is destroyed while the drag
            // runs; its null view then tells that ownDrag_ must not be touched.
            const std::shared_ptr<UndoTarget> alive = undoTarget_;
            // Set while the drag runs, so that a drop back into this view is recognised by
            // dropOwnDrag.
            ownDrag_ = selection_;
            const bool began = h->beginDrag(board, from);
            if (alive->view) ownDrag_.reset();
            if (began) return;
        }
        draggedOut_ = false;
        // Nothing to drag: the press selects from where it was, as any other.
        MouseEvent press = event;
        press.location = from;
        dragGranularity_ = SelectionGranularity::character;
        dragAnchor_ = {layout_->characterIndexForInsertion(containerPoint(press)), 0};
    }
    const std::int64_t at = layout_->characterIndexForInsertion(containerPoint(event));
    const Utf16Range here = selectionRange({at, 0}, dragGranularity_);
    // In "foo bar baz" with "bar" double-clicked, the anchor range is {4, 3}. Dragging back to 1
    // takes in {0, 3} and selects {0, 7}, dragging on to 9 takes in {8, 3} and selects {4, 7}.
    const std::int64_t s = std::min(dragAnchor_.location, here.location);
    const std::int64_t e =
        std::max(dragAnchor_.end(), dragGranularity_ == SelectionGranularity::character ? at : here.end());
    setSelectedRange({s, e - s});
    // The anchor is the far side of the first range, so a later extension with Shift keeps that
    // range. It has to follow setSelectedRange, which puts the anchor at the start.
    anchor_ = at < dragAnchor_.location ? dragAnchor_.end() : dragAnchor_.location;
    scrollRangeToVisible({at, 0});
}

bool TextView::dropOwnDrag(Point location, DragOperation operation) {
    if (!ownDrag_ || !editable_ || marked_) return false;
    const Utf16Range source = clampRange(*ownDrag_);
    ownDrag_.reset();
    const Point inView = convertFromRoot(location);
    std::int64_t target =
        clampIndex(layout_->characterIndexForInsertion({inView.x - inset_.width, inView.y - inset_.height}));
    // Moving text onto itself or to either of its edges would leave the text as it is, so it is
    // just selected again.
    if (operation == DragOperation::move && target >= source.location && target <= source.end()) {
        setSelectedRange(source);
        return true;
    }
    // Taken with its attributes before the source is removed.
    const AttributedString dragged = storage_->attributedSubstring(source);
    typing_.reset();
    // Both halves of a move are one step of the undo history.
    undo_->beginUndoGrouping();
    if (operation == DragOperation::move && shouldChangeText(source, std::u16string())) {
        replace(source, AttributedString());
        didChangeText();
        // Removing the source shifts what lies behind it: moving {2, 3} to 8 inserts at 5. A
        // target before the source stays where it is.
        if (target > source.location) target -= source.length;
    }
    if (shouldChangeText({target, 0}, dragged.string())) {
        replace({target, 0}, dragged);
        didChangeText();
    }
    undo_->endUndoGrouping();
    selectForEdit({target, dragged.length()}, false);
    anchor_ = selection_.location;
    scrollRangeToVisible(selection_);
    return true;
}

void TextView::mouseUp(const MouseEvent& event) {
    draggedOut_ = false;
    if (!selectionPress_) return;
    // Pressed in the selection and released in place: a click there places the caret.
    MouseEvent press = event;
    press.location = *selectionPress_;
    selectionPress_.reset();
    setSelectedRange({layout_->characterIndexForInsertion(containerPoint(press)), 0});
}

bool TextView::becomeFirstResponder() {
    caretVisible_ = true;
    restartBlink();
    setNeedsDisplay();
    return true;
}

bool TextView::resignFirstResponder() {
    // The composed text is kept as final when the keyboard goes elsewhere.
    if (marked_) unmarkText();
    stopBlink();
    caretVisible_ = false;
    setNeedsDisplay();
    return true;
}

void TextView::restartBlink() {
    stopBlink();
    // Starts each time with the caret shown, so it stays solid while the selection keeps changing,
    // as in typing.
    caretVisible_ = true;
    if (!isFirstResponder()) return;
    platform::MainQueue& queue = queue_ ? *queue_ : platform::MainQueue::shared();
    std::weak_ptr<UndoTarget> weak = undoTarget_;
    blink_ = queue.repeating(blinkInterval, [weak] {
        auto target = weak.lock();
        if (!target || !target->view) return;
        TextView& view = *target->view;
        view.caretVisible_ = !view.caretVisible_;
        // A selection has no caret to blink, so just the caret's own surroundings are drawn again.
        if (view.selection_.length == 0)
            view.setNeedsDisplay(view.layout_->boundingRect({view.selection_.location, 0})
                                     .offsetBy(view.inset_.width - 1, view.inset_.height)
                                     .insetBy(-2, 0));
    });
}

void TextView::stopBlink() { blink_.cancel(); }

Rect TextView::selectionDisplayRect() {
    const Point origin = textContainerOrigin();
    if (selection_.length == 0) {
        const Rect caret = firstRect({selection_.location, 0});
        const Point local = convertFromRoot(caret.origin);
        // The caret is drawn one point wide at the floored x; the rectangle leaves two points on
        // either side. At 40.6 it covers 38 to 43 around a caret from 40 to 41.
        return {std::floor(local.x) - 2, local.y, 5, caret.height()};
    }
    // Whole lines from the first to the last: only those two are laid out to know.
    const Rect top = layout_->lineFragmentRect(selection_.location);
    // The end index may already belong to the next line, so the last selected unit decides.
    const Rect bottom = layout_->lineFragmentRect(std::max(selection_.location, selection_.end() - 1));
    return {0, origin.y + top.minY(), bounds().width(), bottom.maxY() - top.minY()};
}

void TextView::displayLayoutChange(const Rect& inContainer) {
    const Rect b = bounds();
    const double top = inContainer.minY() + textContainerOrigin().y;
    // An unlimited height means everything from the top of the change down, so it is cut at the
    // view's bottom; the result spans the full width.
    const double bottom =
        inContainer.height() >= TextContainer::unlimited ? b.maxY() : std::min(b.maxY(), top + inContainer.height());
    if (bottom > top) setNeedsDisplay({b.x(), top, b.width(), bottom - top});
}

void TextView::displayLayoutMove(double fromY, double by) {
    const Rect b = bounds();
    // Text above the view's top is not shown, so the region starts no higher than that. When text
    // moves up, the redraw must start where it arrives: from 100 by -20, it runs from 80 to the
    // bottom.
    const double top = std::max(b.minY(), fromY + textContainerOrigin().y);
    if (top >= b.maxY()) return;
    const Rect below{b.x(), top, b.width(), b.maxY() - top};
    // Only a view that paints every pixel itself can have its pixels moved; else what moved is
    // drawn again where it was and where it goes.
    if (isOpaque())
        moveDisplayed(below, by);
    else
        setNeedsDisplay({b.x(), std::min(top, top + by), b.width(), b.maxY() - std::min(top, top + by)});
}

Rect TextView::firstRect(Utf16Range range, Utf16Range* actual) {
    range = clampRange(range);
    Rect r;
    if (range.length == 0 || storage_->length() == 0) {
        r = layout_->boundingRect({range.location, 0});
        // A caret on the empty last line has no unit to measure, so its place and height come from
        // the extra line fragment, behind the padding.
        if (storage_->length() == 0 ||
            (range.location == storage_->length() && !layout_->extraLineFragmentRect().isEmpty())) {
            const Rect extra = layout_->extraLineFragmentRect();
            r = {extra.x() + container_.lineFragmentPadding(), extra.y(), 0, extra.height()};
        }
        if (actual) *actual = range;
    } else {
        Utf16Range line;
        layout_->lineFragmentRect(range.location, &line);
        // A range over several lines is cut at the end of its first line, and actual reports the
        // part that the rectangle covers.
        const Utf16Range first{range.location, std::min(range.end(), line.end()) - range.location};
        r = layout_->boundingRect(first);
        if (actual) *actual = first;
    }
    return convertToRoot(r.offsetBy(inset_.width, inset_.height));
}

void TextView::scrollRangeToVisible(Utf16Range range) {
    ScrollView* scroller = nullptr;
    for (View* v = superview(); v; v = v->superview())
        if ((scroller = dynamic_cast<ScrollView*>(v))) break;
    if (!scroller || !scroller->documentView()) return;
    Rect r = layout_->boundingRect(clampRange(range));
    // On the first or the last line, the inset beside it comes into view too: it is the text's
    // margin, not something to scroll away.
    if (r.minY() < 0.5) r = {r.x(), r.y() - inset_.height, r.width(), r.height() + inset_.height};
    if (r.maxY() > layout_->usedRect().maxY() - 0.5) r.size.height += inset_.height;
    r = r.offsetBy(inset_.width, inset_.height);
    // Into the document view's coordinates.
    const Point top = scroller->documentView()->convertFromRoot(convertToRoot(r.origin));
    // A caret's rectangle has no width, so it is given one point to be brought into view.
    scroller->scrollRectToVisible({top, {std::max(1.0, r.width()), r.height()}});
}

void TextView::scrollWheel(const ScrollEvent& event) {
    wheelLocation_ = event.location;
    View::scrollWheel(event);
    auto* scroller = dynamic_cast<ScrollView*>(superview());
    if (!scroller || !layout_->allowsNonContiguousLayout() || layout_->hasFullLayout()) return;
    const Point origin = textContainerOrigin();
    const auto pointerY = [&] { return convertFromRoot(event.location).y - origin.y; };
    // The line under the pointer is the fixed point: laying out more text can change the heights
    // above it, and the loop scrolls to keep this line where it was.
    const std::int64_t line = layout_->characterIndex({0, std::max(0.0, pointerY())});
    const double above = layout_->lineFragmentRect(line).y() - pointerY();
    // Laying out what is shown can bring other paragraphs into view: a few rounds settle it.
    for (int round = 0; round < 4; ++round) {
        layout_->glyphRangeForBoundingRect(scroller->documentVisibleRect().offsetBy(-origin.x, -origin.y));
        sizeToFit();
        // If the line began 10 above the pointer and layout pushes it 30 below, the drift is 30 +
        // 10 = 40, and scrolling by 40 brings it back. The pointer's place is measured anew each
        // time because scrolling changes it.
        const double drift = layout_->lineFragmentRect(line).y() - pointerY() - above;
        if (std::abs(drift) < 0.01) break;
        const double before = scroller->contentOffset().y;
        scroller->scrollTo({scroller->contentOffset().x, before + drift});
        // When the offset no longer moves, as at an end of the scrolling range, further rounds
        // cannot help.
        if (std::abs(scroller->contentOffset().y - before) < 0.01) break;
    }
}

double TextView::fittingHeight() { return layout_->usedRect().maxY() + 2 * inset_.height; }

void TextView::sizeToFit() {
    // In a scroll view the text fills at least the visible height and shrinks back to it; alone,
    // it only grows.
    auto* scroller = dynamic_cast<ScrollView*>(superview());
    const double h = scroller ? std::max(fittingHeight(), scroller->frame().height()) : fittingHeight();
    if (std::abs(h - frame().height()) > 0.01 && (scroller || h > frame().height())) {
        // Going through setFrame would call sizeToFit again from within itself.
        Rect f = frame();
        const double before = f.size.height;
        f.size.height = h;
        // The text above both heights stays as it is drawn (what changed in it the layout manager
        // has told): only the strip between them is drawn again.
        setFrameWithoutDisplay(f);
        if (superview())
            superview()->setNeedsDisplay({f.x(), f.y() + std::min(before, h), f.width(), std::abs(h - before)});
        // Scrolling to the same offset lets the scroll view apply it to the new height.
        if (scroller) scroller->scrollTo(scroller->contentOffset());
    }
}

void TextView::draw(GraphicsContext& context, const Rect& dirty) {
    if (drawsBackground_) {
        context.setFillColor(SystemColors::textBackground());
        context.fill(dirty);
    }
    const Point origin = textContainerOrigin();
    const Rect area = dirty.offsetBy(-origin.x, -origin.y);
    const Utf16Range visible = layout_->glyphRangeForBoundingRect(area);
    if (selection_.length > 0) {
        context.setFillColor(SystemColors::selectedTextBackground());
        // Each line gets the part of the selection that lies on it: {3, 10} over lines {0, 8} and
        // {8, 12} fills 3 to 8 and then 8 to 13. The height comes from the line, so the fill is
        // even across fonts of different sizes. It is painted before the glyphs, which must stay
        // on top.
        layout_->enumerateLineFragments(selection_, [&](const Rect&, const Rect& used, Utf16Range line, bool&) {
            const std::int64_t s = std::max(selection_.location, line.location),
                               e = std::min(selection_.end(), line.end());
            Rect r = layout_->boundingRect({s, e - s});
            r = {r.x(), used.y(), r.width(), used.height()};
            context.fill(r.offsetBy(origin.x, origin.y));
        });
    }
    if (visible.length > 0) {
        layout_->drawBackground(visible, origin, context);
        layout_->drawGlyphs(visible, origin, context);
    }
    if (editable_ && selection_.length == 0 && caretVisible_ && isFirstResponder()) {
        Rect caret = firstRect({selection_.location, 0});
        const Point local = convertFromRoot(caret.origin);
        context.setFillColor(SystemColors::insertionPoint());
        // Rounding down to a whole point matches selectionDisplayRect, so the area it marks for
        // redrawing covers the caret drawn here.
        context.fill(Rect{std::floor(local.x), local.y, 1, caret.height()});
    }
}

}  // namespace tovu::ui
