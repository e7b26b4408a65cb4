/*
 * Drives a suggestion list from the text around the caret. `refresh` works out the trigger afresh
 * from the view's string and selection; fence languages and reminders are answered on the spot,
 * while note names and tags go out to the provider and come back through the main queue. Both ways
 * end in `show`, which matches the caret again before it displays anything, and an accepted item
 * is written back with the view's `apply`. `dismissedTrigger_` and `asked_` carry state between
 * refreshes and are cleared once no trigger matches.
 */
#include "TovuMarkdownEditor/TextView/MarkdownTextViewCompletions.h"

#include "TovuMarkdown/Document/MarkdownReminder.h"
#include "TovuMarkdown/Highlighting/MarkdownCodeLanguage.h"
#include "TovuMarkdown/Reminders/MarkdownReminderSuggestions.h"
#include "TovuMarkdownEditor/Commands/MarkdownCompletionList.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownBackingTextView.h"
#include "TovuPlatform/dates/Calendar.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuPlatform/text/Utf16Text.h"

#include <algorithm>

namespace tovu {

using platform::Utf16Range;
using Kind = MarkdownCompletionContext::Kind;

MarkdownTextViewCompletions::MarkdownTextViewCompletions(NativeMarkdownBackingTextView& view,
                                                         platform::MainQueue& queue)
    : twelveHour(&MarkdownReminder::localeUsesTwelveHourClock), view_(view), queue_(&queue) {}

MarkdownTextViewCompletions::~MarkdownTextViewCompletions() {
    // The token expires first, so queued provider answers and the list's accept callback find it
    // gone and leave this object alone.
    alive_.reset();
    if (list_) list_->hide();
}

std::optional<MarkdownTextViewCompletions::Match> MarkdownTextViewCompletions::match() const {
    const std::u16string_view text = view_.string();
    const Utf16Range selection = view_.selectedRange();
    if (selection.location < 0 || selection.location > static_cast<std::int64_t>(text.size())) return std::nullopt;
    const Utf16Range line = platform::lineRange(text, {selection.location, 0});
    std::vector<MarkdownCodeBlock> blocks = view_.currentCodeBlocks();
    // Keeps the blocks that touch the caret's line. The comparisons are strict: with the line at
    // 10..15, a block at 4..10 stays and one at 4..9 goes.
    std::erase_if(blocks, [&](const MarkdownCodeBlock& block) {
        return block.range.end() < line.location || block.range.location > line.end();
    });
    return MarkdownCompletionContext::match(text, selection, blocks);
}

bool MarkdownTextViewCompletions::isShown() const { return list_ && list_->panel().isVisible(); }

MarkdownCompletionList& MarkdownTextViewCompletions::ensureList() {
    if (!list_) {
        list_ = std::make_unique<MarkdownCompletionList>();
        std::weak_ptr<bool> alive = alive_;
        list_->onAccept = [this, alive](const MarkdownCompletionItem& item) {
            if (!alive.expired()) accept(item);
        };
    }
    return *list_;
}

void MarkdownTextViewCompletions::hide() {
    if (isShown()) list_->hide();
}

void MarkdownTextViewCompletions::refresh() {
    const auto current = view_.isEditable() && !view_.hasMarkedText() ? match() : std::nullopt;
    if (!current) {
        dismissedTrigger_.reset();
        asked_.reset();
        hide();
        return;
    }
    // A dismissal is keyed by where the trigger starts, not by its query: one starting at 12 stays
    // dismissed while typing makes it longer.
    if (dismissedTrigger_ == current->range.location) return;
    switch (current->kind) {
        case Kind::fenceLanguage: {
            std::vector<MarkdownCompletionItem> items;
            for (const auto& entry : MarkdownCodeLanguage::matching(platform::toUTF8(current->query)))
                items.emplace_back(entry.name, entry.title);
            show(std::move(items), *current);
            return;
        }
        case Kind::reminder:
            if (!allowsReminders) {
                hide();
                return;
            }
            show(MarkdownReminderSuggestions::items(platform::toUTF8(current->query), view_.reminderHooks().now(),
                                                    view_.reminderHooks().calendar(), twelveHour && twelveHour()),
                 *current);
            return;
        case Kind::reminderStep:
            hide();
            return;
        case Kind::wikilink:
        case Kind::tag: {
            // The whole match is compared, so a longer query at the same place is a new question.
            if (!provider || asked_ == current) return;
            asked_ = current;
            std::weak_ptr<bool> alive = alive_;
            // Copied out because the reply may run on another thread after this object is gone,
            // and must reach the queue without reading a member.
            platform::MainQueue* queue = queue_;
            const Match asked = *current;  // NOLINT(performance-unnecessary-copy-initialization): the answer comes
                                           // later, when *current may be another match
            provider(asked, [this, alive, queue, asked](std::vector<MarkdownCompletionItem> items) {
                // Answers may come from any thread: the view is touched only on the main queue.
                queue->async([this, alive, asked, items = std::move(items)]() mutable {
                    if (!alive.expired()) show(std::move(items), asked);
                });
            });
            return;
        }
    }
}

void MarkdownTextViewCompletions::show(std::vector<MarkdownCompletionItem> items, const Match& match) {
    const auto current = view_.isEditable() && !view_.hasMarkedText() ? this->match() : std::nullopt;
    if (!current || *current != match) return;  // stale: the caret left that trigger
    if (dismissedTrigger_ == match.range.location) return;
    // An empty answer also takes down a list that an earlier query left showing.
    if (items.empty()) {
        hide();
        return;
    }
    // Anchored at the trigger's start rather than the caret, so the list keeps its place while the
    // query grows.
    const ui::Rect rect = view_.firstRect({match.range.location, 0});
    ui::Rect anchor = rect;
    if (const ui::ViewHost* host = view_.host()) anchor.origin = host->screenPoint(rect.origin);
    MarkdownCompletionList& list = ensureList();
    if (!list.panel().presenter() && view_.host())
        if (auto presenter = ui::Panel::makePresenter(*view_.host())) list.panel().setPresenter(std::move(presenter));
    list.show(std::move(items), anchor);
}

bool MarkdownTextViewCompletions::handleKey(const ui::KeyEvent& event) {
    if (!isShown()) return false;
    switch (event.key) {
        case ui::Key::returnKey:
        case ui::Key::enter:
        case ui::Key::tab: {
            const auto item = list_->selection();
            return item && accept(*item);
        }
        case ui::Key::escape: {
            // The trigger is read from the text at this moment, since the query may have changed
            // since the list was filled.
            const auto current = match();
            dismissedTrigger_ = current ? std::optional<std::int64_t>(current->range.location) : std::nullopt;
            hide();
            return true;
        }
        case ui::Key::down:
            list_->moveSelection(1);
            return true;
        case ui::Key::up:
            list_->moveSelection(-1);
            return true;
        default:
            return false;
    }
}

bool MarkdownTextViewCompletions::accept(const MarkdownCompletionItem& item) {
    // Matched again so that the replaced range covers the query as it stands now, not as it was
    // when the list was shown.
    const auto current = match();
    if (!current) return false;
    hide();
    // Set before the edit, because the text and selection changes it causes may lead to a refresh
    // that would open the list again.
    dismissedTrigger_ = current->range.location;
    const std::u16string text = platform::toUTF16(item.text);
    // Counted in UTF-16 units, like the view's ranges: a trigger at 5 replaced by 8 units puts the
    // caret at 13.
    const std::int64_t end = current->range.location + static_cast<std::int64_t>(text.size());
    if (!view_.apply(MarkdownEdit{current->range, text, {end, 0}})) return false;
    // The text is read again after the edit. If "]]" stands at 13, where the inserted name ends,
    // the caret moves on to 15.
    if (current->kind == Kind::wikilink &&
        std::u16string_view(view_.string()).substr(static_cast<std::size_t>(end)).starts_with(u"]]"))
        view_.setSelectedRange({end + 2, 0});
    return true;
}

}  // namespace tovu
