/*
 * Keeps a single wake-up request and re-arms a short queue step until the wall clock has passed
 * it. schedule stores the instant and starts the first step; each step ends in check, which either
 * waits again or clears the request and calls the handler.
 */
#include "TovuMarkdown/Reminders/MarkdownRepeatProgressClock.h"

#include "TovuPlatform/queues/MainQueue.h"

#include <algorithm>
#include <chrono>

namespace tovu {

namespace {
// Past the instant by this much, so that a restyle reads the new day.
constexpr double delaySeconds = 0.5;
// The longest step waited on the monotonic clock before the wall clock is read again.
constexpr double stepSeconds = 60;
}  // namespace

std::shared_ptr<MarkdownRepeatProgressClock> MarkdownRepeatProgressClock::make(platform::MainQueue& queue,
                                                                               std::function<Date()> wallClock) {
    return std::shared_ptr<MarkdownRepeatProgressClock>(new MarkdownRepeatProgressClock(queue, std::move(wallClock)));
}

void MarkdownRepeatProgressClock::schedule(Date date) {
    // A later date is dropped, not queued: with midnight pending, a request for 06:00 leaves
    // nothing behind, so the owner has to ask again after the wake-up.
    if (fireDate_ && *fireDate_ <= date && step_) return;
    cancel();
    fireDate_ = date;
    waitStep();
}

void MarkdownRepeatProgressClock::cancel() {
    if (step_) step_->cancel();
    step_.reset();
    fireDate_.reset();
}

void MarkdownRepeatProgressClock::waitStep() {
    const double remaining = fireDate_->addingSeconds(delaySeconds).secondsSince(wallClock_());
    // An instant already past gives a wait of zero, never a negative one; 150 seconds left are
    // waited as about 60, 60 and 30.
    const double wait = std::clamp(remaining, 0.0, stepSeconds);
    std::weak_ptr<MarkdownRepeatProgressClock> weak = weak_from_this();
    step_ = queue_.asyncAfter(
        std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(wait)), [weak] {
            if (const auto clock = weak.lock()) clock->check();
        });
}

void MarkdownRepeatProgressClock::check() {
    if (!fireDate_) return;
    if (wallClock_() < fireDate_->addingSeconds(delaySeconds)) {
        waitStep();
        return;
    }
    // Cleared before the handler runs, so that a schedule call made inside it keeps its new
    // request.
    step_.reset();
    fireDate_.reset();
    if (onFire_) onFire_();
}

std::vector<platform::Utf16Range> MarkdownRepeatProgressClock::reminderParagraphs(std::u16string_view text) {
    std::vector<platform::Utf16Range> paragraphs;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t hit = text.find(u"(@", position);
        if (hit == std::u16string_view::npos) break;
        const auto paragraph = platform::paragraphRange(text, {static_cast<int64_t>(hit), 0});
        paragraphs.push_back(paragraph);
        // Going on from the paragraph's end lists a paragraph with several hits once; hit + 1
        // guarantees progress.
        position = std::max(static_cast<std::size_t>(paragraph.end()), hit + 1);
    }
    return paragraphs;
}

}  // namespace tovu
