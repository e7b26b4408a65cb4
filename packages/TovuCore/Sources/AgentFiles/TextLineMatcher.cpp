/*
 * Turns one file's bytes into numbered, display-ready matching lines. The constructor settles the
 * kind of search once and prepares what it needs: a needle, a folded key with its trigger
 * characters, or an expression with a literal it must contain. matches() then checks the data in
 * order of cost and hands it to one search per kind, each of which goes forward through the text,
 * reports the line where a match begins and passes the text through lineText(). The byte search
 * and the check before an expression share one folded buffer per thread, so a view from
 * foldedCopy() holds only until the next call on that thread.
 */
#include "TovuCore/AgentFiles/TextLineMatcher.h"

#include "TovuPlatform/text/CanonicalSearch.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace tovu {
namespace {

// Works on bytes without a locale: setting bit 0x20 turns 'A' (0x41) into 'a' (0x61). Bytes of
// 0x80 and above come back unchanged, so UTF-8 sequences stay whole.
char folded(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

// The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass for
// ASCII.
bool isASCII(char c) { return static_cast<unsigned char>(c) < 0x80; }

bool isASCIIAlphanumeric(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The first occurrence of `needle` at or after `from`; npos when none.
std::size_t findBytes(std::string_view haystack, std::string_view needle, std::size_t from) {
    // The first test must come before the subtraction, which would wrap around for a `from` past
    // the end. Comparing with what is left also avoids an overflow in `from + needle.size()`.
    if (from > haystack.size() || needle.size() > haystack.size() - from) return std::string_view::npos;
    const void* hit = ::memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
    // The offset counts from the start of the haystack, not from `from`.
    return hit == nullptr ? std::string_view::npos
                          : static_cast<std::size_t>(static_cast<const char*>(hit) - haystack.data());
}

// A copy of `data` with ASCII capitals made small, into a buffer each thread keeps for the next file.
std::string_view foldedCopy(std::string_view data) {
    thread_local std::string buffer;
    // Shrinking a string keeps its memory, so after a file of more than 1 MiB the buffer is
    // replaced as soon as a smaller file comes. Otherwise each thread would hold on to the size of
    // its largest file.
    if (buffer.capacity() > (std::size_t{1} << 20) && data.size() < (std::size_t{1} << 20)) buffer = std::string();
    buffer.resize(data.size());
    char* out = buffer.data();
    for (std::size_t index = 0; index < data.size(); ++index) {
        const char c = data[index];
        // One comparison covers both ends of the range, because bytes below 'A' wrap around: '@'
        // gives 255, 'Z' gives 25 and '[' gives 26. Each byte yields exactly one byte, so an
        // offset found in the copy is valid in `data` too.
        out[index] = static_cast<char>(c + ((static_cast<unsigned char>(c - 'A') < 26) ? 0x20 : 0));
    }
    return buffer;
}

std::size_t characterLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // A stray continuation byte counts as a character of length 1, and a sequence cut off by the
    // end is clipped below. The result is therefore at least 1 for any `at` inside the text, and a
    // loop that steps by it always advances.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return std::min(length, text.size() - at);
}

// A stretch of text that every match of the pattern contains, so that a byte scan can pass over
// files that cannot match before the expression runs; empty when none is known. Conservative:
// anything not understood ends the stretch, and alternatives at the top level, inline flags,
// quoting and escapes with arguments give none. With `caseInsensitive` only ASCII counts and the
// stretch comes back in small letters.
std::string requiredLiteral(std::string_view pattern, bool caseInsensitive) {
    std::string best;
    std::string run;
    // Closes the current stretch and keeps the longest; on a tie the earlier one stays. For
    // "foo.*barbaz" the dot closes "foo", and the end of the pattern closes "barbaz", which wins.
    const auto endRun = [&] {
        if (run.size() > best.size()) best = run;
        run.clear();
    };
    const std::size_t n = pattern.size();
    std::size_t i = 0;
    // After an atom: skips its quantifier; answers whether the atom may be absent (none: empty).
    bool unsure = false;
    // The answer has three cases: empty when no quantifier follows, true when the atom may be
    // absent ("?", "*", "{0,3}"), false when it occurs at least once ("+", "{2,5}").
    const auto quantifier = [&]() -> std::optional<bool> {
        if (i >= n) return std::nullopt;
        const char q = pattern[i];
        bool optional = false;
        if (q == '?' || q == '*') {
            optional = true;
            ++i;
        } else if (q == '+') {
            ++i;
        } else if (q == '{') {
            std::size_t j = i + 1;
            std::size_t digits = 0;
            unsigned long minimum = 0;
            // Nine digits at most keep `minimum` from overflowing. Further digits are passed over
            // by the check below; ten digits such as "0000000001" read as 0, which only makes the
            // atom count as optional and so errs on the careful side.
            while (j < n && pattern[j] >= '0' && pattern[j] <= '9' && digits < 9) {
                minimum = minimum * 10 + static_cast<unsigned long>(pattern[j] - '0');
                ++j;
                ++digits;
            }
            const auto close = pattern.find('}', j);
            if (digits == 0 || close == std::string_view::npos) {
                unsure = true;
                return std::nullopt;
            }
            for (std::size_t k = j; k < close; ++k) {
                if (pattern[k] != ',' && !(pattern[k] >= '0' && pattern[k] <= '9')) unsure = true;
            }
            optional = minimum == 0;
            i = close + 1;
        } else {
            return std::nullopt;
        }
        // Takes the mark of a lazy or possessive quantifier along, as in "a+?". Left behind, it
        // would reach the main loop as a quantifier without an atom and discard the whole literal.
        if (i < n && (pattern[i] == '?' || pattern[i] == '+')) ++i;
        return optional;
    };
    // Skips a bracketed class starting at i; false when its end is not found.
    const auto skipClass = [&]() -> bool {
        // Counts depth because classes can nest, as in "[a[bc]]". `i` moves only on success.
        int depth = 0;
        for (std::size_t j = i; j < n; ++j) {
            if (pattern[j] == '\\') {
                ++j;
            } else if (pattern[j] == '[') {
                ++depth;
                // A "]" first in a class is taken as itself by some engines: not worth guessing.
                if (j + 1 < n &&
                    (pattern[j + 1] == ']' || (pattern[j + 1] == '^' && j + 2 < n && pattern[j + 2] == ']')))
                    return false;
            } else if (pattern[j] == ']' && --depth == 0) {
                i = j + 1;
                return true;
            }
        }
        return false;
    };
    // Passes over a group without reading its content, so alternatives and negative lookaheads
    // inside it never count as required: "(cat|dog)food" and "(?!cat)food" both give "food".
    const auto skipGroup = [&]() -> bool {
        int depth = 0;
        for (std::size_t j = i; j < n; ++j) {
            const char c = pattern[j];
            if (c == '\\') {
                ++j;
            } else if (c == '[') {
                // skipClass() works on `i`, so the position is handed over and taken back one
                // short, for the loop's ++j to land just after the class. A parenthesis inside a
                // class thus does not change the depth.
                i = j;
                if (!skipClass()) return false;
                j = i - 1;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                i = j + 1;
                return true;
            }
        }
        return false;
    };
    while (i < n && !unsure) {
        const char c = pattern[i];
        if (c == '\\') {
            if (i + 1 >= n) return {};
            const char escaped = pattern[i + 1];
            if (isASCIIAlphanumeric(escaped)) {
                // Escapes that take more characters after them (or back-references) are not worth parsing.
                if (std::strchr("cgkNpPuUxQE0123456789", escaped) != nullptr) return {};
                endRun();
                i += 2;
                // The stretch is already closed, so the answer does not matter; the call only
                // moves past the quantifier.
                quantifier();
                continue;
            }
            // Goes on to the literal code below with `i` on the symbol, so "a\.b" gives "a.b".
            ++i;  // an escaped symbol stands for itself
        } else if (c == '[') {
            endRun();
            if (!skipClass()) return {};
            quantifier();
            continue;
        } else if (c == '(') {
            // Flags set for the rest of the pattern change how its letters match.
            if (i + 1 < n && pattern[i + 1] == '?' &&
                !(i + 2 < n && pattern[i + 2] != '\0' && std::strchr(":=!<", pattern[i + 2]) != nullptr))
                return {};
            endRun();
            if (!skipGroup()) return {};
            quantifier();
            continue;
        } else if (c == '|' || c == ')' || c == '*' || c == '+' || c == '?' || c == '{') {
            // Quantifiers that belong to an atom are consumed together with it, so one met here
            // starts the pattern or follows another quantifier.
            return {};
        } else if (c == '.' || c == '^' || c == '$') {
            endRun();
            ++i;
            quantifier();
            continue;
        }
        // Takes a whole UTF-8 character, since a quantifier after it applies to all its bytes and
        // not just to the last one.
        const std::size_t length = characterLength(pattern, i);
        const std::string_view character = pattern.substr(i, length);
        i += length;
        // The other case of a character beyond ASCII has different bytes, which a scan for one
        // spelling would miss.
        if (caseInsensitive && !isASCII(character[0])) {
            endRun();
            quantifier();
            continue;
        }
        const auto optional = quantifier();
        // The optional character is left out and also splits the stretch: "colou?r" gives "colo"
        // and then "r", never "color".
        if (optional && *optional) {
            endRun();
            continue;
        }
        run += caseInsensitive ? std::string(1, folded(character[0])) : std::string(character);
        // A repeated character belongs to the stretch, but what follows need not come straight
        // after its first occurrence. "ab+c" also matches "abbc", so it gives "ab" and not "abc".
        if (optional) endRun();
    }
    if (unsure) return {};
    endRun();
    return best;
}

// Searching back from `at - 1` counts a line feed as part of the line it ends: in "ab\ncd", offset
// 2 gives 0. The test for 0 keeps `at - 1` from wrapping around.
std::size_t lineStart(std::string_view data, std::size_t at) {
    const auto before = at == 0 ? std::string_view::npos : data.rfind('\n', at - 1);
    return before == std::string_view::npos ? 0 : before + 1;
}

std::size_t lineEnd(std::string_view data, std::size_t at) {
    const auto end = data.find('\n', at);
    return end == std::string_view::npos ? data.size() : end;
}

}  // namespace

// A given expression takes precedence: `query` and `caseSensitive` are then ignored, and the
// expression's own options decide about case.
TextLineMatcher::TextLineMatcher(std::string_view query, std::shared_ptr<const platform::Regex> regex,
                                 bool caseSensitive, int maximumLineCharacters)
    : maximumLineCharacters_(maximumLineCharacters) {
    if (regex) {
        kind_ = Kind::regex;
        regex_ = std::move(regex);
        // Reads through the member because the parameter has just been moved from.
        literalFoldsASCII_ = regex_->options().caseInsensitive;
        literal_ = requiredLiteral(regex_->pattern(), literalFoldsASCII_);
    } else if (caseSensitive) {
        // Bytes must be identical here, so an "é" written as one code point does not find one
        // written as "e" with a combining accent.
        kind_ = Kind::bytes;
        needle_.assign(query);
    } else if (std::all_of(query.begin(), query.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        kind_ = Kind::bytes;
        foldsASCII_ = true;
        needle_.resize(query.size());
        std::transform(query.begin(), query.end(), needle_.begin(), folded);
    } else {
        kind_ = Kind::unicodeCaseInsensitive;
        query_.assign(query);
        // Built once and compared with each candidate line. textMatches() derives its key from its
        // own text instead.
        queryKey_ = platform::CanonicalText(std::string_view(), true).key(query_);
        // Only ASCII letters fold to ASCII letters, so a line of ASCII alone can hold a match only
        // when it holds each ASCII character of the folded query in one case or the other. The
        // rarest-looking one is looked for; a line with a character beyond ASCII is always folded.
        wholeText_ = queryKey_.find_first_of("\r\n") != std::string::npos;  // a query across lines
        // Ordered from frequent to rare, so the position serves as the score; an ASCII character
        // not listed scores 27, above them all. For "über", "b" scores 20 against 9 for "r" and 1
        // for "e", and the triggers become "bB". A key without ASCII leaves the triggers empty,
        // and then only bytes beyond ASCII make a line a candidate.
        constexpr std::string_view common = " etaoinshrdlcumwfgypbvkjxqz";
        int best = -1;
        for (const char c : queryKey_) {
            if (!isASCII(c)) continue;
            const auto rank = common.find(c);
            const int score = rank == std::string_view::npos ? static_cast<int>(common.size()) : static_cast<int>(rank);
            if (score <= best) continue;
            best = score;
            triggers_.assign(1, c);
            if (c >= 'a' && c <= 'z') triggers_ += static_cast<char>(c - 0x20);
        }
    }
}

std::string TextLineMatcher::lineText(std::string_view line) const {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A negative limit becomes 0; cast directly, it would turn into a huge number and switch the
    // cut off.
    const auto limit = static_cast<std::size_t>(std::max(maximumLineCharacters_, 0));
    // Only a line with more bytes than the limit can have more characters.
    if (line.size() <= limit || platform::graphemeCount(line) <= limit) return std::string(line);
    // The ellipsis comes on top of the limit, so a cut line may be one character longer than it.
    return std::string(platform::graphemePrefix(line, limit)) + "\u2026";
}

std::vector<TextLineMatcher::Match> TextLineMatcher::matches(std::string_view data, int limit, bool* timedOut,
                                                             const std::function<bool()>& stopped,
                                                             bool* outgrewMemory) const {
    // Both flags are cleared before any return, so a caller may reuse its variables from file to
    // file.
    if (timedOut != nullptr) *timedOut = false;
    if (outgrewMemory != nullptr) *outgrewMemory = false;
    // regexMatches() relies on a limit of at least 1, because it compares the count with the limit
    // only after adding a line.
    if (limit < 1 || data.empty()) return {};
    if (kind_ == Kind::bytes) return byteMatches(data, limit);
    // This check works on raw bytes, so it can dismiss a file before its encoding is looked at.
    if (kind_ == Kind::regex && !mayMatch(data)) return {};
    if (!platform::isWellFormedUTF8(data)) return {};
    if (kind_ == Kind::regex) return regexMatches(data, limit, timedOut, stopped, outgrewMemory);
    return wholeText_ ? textMatches(data, limit) : candidateLineMatches(data, limit);
}

std::vector<TextLineMatcher::Match> TextLineMatcher::byteMatches(std::string_view data, int limit) const {
    std::vector<Match> found;
    if (needle_.empty()) return found;
    // Only the search uses the folded copy. Lines are cut from `data` at the same offsets, so the
    // reported text keeps its capitals.
    const std::string_view haystack = foldsASCII_ ? foldedCopy(data) : data;
    std::size_t position = 0;
    std::size_t cursor = 0;
    int cursorLine = 1;
    while (static_cast<int>(found.size()) < limit) {
        const auto at = findBytes(haystack, needle_, position);
        if (at == std::string_view::npos) break;
        const int line =
            cursorLine + static_cast<int>(std::count(data.begin() + static_cast<std::ptrdiff_t>(cursor),
                                                     data.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
        const auto start = lineStart(data, at);
        const auto end = lineEnd(data, at);
        const auto bytes = data.substr(start, end - start);
        // The repaired or copied string lives until the statement ends, which is long enough
        // because lineText() returns a string of its own.
        found.push_back(
            {line, lineText(platform::isWellFormedUTF8(bytes) ? std::string(bytes)
                                                              : platform::toUTF8(platform::toUTF16(bytes)))});
        if (end == data.size()) break;
        // Going on after the line feed reports a line once, however many hits it holds.
        position = cursor = end + 1;
        cursorLine = line + 1;
    }
    return found;
}

// Searches the text as a whole, for queries that contain a line break and could never be found
// within a single line. A match is reported as the line it begins in.
std::vector<TextLineMatcher::Match> TextLineMatcher::textMatches(std::string_view text, int limit) const {
    std::vector<Match> found;
    const platform::CanonicalText searchable(text, true);
    const auto key = searchable.key(query_);
    std::size_t position = 0;
    int positionLine = 1;
    // `position` is a line start each time round, and `positionLine` is its number. After a final
    // line feed it equals the size, which ends the loop.
    while (position < text.size() && static_cast<int>(found.size()) < limit) {
        const auto range = searchable.findKey(key, position);
        if (!range) break;
        const int line = positionLine + static_cast<int>(std::count(
                                            text.begin() + static_cast<std::ptrdiff_t>(position),
                                            text.begin() + static_cast<std::ptrdiff_t>(range->location), '\n'));
        const auto start = lineStart(text, range->location);
        const auto end = lineEnd(text, range->location);
        found.push_back({line, lineText(text.substr(start, end - start))});
        if (end == text.size()) break;
        position = end + 1;
        positionLine = line + 1;
    }
    return found;
}

// Only false is conclusive. True merely means that the expression has to run.
bool TextLineMatcher::mayMatch(std::string_view data) const {
    if (literal_.empty()) return true;
    if (!literalFoldsASCII_) return findBytes(data, literal_, 0) != std::string_view::npos;
    // Letters beyond ASCII can match ASCII ones without regard to case (the Kelvin sign, long s).
    if (!std::all_of(data.begin(), data.end(), isASCII)) return true;
    return findBytes(foldedCopy(data), literal_, 0) != std::string_view::npos;
}

std::vector<TextLineMatcher::Match> TextLineMatcher::candidateLineMatches(std::string_view text, int limit) const {
    std::vector<Match> found;
    std::size_t position = 0;
    int positionLine = 1;
    while (position < text.size() && static_cast<int>(found.size()) < limit) {
        std::size_t at = position;
        while (at < text.size() && isASCII(text[at]) && triggers_.find(text[at]) == std::string::npos) ++at;
        if (at == text.size()) break;
        // The scan may have crossed many lines, so the candidate's start is looked up again and
        // the line feeds are counted up to there. `position` is itself a line start, so `start` is
        // never before it.
        const auto start = lineStart(text, at);
        const auto end = lineEnd(text, at);
        const int line =
            positionLine + static_cast<int>(std::count(text.begin() + static_cast<std::ptrdiff_t>(position),
                                                       text.begin() + static_cast<std::ptrdiff_t>(start), '\n'));
        const auto lineBytes = text.substr(start, end - start);
        // A trigger only makes the line worth folding; this comparison decides. Either way the
        // rest of the line is skipped, so a line is folded at most once.
        if (platform::CanonicalText(lineBytes, true).findKey(queryKey_, 0))
            found.push_back({line, lineText(lineBytes)});
        if (end == text.size()) break;
        position = end + 1;
        positionLine = line + 1;
    }
    return found;
}

std::vector<TextLineMatcher::Match> TextLineMatcher::regexMatches(std::string_view text, int limit, bool* timedOut,
                                                                  const std::function<bool()>& stopped,
                                                                  bool* outgrewMemory) const {
    // Entry i is the offset where line i + 1 begins. The expression runs over the whole text, and
    // its matches are assigned to lines afterwards.
    std::vector<std::size_t> starts{0};
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
        starts.push_back(at + 1);
    std::vector<platform::RegexMatch> all;
    try {
        all = stopped ? regex_->allMatches(text, stopped) : regex_->allMatches(text);
    } catch (const platform::RegexError& error) {
        // Only running out of time or memory counts as a result for this file; any other error
        // goes on to the caller.
        if (error.code() != platform::RegexErrorCode::timedOut && error.code() != platform::RegexErrorCode::tooComplex)
            throw;
        if (timedOut != nullptr) *timedOut = true;
        if (outgrewMemory != nullptr) *outgrewMemory = error.code() == platform::RegexErrorCode::tooComplex;
        return {};
    }
    std::vector<Match> found;
    // No line has this index, so the first match is never taken for a repeat.
    std::size_t previous = starts.size();
    for (const auto& match : all) {
        const auto location = match.range().location;
        // Finds the last line start at or before the match. With starts 0, 4 and 9, a match at 4
        // has 9 as its first greater start, index 2, so the index is 1 and the line is 2. The
        // entry 0 keeps the subtraction from going below zero.
        const auto index =
            static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), location) - starts.begin()) - 1;
        // Compares with the line before only, which is enough as long as matches come in the order
        // of their positions.
        if (index == previous) continue;
        previous = index;
        // The next line's start less one is the line feed itself, which stays out of the text.
        const auto end = index + 1 < starts.size() ? starts[index + 1] - 1 : text.size();
        found.push_back({static_cast<int>(index) + 1, lineText(text.substr(starts[index], end - starts[index]))});
        if (static_cast<int>(found.size()) == limit) break;
    }
    return found;
}

}  // namespace tovu
