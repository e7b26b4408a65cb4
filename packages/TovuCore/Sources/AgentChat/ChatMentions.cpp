/*
 * Finds the "@" query at the end of a text, ranks notes for it, writes the chosen mention and
 * later resolves the "[[...]]" links into notes and a context sentence. Ranking has two routes
 * that must agree: suggestions() walks an unsorted list through two bounded MostRecent lists,
 * while Candidates sorts once and then searches one joined text of folded titles. Both fold the
 * query with foldedQuery and put prefix matches before contains-only ones, newest first within
 * each group. Candidates hands a query to search, or to scan when it holds a NUL, the byte that
 * separates the titles. It changes no member after construction, so each call depends on its
 * arguments alone.
 */
#include "TovuCore/AgentChat/ChatMentions.h"

#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Graphemes.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace tovu::ChatMentions {

namespace {

// Counted in graphemes, not bytes: a query of 60 is accepted and one of 61 is refused.
constexpr std::size_t maximumQueryCharacters = 60;

// The scalar that ends just before `end`; U+FFFD for ill-formed bytes.
char32_t scalarBefore(std::string_view text, std::size_t end) {
    // Needs `end` to be at least 1. The walk back passes at most three continuation bytes, the
    // most a four-byte scalar can have.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const auto lead = static_cast<unsigned char>(text[start]);
    // The length the lead byte promises; 0 for a stray continuation byte, which can equal no real
    // distance and so ends as U+FFFD on the next line.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length != end - start) return U'\uFFFD';
    if (length == 1) return lead;
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. E2 80 A8 starts as 2, then becomes 0x80 and at last 0x2028.
    char32_t scalar = lead & (0x7F >> length);
    for (std::size_t index = start + 1; index < end; ++index) {
        scalar = (scalar << 6) | (static_cast<unsigned char>(text[index]) & 0x3F);
    }
    return scalar;
}

bool holdsLineBreak(std::string_view text) {
    for (const char byte : text) {
        // The range takes in line feed, vertical tab, form feed and carriage return.
        if (byte >= '\n' && byte <= '\r') return true;
    }
    // U+0085 is C2 85; U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
    return text.find("\xC2\x85") != std::string_view::npos || text.find("\xE2\x80\xA8") != std::string_view::npos ||
           text.find("\xE2\x80\xA9") != std::string_view::npos;
}

// Trimming comes before the callers' test for an empty query, so a query of spaces alone lists the
// newest notes. Titles are lower-cased but not trimmed.
std::string foldedQuery(std::string_view query) {
    return platform::lowercased(platform::trimming(query, platform::CharacterClass::whitespace));
}

// A strict order in which two positions never tie, so the outcome is the same as a stable sort by
// date, the order that Candidates builds.
bool newerThan(const NoteFile& note, std::size_t position, const NoteFile& other, std::size_t otherPosition) {
    if (note.modifiedAt != other.modifiedAt) return note.modifiedAt > other.modifiedAt;
    return position < otherPosition;
}

// The `capacity` newest notes offered, kept in order with bounded insertions.
class MostRecent {
public:
    // One slot more than the capacity, because offer inserts first and drops the oldest
    // afterwards; the vector never has to grow.
    explicit MostRecent(std::size_t capacity) : capacity_(capacity) { kept_.reserve(capacity + 1); }

    // Inserts before the first kept note that is older. With capacity 2 and dates 9 and 5 kept, a
    // note of date 7 goes in at index 1 and pushes out 5, while one of date 3 would land at index
    // 2 and is turned away.
    void offer(const NoteFile& note, std::size_t position) {
        auto place = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& kept) {
            return newerThan(note, position, *kept.note, kept.position);
        });
        if (static_cast<std::size_t>(place - kept_.begin()) >= capacity_) return;
        kept_.insert(place, Kept{&note, position});
        if (kept_.size() > capacity_) kept_.pop_back();
    }

    void appendNotes(std::vector<NoteFile>& out) const {
        for (const auto& kept : kept_) out.push_back(*kept.note);
    }

private:
    // Points into the caller's list, so that list must stay alive and unchanged until appendNotes
    // has copied the notes out.
    struct Kept {
        const NoteFile* note;
        std::size_t position;
    };
    std::size_t capacity_;
    std::vector<Kept> kept_;
};

