/*
 * Flattens two lists of possibly overlapping tokens into one list in which no stretch is covered
 * twice. Each token becomes a start and an end event, and a sweep over the sorted events keeps the
 * set of tokens covering the current stretch, ordered by strength. Between two neighbouring
 * positions the strongest one gives the kind. For example, a lexical string over 0 to 10 and a
 * semantic property over 3 to 6 give string 0 to 3, property 3 to 6 and string 6 to 10.
 */
#include "TovuMarkdown/Highlighting/MarkdownCodeTokenMerge.h"

#include <algorithm>
#include <vector>

namespace tovu::MarkdownCodeHighlighter {

// Used by merging() only as a late tie-break, between tokens of the same origin and length.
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

// A token with what the comparison needs besides its range and kind: which list it came from and
// its place in the joined list. The place is unique, so no two entries compare as equal.
struct Layered {
    MarkdownCodeToken token;
    bool semantic = false;
    std::size_t order = 0;
};

// One edge of a token; `index` points into the layered list, so both edges of a token carry the
// same one.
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
    // The size before the push is the index the token gets, so `order` and the position in
    // `layered` agree.
    for (const auto& token : lexical) layered.push_back(Layered{token, false, layered.size()});
    for (const auto& token : semantic) layered.push_back(Layered{token, true, layered.size()});

    std::vector<Event> events;
    events.reserve(layered.size() * 2);
    for (std::size_t i = 0; i < layered.size(); ++i) {
        const auto& range = layered[i].token.range;
        // An empty token would end where it starts. Ends are handled first, so its end would find
        // nothing to remove and the token would stay active to the end of the sweep.
        if (range.length <= 0) continue;
        events.push_back(Event{range.location, true, i});
        events.push_back(Event{range.end(), false, i});
    }
    std::vector<MarkdownCodeToken> result;
    if (events.empty()) return result;
    // The order of events at one position does not matter, as the sweep goes through them twice,
    // first for ends and then for starts.
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.position < b.position; });

    // Ascending by the winner's keys: the last element wins.
    const auto weaker = [&layered](std::size_t a, std::size_t b) {
        const Layered& x = layered[a];
        const Layered& y = layered[b];
        const bool xComment = x.token.kind == MarkdownCodeTokenKind::comment;
        const bool yComment = y.token.kind == MarkdownCodeTokenKind::comment;
        // If just one of the two is a comment, the other is weaker, even when that other came from
        // tree-sitter and is shorter.
        if (xComment != yComment) return yComment;
        if (x.semantic != y.semantic) return y.semantic;
        // The longer token is the weaker one, so a nested token shows through the one around it.
        if (x.token.range.length != y.token.range.length) return x.token.range.length > y.token.range.length;
        const int xPriority = kindPriority(x.token.kind);
        const int yPriority = kindPriority(y.token.kind);
        if (xPriority != yPriority) return xPriority < yPriority;
        return x.order < y.order;
    };
    // The tokens covering the stretch, weakest first. Usually a handful, so a sorted vector beats a
    // tree's node per token; nested ones mostly come and go at its strong end.
    std::vector<std::size_t> active;

    std::size_t e = 0;
    while (e < events.size()) {
        const int64_t x = events[e].position;
        std::size_t next = e;
        // Ends before starts at one position.
        for (std::size_t k = e; k < events.size() && events[k].position == x; ++k)
            if (!events[k].isStart) {
                // `weaker` orders every token apart (by order at last), so this is the token itself.
                const auto at = std::lower_bound(active.begin(), active.end(), events[k].index, weaker);
                if (at != active.end() && *at == events[k].index) active.erase(at);
            }
        for (; next < events.size() && events[next].position == x; ++next)
            if (events[next].isStart)
                active.insert(std::upper_bound(active.begin(), active.end(), events[next].index, weaker),
                              events[next].index);
        // All edges at `x` are now applied, so `active` is constant up to the next position. With
        // no next position, every token has ended.
        if (next < events.size() && !active.empty()) {
            const int64_t y = events[next].position;
            const MarkdownCodeTokenKind kind = layered[active.back()].token.kind;
            // Joins pieces that touch: keywords over 0 to 3 and 3 to 6 become one over 0 to 6.
            // After a gap the end differs from `x`, so a new token starts.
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
