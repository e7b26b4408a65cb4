/*
 * Compares two texts word by word. tokens() turns the pair into an ordered list of kept, removed
 * and inserted words, and similarity() reduces that list to one share. measure() scores a
 * transcript against a reference without using the diff: its words are cut at whatever is not a
 * letter or number and lower-cased, whereas the diff cuts at white space only and stays sensitive
 * to case and punctuation.
 */
#include "TovuCore/Recording/WordDiff.h"

#include "TovuCore/Recording/TranscriptCharacters.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Normalization.h"

#include <algorithm>
#include <cstdint>

namespace tovu {

namespace WordDiff {

namespace {

std::vector<std::string_view> diffWords(std::string_view text) {
    return TranscriptCharacters::pieces(text, TranscriptCharacters::isWhiteSpace);
}

}  // namespace

// Walks a longest-common-subsequence table from the front. "a b c" to "a c d" gives same a,
// removed b, same c, inserted d, numbered 0 to 3 by their place in the result.
std::vector<Token> tokens(std::string_view from, std::string_view to) {
    const auto a = diffWords(from);
    const auto b = diffWords(to);
    std::vector<Token> result;
    result.reserve(a.size() + b.size());
    auto emit = [&](std::string_view word, Token::Kind kind) {
        result.push_back({static_cast<std::int64_t>(result.size()), std::string(word), kind});
    };
    // The table grows with the product of both word counts, so one long side is enough to skip it.
    // No token is `same` then, and similarity() yields 0 even for equal texts.
    if (a.size() > wordLimit || b.size() > wordLimit) {
        for (const auto word : a) emit(word, Token::Kind::removed);
        for (const auto word : b) emit(word, Token::Kind::inserted);
        return result;
    }
    // Words compare in their composed form, so canonically equivalent spellings are the same word.
    std::vector<std::string> na, nb;
    na.reserve(a.size());
    nb.reserve(b.size());
    for (const auto word : a) na.push_back(platform::nfc(word));
    for (const auto word : b) nb.push_back(platform::nfc(word));

    // Lengths fit in 16 bits under the word limit, which halves the table.
    const std::size_t columns = b.size() + 1;
    // Cell (i, j) holds the length of the longest common subsequence of the words from i and from
    // j onwards. The extra row and column stay zero as the base, and filling runs backwards
    // because each cell needs its i + 1 and j + 1 neighbours.
    std::vector<std::uint16_t> table((a.size() + 1) * columns, 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint16_t& { return table[i * columns + j]; };
    for (std::size_t i = a.size(); i-- > 0;) {
        for (std::size_t j = b.size(); j-- > 0;) {
            at(i, j) = na[i] == nb[j] ? static_cast<std::uint16_t>(at(i + 1, j + 1) + 1)
                                      : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (na[i] == nb[j]) {
            // Where two equivalent spellings match, the one in `from` is emitted.
            emit(a[i], Token::Kind::same);
            ++i;
            ++j;
        } else if (at(i + 1, j) < at(i, j + 1)) {
            emit(b[j++], Token::Kind::inserted);
        } else {
            // Ties land here, so a replaced word shows its removal before its insertion.
            emit(a[i++], Token::Kind::removed);
        }
    }
    while (i < a.size()) emit(a[i++], Token::Kind::removed);
    while (j < b.size()) emit(b[j++], Token::Kind::inserted);
    return result;
}

// The share of `same` among all tokens. A replaced word counts as two tokens: "a b" against "a c"
// gives 1/3. Two texts without words count as equal.
double similarity(std::string_view from, std::string_view to) {
    const auto list = tokens(from, to);
    if (list.empty()) return 1;
    const auto same =
        std::count_if(list.begin(), list.end(), [](const Token& token) { return token.kind == Token::Kind::same; });
    return static_cast<double>(same) / static_cast<double>(list.size());
}

}  // namespace WordDiff

namespace {

// Metric words compare in their composed form, as the diff's words do: a text is composed before
// it is cut, and every lower-cased word is composed again, since lower-casing may leave a
// combining sequence that composes.
std::vector<std::string> metricWords(std::string_view text) {
    const auto composed = platform::nfc(text);
    std::vector<std::string> words;
    for (const auto piece : TranscriptCharacters::pieces(
             composed, [](char32_t scalar) { return !TranscriptCharacters::isLetterOrNumber(scalar); })) {
        words.push_back(platform::nfc(platform::lowercased(piece)));
    }
    return words;
}

// Fewest word insertions, deletions and substitutions, keeping just two rows of the table.
// `previous` starts as the cost of inserting the first j hypothesis words.
std::size_t editDistance(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis) {
    std::vector<std::size_t> previous(hypothesis.size() + 1), current(hypothesis.size() + 1);
    for (std::size_t j = 0; j <= hypothesis.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= reference.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= hypothesis.size(); ++j) {
            const std::size_t substitution = previous[j - 1] + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        // The finished row moves to `previous`, which is why the result is read from there;
        // `current` is overwritten next.
        std::swap(previous, current);
    }
    return previous[hypothesis.size()];
}

}  // namespace

TranscriptionEvaluationMetrics TranscriptionEvaluationMetrics::measure(std::string_view reference,
                                                                       std::string_view hypothesis,
                                                                       const std::vector<std::string>& expectedNames) {
    const auto r = metricWords(reference);
    const auto h = metricWords(hypothesis);
    TranscriptionEvaluationMetrics metrics;
    if (r.empty()) {
        metrics.wordErrorRate = h.empty() ? 0 : 1;
    } else {
        // Can exceed 1: one reference word against three hypothesis words that include it gives 2
        // / 1.
        metrics.wordErrorRate = static_cast<double>(editDistance(r, h)) / static_cast<double>(r.size());
    }
    if (!expectedNames.empty()) {
        std::size_t found = 0;
        for (const auto& name : expectedNames) {
            const auto words = metricWords(name);
            // A name counts when its words occur as one unbroken run. The emptiness test is needed
            // because std::search finds an empty run at the start; a name without words still
            // counts in the divisor.
            if (!words.empty() && std::search(h.begin(), h.end(), words.begin(), words.end()) != h.end()) ++found;
        }
        metrics.expectedNameRecall = static_cast<double>(found) / static_cast<double>(expectedNames.size());
    }
    return metrics;
}

}  // namespace tovu
