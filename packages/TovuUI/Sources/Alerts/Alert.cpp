/*
 * Builds a sheet whose content is placed by hand and reports the pressed button's response once
 * the sheet has ended. The text setters and the add functions change the content and call
 * layout(), which stacks everything from the top down and sizes the content view. The two texts
 * are not subviews: ContentView draws them in rectangles that layout() leaves there. A button's
 * action calls end(), which stores the response and closes the sheet, and didEndSheet() hands it
 * to the completion. The view tree owns the views; the alert keeps plain pointers into it.
 */
#include "TovuUI/Alerts/Alert.h"

#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Graphics/TextInRect.h"

#include <algorithm>
#include <cmath>

namespace tovu::ui {
namespace {

constexpr double messageSize = 13;
constexpr double informativeSize = 11;
constexpr double buttonSpacing = 8;
constexpr double minimumButtonWidth = 72;

Font messageFont() { return Font::system(messageSize, FontWeight::bold); }
Font informativeFont() { return Font::system(informativeSize); }

AttributedString styled(const std::u16string& text, const Font& font) {
    return AttributedString(
        text, {{AttributeKey::font(), font}, {AttributeKey::foregroundColor(), ColorValue(SystemColors::label())}});
}

// The height wrapped text takes at a width.
double wrappedHeight(const std::u16string& text, const Font& font, double width) {
    if (text.empty()) return 0;
    // The height is practically unlimited, so only the width shapes the lines.
    const auto lines = layoutTextInRect(styled(text, font), {width, 1e6}, TextRectBreaking::wordWrap, font);
    if (lines.empty()) return 0;
    const TextRectLine& last = lines.back();
    // A line's top already counts the lines above it, so the last line is enough: top 16, ascent
    // 12, descent 3 and leading 1 give 32.
    return last.top + last.line.ascent() + last.line.descent() + last.line.leading();
}

}  // namespace

// The sheet's background, message and informative text; Escape presses the "Cancel" button.
class Alert::ContentView final : public View {
public:
    explicit ContentView(Alert& alert) : alert_(alert) {}

    // Written by Alert::layout() and read by draw(), so a change of text needs a new layout before
    // it is drawn.
    Rect messageRect, informativeRect;

    void draw(GraphicsContext& context, const Rect& dirty) override {
        context.setFillColor(SystemColors::windowBackground());
        context.fill(dirty);
        // An edge, so that a light sheet still stands apart from the light text under it.
        context.setStrokeColor(SystemColors::separator());
        context.setLineWidth(1);
        // Inset by half the line width, so the whole stroke falls inside the bounds instead of
        // being half cut off.
        context.stroke(bounds().insetBy(0.5, 0.5));
        drawTextInRect(context, styled(alert_.messageText(), messageFont()), messageRect, TextRectBreaking::wordWrap,
                       messageFont());
        drawTextInRect(context, styled(alert_.informativeText(), informativeFont()), informativeRect,
                       TextRectBreaking::wordWrap, informativeFont());
    }