// A text shorter than the prefix is no special case: substr clamps, and the shorter piece compares
// unequal.
bool beginsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::optional<std::string> query(std::string_view text) {
    // Only the last "@" is tried. In "@plan me@host" it follows an "e", so there is no query,
    // although the first "@" would have passed.
    const auto at = text.rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    if (at > 0) {
        const char32_t before = scalarBefore(text, at);
        if (before != U'(' && !platform::isMember(before, platform::CharacterClass::whitespaceAndNewlines)) {
            return std::nullopt;
        }
    }
    const auto rest = text.substr(at + 1);
    // A "[[" after the "@" means a link has been started there, so what follows is no longer a
    // query.
    if (holdsLineBreak(rest) || rest.find("[[") != std::string_view::npos) return std::nullopt;
    if (platform::graphemeCount(rest) > maximumQueryCharacters) return std::nullopt;
    return std::string(rest);
}

std::vector<NoteFile> suggestions(std::string_view query, const std::vector<NoteFile>& notes, int limit) {
    if (limit < 1) return {};
    const auto folded = foldedQuery(query);
    const auto capacity = static_cast<std::size_t>(limit);
    // Each list may need the full limit: there may be no prefix match at all, or enough of them to
    // fill the result alone.
    MostRecent prefixed(capacity);
    MostRecent containing(capacity);
    for (std::size_t position = 0; position < notes.size(); ++position) {
        const auto& note = notes[position];
        // With an empty query every note counts as a prefix match, so `containing` stays empty and
        // the result is the newest notes.
        if (folded.empty()) {
            prefixed.offer(note, position);
            continue;
        }
        const auto title = platform::lowercased(note.title);
        // A note is offered to one list at most, which keeps the joined result free of duplicates.
        if (beginsWith(title, folded)) {
            prefixed.offer(note, position);
        } else if (title.find(folded) != std::string::npos) {
            containing.offer(note, position);
        }
    }
    std::vector<NoteFile> result;
    prefixed.appendNotes(result);
    containing.appendNotes(result);
    // The two lists together may hold twice the limit. With limit 3, two prefix and three contains
    // matches make five, and the two oldest contains matches go.
    if (result.size() > capacity) result.erase(result.begin() + static_cast<std::ptrdiff_t>(capacity), result.end());
    return result;
}

Candidates::Candidates(const std::vector<NoteFile>& notes) {
    std::vector<std::size_t> order(notes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stability matters: notes of equal date keep their input order, the same tie-break as
    // newerThan.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
        return notes[left].modifiedAt > notes[right].modifiedAt;
    });
    notes_.reserve(notes.size());
    starts_.reserve(notes.size() + 1);
    for (const auto position : order) {
        notes_.push_back(notes[position]);
        // The start is noted before the title is added. For "plan" and "to do" the text is plan,
        // NUL, to do, NUL, and starts_ ends up as 0, 5, 11.
        starts_.push_back(titles_.size());
        titles_ += platform::lowercased(notes[position].title);
        titles_ += '\0';
    }
    // The closing entry lets folded() and search() take the end of title i from starts_[i + 1],
    // even for the last title.
    starts_.push_back(titles_.size());
    for (const char byte : titles_) ++byteCounts_[static_cast<unsigned char>(byte)];
}

std::string_view Candidates::folded(std::size_t index) const {
    // The 1 taken off is the title's NUL: with starts 0, 5, 11, title 0 has 5 - 0 - 1 = 4 bytes.
    return std::string_view(titles_).substr(starts_[index], starts_[index + 1] - starts_[index] - 1);
}

Candidates::Result Candidates::suggestions(std::string_view query, int limit,
                                           const platform::CancellationToken& cancellation) const {
    if (limit < 1) return {};
    const auto folded = foldedQuery(query);
    const auto wanted = static_cast<std::size_t>(limit);
    if (folded.empty()) {
        // Every entry is a prefix match: the newest `limit`.
        const auto count = std::min(wanted, notes_.size());
        Result result;
        for (std::size_t index = 0; index < count; ++index) {
            // Cancelling drops the notes gathered so far, so a caller never gets a partial list.
            if (cancellation.isCancelled()) return Result{{}, index};
            result.notes.push_back(notes_[index]);
        }
        result.visited = count == wanted ? count : notes_.size();
        return result;
    }
    // A query with a NUL could match across the end of one title and the start of the next in the
    // joined text, so each title has to be compared by itself.
    if (folded.find('\0') != std::string::npos) return scan(folded, wanted, cancellation);
    return search(folded, wanted, cancellation);
}

