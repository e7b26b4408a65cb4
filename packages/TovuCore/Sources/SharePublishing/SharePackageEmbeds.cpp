#include "TovuCore/SharePublishing/SharePackage.h"

#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/PercentEncoding.h"
#include "TovuPlatform/text/Regex.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace tovu {

namespace {

struct Replacement {
    std::size_t location;
    std::size_t length;
    std::string text;
};

struct Span {
    std::size_t location;
    std::size_t end;
};

using Range = platform::TextRange;

// One embed found: the whole of it and its target group.
struct Found {
    Range whole;
    Range group;
};

constexpr std::size_t none = std::string_view::npos;

// The length of the white space that starts at `at` as the embed grammar counts it (tab, line
// feed, form feed, carriage return and the separators of Unicode's Z categories), or 0.
std::size_t spaceAt(std::string_view line, std::size_t at) {
    const auto byte = [&](std::size_t n) {
        return at + n < line.size() ? static_cast<unsigned char>(line[at + n]) : 0;
    };
    switch (byte(0)) {
        case ' ':
        case '\t':
        case '\n':
        case '\f':
        case '\r':
            return 1;
        case 0xC2:  // U+00A0
            return byte(1) == 0xA0 ? 2 : 0;
        case 0xE1:  // U+1680
            return byte(1) == 0x9A && byte(2) == 0x80 ? 3 : 0;
        case 0xE2:  // U+2000-U+200A, U+2028, U+2029, U+202F, U+205F
            if (byte(1) == 0x80) {
                const unsigned third = byte(2);
                return (third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 || third == 0xAF ? 3 : 0;
            }
            return byte(1) == 0x81 && byte(2) == 0x9F ? 3 : 0;
        case 0xE3:  // U+3000
            return byte(1) == 0x80 && byte(2) == 0x80 ? 3 : 0;
        default:
            return 0;
    }
}

std::size_t skipSpaces(std::string_view line, std::size_t at) {
    while (const std::size_t length = spaceAt(line, at)) at += length;
    return at;
}

// The first place at or after a given one that `stops` says ends a run, remembering its last
// answer: the scanners below ask from places that only grow, so each byte is looked at once.
template <typename Stops>
class NextStop {
public:
    NextStop(std::string_view line, Stops stops) : line_(line), stops_(stops) {}

    std::size_t from(std::size_t at) {
        if (at >= asked_ && at <= answer_) return answer_;
        asked_ = at;
        while (at < line_.size() && !stops_(line_, at)) ++at;
        answer_ = at;
        return answer_;
    }

private:
    std::string_view line_;
    Stops stops_;
    std::size_t asked_ = none;
    std::size_t answer_ = none;
};

template <typename Stops>
NextStop<Stops> nextStop(std::string_view line, Stops stops) {
    return NextStop<Stops>(line, stops);
}

// Every "![[inner]]" of the line, left to right and without overlaps: the inner text is one or
// more characters other than "[", "]" and line feed. Since the inner text holds no "]", it ends at
// the first one, and a start that fails takes no more than the scan to the next bracket.
std::vector<Found> wikiEmbeds(std::string_view line) {
    std::vector<Found> found;
    std::size_t at = 0;
    while ((at = line.find("![[", at)) != none) {
        const std::size_t inner = at + 3;
        const std::size_t stop = line.find_first_of("[]\n", inner);
        if (stop != none && stop > inner && line.substr(stop, 2) == "]]") {
            found.push_back({{at, stop + 2 - at}, {inner, stop - inner}});
            at = stop + 2;
        } else {
            at += 1;
        }
    }
    return found;
}

// Every Markdown image "![alt](destination "title")" of the line, left to right and without
// overlaps: alt text without "]" or line feed, white space allowed around the destination, which
// is "<…>" without ">" or line feed inside, or a run of characters other than ")" and white space,
// and an optional title in double quotes after white space. Each piece of that grammar has one
// way to match, so a start is decided by scanning forward, and what follows a "](" or a
// destination is worked out once however many starts lead to it: a line of thousands of "![" or
// of unclosed titles costs time in proportion to its length.
std::vector<Found> markdownImages(std::string_view line) {
    auto altStop =
        nextStop(line, [](std::string_view text, std::size_t at) { return text[at] == ']' || text[at] == '\n'; });
    auto bareStop =
        nextStop(line, [](std::string_view text, std::size_t at) { return text[at] == ')' || spaceAt(text, at) > 0; });
    auto angleStop =
        nextStop(line, [](std::string_view text, std::size_t at) { return text[at] == '>' || text[at] == '\n'; });
    auto quoteStop =
        nextStop(line, [](std::string_view text, std::size_t at) { return text[at] == '"' || text[at] == '\n'; });

    // Where the image ends when its destination ends at `after`: the optional title, white space
    // and ")"; none when that does not follow.
    std::unordered_map<std::size_t, std::size_t> closings;
    const auto closing = [&](std::size_t after) -> std::size_t {
        if (const auto known = closings.find(after); known != closings.end()) return known->second;
        std::size_t end = none;
        const std::size_t spaced = skipSpaces(line, after);
        if (spaced > after && spaced < line.size() && line[spaced] == '"') {
            const std::size_t quote = quoteStop.from(spaced + 1);
            if (quote < line.size() && line[quote] == '"') {
                const std::size_t close = skipSpaces(line, quote + 1);
                if (close < line.size() && line[close] == ')') end = close + 1;
            }
        }
        if (end == none && spaced < line.size() && line[spaced] == ')') end = spaced + 1;
        closings.emplace(after, end);
        return end;
    };

    // The destination and the image's end for the "(" at `open`.
    struct Tail {
        Range destination;
        std::size_t end = none;
    };
    const auto tail = [&](std::size_t open) -> Tail {
        const std::size_t start = skipSpaces(line, open + 1);
        if (start >= line.size()) return {};
        if (line[start] == '<') {
            const std::size_t angle = angleStop.from(start + 1);
            if (angle < line.size() && line[angle] == '>' && angle > start + 1) {
                if (const std::size_t end = closing(angle + 1); end != none) return {{start, angle + 1 - start}, end};
            }
        }
        const std::size_t stop = bareStop.from(start);
        if (stop == start) return {};
        return {{start, stop - start}, closing(stop)};
    };

    std::vector<Found> found;
    std::size_t tailOpen = none;
    Tail tailFound;
    std::size_t at = 0;
    while ((at = line.find("![", at)) != none) {
        const std::size_t alt = altStop.from(at + 2);
        if (alt >= line.size()) break;  // no "]" left on the line: no later start can match
        if (line[alt] != ']' || alt + 1 >= line.size() || line[alt + 1] != '(') {
            at += 1;
            continue;
        }
        // Every start whose alt text ends at the same "]" shares what follows it.
        if (tailOpen != alt + 1) {
            tailOpen = alt + 1;
            tailFound = tail(tailOpen);
        }
        if (tailFound.end == none) {
            at += 1;
            continue;
        }
        found.push_back({{at, tailFound.end - at}, tailFound.destination});
        at = tailFound.end;
    }
    return found;
}

// The code spans of the line: a run of backticks opens one, and the first later place where as
// many stand in a row (maybe the start of a longer run) closes it; an opener that never closes
// ends the search. Runs are walked whole, so a long opener does not make the search quadratic.
std::vector<Span> codeSpans(std::string_view line) {
    std::vector<Span> spans;
    std::size_t at = 0;
    const auto runEnd = [&](std::size_t from) {
        while (from < line.size() && line[from] == '`') ++from;
        return from;
    };
    while (true) {
        const std::size_t open = line.find('`', at);
        if (open == none) break;
        const std::size_t run = runEnd(open);
        const std::size_t ticks = run - open;
        std::size_t close = none;
        for (std::size_t next = line.find('`', run); next != none; next = line.find('`', runEnd(next))) {
            if (runEnd(next) - next >= ticks) {
                close = next;
                break;
            }
        }
        if (close == none) break;
        spans.push_back({open, close + ticks});
        at = close + ticks;
    }
    return spans;
}

// Whether the range overlaps one of the spans, which lie in order without overlapping.
bool overlapsCode(const Range& range, const std::vector<Span>& spans) {
    if (range.length == 0) return false;
    const auto after = std::upper_bound(spans.begin(), spans.end(), range.location,
                                        [](std::size_t location, const Span& span) { return location < span.end; });
    return after != spans.end() && after->location < range.end();
}

std::size_t trimmedStart(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    return first == std::string_view::npos ? text.size() : first;
}

std::string_view trimmed(std::string_view text) {
    text.remove_prefix(trimmedStart(text));
    const auto last = text.find_last_not_of(" \t");
    return text.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

bool startsWithWebScheme(std::string_view text) {
    const std::string lowered = platform::lowercasedASCII(text.substr(0, 6));
    return lowered.starts_with("http:") || lowered.starts_with("https:");
}

}  // namespace

std::string SharePackage::rewritingEmbeds(std::string_view line, const EmbedResolver& resolver) {
    if (line.find("![") == std::string_view::npos) return std::string(line);
    const std::vector<Span> spans = codeSpans(line);
    std::vector<Replacement> replacements;

    for (const auto& match : wikiEmbeds(line)) {
        if (overlapsCode(match.whole, spans)) continue;
        const Range inner = match.group;
        const std::string_view innerText = line.substr(inner.location, inner.length);
        const std::size_t cut = std::min(innerText.find_first_of("|#"), innerText.size());
        const std::string target(trimmed(innerText.substr(0, cut)));
        if (auto answer = resolver(target)) replacements.push_back({inner.location, cut, std::move(*answer)});
    }

    for (const auto& match : markdownImages(line)) {
        if (overlapsCode(match.whole, spans)) continue;
        Range destination = match.group;
        if (line[destination.location] == '<') {
            // A bare "<" is a destination too; without its brackets nothing is left of it.
            destination.location += 1;
            destination.length = destination.length >= 2 ? destination.length - 2 : 0;
        }
        const std::string_view text = line.substr(destination.location, destination.length);
        if (startsWithWebScheme(text)) continue;
        const std::string_view target = text.substr(0, std::min(text.find('#'), text.size()));
        const std::string decoded = platform::removingPercentEncoding(target).value_or(std::string(target));
        auto answer = resolver(decoded);
        if (!answer) continue;
        std::string written = decoded != target ? platform::addingPathPercentEncoding(*answer) : std::move(*answer);
        replacements.push_back({destination.location, target.size(), std::move(written)});
    }

    std::stable_sort(replacements.begin(), replacements.end(),
                     [](const Replacement& a, const Replacement& b) { return a.location > b.location; });
    std::string rewritten(line);
    for (const auto& replacement : replacements) {
        rewritten.replace(replacement.location, replacement.length, replacement.text);
    }
    return rewritten;
}

}  // namespace tovu