    bool performKeyEquivalent(const KeyEvent& event) override {
        // Caps Lock is masked out, so Escape works with it on; another device-independent modifier
        // sends the event to the base class.
        if (event.key == Key::escape && (event.modifiers & deviceIndependentModifiers & ~capsLockKey) == 0) {
            if (Button* cancel = alert_.cancelButton()) {
                cancel->action(*cancel);
                return true;
            }
        }
        return View::performKeyEquivalent(event);
    }

private:
    Alert& alert_;
};

Alert::Alert(platform::MainQueue* queue) : Sheet(queue), queue_(queue) {
    auto content = std::make_unique<ContentView>(*this);
    // Taken before the move below, which hands ownership to the host.
    content_ = content.get();
    host().setRootView(std::move(content));
    fieldsView_ = content_->addSubview(std::make_unique<View>());
}

Alert::~Alert() = default;

void Alert::setMessageText(std::u16string text) {
    messageText_ = std::move(text);
    layout();
}

void Alert::setInformativeText(std::u16string text) {
    informativeText_ = std::move(text);
    layout();
}

Button* Alert::addButton(std::u16string title) {
    const bool first = buttons_.empty();
    // Counted before the button is added: the first gets 1000, the third 1002.
    const Response response = firstButtonReturn + static_cast<Response>(buttons_.size());
    auto button = std::make_unique<Button>();
    button->isDefault = first;
    const Font font = Font::system(Font::defaultSize);
    button->setTitle(title, font, first ? ColorValue(Color::white()) : ColorValue(SystemColors::label()));
    button->setBorderShape(Button::BorderShape::capsule);
    button->setAccessibilityLabel(platform::toUTF8(title));
    button->action = [this, response](Button&) { end(response); };
    buttons_.push_back(static_cast<Button*>(content_->addSubview(std::move(button))));
    layout();
    return buttons_.back();
}

// A button without an action is passed over, because Escape calls the action directly.
Button* Alert::cancelButton() const {
    for (Button* button : buttons_)
        if (button->title() == u"Cancel" && !button->isHidden() && button->action) return button;
    return nullptr;
}

std::unique_ptr<Label> Alert::caption(const std::u16string& text) {
    auto label = std::make_unique<Label>();
    label->setText(text);
    label->setFont(Font::system(informativeSize, FontWeight::medium));
    label->setTextColor(SystemColors::secondaryLabel());
    label->setAccessibilityRole(View::AccessibilityRole::staticText);
    return label;
}

TextField* Alert::addTextField(const std::u16string& captionText, const std::u16string& value,
                               std::u16string placeholder) {
    // The caption has to go in before its field, as layout() places the subviews in the order they
    // were added.
    fieldsView_->addSubview(caption(captionText));
    auto field = std::make_unique<TextField>(Rect{0, 0, fieldWidth, TextField::defaultHeight});
    field->setStringValue(value);
    field->setPlaceholder(std::move(placeholder));
    if (queue_) field->setMainQueue(queue_);
    fields_.push_back(static_cast<TextField*>(fieldsView_->addSubview(std::move(field))));
    layout();
    return fields_.back();
}

// Null takes the accessory away. The view has to arrive with its size set, since layout() moves it
// but keeps its width and height.
View* Alert::setAccessoryView(std::unique_ptr<View> view) {
    if (accessory_) accessory_->removeFromSuperview();
    accessory_ = view ? content_->addSubview(std::move(view)) : nullptr;
    layout();
    return accessory_;
}

Size Alert::size() {
    // Laid out afresh, so that a size the caller has since given the accessory counts.
    layout();
    return content_->frame().size;
}

// Settles the width first, because the wrapped texts' heights depend on it, then runs y down
// through message, informative text, fields, accessory and buttons. An absent part adds neither
// its height nor the gap before it.
void Alert::layout() {
    // The fields: caption, field, and the larger gap before the next caption.
    double fieldsHeight = 0;
    for (const auto& sub : fieldsView_->subviews()) {
        // The container holds only captions and fields, so the type tells them apart. The first
        // caption is at 0 and its field at 17 + 4 = 21; the next caption starts 10 below that
        // field's end.
        const bool isField = dynamic_cast<TextField*>(sub.get()) != nullptr;
        if (isField) {
            sub->setFrame({0, fieldsHeight, fieldWidth, TextField::defaultHeight});
            fieldsHeight += TextField::defaultHeight;
        } else {
            if (fieldsHeight > 0) fieldsHeight += fieldSpacing;
            sub->setFrame({0, fieldsHeight, fieldWidth, captionHeight});
            fieldsHeight += captionHeight + captionSpacing;
        }
    }
    double width = minimumContentWidth;
    if (!fields_.empty()) width = std::max(width, fieldWidth);
    if (accessory_) width = std::max(width, accessory_->frame().width());
    double buttonsWidth = 0;
    for (Button* button : buttons_) {
        const Font font = Font::system(Font::defaultSize);
        // A title 40.2 wide gives ceil(68.2) = 69, raised to the minimum of 72, plus 8 of spacing.
        // The placing loop below repeats this width formula, and the two must agree or the row
        // will not fit the width.
        buttonsWidth +=
            std::max(minimumButtonWidth, std::ceil(font.width(button->title().value_or(u"")) + 28)) + buttonSpacing;
    }
    // Takes off the spacing after the last button. Without buttons this is -8, which the maximum
    // discards.
    width = std::max(width, buttonsWidth - buttonSpacing);

    double y = margin;
    const double messageHeight = wrappedHeight(messageText_, messageFont(), width);
    content_->messageRect = {margin, y, width, messageHeight};
    y += messageHeight;
    if (!informativeText_.empty()) {
        y += 6;
        const double h = wrappedHeight(informativeText_, informativeFont(), width);
        content_->informativeRect = {margin, y, width, h};
        y += h;
    } else {
        content_->informativeRect = {};
    }
    fieldsView_->setHidden(fields_.empty());
    if (!fields_.empty()) {
        y += 14;
        fieldsView_->setFrame({margin, y, fieldWidth, fieldsHeight});
        y += fieldsHeight;
    }
    if (accessory_) {
        y += 14;
        const Size s = accessory_->frame().size;
        accessory_->setFrame({margin, y, s.width, s.height});
        y += s.height;
    }
    y += 20;
    // Starts at the right edge and works left. With a width of 300 x begins at 320, so a first
    // button 72 wide sits at 248 and a second one at 168.
    double x = margin + width;
    for (Button* button : buttons_) {
        const Font font = Font::system(Font::defaultSize);
        const double w = std::max(minimumButtonWidth, std::ceil(font.width(button->title().value_or(u"")) + 28));
        x -= w;
        button->setFrame({x, y, w, buttonHeight});
        x -= buttonSpacing;
    }
    if (!buttons_.empty()) y += buttonHeight;
    y += margin;
    content_->setFrame({0, 0, width + 2 * margin, y});
    content_->setNeedsDisplay();
}

bool Alert::beginSheetModal(View& view, std::function<void(Response)> completion) {
    // Checked before anything is stored, so a second call cannot replace the completion of the
    // sheet already shown.
    if (isShown()) return false;
    View* first = initialFirstResponder_ ? initialFirstResponder_ : fields_.empty() ? nullptr : fields_.front();
    setWindowTitle(messageText_);
    // Stored before the sheet begins, so it is in place however soon the sheet ends; a refusal
    // clears it again and releases what it captured.
    completion_ = std::move(completion);
    if (beginSheet(view, first)) return true;
    completion_ = nullptr;
    return false;
}

void Alert::end(Response response) {
    if (!isShown()) return;
    // Set before endSheet(), because didEndSheet() reads it.
    response_ = response;
    endSheet();
}

void Alert::didEndSheet() {
    // Moved to a local first, so the completion may begin this alert again with a new completion
    // without it being overwritten here. No member is touched after the call.
    const auto done = std::move(completion_);
    completion_ = nullptr;
    if (done) done(response_);
}

}  // namespace tovu::ui
