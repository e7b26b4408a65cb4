#pragma once

#include "TovuPlatform/text/Utf16Text.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::platform {

// A UTF-8 text prepared for searching under canonical equivalence: a precomposed letter matches
// the same letter with a combining mark, and with `foldsCase` letters match regardless of case
// (full case folding: "straße" matches "STRASSE"). Matches cover whole characters (grapheme
// clusters) only: "e" does not match the first part of "é" written with a combining mark, and a
// carriage return does not match the first half of CR LF. With `foldsDiacritics` a character
// matches without its nonspacing marks ("cafe" matches "Café"), and with `foldsWidth` a full-width
// or half-width form matches the character it stands for ("a" matches "Ａ"); both still match
// whole characters only ("s" does not match half of "ß", which folds to "ss").
//
// Contract:
// - Offsets are byte offsets into the original text, which must outlive this object and be
//   well-formed UTF-8 (callers check).
// - The text is transformed once (NFD per character, after folding); ASCII text is taken as it
//   is, so the common case costs one pass.
class CanonicalText {
public:
    struct Options {
        bool foldsCase = false;
        bool foldsDiacritics = false;
        bool foldsWidth = false;
    };

    CanonicalText(std::string_view text, bool foldsCase);
    CanonicalText(std::string_view text, Options options);

    struct Range {
        std::size_t location = 0;
        std::size_t length = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };

    // The first match of `needle` that starts at or after byte `from` of the original; none for an
    // empty needle. In time linear in the text and the needle.
    std::optional<Range> find(std::string_view needle, std::size_t from = 0) const;

    // The needle in the searched form, to reuse across calls.
    std::string key(std::string_view needle) const;
    std::optional<Range> findKey(std::string_view needleKey, std::size_t from = 0) const;

    // A range of the original counted in UTF-16 code units, as UTF-16 text views index it.
    Utf16Range utf16Range(Range range) const;

private:
    std::string_view original_;
    Options options_;
    std::string key_;
    // Per character: where it starts in key_ and in the original; one more entry for the ends.
    std::vector<std::size_t> keyStarts_;
    std::vector<std::size_t> originalStarts_;
    bool identity_ = false;  // key_ equals the original byte for byte, characters are bytes except CR LF
};

}  // namespace tovu::platform
