#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tovu {

// The anchored patterns highlight queries test names with ("^[A-Z]", "^[A-Z][A-Z\\d_]*$",
// "^(len|print)$"), checked without the regex engine: most captures of a block are tested by one,
// and an engine call costs more than the test.
//
// `parse` accepts a pattern only when it starts with "^" and is made of ASCII literals, ".",
// "\\d", escaped punctuation and plain bracket sets ("[A-Z_]", "[^*]"), each optionally followed by
// "*", "+" or "?", with at most one group of literal alternatives ("(a|bc)") and an optional final
// "$"; anything else is nullopt and stays with the engine. For an accepted pattern, `matches` gives
// what an ICU search with no flags gives (a match anywhere, which "^" pins to the start) for every
// text of printable ASCII (U+0020-U+007E). Other texts give nullopt: there ICU's line ends before
// "$" and Unicode digits decide, so the caller asks the engine. Linear in the text's length.
// Immutable after parse; safe to share between threads.
class AnchoredPattern {
public:
    static std::optional<AnchoredPattern> parse(std::string_view pattern);

    std::optional<bool> matches(std::u16string_view text) const;

private:
    // One position of the pattern: a unit in `units`, once, or (with `repeats`) any number of
    // times; `optional` ones may be skipped.
    struct Step {
        std::bitset<128> units;
        bool optional = false;
        bool repeats = false;
    };
    using Steps = std::vector<Step>;

    static bool matches(const Steps& steps, std::u16string_view text, bool toEnd);

    std::vector<Steps> alternatives_;  // each a whole pattern; the text matches if one matches
    bool toEnd_ = false;               // ends with "$"
};

}  // namespace tovu
