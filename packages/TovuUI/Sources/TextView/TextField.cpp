/*
 * Keeps a text view to one unwrapped line that scrolls sideways. Text given to setStringValue or
 * insertText passes through withoutBreaks before the base class stores it, and the container is
 * made unlimited in width so that nothing wraps. Changes of selection, text or frame end in
 * keepCaretInSight, which shifts the bounds origin and leaves the text where it is laid out. The
 * vertical inset depends on both font and frame height, so setFont goes back through setFrame.
 * Drawing follows the shifted bounds, so the bezel stays put while the text slides.
 */
#include "TovuUI/TextView/TextField.h"

#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Graphics/TextLine.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tovu::ui {
namespace {

constexpr double horizontalInset = 6;
constexpr double fieldCornerRadius = 5;

// One line holds no break: CR LF, CR, LF and the Unicode line and paragraph separators each
// become one space.
std::u16string withoutBreaks(std::u16string_view text) {
    // A CR directly before an LF is dropped and the LF gives the space, so "a\r\nb" becomes "a b",
    // while two CRs in a row give two spaces. The result is never longer than the input, so one
    // reservation is enough.
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
        out.push_back(c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029' ? u' ' : c);
    }
    return out;
}

// Walks depth first, parents before children, which gives the Tab order. A hidden view cuts off
// its whole subtree; a field that is not editable is left out, but its subviews are still visited.
void collectFields(View& view, std::vector<TextField*>& out) {
    if (view.isHidden()) return;
    if (auto* field = dynamic_cast<TextField*>(&view); field && field->isEditable()) out.push_back(field);
    for (const auto& sub : view.subviews()) collectFields(*sub, out);
}

}  // namespace

TextField::TextField(Rect frame) : TextView(frame) {
    setDrawsBackground(false);
    // With no padding, horizontalInset is the whole left margin, which the caret arithmetic in
    // keepCaretInSight counts on.
    textContainer().setLineFragmentPadding(0);
    setFont(font_);
    TextField::setFrame(frame);
}

void TextField::setFont(Font font) {
    font_ = std::move(font);
    // The typing attributes must be in place before setString, which dresses the whole text in
    // them. The text is copied first because string() is a view into the buffer that setString
    // replaces. The closing setFrame centres the line again for the new line height.
    Attributes typing;
    typing.set(AttributeKey::font(), font_);
    typing.set(AttributeKey::foregroundColor(), ColorValue(SystemColors::text()));
    setTypingAttributes(typing);
    setString(std::u16string(string()));
    setFrame(frame());
}

void TextField::setStringValue(const std::u16string& value) {
    setString(withoutBreaks(value));
    setSelectedRange({static_cast<std::int64_t>(string().size()), 0});
}

void TextField::setPlaceholder(std::u16string placeholder) {
    placeholder_ = std::move(placeholder);
    setNeedsDisplay();
}

void TextField::insertText(std::u16string_view text, Utf16Range replacementRange) {
    TextView::insertText(withoutBreaks(text), replacementRange);
}

bool TextField::doCommand(const std::string& selector) {
    if (selector == "insertTab:") return moveKeyboard(1);
    if (selector == "insertBacktab:") return moveKeyboard(-1);
    // Breaks would make a second line; Return and Enter belong to the window.
    if (selector == "insertNewline:" || selector == "insertNewlineIgnoringFieldEditor:" ||
        selector == "insertLineBreak:" || selector == "insertParagraphSeparator:")
        return true;
    // Paste is handled here so that the text goes through insertText and loses its breaks. The
    // base doCommand is bypassed, so the delegate has to be asked here first.
    if ((selector == "paste:" || selector == "pasteAsPlainText:") && isEditable()) {
        if (delegate() && delegate()->doCommand(*this, selector)) return true;
        const auto text = pasteboard().stringForType();
        if (!text) return false;
        insertText(platform::toUTF16(*text));
        return true;
    }
    return TextView::doCommand(selector);
}

void TextField::setSelectedRange(Utf16Range range) {
    TextView::setSelectedRange(range);
    keepCaretInSight();
}

void TextField::didChangeText() {
    TextView::didChangeText();
    keepCaretInSight();
}

