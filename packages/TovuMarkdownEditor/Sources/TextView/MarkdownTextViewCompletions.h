#pragma once

#include "TovuMarkdown/Commands/MarkdownCompletionContext.h"
#include "TovuMarkdown/Commands/MarkdownCompletionItem.h"
#include "TovuUI/Views/Events.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tovu::platform {
class MainQueue;
}

namespace tovu {

class MarkdownCompletionList;
class NativeMarkdownBackingTextView;

// The completion popup of the editor's text view: while the caret stands in a trigger (a note
// name after "[[", a tag after "#", a fence's language, a reminder after "@"), a list under the
// trigger offers items that replace it. Fence languages and reminders are offered here; note names
// and tags come from the host's provider. The text view owns one and calls `refresh` after typing,
// deletion and every selection change, and `handleKey` before its own key handling while the list
// shows.
//
// Contract: main thread only. Nothing is offered while the view is not editable or an input method
// composes. Escape hides the list and keeps it hidden for that trigger until the caret leaves every
// trigger; accepting an item does the same. A provider may answer late and from any thread: the
// answer is carried to the main queue and dropped unless the caret still stands in the very
// trigger it was asked for (kind, query and range) and the view still exists.
class MarkdownTextViewCompletions {
public:
    using Match = MarkdownCompletionContext::Match;
    using Reply = std::function<void(std::vector<MarkdownCompletionItem>)>;
    using Provider = std::function<void(const Match&, Reply)>;

    MarkdownTextViewCompletions(NativeMarkdownBackingTextView& view, platform::MainQueue& queue);
    ~MarkdownTextViewCompletions();
    MarkdownTextViewCompletions(const MarkdownTextViewCompletions&) = delete;
    MarkdownTextViewCompletions& operator=(const MarkdownTextViewCompletions&) = delete;

    // Answers note-name and tag triggers; without one they offer nothing.
    Provider provider;
    // Whether "@" offers reminder tokens (dated by the view's reminder clock and calendar).
    bool allowsReminders = true;
    // Whether suggested times are written on the twelve-hour clock; the locale's by default.
    std::function<bool()> twelveHour;

    // Where provider answers are carried to.
    void setQueue(platform::MainQueue& queue) { queue_ = &queue; }

    // The trigger under the caret, if any.
    std::optional<Match> match() const;
    // Shows, updates or hides the list for the trigger under the caret.
    void refresh();
    // A key while the list shows: Return, Enter and Tab accept the selected item (handled only when
    // one was accepted), Escape dismisses, the up and down arrows move the selection; false for
    // every other key, which goes on to the view.
    bool handleKey(const ui::KeyEvent& event);
    // Replaces the trigger under the caret with the item's text, the caret after it (and after a
    // "]]" already standing there for a note name); false when nothing was applied.
    bool accept(const MarkdownCompletionItem& item);
    void hide();

    bool isShown() const;
    // The list, once it was first needed (null before).
    MarkdownCompletionList* list() const { return list_.get(); }
    std::optional<std::int64_t> dismissedTrigger() const { return dismissedTrigger_; }

private:
    void show(std::vector<MarkdownCompletionItem> items, const Match& match);
    MarkdownCompletionList& ensureList();

    NativeMarkdownBackingTextView& view_;
    platform::MainQueue* queue_;
    std::unique_ptr<MarkdownCompletionList> list_;
    std::optional<std::int64_t> dismissedTrigger_;
    // The provider's last question, so that a repeated refresh of the same trigger asks once.
    std::optional<Match> asked_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovu
