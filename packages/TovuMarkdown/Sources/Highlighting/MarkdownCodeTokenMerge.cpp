#include "TovuMarkdown/Highlighting/MarkdownCodeTokenMerge.h"

#include <algorithm>
#include <set>

namespace tovu::MarkdownCodeHighlighter {

int kindPriority(MarkdownCodeTokenKind kind) {
    switch (kind) {
        case MarkdownCodeTokenKind::comment:
            return 10;
        case MarkdownCodeTokenKind::function:
            return 9;
        case MarkdownCodeTokenKind::property:
            return 8;
        case MarkdownCodeTokenKind::type:
            return 7;
        case MarkdownCodeTokenKind::attribute:
            return 6;
        case MarkdownCodeTokenKind::constant:
            return 5;
        case MarkdownCodeTokenKind::keyword:
            return 4;
        case MarkdownCodeTokenKind::number:
            return 3;
        case MarkdownCodeTokenKind::string:
            return 2;
    }
    return 0;
}

namespace {

struct Layered {
    MarkdownCodeToken token;
    bool semantic = false;
    std::size_t order = 0;
};

struct Event {
    int64_t position = 0;
    bool isStart = false;
    std::size_t index = 0;
};

}  // namespace

std::vector<MarkdownCodeToken> merging(const std::vector<MarkdownCodeToken>& lexical,
                                       const std::vector<MarkdownCodeToken>& semantic) {
    std::vector<Layered> layered;
    layered.reserve(lexical.size() + semantic.size());
    for (const auto& token : lexical) layered.push_back(Layered{token, false, layered.size()});
    for (const auto& token : semantic) layered.push_back(Layered{token, true, layered.size()});

    std::vector<Event> events;
    events.reserve(layered.size() * 2);
    for (std::size_t i = 0; i < layered.size(); ++i) {
        const auto& range = layered[i].token.range;
        if (range.length <= 0) continue;
        events.push_back(Event{range.location, true, i});
        events.push_back(Event{range.end(), false, i});
    }
    std::vector<MarkdownCodeToken> result;
    if (events.empty()) return result;
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.position < b.position; });

    // Ascending by the winner's keys: the last element wins.
    const auto weaker = [&layered](std::size_t a, std::size_t b) {
        const Layered& x = layered[a];
        const Layered& y = layered[b];
        const bool xComment = x.token.kind == MarkdownCodeTokenKind::comment;
        const bool yComment = y.token.kind == MarkdownCodeTokenKind::comment;
        if (xComment != yComment) return yComment;
        if (x.semantic != y.semantic) return y.semantic;
        if (x.token.range.length != y.token.range.length) return x.token.range.length > y.token.range.length;
        const int xPriority = kindPriority(x.token.kind);
        const int yPriority = kindPriority(y.token.kind);
        if (xPriority != yPriority) return xPriority < yPriority;
        return x.order < y.order;
    };
    std::set<std::size_t, decltype(weaker)> active(weaker);

    std::size_t e = 0;
    while (e < events.size()) {
        const int64_t x = events[e].position;
        std::size_t next = e;
        // Ends before starts at one position.
        for (std::size_t k = e; k < events.size() && events[k].position == x; ++k)
            if (!events[k].isStart) active.erase(events[k].index);
        for (; next < events.size() && events[next].position == x; ++next)
            if (events[next].isStart) active.insert(events[next].index);
        if (next < events.size() && !active.empty()) {
            const int64_t y = events[next].position;
            const MarkdownCodeTokenKind kind = layered[*active.rbegin()].token.kind;
            if (!result.empty() && result.back().kind == kind && result.back().range.end() == x) {
                result.back().range.length = y - result.back().range.location;
            } else {
                result.push_back(MarkdownCodeToken{kind, {x, y - x}});
            }
        }
        e = next;
    }
    return result;
}

}  // namespace tovu::MarkdownCodeHighlighter
