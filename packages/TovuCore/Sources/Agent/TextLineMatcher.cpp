/*
 * Finds the lines of a text that match a query and returns each with its number, counted from 1,
 * and its shortened text. The constructor picks a byte search, a case-insensitive Unicode search
 * or a regular expression, and matches() checks the input and hands it to the one picked. A line
 * is reported once however many hits it holds, and its text passes through lineText(). Only the
 * byte search accepts data that is not well-formed UTF-8; the others find nothing in it.
 */
#include "TovuCore/Agent/TextLineMatcher.h"

#include "TovuPlatform/text/CanonicalSearch.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>
#include <functional>

namespace tovu {
namespace {

char folded(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

// The search begins one byte before `at`, so a line feed at `at` itself still belongs to the line
// it ends. In "ab\ncd", offset 4 gives 3 and offset 2 gives 0.
std::size_t lineStart(std::string_view data, std::size_t at) {
    const auto before = at == 0 ? std::string_view::npos : data.rfind('\n', at - 1);
    return before == std::string_view::npos ? 0 : before + 1;
}

std::size_t lineEnd(std::string_view data, std::size_t at) {
    const auto end = data.find('\n', at);
    return end == std::string_view::npos ? data.size() : end;
}

}  // namespace

TextLineMatcher::TextLineMatcher(std::string_view query, std::shared_ptr<const platform::Regex> regex, bool caseSensitive,
                                 int maximumLineCharacters)
    : maximumLineCharacters_(maximumLineCharacters) {
    if (regex) {
        kind_ = Kind::regex;
        regex_ = std::move(regex);
    } else if (caseSensitive) {
        kind_ = Kind::bytes;
        needle_.assign(query);
    } else if (std::all_of(query.begin(), query.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // An ASCII query can be folded byte by byte, since the bytes of a multi-byte UTF-8
        // character are all 0x80 or above and folded() leaves them alone. An empty query also
        // lands here, and byteMatches() then finds nothing.
        kind_ = Kind::bytes;
        foldsASCII_ = true;
        needle_.resize(query.size());
        std::transform(query.begin(), query.end(), needle_.begin(), folded);
    } else {
        kind_ = Kind::unicodeCaseInsensitive;
        query_.assign(query);
    }
}

std::string TextLineMatcher::lineText(std::string_view line) const {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto limit = static_cast<std::size_t>(std::max(maximumLineCharacters_, 0));
    // Only a line with more bytes than the limit can have more characters.
    if (line.size() <= limit || platform::graphemeCount(line) <= limit) return std::string(line);
    // The ellipsis comes on top of the limit: with a limit of 3, "abcdef" becomes "abc" and the
    // ellipsis.
    return std::string(platform::graphemePrefix(line, limit)) + "\u2026";
}

std::vector<TextLineMatcher::Match> TextLineMatcher::matches(std::string_view data, int limit, bool* timedOut) const {
    if (timedOut != nullptr) *timedOut = false;
    if (limit < 1 || data.empty()) return {};
    if (kind_ == Kind::bytes) return byteMatches(data, limit);
    if (!platform::isWellFormedUTF8(data)) return {};
    return kind_ == Kind::regex ? regexMatches(data, limit, timedOut) : textMatches(data, limit);
}

std::vector<TextLineMatcher::Match> TextLineMatcher::byteMatches(std::string_view data, int limit) const {
    std::vector<Match> found;
    if (needle_.empty()) return found;
    std::string foldedCopy;
    std::string_view haystack = data;
    if (foldsASCII_) {
        foldedCopy.resize(data.size());
        // Folding keeps each byte at its offset, so a hit in the copy is valid in `data`, from
        // which the reported line is cut in its original case.
        std::transform(data.begin(), data.end(), foldedCopy.begin(), folded);
        haystack = foldedCopy;
    }
    const std::boyer_moore_horspool_searcher searcher(needle_.begin(), needle_.end());
    std::size_t position = 0;
    std::size_t cursor = 0;
    int cursorLine = 1;
    while (static_cast<int>(found.size()) < limit) {
        const auto hit = std::search(haystack.begin() + static_cast<std::ptrdiff_t>(position), haystack.end(), searcher);
        if (hit == haystack.end()) break;
        const auto at = static_cast<std::size_t>(hit - haystack.begin());
        const int line = cursorLine + static_cast<int>(std::count(data.begin() + static_cast<std::ptrdiff_t>(cursor),
                                                                  data.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
        const auto start = lineStart(data, at);
        const auto end = lineEnd(data, at);
        const auto bytes = data.substr(start, end - start);
        found.push_back({line, lineText(platform::isWellFormedUTF8(bytes) ? std::string(bytes)
                                                                           : platform::toUTF8(platform::toUTF16(bytes)))});
        if (end == data.size()) break;
        position = cursor = end + 1;
        cursorLine = line + 1;
    }
    return found;
}

std::vector<TextLineMatcher::Match> TextLineMatcher::textMatches(std::string_view text, int limit) const {
    std::vector<Match> found;
    const platform::CanonicalText searchable(text, true);
    const auto key = searchable.key(query_);
    std::size_t position = 0;
    int positionLine = 1;
    while (position < text.size() && static_cast<int>(found.size()) < limit) {
        const auto range = searchable.findKey(key, position);
        if (!range) break;
        const int line = positionLine + static_cast<int>(std::count(text.begin() + static_cast<std::ptrdiff_t>(position),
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

std::vector<TextLineMatcher::Match> TextLineMatcher::regexMatches(std::string_view text, int limit, bool* timedOut) const {
    std::vector<std::size_t> starts{0};
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) starts.push_back(at + 1);
    std::vector<platform::RegexMatch> all;
    try {
        all = regex_->allMatches(text);
    } catch (const platform::RegexError& error) {
        // A search that grew too complex is reported through `timedOut` as well, with no matches;
        // other regex errors go to the caller.
        if (error.code() != platform::RegexErrorCode::timedOut && error.code() != platform::RegexErrorCode::tooComplex) throw;
        if (timedOut != nullptr) *timedOut = true;
        return {};
    }
    std::vector<Match> found;
    // No line has this index, so the first match is not mistaken for a repeat.
    std::size_t previous = starts.size();
    for (const auto& match : all) {
        const auto location = match.range().location;
        const auto index = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), location) - starts.begin()) - 1;
        if (index == previous) continue;
        previous = index;
        const auto end = index + 1 < starts.size() ? starts[index + 1] - 1 : text.size();
        found.push_back({static_cast<int>(index) + 1, lineText(text.substr(starts[index], end - starts[index]))});
        if (static_cast<int>(found.size()) == limit) break;
    }
    return found;
}

}  // namespace tovu
