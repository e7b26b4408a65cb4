#pragma once

#include "TovuPlatform/text/Regex.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// Finds the lines of one file's bytes that contain a query, for the agent's text search: each
// matching line once, with its number and its text cut for display.
//
// Contract:
// - The kind is chosen once: a given regular expression; else exact bytes when case-sensitive;
//   else, for an ASCII query, bytes with ASCII letters folded; else a case-insensitive search
//   (full case folding, canonical equivalence) on the decoded text.
// - Lines are split at line feeds only; a carriage return before a line feed is dropped from the
//   reported text. A line longer than `maximumLineCharacters` characters is cut there and "…"
//   appended.
// - The byte kinds work on undecoded bytes and show invalid UTF-8 in matching lines as U+FFFD;
//   the other kinds give nothing for data that is not UTF-8.
// - A regular expression that runs past its time limit or its backtracking memory gives no
//   matches for the data and sets `timedOut` (and, for the memory, `outgrewMemory`), so one
//   pathological file cannot stall a search.
// - Speed without changing results: the byte kinds scan with memmem (on a folded copy kept per
//   thread); a file without a stretch of text that every match of the expression must contain is
//   passed over before the expression runs; the case-insensitive text search folds only the lines
//   that hold one of the query's ASCII characters (in either case) or a character beyond ASCII.
class TextLineMatcher {
public:
    struct Match {
        int line = 0;
        std::string text;
        friend bool operator==(const Match&, const Match&) = default;
    };

    TextLineMatcher(std::string_view query, std::shared_ptr<const platform::Regex> regex, bool caseSensitive,
                    int maximumLineCharacters);

    // A regular expression also stops (as if timed out) once `stopped` says true, asked as often
    // as its time.
    std::vector<Match> matches(std::string_view data, int limit, bool* timedOut = nullptr,
                               const std::function<bool()>& stopped = {}, bool* outgrewMemory = nullptr) const;

private:
    enum class Kind { bytes, unicodeCaseInsensitive, regex };

    std::vector<Match> byteMatches(std::string_view data, int limit) const;
    std::vector<Match> textMatches(std::string_view text, int limit) const;
    std::vector<Match> regexMatches(std::string_view text, int limit, bool* timedOut,
                                    const std::function<bool()>& stopped, bool* outgrewMemory) const;
    // The case-insensitive text search line by line, folding only lines that can hold a match.
    std::vector<Match> candidateLineMatches(std::string_view text, int limit) const;
    // False when the data lacks a stretch every match of the expression contains.
    bool mayMatch(std::string_view data) const;
    std::string lineText(std::string_view line) const;

    Kind kind_ = Kind::bytes;
    std::string needle_;
    bool foldsASCII_ = false;
    std::string query_;
    std::string queryKey_;
    // Bytes a line must hold (or a byte beyond ASCII) to be worth folding.
    std::string triggers_;
    bool wholeText_ = false;
    std::shared_ptr<const platform::Regex> regex_;
    std::string literal_;
    bool literalFoldsASCII_ = false;
    int maximumLineCharacters_;
};

}  // namespace tovu