// Needs a query that is not empty and holds no NUL, and `wanted` of at least 1; suggestions sees
// to all three. It collects entry numbers in rising order, which is newest first, and works out
// `visited` as if the two passes of scan had run.
Candidates::Result Candidates::search(const std::string& folded, std::size_t wanted,
                                      const platform::CancellationToken& cancellation) const {
    // memchr for the query's rarest byte, then a comparison around it: fast for every query
    // length, where a general substring search is slow for short ones.
    std::size_t rare = 0;
    for (std::size_t index = 1; index < folded.size(); ++index) {
        // A byte that occurs in no title has count 0 and wins, so the first memchr already proves
        // there is no match.
        if (byteCounts_[static_cast<unsigned char>(folded[index])] <
            byteCounts_[static_cast<unsigned char>(folded[rare])]) {
            rare = index;
        }
    }
    const char* const begin = titles_.data();
    const char* const end = begin + titles_.size();
    const auto rareByte = static_cast<unsigned char>(folded[rare]);
    const auto find = [&](const char* from) -> const char* {
        // Starting `rare` bytes in keeps each candidate at or after `from`. If the rarest byte of
        // "quiz" is the "z", rare is 3, and a "z" found at offset 10 is compared from offset 7.
        for (const char* at = from + rare; at < end;) {
            const auto* found = static_cast<const char*>(std::memchr(at, rareByte, static_cast<std::size_t>(end - at)));
            if (!found) return nullptr;
            const char* candidate = found - rare;
            if (candidate + folded.size() <= end && std::memcmp(candidate, folded.data(), folded.size()) == 0) {
                return candidate;
            }
            at = found + 1;
        }
        return nullptr;
    };
    const auto isPrefixOf = [&](std::size_t entry) {
        // The entry's length here includes its NUL, so "greater than" admits a title exactly as
        // long as the query and keeps the comparison within one title.
        return starts_[entry + 1] - starts_[entry] > folded.size() &&
               std::memcmp(begin + starts_[entry], folded.data(), folded.size()) == 0;
    };

    std::vector<std::size_t> prefixed;
    std::vector<std::size_t> containing;
    // How many entries a prefix-only pass would have examined: all of them unless tookEnough
    // lowers it.
    std::size_t firstPass = notes_.size();
    std::size_t entry = 0;
    // Reads `entry` by reference, so it must run before the counter moves on. If the last wanted
    // prefix match is entry 4, firstPass becomes 5.
    const auto tookEnough = [&] {
        if (prefixed.size() < wanted) return false;
        firstPass = entry + 1;
        return true;
    };
    // Contains matches are wanted until `wanted` are known; every hit of the search is one.
    while (containing.size() < wanted && entry < notes_.size()) {
        if (cancellation.isCancelled()) return Result{{}, entry};
        // The search starts at the beginning of a title, so the hit is the first occurrence in
        // whichever title holds it. A title that begins with the query is therefore never taken
        // for a contains-only match.
        const char* hit = find(begin + starts_[entry]);
        if (!hit) {
            // No title from here on holds the query, so there can be no further prefix match
            // either; this also skips the loop below.
            entry = notes_.size();
            break;
        }
        const auto offset = static_cast<std::size_t>(hit - begin);
        // The hit cannot span two titles: the query holds no NUL.
        entry = static_cast<std::size_t>(
                    std::upper_bound(starts_.begin() + static_cast<std::ptrdiff_t>(entry), starts_.end(), offset) -
                    starts_.begin()) -
                1;
        if (offset == starts_[entry]) {
            prefixed.push_back(entry);
            if (tookEnough()) break;
        } else {
            containing.push_back(entry);
        }
        // Moves past the whole title, so a second occurrence in it cannot list the note twice.
        ++entry;
    }
    // Then only prefix matches count: a look at the start of each remaining title.
    for (; prefixed.size() < wanted && entry < notes_.size(); ++entry) {
        // Here the token is read at entry numbers that are multiples of 1024.
        if ((entry & 1023) == 0 && cancellation.isCancelled()) return Result{{}, entry};
        if (isPrefixOf(entry)) {
            prefixed.push_back(entry);
            if (tookEnough()) break;
        }
    }
    Result result;
    for (const auto index : prefixed) result.notes.push_back(notes_[index]);
    // The prefix matches fill the result, so a second pass would not have begun and adds nothing
    // to `visited`.
    if (prefixed.size() == wanted) {
        result.visited = firstPass;
        return result;
    }
    // The second pass over the contains-only matches, as far as it would have gone.
    const auto needed = wanted - prefixed.size();
    std::size_t secondPass = notes_.size();
    for (std::size_t taken = 0; taken < containing.size() && taken < needed; ++taken) {
        result.notes.push_back(notes_[containing[taken]]);
        // With 10 notes, wanted 3, one prefix match and contains matches at entries 2 and 6,
        // needed is 2, secondPass becomes 7 and `visited` 10 + 7 = 17.
        if (taken + 1 == needed) secondPass = containing[taken] + 1;
    }
    result.visited = firstPass + secondPass;
    return result;
}

