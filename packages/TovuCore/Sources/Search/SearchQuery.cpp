/*
 * Turns typed search text into a structured query and that query into an FTS5 match expression.
 * Parsing takes bracketed property filters out first, splits what remains into tokens, sorts each
 * token into a field by its prefix and then drops repeats, so later steps rely on the earlier ones
 * having consumed their part. The match expression is built from the free text, title and tag
 * terms alone; exact tags, properties, path and scope stay in the query as plain values. A relaxed
 * query is a copy with its free text thinned out and flagged, which the same expression builder
 * then joins with OR.
 */
#include "TovuCore/Search/SearchQuery.h"

#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Search/SearchText.h"
#include "TovuPlatform/base/EnumNames.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <algorithm>
#include <set>
#include <unordered_set>

namespace tovu {
namespace {

using search_text::forEachCharacter;
using search_text::isCharacter;
using search_text::strippingPrefixIgnoringCase;

// Entries are lower case, so a lookup must lower-case its word first, as isStopWord does. The set
// is allocated once and never destroyed, so it stays usable while other statics are torn down.
const std::set<std::string, std::less<>>& stopWords() {
    static const std::set<std::string, std::less<>>& words = *new std::set<std::string, std::less<>>{
        "a",   "an",   "and",  "are",  "about", "at",    "be",    "by",  "can",   "did",   "do",   "does",
        "for", "from", "had",  "has",  "have",  "how",   "i",     "in",  "is",    "it",    "its",  "me",
        "my",  "of",   "on",   "or",   "our",   "set",   "that",  "the", "their", "there", "this", "to",
        "was", "we",   "were", "what", "when",  "where", "which", "who", "why",   "with",  "you",  "your"};
    return words;
}

bool isStopWord(std::string_view value) { return stopWords().contains(platform::lowercased(value)); }

// The byte offset of the first character that is exactly `c`, or npos.
std::size_t findCharacter(std::string_view text, char c) {
    // Steps by whole characters, so a byte equal to `c` that merely begins a longer character is
    // passed over.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = note_text::characterEnd(text, at);
        if (end == at + 1 && text[at] == c) return at;
        at = end;
    }
    return std::string_view::npos;
}

// ASCII only, and a digit or hyphen cannot come first: "due-date" is a name, "1" is not. This is
// what keeps a bracketed "[1]" in the search text instead of making it a filter.
bool isPropertyName(std::string_view name) {
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (name.empty() || !isLetter(name.front())) return false;
    return std::all_of(name.begin() + 1, name.end(),
                       [&](char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '-'; });
}

std::optional<SearchQuery::PropertyFilter> propertyFilter(std::string_view bracketed) {
    using Match = SearchQuery::PropertyFilter::Match;
    const std::size_t colon = findCharacter(bracketed, ':');
    const std::string_view name = note_text::trimWhitespace(bracketed.substr(0, colon));
    if (!isPropertyName(name)) return std::nullopt;
    if (colon == std::string_view::npos) return SearchQuery::PropertyFilter{std::string(name), Match::exists()};
    const std::string_view value = note_text::trimWhitespace(bracketed.substr(colon + 1));
    if (value.empty()) return SearchQuery::PropertyFilter{std::string(name), Match::exists()};
    // The count check keeps a lone quote from serving as both the opening and the closing one; it
    // is then compared as an ordinary value.
    if (search_text::characterCount(value) > 1 && note_text::beginsWith(value, "\"") &&
        note_text::endsWith(value, "\"")) {
        const std::string_view inner = value.substr(1, value.size() - 2);
        return SearchQuery::PropertyFilter{std::string(name),
                                           inner.empty() ? Match::empty() : Match::equals(std::string(inner))};
    }
    // Reached by unquoted values only, so `"null"` in quotes still asks for the literal word.
    if (platform::lowercased(value) == "null") return SearchQuery::PropertyFilter{std::string(name), Match::empty()};
    return SearchQuery::PropertyFilter{std::string(name), Match::equals(std::string(value))};
}

// Splits at whitespace outside quotes. `plan"two words"` gives the term "plan" and the phrase "two
// words", while `tag:"two words"` gives the single non-phrase token "tag:two words", which
// classify can still recognise by its prefix.
std::vector<SearchQuery::Term> tokens(std::string_view remainder) {
    std::vector<SearchQuery::Term> result;
    std::string current;
    bool phrase = false;
    bool inQuotes = false;
    const auto finish = [&] {
        const std::string_view trimmed = note_text::trimWhitespaceAndNewlines(current);
        // Text is copied out before `current` is cleared, because `trimmed` points into it. Blank
        // tokens from doubled spaces or an empty pair of quotes are dropped here.
        if (!trimmed.empty()) result.push_back({std::string(trimmed), phrase});
        current.clear();
        phrase = false;
    };
    forEachCharacter(remainder, [&](std::string_view character) {
        if (isCharacter(character, '"')) {
            if (inQuotes) {
                finish();
                inQuotes = false;
                return;
            }
            const std::string lower = platform::lowercased(current);
            // A quote right after a field prefix quotes that field's value, spaces included.
            if (lower != "path:" && lower != "title:" && lower != "tag:") {
                finish();
                phrase = true;
            }
            inQuotes = true;
        } else if (!inQuotes && search_text::isWhitespaceCharacter(character)) {
            finish();
        } else {
            current += character;
        }
    });
    // Ends the last token, including one whose quote was never closed: `"two wor` still becomes a
    // phrase.
    finish();
    return result;
}

// A closing quote or a colon ends the word as whitespace does: "budg" is unfinished, but "tag:"
// has no value yet that could be matched as a prefix.
bool endsInsideWord(std::string_view remainder) {
    std::string_view last;
    forEachCharacter(remainder, [&](std::string_view character) { last = character; });
    return !last.empty() && !search_text::isWhitespaceCharacter(last) && !isCharacter(last, '"') &&
           !isCharacter(last, ':');
}

void classify(SearchQuery& query, const SearchQuery::Term& token) {
    const std::string_view value = token.value;
    // Phrases are settled before the prefixes are looked at, so `"tag:work"` in quotes searches
    // for those words instead of filtering by tag.
    if (token.isPhrase) {
        query.text.push_back(token);
    } else if (auto rest = strippingPrefixIgnoringCase(value, "tag:")) {
        // "tag:#work" goes to the exact tags and "tag:work" to the ordinary ones. A prefix with
        // nothing after it adds no term.
        if (note_text::beginsWithCharacter(*rest, '#')) {
            if (rest->size() > 1) query.exactTags.emplace_back(rest->substr(1));
        } else if (!rest->empty()) {
            query.tags.emplace_back(*rest);
        }
    } else if (note_text::beginsWithCharacter(value, '#') && search_text::characterCount(value) > 1) {
        query.tags.emplace_back(value.substr(1));
    } else if (auto titleRest = strippingPrefixIgnoringCase(value, "title:")) {
        if (!titleRest->empty()) query.title.push_back({std::string(*titleRest), false});
    } else if (auto pathRest = strippingPrefixIgnoringCase(value, "path:")) {
        // The last path given wins, and a bare "path:" clears an earlier one.
        query.pathFragment = pathRest->empty() ? std::nullopt : std::optional<std::string>(*pathRest);
    } else if (auto scopeRest = strippingPrefixIgnoringCase(value, "in:")) {
        // A word starting with "in:" never becomes free text, even when its scope is unknown; an
        // unknown one leaves a scope set earlier in place.
        if (auto scope = SearchQuery::scopeFromRawValue(platform::lowercased(*scopeRest))) query.scope = scope;
    } else {
        query.text.push_back({std::string(value), false});
    }
}

// A term or filter given again asks nothing more than the first (every term is required, and the
// alternatives of a relaxed query are made from the terms), while each one costs the full-text
// match a phrase of its own and every marked row a walk of every phrase's matches: a word pasted a
// thousand times would cost a thousand times over, squared. The first of each is kept, in order;
// with `keepLast`, the last stays as well, as it is matched as a prefix.
template <typename Item, typename Key>
void dropRepeats(std::vector<Item>& items, Key key, bool keepLast = false) {
    std::unordered_set<std::string> seen;
    std::size_t kept = 0;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const bool last = keepLast && index + 1 == items.size();
        // The key is inserted before `last` is looked at. With `keepLast`, "cat dog cat" keeps all
        // three terms, whereas "cat cat dog" shrinks to "cat dog".
        if (!seen.insert(key(items[index])).second && !last) continue;
        // Survivors are moved forward over the dropped ones; the test avoids moving an item onto
        // itself.
        if (kept != index) items[kept] = std::move(items[index]);
        ++kept;
    }
    items.resize(kept);
}

