#pragma once

#include "TovuPlatform/base/Error.h"

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::platform {

enum class RegexErrorCode { invalidPattern, invalidTemplate, timedOut, tooComplex };

// Why a regular expression could not be compiled or run. A match that runs past its time limit
// fails with `timedOut` instead of holding the thread; one whose backtracking would outgrow its
// memory bound fails with `tooComplex`.
class RegexError : public CodedError<RegexErrorCode> {
public:
    using CodedError::CodedError;
};

struct RegexOptions {
    bool caseInsensitive = false;
    // "^" and "$" match at every line start and end, not only at the ends of the text.
    bool anchorsMatchLines = false;
    // "." also matches line ends.
    bool dotMatchesLineSeparators = false;
    // Budget of one call (a search, a full match, a whole replacement), in the processor time of
    // the calling thread, so that a busy machine does not fail a match that would finish; a call
    // also ends after thirty times as long in wall-clock time.
    std::chrono::milliseconds timeLimit{500};
    // Bytes of backtracking state one call may hold (ICU's own default); past it the call fails
    // with tooComplex. Each thread that matches holds up to this much while it matches.
    std::int32_t stackLimitBytes = 8 * 1024 * 1024;

    friend auto operator<=>(const RegexOptions&, const RegexOptions&) = default;
};

// A stretch of text in the code units of the text that was searched: bytes for UTF-8, UTF-16
// code units for UTF-16.
struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;

    std::size_t end() const { return location + length; }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

struct RegexMatch {
    // The whole match first, then each capture group; none for a group that took no part.
    std::vector<std::optional<TextRange>> groups;

    const TextRange& range() const { return *groups.front(); }
    // The text of a group, cut from the text that was searched; none when the group took no part.
    std::optional<std::string_view> group(std::string_view text, std::size_t index) const;
    std::optional<std::u16string_view> group(std::u16string_view text, std::size_t index) const;
};

// A compiled regular expression in ICU syntax. Compiled patterns are immutable and may be shared
// between threads; every call makes its own matcher.
class Regex {
public:
    // Throws RegexError (invalidPattern).
    explicit Regex(std::string_view pattern, RegexOptions options = {});
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // The compiled form of a pattern from a process-wide cache, so hot paths compile once.
    static std::shared_ptr<const Regex> cached(std::string_view pattern, RegexOptions options = {});

    const std::string& pattern() const { return pattern_; }
    const RegexOptions& options() const { return options_; }
    std::size_t captureGroupCount() const;

    // Every operation below throws RegexError: timedOut past the time limit, tooComplex when the
    // match would need too much memory.

    // Whether the pattern matches the whole text.
    bool fullMatch(std::string_view text) const;
    bool fullMatch(std::u16string_view text) const;

    std::optional<RegexMatch> firstMatch(std::string_view text) const;
    std::optional<RegexMatch> firstMatch(std::u16string_view text) const;

    std::vector<RegexMatch> allMatches(std::string_view text) const;
    std::vector<RegexMatch> allMatches(std::u16string_view text) const;
    // The same, also ending with timedOut once `stopped` says true (asked every few thousand
    // steps, as the time is): for a caller whose work can be cancelled.
    std::vector<RegexMatch> allMatches(std::string_view text, const std::function<bool()>& stopped) const;

    // Every match replaced by the template, in which "$n" stands for group n and a backslash
    // makes the next character literal. Throws RegexError (invalidTemplate) for a bad template.
    std::string replacingAll(std::string_view text, std::string_view replacementTemplate) const;
    std::u16string replacingAll(std::u16string_view text, std::u16string_view replacementTemplate) const;

    // Every match replaced by what the function makes of it.
    std::string replacingMatches(std::string_view text,
                                 const std::function<std::string(const RegexMatch&)>& replacement) const;
    std::u16string replacingMatches(std::u16string_view text,
                                    const std::function<std::u16string(const RegexMatch&)>& replacement) const;

private:
    struct Compiled;
    template <typename View>
    friend class RegexSearch;

    std::string pattern_;
    RegexOptions options_;
    std::unique_ptr<Compiled> compiled_;
};

}  // namespace tovu::platform
