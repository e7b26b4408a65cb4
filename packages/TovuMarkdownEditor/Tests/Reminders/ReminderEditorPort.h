#pragma once

#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuMarkdownEditor/TextView/MarkdownReminderTextViewHooks.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/Calendars.h"
#include "TovuUI/Fonts/TestFont.h"
#include "TovuUI/TextView/TextView.h"
#include "TovuUI/TextView/UndoManager.h"

#include <memory>
#include <string>

namespace tovu::testing {

using platform::Utf16Range;

// A text view of the view layer with the editor's layout manager and styler on the test font, as
// the editor's text view will lend itself: every edit through the view's change path (one undo
// step), the styler run again after it, and Edit as Text through the styler's revealed token.
class EditorPort : public MarkdownReminderTextViewPort {
public:
    // On the test font in its own host, or on the standard fonts in the given one.
    explicit EditorPort(ui::ViewHost* shownIn = nullptr) : host(shownIn ? *shownIn : ownHost_) {
        previous_ = ui::FontBackend::standard();
        if (!shownIn) ui::FontBackend::setStandard(std::make_shared<ui::TestFont>());
        auto view = std::make_unique<ui::TextView>(ui::Rect{0, 0, 600, 400}, nullptr,
                                                   std::make_unique<MarkdownLayoutManager>());
        text = view.get();
        text->setTextContainerInset({20, 10});
        host.setRootView(std::move(view));
        styler.now = [this] { return now; };
    }
    ~EditorPort() override { ui::FontBackend::setStandard(previous_); }

    void load(const std::u16string& note, int64_t caret) {
        text->setString(note);
        text->undoManager()->removeAllActions();
        restyle();
        text->setSelectedRange({caret, 0});
    }
    void restyle() { styler.applyFullStyling(text->textStorage(), text->selectedRange().location); }
    std::string string() const { return platform::toUTF8(text->string()); }

    ui::TextView& reminderTextView() override { return *text; }
    MarkdownLayoutManager* reminderLayoutManager() override {
        return dynamic_cast<MarkdownLayoutManager*>(&text->layoutManager());
    }
    bool applyReminderEdit(const MarkdownEdit& edit) override {
        ++applied;
        if (!text->isEditable() || text->hasMarkedText() || !text->shouldChangeText(edit.range, edit.replacement))
            return false;
        text->textStorage().replaceCharacters(edit.range, edit.replacement);
        text->didChangeText();
        text->setSelectedRange(edit.selectedRange);
        restyle();
        return true;
    }
    ui::UndoManager* reminderUndoManager() override { return text->undoManager(); }
    MarkdownReminder::Time reminderDefaultTime() const override { return {9, 0}; }
    bool revealReminderAsText(Utf16Range span) override {
        if (!coordinated) return false;
        host.makeFirstResponder(text);
        styler.revealedReminder = span.location;
        restyle();
        return true;
    }

    ui::ViewHost ownHost_;
    ui::ViewHost& host;
    ui::TextView* text = nullptr;
    MarkdownStyler styler;
    Date now = *newYork().gregorianDate(2026, 3, 4, 10, 20);  // a Wednesday
    bool coordinated = true;
    int applied = 0;

private:
    std::shared_ptr<const ui::FontBackend> previous_;
};

}  // namespace tovu::testing
