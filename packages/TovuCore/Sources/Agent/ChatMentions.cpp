/*
 * Handles notes named in a chat text, from typing "@" to telling the model about them. query()
 * finds the mention being typed at the end of the text, and its result feeds one of the two
 * suggestion searches: the free suggestions() over a plain list, or Candidates, which sorts and
 * folds the notes once for repeated queries. Both put titles that begin with the query before
 * titles that merely contain it, newest first within each group. inserting() turns the chosen note
 * into a finished "[[title]]" link, and mentioned() and context() later read such links back out
 * of the text.
 */
#include "TovuCore/Agent/ChatMentions.h"

#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Graphemes.h"

#include <algorithm>
#include <numeric>

namespace tovu::ChatMentions {

namespace {

constexpr std::size_t maximumQueryCharacters = 60;

// The scalar that ends just before `end`; U+FFFD for ill-formed bytes.
char32_t scalarBefore(std::string_view text, std::size_t end) {
    // Needs `end` above zero. From the last byte it steps back over continuation bytes, looking at
    // no more than four bytes in all.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const auto lead = static_cast<unsigned char>(text[start]);
    // The length the lead byte promises must equal the bytes walked. A stray continuation byte
    // gives 0, which never matches, so broken text comes back as U+FFFD.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length != end - start) return U'\uFFFD';
    if (length == 1) return lead;
    // The mask keeps the lead byte's payload bits, and each further byte adds six. For C3 A9, C3 &
    // 1F is 3, and 3 << 6 | 29 gives E9, "é".
    char32_t scalar = lead & (0x7F >> length);
    for (std::size_t index = start + 1; index < end; ++index) {
        scalar = (scalar << 6) | (static_cast<unsigned char>(text[index]) & 0x3F);
    }
    return scalar;
}

bool holdsLineBreak(std::string_view text) {
    for (const char byte : text) {
        // The range takes in line feed, vertical tab, form feed and carriage return. Bytes of
        // multi-byte characters fall outside it whether char is signed or not.
        if (byte >= '\n' && byte <= '\r') return true;
    }
    // U+0085 is C2 85; U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
    return text.find("\xC2\x85") != std::string_view::npos || text.find("\xE2\x80\xA8") != std::string_view::npos ||
           text.find("\xE2\x80\xA9") != std::string_view::npos;
}

// White space around the query does not count, so "@ Plan" searches for "plan"; a query of white
// space alone becomes empty and matches every note.
std::string foldedQuery(std::string_view query) {
    return platform::lowercased(platform::trimming(query, platform::CharacterClass::whitespace));
}

// Equal dates are settled by the place in the list, so no two notes tie and the result does not
// vary between calls.
bool newerThan(const NoteFile& note, std::size_t position, const NoteFile& other, std::size_t otherPosition) {
    if (note.modifiedAt != other.modifiedAt) return note.modifiedAt > other.modifiedAt;
    return position < otherPosition;
}

// The `capacity` newest notes offered, kept in order with bounded insertions.
class MostRecent {
public:
    // One place more than the capacity, because offer() inserts first and drops the surplus
    // afterwards.
    explicit MostRecent(std::size_t capacity) : capacity_(capacity) { kept_.reserve(capacity + 1); }

