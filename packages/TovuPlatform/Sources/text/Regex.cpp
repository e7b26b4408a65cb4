/*
 * Runs ICU regular expressions over UTF-8 or UTF-16 text under a time and memory bound. A Regex
 * holds the compiled pattern; searches and full matches build a short-lived RegexSearch, which
 * ties a fresh matcher to the text and to a MatchBudget that ICU polls through a callback. ICU
 * status codes from matching become exceptions in one helper. Template replacement drives its own
 * matcher under the same kind of budget, while replacement by function first collects the matches
 * and then splices the text. The process-wide cache is the one piece of shared mutable state and
 * is guarded by a mutex.
 */
#include "TovuPlatform/text/Regex.h"

#include "TovuPlatform/text/IcuStrings.h"
#include "TovuPlatform/text/Utf.h"

#include <unicode/regex.h>
#include <unicode/utext.h>
#include <unicode/utypes.h>

#include <time.h>

#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace tovu::platform {

struct Regex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

const char* timedOutMessage = "The regular expression took too long to match.";

// Holds just the options that change compilation; the time and stack limits are set on each
// matcher instead.
uint32_t icuFlags(const RegexOptions& options) {
    uint32_t flags = 0;
    if (options.caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options.anchorsMatchLines) flags |= UREGEX_MULTILINE;
    if (options.dotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    return flags;
}

// The overload picked by the view's type decides the unit of all offsets that come back. The text
// is read in place, not copied, so it must outlive the search.
UText* openText(std::string_view text, UErrorCode& status) {
    return utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
}

UText* openText(std::u16string_view text, UErrorCode& status) {
    return utext_openUChars(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
}

// A call's budget is the processor time its thread spends on it: a match never waits, and a busy
// machine, which slows every thread, must not fail one that would finish. Thirty times the limit
// in wall-clock time ends it all the same, for a thread that gets almost no processor.
//
// A caller's `stopped`, when given, is asked as often: a search whose caller has gone ends within
// a few thousand steps, not at its limit.
class MatchBudget {
public:
    // The clocks start here, so a budget must be made on the thread that matches and just before
    // matching. With a limit of 500 ms the wall-clock backstop lies 15 s ahead.
    explicit MatchBudget(std::chrono::milliseconds limit, const std::function<bool()>* stopped = nullptr)
        : limit_(limit),
          processorStart_(processorTime()),
          backstop_(std::chrono::steady_clock::now() + 30 * limit),
          stopped_(stopped) {}

    // Asks the caller first, then both clocks. A stop asked for by the caller and a spent budget
    // both answer false, so ICU reports them alike and both surface as timedOut.
    bool left() const {
        if (stopped_ != nullptr && *stopped_ && (*stopped_)()) return false;
        return processorTime() - processorStart_ < limit_ && std::chrono::steady_clock::now() < backstop_;
    }

    // ICU calls this every few thousand steps of a match; answering false stops the match.
    static UBool callback(const void* context, int32_t) { return static_cast<const MatchBudget*>(context)->left(); }

private:
    static std::chrono::nanoseconds processorTime() {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }

    std::chrono::nanoseconds limit_;
    std::chrono::nanoseconds processorStart_;
    std::chrono::steady_clock::time_point backstop_;
    const std::function<bool()>* stopped_;
};

// Must follow each ICU matching call before its result is trusted: a match that was stopped also
// returns false, which would otherwise read as "no match".
void throwIfFailed(UErrorCode status) {
    if (U_SUCCESS(status)) return;
    if (status == U_REGEX_STOPPED_BY_CALLER || status == U_REGEX_TIME_OUT)
        throw RegexError(RegexErrorCode::timedOut, timedOutMessage);
    if (status == U_REGEX_STACK_OVERFLOW) {
        throw RegexError(RegexErrorCode::tooComplex, "The regular expression needs too much memory for this text.");
    }
    throw std::runtime_error(std::string("ICU regular expression failure: ") + u_errorName(status));
}

// Copies the gap before each match, then its replacement, and the tail at the end. The matches
// must be in ascending order and must not overlap, or the gap length would wrap around. For "a1b2"
// with matches at 1 and 3, each one unit long and replaced by "#", it appends "a", "#", "b", "#"
// and an empty tail.
template <typename Text>
Text applyReplacements(std::basic_string_view<typename Text::value_type> text, const std::vector<RegexMatch>& matches,
                       const std::function<Text(const RegexMatch&)>& replacement) {
    Text result;
    std::size_t copied = 0;
    for (const auto& match : matches) {
        result.append(text.substr(copied, match.range().location - copied));
        result.append(replacement(match));
        copied = match.range().end();
    }
    result.append(text.substr(copied));
    return result;
}

}  // namespace

// One call's matcher over the caller's text, with its deadline. Offsets are native to the text:
// bytes for UTF-8, code units for UTF-16.
template <typename View>
class RegexSearch {
public:
    // The budget begins with the search and is not renewed, so repeated calls of next() share one
    // time limit. Each setup step runs just when the ones before it succeeded.
    RegexSearch(const Regex& regex, View text, const std::function<bool()>* stopped = nullptr)
        : budget_(regex.options_.timeLimit, stopped) {
        UErrorCode status = U_ZERO_ERROR;
        text_ = openText(text, status);
        matcher_.reset(regex.compiled_->pattern->matcher(status));
        if (U_SUCCESS(status)) matcher_->reset(text_);
        // ICU keeps this pointer for the matcher's life. The budget is a member, so its address
        // holds as long as the search is neither copied nor moved.
        if (U_SUCCESS(status)) matcher_->setMatchCallback(MatchBudget::callback, &budget_, status);
        if (U_SUCCESS(status)) matcher_->setStackLimit(regex.options_.stackLimitBytes, status);
        if (U_FAILURE(status)) {
            utext_close(text_);
            throw std::runtime_error("ICU could not start a regular expression match");
        }
    }
    ~RegexSearch() {
        // The matcher reads through the UText, so it is destroyed before the text is closed.
        matcher_.reset();
        utext_close(text_);
    }
    RegexSearch(const RegexSearch&) = delete;
    RegexSearch& operator=(const RegexSearch&) = delete;

    bool fullMatch() {
        UErrorCode status = U_ZERO_ERROR;
        const bool matched = matcher_->matches(status);
        throwIfFailed(status);
        return matched;
    }

    // The next match after the previous one; an empty match does not repeat.
    std::optional<RegexMatch> next() {
        UErrorCode status = U_ZERO_ERROR;
        const bool found = matcher_->find(status);
        throwIfFailed(status);
        if (!found) return std::nullopt;
        RegexMatch match;
        const int32_t groups = matcher_->groupCount();
        // groupCount() leaves out group 0, the whole match, hence "<=". For "(a)|(b)" on "b" the
        // groups become {0, 1}, none, {0, 1}.
        for (int32_t group = 0; group <= groups; ++group) {
            const int64_t start = matcher_->start64(group, status);
            const int64_t end = matcher_->end64(group, status);
            // ICU gives -1 for a group that took no part. A group that matched the empty string
            // has a real start and a length of 0, so the two stay distinct.
            if (start < 0) {
                match.groups.emplace_back();
            } else {
                match.groups.push_back(
                    TextRange{static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)});
            }
        }
        throwIfFailed(status);
        return match;
    }

private:
    MatchBudget budget_;
    UText* text_ = nullptr;
    std::unique_ptr<icu::RegexMatcher> matcher_;
};