// The leading quote gives a phrase and a plain word of the same value different keys, so both are
// kept.
std::string termKey(const SearchQuery::Term& term) { return (term.isPhrase ? "\"" : "") + term.value; }

// The value as one quoted FTS5 string, so nothing in it is read as an operator; nothing when
// no text is left.
std::optional<std::string> quoted(std::string_view value, bool prefix) {
    // Doubling is how FTS5 escapes a quote inside a string: `5"` becomes `"5"""`. A prefix star
    // goes after the closing quote, as in `"budg"*`, since inside it would be part of the text.
    const std::string doubled = note_text::replacingAll(value, "\"", "\"\"");
    const std::string_view trimmed = note_text::trimWhitespaceAndNewlines(doubled);
    if (trimmed.empty() || trimmed.find_first_not_of('"') == std::string_view::npos) return std::nullopt;
    std::string result = "\"" + std::string(trimmed) + "\"";
    if (prefix) result += '*';
    return result;
}

}  // namespace

// One table serves both directions, so each name rawValue gives reads back as the same scope.
// Callers lower-case typed text before looking it up.
constexpr auto scopeNames = enumNames<SearchQuery::Scope>({
    {SearchQuery::Scope::links, "links"},
    {SearchQuery::Scope::reminders, "reminders"},
    {SearchQuery::Scope::tags, "tags"},
});

