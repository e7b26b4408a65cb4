#pragma once

#include "TovuMarkdown/Reminders/MarkdownReminderAgenda.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovu::platform {
class MainQueue;
}

// Keeps an agenda entry the user just ticked in its old place, drawn ticked, for ten seconds
// before it may move to where the fresh agenda puts it. Holds go by the entry's place (note and
// line), so the fresh copy of a held line is hidden even after its token text changed.
//
// Main thread only. Each hold's release is a delayed item on the given main queue that keeps only a
// weak reference, so a pending release neither keeps the object alive nor acts after it is gone;
// holding a place again renews its token, and the older release then does nothing.
namespace tovu {

class MarkdownReminderListHolds : public std::enable_shared_from_this<MarkdownReminderListHolds> {
public:
    static constexpr std::chrono::seconds holdDuration{10};

    static std::shared_ptr<MarkdownReminderListHolds> make(platform::MainQueue& queue);

    // Holds the ticked item at its position in the sections as shown (position 0 when absent).
    void hold(const MarkdownReminderAgenda::Item& item, const std::vector<MarkdownReminderAgenda::SectionItems>& shown);
    // Ends the hold of the place when the token is the held one, or when none is given.
    void release(const std::string& place, std::optional<platform::Uuid> token = std::nullopt);
    bool isHolding(const std::string& place) const;
    // The sections with every held entry back at its old position in its old section (that
    // section made again when the fresh agenda has none), fresh copies of held lines left out and
    // no section empty.
    std::vector<MarkdownReminderAgenda::SectionItems> applied(
        std::vector<MarkdownReminderAgenda::SectionItems> sections) const;

    // Called after every change of the holds.
    void setOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }

private:
    explicit MarkdownReminderListHolds(platform::MainQueue& queue) : queue_(queue) {}

    struct Held {
        MarkdownReminderAgenda::Item item;
        std::size_t index = 0;
        platform::Uuid token;
    };

    platform::MainQueue& queue_;
    std::map<std::string, Held> held_;
    std::function<void()> onChange_;
};

}  // namespace tovu