namespace {

// One search serves the whole loop, so the time limit covers all matches together, not each one.
// If it runs out, the exception discards the matches found so far.
template <typename View>
std::vector<RegexMatch> collectMatches(const Regex& regex, View text, const std::function<bool()>* stopped = nullptr) {
    RegexSearch<View> search(regex, text, stopped);
    std::vector<RegexMatch> matches;
    while (auto match = search.next()) matches.push_back(std::move(*match));
    return matches;
}

}  // namespace

// The ranges are bare offsets, so the text passed must be the one that was searched, in the same
// encoding. An index past the last group gives none, like a group that took no part.
std::optional<std::string_view> RegexMatch::group(std::string_view text, std::size_t index) const {
    if (index >= groups.size() || !groups[index]) return std::nullopt;
    return text.substr(groups[index]->location, groups[index]->length);
}

std::optional<std::u16string_view> RegexMatch::group(std::u16string_view text, std::size_t index) const {
    if (index >= groups.size() || !groups[index]) return std::nullopt;
    return text.substr(groups[index]->location, groups[index]->length);
}

Regex::Regex(std::string_view pattern, RegexOptions options)
    : pattern_(pattern), options_(options), compiled_(std::make_unique<Compiled>()) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    compiled_->pattern.reset(
        icu::RegexPattern::compile(icu_strings::make(pattern), icuFlags(options), parseError, status));
    // Any compile failure is reported as an invalid pattern; ICU's parse position is not passed
    // on.
    if (U_FAILURE(status)) {
        throw RegexError(RegexErrorCode::invalidPattern,
                         "The pattern \"" + pattern_ + "\" is not a valid regular expression.");
    }
}

// Defined here because Compiled is complete only in this file, and destroying the unique_ptr needs
// the complete type.
Regex::~Regex() = default;

