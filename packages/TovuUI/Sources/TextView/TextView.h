#pragma once

#include "TovuPlatform/queues/CancellationToken.h"
#include "TovuUI/Layout/LayoutManager.h"
#include "TovuUI/Pasteboard/Pasteboard.h"
#include "TovuUI/TextView/UndoManager.h"
#include "TovuUI/Views/View.h"

#include <memory>
#include <optional>
#include <string>

namespace tovu::platform {
class MainQueue;
}

namespace tovu::ui {

class TextView;

// What a text view asks and tells about edits and the selection. Every method has a default.
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    // Whether the text of the range may become the replacement (none: attributes only).
    virtual bool shouldChangeText(TextView&, Utf16Range, const std::optional<std::u16string>&) { return true; }
    virtual void textDidChange(TextView&) {}
    // May adjust a selection before it is made.
    virtual Utf16Range willChangeSelection(TextView&, Utf16Range, Utf16Range proposed) { return proposed; }
    virtual void selectionDidChange(TextView&) {}
    // May take a command (by selector name, "moveLeft:") before the view runs it; true when taken.
    virtual bool doCommand(TextView&, const std::string&) { return false; }
};

enum class SelectionGranularity { character, word, paragraph };

// An editable view of a text storage laid out by a layout manager in one container whose width
// tracks the view. Every change goes through shouldChangeText / didChangeText, which makes it one
// undoable step and tells the delegate; typing coalesces into one step until the caret moves
// another way. An input method's marked text lives in the storage, underlined, and its whole
// composition becomes one step when committed. Keys become commands by selector name
// ("moveLeft:", "deleteBackward:", …) that subclasses may override through doCommand; input,
// selection and the change pair are virtual too. The caret blinks on the main queue. Nothing here
// changes a unit that no edit asked to change.
class TextView : public View {
public:
    explicit TextView(Rect frame = {}, std::shared_ptr<TextStorage> storage = nullptr,
                      std::unique_ptr<LayoutManager> layoutManager = nullptr);
    ~TextView() override;

    TextStorage& textStorage() const { return *storage_; }
    const std::shared_ptr<TextStorage>& sharedTextStorage() const { return storage_; }
    LayoutManager& layoutManager() const { return *layout_; }
    TextContainer& textContainer() { return container_; }
    std::u16string_view string() const { return storage_->string(); }
    // Replaces the whole text with the typing attributes, outside undo.
    void setString(const std::u16string& text);

    Size textContainerInset() const { return inset_; }
    void setTextContainerInset(Size inset);
    Point textContainerOrigin() const { return {inset_.width, inset_.height}; }

    // A view that is not editable still selects and copies, and shows no caret.
    bool isEditable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }
    // Whether drawing first fills the view with the text background; off for text laid over a
    // background of its own.
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool draws) { drawsBackground_ = draws; }
    void setDelegate(TextViewDelegate* delegate) { delegate_ = delegate; }
    TextViewDelegate* delegate() const { return delegate_; }

    Utf16Range selectedRange() const { return selection_; }
    // Asks the delegate first, then selects (clamped into the text, never between a pair's halves).
    virtual void setSelectedRange(Utf16Range range);
    const Attributes& typingAttributes() const { return typingAttributes_; }
    void setTypingAttributes(Attributes attributes);

    virtual bool shouldChangeText(Utf16Range range, const std::optional<std::u16string>& replacement);
    virtual void didChangeText();

    // Input: replaces the marked text, else `replacementRange`, else the selection.
    virtual void insertText(std::u16string_view text, Utf16Range replacementRange = {Utf16Range::notFound, 0});
    virtual void setMarkedText(std::u16string_view text, Utf16Range selectedRange,
                               Utf16Range replacementRange = {Utf16Range::notFound, 0});
    virtual void unmarkText();
    bool hasMarkedText() const { return marked_.has_value(); }
    Utf16Range markedRange() const { return marked_.value_or(Utf16Range{Utf16Range::notFound, 0}); }

    // Runs a command by selector name; false when neither the delegate nor the view knows it.
    virtual bool doCommand(const std::string& selector);
    // The selector a key stands for, if any.
    static std::optional<std::string> selectorForKey(const KeyEvent& event);

    UndoManager* undoManager() const { return undo_.get(); }
    void setUndoManager(std::shared_ptr<UndoManager> manager);
    void setPasteboard(Pasteboard* pasteboard) { pasteboard_ = pasteboard; }
    Pasteboard& pasteboard() const { return pasteboard_ ? *pasteboard_ : Pasteboard::general(); }

    // The selection widened to words or paragraphs.
    Utf16Range selectionRange(Utf16Range proposed, SelectionGranularity granularity) const;
    // The rect (root coordinates) of the range's part on its first line, for input-method windows.
    Rect firstRect(Utf16Range range, Utf16Range* actualRange = nullptr);
    void scrollRangeToVisible(Utf16Range range);
    // The height the text needs, insets included.
    double fittingHeight();
    void sizeToFit();

    void setMainQueue(platform::MainQueue* queue) { queue_ = queue; }
    bool isCaretVisible() const { return caretVisible_; }

    void draw(GraphicsContext& context, const Rect& dirty) override;
    // With its background drawn; the text background colours are opaque.
    bool isOpaque() const override { return drawsBackground_; }
    void setFrame(const Rect& frame) override;
    // A press inside the selection that then moves three points or more drags the selection out
    // when the host drags (with each type of writablePasteboardTypes that
    // writeSelectionToPasteboard writes); released without moving, it places the caret. Elsewhere,
    // or where the host does not drag, presses and drags select. Dropped back into this view, the
    // dragged text moves there (is copied with Ctrl held) as one undoable step; dropped elsewhere
    // it is copied and the text here stays.
    void mouseDown(const MouseEvent& event) override;
    void mouseDragged(const MouseEvent& event) override;
    void mouseUp(const MouseEvent& event) override;
    // What a drag of the selection carries, in order: plain text by default.
    virtual std::vector<std::string> writablePasteboardTypes() const;
    // Writes the selection under one of those types, added to what the pasteboard holds; false,
    // writing nothing, for an empty selection or a type this view does not write.
    virtual bool writeSelectionToPasteboard(Pasteboard& board, const std::string& type) const;
    static constexpr double dragThreshold = 3;
    // A drop at a point of the root view of the text this view is dragging out: moved or copied
    // there as one undoable step, the selection then on it (nothing changes when a move lands
    // inside the dragged text). False, doing nothing, when this view drags nothing or cannot edit.
    bool dropOwnDrag(Point location, DragOperation operation);
    bool performDrop(Pasteboard&, Point location, DragOperation operation) override {
        return dropOwnDrag(location, operation);
    }
    // The wheel scrolls the scroll view holding the view. Where the layout of a long text still
    // estimates heights, what comes into view is laid out at once and the view kept so that the
    // line under the pointer stays under it, rather than jumping when its neighbours above are laid
    // out as they are drawn.
    void scrollWheel(const ScrollEvent& event) override;
    // Where the wheel last scrolled the view (root coordinates): the line there is the one a
    // layout that changes heights keeps in place.
    std::optional<Point> lastWheelLocation() const { return wheelLocation_; }
    bool keyDown(const KeyEvent& event) override;
    bool performKeyEquivalent(const KeyEvent& event) override;
    bool acceptsFirstResponder() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    Cursor cursorAt(Point) const override { return Cursor::iBeam; }

