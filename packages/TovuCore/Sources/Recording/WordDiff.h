#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// Lines two texts up word by word (words are cut at white space; punctuation and case belong to
// the word) along a longest common subsequence.
namespace WordDiff {

struct Token {
    enum class Kind { same, inserted, removed };
    // Position in the returned list.
    std::int64_t id = 0;
    std::string text;
    Kind kind = Kind::same;
    friend bool operator==(const Token&, const Token&) = default;
};

// Beyond this many words on either side the diff is a whole replacement, so the table stays
// within (4001 x 4001) entries.
inline constexpr std::size_t wordLimit = 4000;

// The tokens that turn the old words into the new ones; where a removal and an insertion keep
// an equally long common run, the removal comes first.
std::vector<Token> tokens(std::string_view from, std::string_view to);

// Same tokens over all tokens; 1 when neither text has a word.
double similarity(std::string_view from, std::string_view to);

}  // namespace WordDiff

// A transcription measured against a reference text, on lower-cased runs of letters and numbers.
struct TranscriptionEvaluationMetrics {
    // Word-level edit distance over the number of reference words; 0 when both are empty, 1 when
    // only the reference is.
    double wordErrorRate = 0;
    // The share of expected names whose words run together somewhere in the transcription; absent
    // without expected names.
    std::optional<double> expectedNameRecall;

    static TranscriptionEvaluationMetrics measure(std::string_view reference, std::string_view hypothesis,
                                                  const std::vector<std::string>& expectedNames);

    friend bool operator==(const TranscriptionEvaluationMetrics&, const TranscriptionEvaluationMetrics&) = default;
};

}  // namespace tovu
