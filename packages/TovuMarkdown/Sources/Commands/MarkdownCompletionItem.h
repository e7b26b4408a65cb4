#pragma once

#include <optional>
#include <string>

namespace tovu {

// One offered completion: the text acceptance puts in place of the match's range (it may be
// empty), the row's title (the text when none is given) and an optional smaller second line. An
// action marks an item that stands for a step of a reminder rather than for text. Texts are UTF-8.
struct MarkdownCompletionItem {
    enum class Action { pickDate, pickTime, showRepeats, hideRepeats, finish };

    std::string text;
    std::string title;
    std::optional<std::string> subtitle;
    std::optional<Action> action;

    MarkdownCompletionItem() = default;
    explicit MarkdownCompletionItem(std::string text, std::optional<std::string> title = std::nullopt,
                                    std::optional<std::string> subtitle = std::nullopt,
                                    std::optional<Action> action = std::nullopt)
        : text(std::move(text)),
          title(title ? std::move(*title) : this->text),
          subtitle(std::move(subtitle)),
          action(action) {}

    // Whether the row shows a second line.
    bool hasSubtitle() const { return subtitle && !subtitle->empty(); }

    friend bool operator==(const MarkdownCompletionItem&, const MarkdownCompletionItem&) = default;
};

}  // namespace tovu