private:
    struct Change;
    struct UndoTarget;

    void undoChange(const std::shared_ptr<Change>& change);
    void insert(std::u16string_view text, Utf16Range replacementRange, bool typing);
    void replace(Utf16Range range, const AttributedString& text);
    Utf16Range clampRange(Utf16Range r) const;
    std::int64_t clampIndex(std::int64_t i) const;
    void selectForEdit(Utf16Range range, bool keepTyping);
    // The rect (in the view) the selection draws in: the caret, or the selected lines.
    Rect selectionDisplayRect();
    // Redraws what the layout manager says an edit or a new layout changed.
    void displayLayoutChange(const Rect& inContainer);
    // Moves what is drawn from a height of the container down by `by`, as the layout manager says.
    void displayLayoutMove(double fromY, double by);
    void updateTypingAttributes();
    void restartBlink();
    void stopBlink();
    std::int64_t previousBoundary(std::int64_t i) const;
    std::int64_t nextBoundary(std::int64_t i) const;
    std::int64_t wordBoundary(std::int64_t i, bool forward) const;
    std::int64_t paragraphContentsEnd(Utf16Range paragraph) const;
    std::int64_t lineEdge(std::int64_t i, bool end);
    std::int64_t verticalMove(std::int64_t i, int direction);
    void move(std::int64_t head, bool extend);
    void deleteRange(Utf16Range range);
    bool copySelection();
    bool paste(bool plain);
    Point containerPoint(const MouseEvent& event) const;

    std::shared_ptr<TextStorage> storage_;
    TextContainer container_;
    std::unique_ptr<LayoutManager> layout_;
    Size inset_;
    bool editable_ = true;
    bool drawsBackground_ = true;
    TextViewDelegate* delegate_ = nullptr;
    Utf16Range selection_;
    std::int64_t anchor_ = 0;      // the fixed end while a selection is extended
    std::optional<double> goalX_;  // kept over vertical moves
    Attributes typingAttributes_;
    std::optional<Utf16Range> marked_;
    std::optional<std::shared_ptr<Change>> composition_;
    std::shared_ptr<UndoManager> undo_;
    std::shared_ptr<UndoTarget> undoTarget_;
    std::shared_ptr<Change> pending_;
    std::shared_ptr<Change> typing_;  // the change typing extends, while it may
    bool typingNow_ = false;
    std::uint64_t typingGeneration_ = 0;
    Pasteboard* pasteboard_ = nullptr;
    platform::MainQueue* queue_ = nullptr;
    platform::CancellationToken blink_;
    bool caretVisible_ = false;
    Rect shownSelection_;  // where the selection was last asked to be drawn
    Utf16Range dragAnchor_;
    // A press inside the selection, where a drag of it may begin; once it began, the rest of the
    // press is the drag's.
    std::optional<Point> selectionPress_;
    bool draggedOut_ = false;
    std::optional<Point> wheelLocation_;
    // The text being dragged out of this view, while its drag runs.
    std::optional<Utf16Range> ownDrag_;
    SelectionGranularity dragGranularity_ = SelectionGranularity::character;
};

}  // namespace tovu::ui