    // With capacity 2 and notes dated 9 and 5 kept, an offer dated 7 goes between them and pushes
    // out 5, while one dated 3 would land at index 2 and is turned away.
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
    struct Kept {
        // Points into the caller's list, which must stay unchanged until appendNotes() has copied
        // the notes out.
        const NoteFile* note;
        std::size_t position;
    };
    std::size_t capacity_;
    std::vector<Kept> kept_;
};

bool beginsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::optional<std::string> query(std::string_view text) {
    const auto at = text.rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    if (at > 0) {
        const char32_t before = scalarBefore(text, at);
        // The "@" must start the text or follow white space or an opening parenthesis, so the one
        // in "a@b" opens no mention.
        if (before != U'(' && !platform::isMember(before, platform::CharacterClass::whitespaceAndNewlines)) {
            return std::nullopt;
        }
    }
    const auto rest = text.substr(at + 1);
    // A "[[" after the "@" means a link was already put in behind it, and a line break ends the
    // mention.
    if (holdsLineBreak(rest) || rest.find("[[") != std::string_view::npos) return std::nullopt;
    // Counted in characters as the user sees them, not bytes: 60 still pass, 61 do not. A lone "@"
    // passes with an empty query, which offers the newest notes.
    if (platform::graphemeCount(rest) > maximumQueryCharacters) return std::nullopt;
    return std::string(rest);
}

std::vector<NoteFile> suggestions(std::string_view query, const std::vector<NoteFile>& notes, int limit) {
    if (limit < 1) return {};
    const auto folded = foldedQuery(query);
    const auto capacity = static_cast<std::size_t>(limit);
    // Each group may need to fill the whole limit alone, so both get the full capacity. With limit
    // 3, two prefix matches and three others make five, and the cut at the end leaves both prefix
    // matches and the newest of the others.
    MostRecent prefixed(capacity);
    MostRecent containing(capacity);
    for (std::size_t position = 0; position < notes.size(); ++position) {
        const auto& note = notes[position];
        if (folded.empty()) {
            prefixed.offer(note, position);
            continue;
        }
        const auto title = platform::lowercased(note.title);
        if (beginsWith(title, folded)) {
            prefixed.offer(note, position);
        } else if (title.find(folded) != std::string::npos) {
            containing.offer(note, position);
        }
    }
    std::vector<NoteFile> result;
    prefixed.appendNotes(result);
    containing.appendNotes(result);
    if (result.size() > capacity) result.erase(result.begin() + static_cast<std::ptrdiff_t>(capacity), result.end());
    return result;
}

Candidates::Candidates(const std::vector<NoteFile>& notes) {
    std::vector<std::size_t> order(notes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stable, so notes of equal date keep their list order, the same rule newerThan() applies.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
        return notes[left].modifiedAt > notes[right].modifiedAt;
    });
    entries_.reserve(notes.size());
    for (const auto position : order) {
        entries_.push_back(Entry{notes[position], platform::lowercased(notes[position].title)});
    }
}

Candidates::Result Candidates::suggestions(std::string_view query, int limit,
                                           const platform::CancellationToken& cancellation) const {
    Result result;
    if (limit < 1) return result;
    const auto folded = foldedQuery(query);
    const auto wanted = static_cast<std::size_t>(limit);
    // Entries are already newest first, so the search can stop as soon as the limit is reached.
    // The second pass runs only when prefix matches did not fill it.
    for (const auto& entry : entries_) {
        // A cancelled search gives up the matches found so far and reports only how many entries
        // it looked at. An entry looked at in both passes counts twice.
        if (cancellation.isCancelled()) return Result{{}, result.visited};
        ++result.visited;
        if (folded.empty() || beginsWith(entry.folded, folded)) {
            result.notes.push_back(entry.note);
            if (result.notes.size() == wanted) return result;
        }
    }
    if (folded.empty()) return result;
    for (const auto& entry : entries_) {
        if (cancellation.isCancelled()) return Result{{}, result.visited};
        ++result.visited;
        // Prefix matches were taken in the first pass and are left out here, or they would be
        // listed twice.
        if (!beginsWith(entry.folded, folded) && entry.folded.find(folded) != std::string::npos) {
            result.notes.push_back(entry.note);
            if (result.notes.size() == wanted) return result;
        }
    }
    return result;
}

std::string inserting(const NoteFile& note, std::string_view text) {
    const std::string mention = "[[" + note.title + "]] ";
    // An open mention is replaced from its "@" on: "see @pl" becomes "see [[Plan]] ". Without one,
    // the link goes at the end of the text.
    if (query(text)) return std::string(text.substr(0, text.rfind('@'))) + mention;
    return std::string(text) + mention;
}

std::vector<NoteFile> mentioned(std::string_view text, const std::vector<NoteFile>& notes) {
    std::vector<NoteFile> result;
    std::size_t from = 0;
    while (true) {
        const auto open = text.find("[[", from);
        if (open == std::string_view::npos) break;
        const auto close = text.find("]]", open + 2);
        // An opening without a closing "]]" ends the search, and the links found before it still
        // count.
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
            const bool known = std::any_of(result.begin(), result.end(), [&](const NoteFile& kept) {
                // Compared by path, so a note linked twice, or under two spellings, is listed
                // once, at its first mention.
                return kept.relativePath == note->relativePath;
            });
            if (!known) result.push_back(std::move(*note));
        }
        from = close + 2;
    }
    return result;
}

// Gives no text when no link leads to a note. With the prefix "vault/", a note appears as “Plan”
// (vault/Plan.md), which gives the model both the name the user wrote and a path to read.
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

std::optional<std::string> combining(std::initializer_list<std::optional<std::string>> parts) {
    std::optional<std::string> result;
    for (const auto& part : parts) {
        // Only absent parts are skipped; a part that is present but empty still gets its blank
        // line. When all are absent, so is the result.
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