std::string_view SearchQuery::rawValue(Scope scope) { return scopeNames.name(scope); }

std::optional<SearchQuery::Scope> SearchQuery::scopeFromRawValue(std::string_view raw) { return scopeNames.value(raw); }

SearchQuery SearchQuery::parse(std::string_view typed) {
    // A NUL is no character anyone searches for, and the full-text engine reads its match
    // expression only up to one: it separates words like a space.
    std::string withoutNul;
    if (typed.find('\0') != std::string_view::npos) {
        withoutNul = typed;
        std::replace(withoutNul.begin(), withoutNul.end(), '\0', ' ');
        // `typed` now points into `withoutNul`, which is declared outside this block so that it
        // outlives the parsing below.
        typed = withoutNul;
    }
    const std::string_view text = typed;
    // Filters leave the text before it is split, otherwise the space and quotes in `[status:"in
    // progress"]` would break it into several tokens.
    PropertyExtraction extraction = extractPropertyFilters(text);
    SearchQuery query;
    query.endsMidWord = endsInsideWord(extraction.remainder);
    for (const Term& token : tokens(extraction.remainder)) classify(query, token);
    query.properties = std::move(extraction.filters);
    // Only an unquoted last term of an unfinished text is matched as a prefix. It has to survive
    // as a repeat: in "cat dog cat" the final "cat" may be the start of "category", which the
    // first one does not cover.
    const bool lastIsPrefix = query.endsMidWord && !query.text.empty() && !query.text.back().isPhrase;
    dropRepeats(query.text, termKey, lastIsPrefix);
    dropRepeats(query.title, termKey);
    const auto same = [](const std::string& value) { return value; };
    dropRepeats(query.tags, same);
    dropRepeats(query.exactTags, same);
    dropRepeats(query.properties, [](const PropertyFilter& filter) {
        // NUL separates the parts unambiguously, because every NUL in the typed text was replaced
        // by a space above.
        return filter.name + '\0' + std::to_string(static_cast<int>(filter.match.kind)) + '\0' + filter.match.value;
    });
    return query;
}

SearchQuery::PropertyExtraction SearchQuery::extractPropertyFilters(std::string_view text) {
    PropertyExtraction result;
    if (text.find('[') == std::string_view::npos) {
        result.remainder = std::string(text);
        return result;
    }
    // Brackets that hold no valid filter are copied back whole, so "a [status:done] [1]" yields
    // one filter and the remainder "a  [1]".
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = note_text::characterEnd(text, at);
        if (end != at + 1 || text[at] != '[') {
            result.remainder.append(text.substr(at, end - at));
            at = end;
            continue;
        }
        const std::size_t close = findCharacter(text.substr(end), ']');
        // An unclosed filter never becomes search text.
        if (close == std::string_view::npos) break;
        // `close` counts from `end`, so it is shifted back to a position in `text`. For "a [b]",
        // `end` is 3 and `close` is 1, giving 4, and the scan goes on at 5.
        const std::size_t closeAt = end + close;
        if (auto filter = propertyFilter(text.substr(end, closeAt - end))) {
            result.filters.push_back(std::move(*filter));
        } else {
            result.remainder.append(text.substr(at, closeAt + 1 - at));
        }
        at = closeAt + 1;
    }
    return result;
}