void TextField::setFrame(const Rect& frame) {
    const double lineHeight = font_.defaultLineHeight();
    // Half of the height left over by the line goes above it: a frame 26 high with a line height
    // of 16 gives an inset of 5. A frame lower than the line gives 0.
    setTextContainerInset({horizontalInset, std::max(0.0, (frame.height() - lineHeight) / 2)});
    TextView::setFrame(frame);
    // One line that runs on to the right: the field scrolls instead of wrapping.
    textContainer().setSize({TextContainer::unlimited, TextContainer::unlimited});
    // Comes after the base setFrame and setSize, since the base class sets the container to the
    // frame's width and the caret's place depends on the final layout.
    keepCaretInSight();
}

bool TextField::becomeFirstResponder() {
    const ViewHost* h = host();
    if (!h || !h->currentMouseEvent()) TextView::setSelectedRange({0, static_cast<std::int64_t>(string().size())});
    keepCaretInSight();
    return TextView::becomeFirstResponder();
}

bool TextField::moveKeyboard(int step) {
    ViewHost* h = host();
    if (!h || !h->rootView()) return false;
    std::vector<TextField*> fields;
    collectFields(*h->rootView(), fields);
    const auto at = std::find(fields.begin(), fields.end(), this);
    // True means the key is used up even when there is nowhere to go; false, above, is for a field
    // without a host or root view.
    if (at == fields.end() || fields.size() < 2) return true;
    const auto count = static_cast<std::ptrdiff_t>(fields.size());
    // Adding count before the remainder keeps a step back from the first field positive: with 3
    // fields, (0 - 1 + 3) % 3 is 2, the last one.
    const std::ptrdiff_t next = ((at - fields.begin()) + step + count) % count;
    h->makeFirstResponder(fields[static_cast<std::size_t>(next)]);
    return true;
}

void TextField::keepCaretInSight() {
    const double width = frame().width();
    if (width <= 2 * horizontalInset) return;
    const Utf16Range selection = selectedRange();
    const std::int64_t head = selection.end();
    // Works in the view's coordinates with a margin of horizontalInset on both sides. In a field
    // 100 wide at offset 0, a caret at 150 lies past 94, so the offset becomes 150 - 100 + 6 = 56.
    // The selection's end counts as the caret, whichever end is moving.
    const double caret = layoutManager().boundingRect({head, 0}).x() + horizontalInset;
    const double textWidth = layoutManager().usedRect().width() + 2 * horizontalInset;
    double offset = bounds().origin.x;
    if (caret < offset + horizontalInset) offset = caret - horizontalInset;
    if (caret > offset + width - horizontalInset) offset = caret - width + horizontalInset;
    // Never more than the text needs: a shortened text slides back into view.
    offset = std::clamp(offset, 0.0, std::max(0.0, textWidth - width + 1));
    if (std::abs(offset - bounds().origin.x) > 0.01) setBoundsOrigin({offset, 0});
    setNeedsDisplay();
}

void TextField::draw(GraphicsContext& context, const Rect& dirty) {
    const Rect shown = bounds();
    Path bezel;
    // Half a point in, a stroke one point wide lies exactly inside the bounds; the focus ring
    // below, two points wide, is inset by one for the same reason.
    bezel.addRoundedRect(shown.insetBy(0.5, 0.5), fieldCornerRadius, fieldCornerRadius);
    context.saveState();
    context.setFillColor(SystemColors::textBackground());
    context.fill(bezel);
    context.setStrokeColor(SystemColors::tertiaryLabel());
    context.setLineWidth(1);
    context.stroke(bezel);
    context.restoreState();

    context.saveState();
    context.clip(shown.insetBy(horizontalInset - 2, 1));
    if (string().empty() && !placeholder_.empty()) {
        const TextLine line(AttributedString(placeholder_, {{AttributeKey::font(), font_},
                                                            {AttributeKey::foregroundColor(),
                                                             ColorValue(SystemColors::tertiaryLabel())}}),
                            font_);
        const Point origin = textContainerOrigin();
        context.drawTextLine(line, {origin.x, origin.y + font_.ascender()});
    }
    TextView::draw(context, dirty);
    context.restoreState();

    if (isFirstResponder()) {
        Path ring;
        ring.addRoundedRect(shown.insetBy(1, 1), fieldCornerRadius - 0.5, fieldCornerRadius - 0.5);
        context.saveState();
        context.setStrokeColor(SystemColors::controlAccent());
        context.setLineWidth(2);
        context.stroke(ring);
        context.restoreState();
    }
}

}  // namespace tovu::ui