// The plain form of the ranking: one pass for prefix matches, then one for titles that merely
// contain the query. Either pass returns as soon as `wanted` notes are found.
Candidates::Result Candidates::scan(const std::string& folded, std::size_t wanted,
                                    const platform::CancellationToken& cancellation) const {
    Result result;
    for (std::size_t index = 0; index < notes_.size(); ++index) {
        if (cancellation.isCancelled()) return Result{{}, result.visited};
        ++result.visited;
        if (beginsWith(this->folded(index), folded)) {
            result.notes.push_back(notes_[index]);
            if (result.notes.size() == wanted) return result;
        }
    }
    for (std::size_t index = 0; index < notes_.size(); ++index) {
        if (cancellation.isCancelled()) return Result{{}, result.visited};
        ++result.visited;
        const auto title = this->folded(index);
        // Prefix matches were taken by the first pass; without this test they would appear twice.
        if (!beginsWith(title, folded) && title.find(folded) != std::string_view::npos) {
            result.notes.push_back(notes_[index]);
            if (result.notes.size() == wanted) return result;
        }
    }
    return result;
}

std::string inserting(const NoteFile& note, std::string_view text) {
    const std::string mention = "[[" + note.title + "]] ";
    // A query exists only if there is an "@", so rfind cannot miss here. "ask @pl" with the note
    // Plan becomes "ask [[Plan]] " and "ask" alone becomes "ask[[Plan]] ".
    if (query(text)) return std::string(text.substr(0, text.rfind('@'))) + mention;
    return std::string(text) + mention;
}

std::vector<NoteFile> mentioned(std::string_view text, const std::vector<NoteFile>& notes) {
    std::vector<NoteFile> result;
    std::size_t from = 0;
    while (true) {
        const auto open = text.find("[[", from);
        if (open == std::string_view::npos) break;
        // Looks past the opening brackets for the nearest "]]". A second "[[" before it belongs to
        // the target: "[[a [[b]]" names "a [[b".
        const auto close = text.find("]]", open + 2);
        if (close == std::string_view::npos) break;
        const auto inner = text.substr(open + 2, close - open - 2);
        std::string_view target;
        const auto bar = inner.find('|');
        if (bar == std::string_view::npos) {
            target = inner;
        } else {
            // Split once, empty pieces dropped: "[[|Plan]]" names "Plan".
            target = inner.substr(0, bar);
            if (target.empty()) target = inner.substr(bar + 1);
        }
        if (auto note = NoteFile::matchingWikilink(target, notes)) {
            // Compared by path, not by link text, so two different links to one note count once,
            // at the place of the first.
            const bool known = std::any_of(result.begin(), result.end(), [&](const NoteFile& kept) {
                return kept.relativePath == note->relativePath;
            });
            if (!known) result.push_back(std::move(*note));
        }
        from = close + 2;
    }
    return result;
}

std::optional<std::string> context(std::string_view text, const std::vector<NoteFile>& notes,
                                   std::string_view pathPrefix) {
    const auto named = mentioned(text, notes);
    if (named.empty()) return std::nullopt;
    std::string items;
    for (const auto& note : named) {
        if (!items.empty()) items += ", ";
        items += "\u201C" + note.title + "\u201D (" + std::string(pathPrefix) + note.relativePath + ")";
    }
    const bool one = named.size() == 1;
    return "The user named " + items + " in their question. It is about " + (one ? "that note" : "those notes") +
           ": read " + (one ? "it" : "them") +
           " before answering, and when they ask for a change without saying where, make it there.";
}

// The optional tells "nothing yet" from "empty so far": the parts "" and "x" give a blank line and
// then "x", not "x" alone.
std::optional<std::string> combining(std::initializer_list<std::optional<std::string>> parts) {
    std::optional<std::string> result;
    for (const auto& part : parts) {
        if (!part) continue;
        if (result) {
            *result += "\n\n";
            *result += *part;
        } else {
            result = *part;
        }
    }
    return result;
}

}  // namespace tovu::ChatMentions
