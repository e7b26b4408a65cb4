/*
 * Merges recently ticked entries back into a freshly built agenda for a short time. hold() stores
 * a checked copy of an entry with its old index, applied() weaves the stored copies into the
 * sections it is given, and release() drops them, called directly or by the timer that hold()
 * starts. All three share one map keyed by place, and applied() only reads it.
 */
#include "TovuMarkdown/Reminders/MarkdownReminderListHolds.h"

#include "TovuPlatform/queues/MainQueue.h"

#include <algorithm>

namespace tovu {

using Agenda = MarkdownReminderAgenda;

// The constructor is private, so make_shared could not reach it. Shared ownership is required:
// without it weak_from_this() in hold() would be empty and the timed release would do nothing.
std::shared_ptr<MarkdownReminderListHolds> MarkdownReminderListHolds::make(platform::MainQueue& queue) {
    return std::shared_ptr<MarkdownReminderListHolds>(new MarkdownReminderListHolds(queue));
}

void MarkdownReminderListHolds::hold(const Agenda::Item& item, const std::vector<Agenda::SectionItems>& shown) {
    std::size_t index = 0;
    const auto section =
        std::find_if(shown.begin(), shown.end(), [&](const auto& s) { return s.section == item.section; });
    if (section != shown.end()) {
        const std::string id = item.id();
        const auto found =
            std::find_if(section->items.begin(), section->items.end(), [&](const auto& i) { return i.id() == id; });
        if (found != section->items.end()) index = static_cast<std::size_t>(found - section->items.begin());
    }
    const platform::Uuid token = platform::Uuid::random();
    const std::string place = item.place();
    // Holding the same place again overwrites the item, index and token together.
    held_[place] = Held{item.showingChecked(), index, token};
    if (onChange_) onChange_();
    std::weak_ptr<MarkdownReminderListHolds> weak = weak_from_this();
    queue_.asyncAfter(holdDuration, [weak, place, token] {
        if (const auto holds = weak.lock()) holds->release(place, token);
    });
}

void MarkdownReminderListHolds::release(const std::string& place, std::optional<platform::Uuid> token) {
    const auto found = held_.find(place);
    if (found == held_.end()) return;
    if (token && *token != found->second.token) return;
    held_.erase(found);
    // Reached only when a hold really ended; an unknown place or an outdated token returns earlier
    // without a call.
    if (onChange_) onChange_();
}

bool MarkdownReminderListHolds::isHolding(const std::string& place) const { return held_.contains(place); }

std::vector<Agenda::SectionItems> MarkdownReminderListHolds::applied(std::vector<Agenda::SectionItems> sections) const {
    if (held_.empty()) return sections;
    for (auto& section : sections) {
        std::erase_if(section.items, [&](const Agenda::Item& item) { return held_.contains(item.place()); });
    }
    std::vector<const Held*> ordered;
    for (const auto& [place, held] : held_) ordered.push_back(&held);
    // Lower indexes go in first, so each insert finds the earlier ones in place. With A at 0 and B
    // at 1 held and only C fresh, this gives A, B, C; the other order would give A, C, B.
    std::stable_sort(ordered.begin(), ordered.end(), [](const Held* a, const Held* b) { return a->index < b->index; });
    for (const Held* held : ordered) {
        const auto section = std::find_if(sections.begin(), sections.end(),
                                          [&](const auto& s) { return s.section == held->item.section; });
        if (section == sections.end()) {
            sections.push_back({held->item.section, {held->item}});
            continue;
        }
        // The fresh section may be shorter than the old one, so the index is capped at its end.
        const auto at = std::min(held->index, section->items.size());
        section->items.insert(section->items.begin() + static_cast<std::ptrdiff_t>(at), held->item);
    }
    // Done after the inserts, so a section whose only fresh entry was hidden can first get its
    // held one back.
    std::erase_if(sections, [](const auto& section) { return section.items.empty(); });
    // Sections made again were appended at the end and need moving to their proper rank.
    std::stable_sort(sections.begin(), sections.end(),
                     [](const auto& a, const auto& b) { return a.section < b.section; });
    return sections;
}

}  // namespace tovu