std::optional<SearchQuery::ScopeExtraction> SearchQuery::extractingScope(std::string_view text) {
    std::vector<std::string_view> words;
    for (std::size_t start = 0;;) {
        const std::size_t space = text.find(' ', start);
        // Splitting at each single space keeps empty words, so joining them again restores the
        // spacing. For the last word `space` is npos and the length runs to the end of the text.
        words.push_back(text.substr(start, space - start));
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    // Stops before the last word: "in:links" alone is left as typed, while "in:links " has an
    // empty last word after it and is taken.
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        const auto rest = strippingPrefixIgnoringCase(words[i], "in:");
        if (!rest) continue;
        const auto scope = scopeFromRawValue(platform::lowercased(*rest));
        // An unknown scope stays in the text and the search goes on to later words.
        if (!scope) continue;
        std::vector<std::string_view> remaining = words;
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(i));
        std::string remainder = note_text::joined(remaining, " ");
        // When the scope came first, the spaces that followed it now lead the text and are
        // removed. If only spaces remain, the search gives npos and the minimum erases them all.
        if (i == 0) remainder.erase(0, std::min(remainder.find_first_not_of(' '), remainder.size()));
        return ScopeExtraction{*scope, std::move(remainder)};
    }
    return std::nullopt;
}

// Required parts are joined with AND: "tag:work budg" gives `"budg"* AND tags:"work"`. Terms that
// quoting leaves empty are skipped instead of producing an invalid expression.
std::optional<std::string> SearchQuery::matchExpression() const {
    std::vector<std::string> textPieces;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool prefix = endsMidWord && i + 1 == text.size() && !text[i].isPhrase;
        if (auto piece = quoted(text[i].value, prefix)) textPieces.push_back(std::move(*piece));
    }
    std::vector<std::string> parts;
    // With fewer than two pieces there is nothing to choose between, so the plain form is used.
    if (matchesAnyText && textPieces.size() >= 2) {
        std::vector<std::string> alternatives = textPieces;
        for (std::size_t i = 0; i < adjacentPairs.size(); ++i) {
            if (auto pair = quoted(adjacentPairs[i], endsMidWord && i + 1 == adjacentPairs.size())) {
                alternatives.push_back(std::move(*pair));
            }
        }
        // The parentheses are needed because AND binds tighter than OR in FTS5; without them a
        // title or tag would restrict only the last alternative.
        parts.push_back("(" + note_text::joined(alternatives, " OR ") + ")");
    } else {
        parts = std::move(textPieces);
    }
    for (const Term& term : title) {
        // Title words match as prefixes wherever they stand, unlike free text, where only the last
        // may.
        if (auto piece = quoted(term.value, !term.isPhrase)) parts.push_back("title:" + *piece);
    }
    for (const std::string& tag : tags) {
        if (auto piece = quoted(tag, false)) parts.push_back("tags:" + *piece);
    }
    if (parts.empty()) return std::nullopt;
    return note_text::joined(parts, " AND ");
}

// "how to plan the budget review" keeps "plan", "budget" and "review" and adds the pair "budget
// review". Quoted phrases are kept whole, whatever words they hold.
std::optional<SearchQuery> SearchQuery::relaxed() const {
    std::vector<Term> surviving;
    std::copy_if(text.begin(), text.end(), std::back_inserter(surviving),
                 [](const Term& term) { return term.isPhrase || !isStopWord(term.value); });
    // A single word that survives from a single-word query would only repeat the same search. "the
    // budget" still counts as looser, since it no longer requires "the".
    if (surviving.empty() || (surviving.size() == 1 && text.size() == 1)) return std::nullopt;

    const auto pairable = [](const Term& term) { return !term.isPhrase && !isStopWord(term.value); };
    std::vector<std::string> pairs;
    // Pairs come from the terms before stop words are dropped, so "plan" and "budget" above are
    // not joined across "the". At most eight are made, which bounds the length of the expression.
    for (std::size_t i = 0; i + 1 < text.size() && pairs.size() < 8; ++i) {
        if (pairable(text[i]) && pairable(text[i + 1])) pairs.push_back(text[i].value + " " + text[i + 1].value);
    }
    SearchQuery copy = *this;
    copy.text = std::move(surviving);
    copy.matchesAnyText = true;
    copy.adjacentPairs = std::move(pairs);
    return copy;
}

// Scope is not counted: a query holding only "in:links" is empty.
bool SearchQuery::isEmpty() const {
    return text.empty() && title.empty() && tags.empty() && exactTags.empty() && properties.empty() && !pathFragment;
}

// Free text and scope do not count as filters here.
bool SearchQuery::filtersNotes() const {
    return !title.empty() || !tags.empty() || !exactTags.empty() || !properties.empty() || pathFragment.has_value();
}

// Covers the three lists matchExpression reads, but does not try quoting them, so it can be true
// where that returns nothing.
bool SearchQuery::hasTextCriteria() const { return !text.empty() || !title.empty() || !tags.empty(); }

}  // namespace tovu