// Looks the pattern up and compiles it on a miss, all under one lock, so two threads asking for
// the same new pattern compile it once, while other callers wait.
std::shared_ptr<const Regex> Regex::cached(std::string_view pattern, RegexOptions options) {
    // Bounded, so that patterns made from user input cannot grow the cache without end; when it
    // is full the least recently used pattern goes.
    constexpr std::size_t capacity = 512;
    struct Entry {
        std::shared_ptr<const Regex> regex;
        uint64_t lastUse;
    };
    using Key = std::tuple<std::string, RegexOptions>;
    static std::mutex mutex;
    // Allocated and never freed, so the map is not torn down at exit while other code may still
    // use it.
    static std::map<Key, Entry, std::less<>>& entries = *new std::map<Key, Entry, std::less<>>();
    static uint64_t uses = 0;

    std::lock_guard lock(mutex);
    // All options are part of the key, the limits included: the same pattern with another time
    // limit is a separate entry.
    Key key{std::string(pattern), options};
    if (auto found = entries.find(key); found != entries.end()) {
        found->second.lastUse = ++uses;
        return found->second.regex;
    }
    // Compiled before anything is evicted, so an invalid pattern throws and leaves the cache as it
    // was.
    auto regex = std::make_shared<const Regex>(pattern, options);
    if (entries.size() >= capacity) {
        // A linear scan, paid only on a miss with 512 entries present. Each use takes a new
        // number, so the smallest is the entry unused for longest. Callers still holding the
        // evicted Regex keep it alive through their shared_ptr.
        auto oldest = entries.begin();
        for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
            if (entry->second.lastUse < oldest->second.lastUse) oldest = entry;
        }
        entries.erase(oldest);
    }
    entries.emplace(std::move(key), Entry{regex, ++uses});
    return regex;
}

// The count comes from a throwaway matcher that has no text. Should ICU fail to create one, the
// answer is 0, the same as for a pattern without groups.
std::size_t Regex::captureGroupCount() const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(status));
    return U_SUCCESS(status) ? static_cast<std::size_t>(matcher->groupCount()) : 0;
}

bool Regex::fullMatch(std::string_view text) const { return RegexSearch(*this, text).fullMatch(); }
bool Regex::fullMatch(std::u16string_view text) const { return RegexSearch(*this, text).fullMatch(); }

// Runs a single step of a search that ends with the statement. The result stays usable because it
// holds offsets, not pointers into the matcher.
std::optional<RegexMatch> Regex::firstMatch(std::string_view text) const { return RegexSearch(*this, text).next(); }
std::optional<RegexMatch> Regex::firstMatch(std::u16string_view text) const { return RegexSearch(*this, text).next(); }

std::vector<RegexMatch> Regex::allMatches(std::string_view text) const { return collectMatches(*this, text); }
std::vector<RegexMatch> Regex::allMatches(std::u16string_view text) const { return collectMatches(*this, text); }
std::vector<RegexMatch> Regex::allMatches(std::string_view text, const std::function<bool()>& stopped) const {
    return collectMatches(*this, text, &stopped);
}

std::u16string Regex::replacingAll(std::u16string_view text, std::u16string_view replacementTemplate) const {
    // ICU's own replacement keeps its template syntax exact; it works on UTF-16 strings.
    const MatchBudget budget(options_.timeLimit);
    const icu::UnicodeString input = icu_strings::alias(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(input, status));
    if (U_SUCCESS(status)) matcher->setMatchCallback(MatchBudget::callback, &budget, status);
    if (U_SUCCESS(status)) matcher->setStackLimit(options_.stackLimitBytes, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU could not start a regular expression match");
    // ICU's replaceAll drops the time-out of its inner searches, so the loop is spelled out.
    const icu::UnicodeString replacement = icu_strings::alias(replacementTemplate);
    icu::UnicodeString result;
    // Each round appends the text since the previous match and then the expanded template. The
    // template is parsed just here, so an invalid one goes unreported when the text has no match.
    while (matcher->find(status)) {
        matcher->appendReplacement(result, replacement, status);
        if (U_FAILURE(status))
            throw RegexError(RegexErrorCode::invalidTemplate, "The replacement template is not valid.");
    }
    // A time-out or stack overflow makes find() return false and end the loop; without this check
    // a half-replaced text would be returned as complete.
    throwIfFailed(status);
    matcher->appendTail(result);
    return icu_strings::utf16(result);
}

// Goes through UTF-16 and back, so malformed UTF-8 in the text or template comes out as U+FFFD.
std::string Regex::replacingAll(std::string_view text, std::string_view replacementTemplate) const {
    return toUTF8(replacingAll(std::u16string_view(toUTF16(text)), std::u16string_view(toUTF16(replacementTemplate))));
}

// All matches are found before the first call of the function, so the time it takes does not count
// against the limit.
std::string Regex::replacingMatches(std::string_view text,
                                    const std::function<std::string(const RegexMatch&)>& replacement) const {
    return applyReplacements<std::string>(text, allMatches(text), replacement);
}

std::u16string Regex::replacingMatches(std::u16string_view text,
                                       const std::function<std::u16string(const RegexMatch&)>& replacement) const {
    return applyReplacements<std::u16string>(text, allMatches(text), replacement);
}

}  // namespace tovu::platform
