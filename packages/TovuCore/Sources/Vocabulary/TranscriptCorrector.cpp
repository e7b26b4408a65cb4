/*
 * Replaces heard variants in one left-to-right pass over case-folded text. The constructor folds
 * and ranks the variants and indexes them by first folded scalar. correcting() folds the
 * transcript with the same function, notes where each character starts in the bytes and in the
 * folded text, and takes the first ranked variant that fits at a position. Matching uses the
 * folded scalars, while the output is cut from the original bytes, so text outside a match keeps
 * its letter case.
 */
#include "TovuCore/Vocabulary/TranscriptCorrector.h"

#include "TovuCore/Recording/TranscriptCharacters.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Collation.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace tovu {

namespace {

// Full case folding of one scalar (it may become several, as "ß" becomes "ss").
void appendFolded(char32_t scalar, std::u32string& out) {
    // ASCII folds to one scalar, 'A' (65) to 'a' (97), with no ICU string built for it.
    if (scalar < 0x80) {
        out.push_back(scalar >= U'A' && scalar <= U'Z' ? scalar + 32 : scalar);
        return;
    }
    icu::UnicodeString one(static_cast<UChar32>(scalar));
    one.foldCase(U_FOLD_CASE_DEFAULT);
    for (int32_t i = 0; i < one.length();) {
        const UChar32 folded = one.char32At(i);
        out.push_back(static_cast<char32_t>(folded));
        // A scalar beyond U+FFFF takes two UTF-16 units, so a step of 1 would land inside the
        // pair.
        i += U16_LENGTH(folded);
    }
}

std::u32string foldedScalars(std::string_view text) {
    std::u32string out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t offset = 0; offset < length;) {
        UChar32 scalar = 0;
        U8_NEXT(bytes, offset, length, scalar);
        // U8_NEXT moves the offset on and gives a negative value for ill-formed bytes; those count
        // as U+FFFD, so damaged text still folds to something.
        appendFolded(scalar < 0 ? U'\uFFFD' : static_cast<char32_t>(scalar), out);
    }
    return out;
}

}  // namespace

TranscriptCorrector::TranscriptCorrector(const VaultDictionary& dictionary) {
    struct Sorted {
        Replacement replacement;
        std::size_t length;
    };
    std::vector<Sorted> sorted;
    for (const auto& term : dictionary.terms) {
        for (const auto& variant : term.variants) {
            sorted.push_back(
                {{variant, term.canonical, foldedScalars(variant)}, TranscriptCharacters::characters(variant).size()});
        }
    }
    // Of "new york" (8 characters) and "new york city" (13) the longer comes first, or it could
    // never win where both fit. Variants that tie in length and collation keep their dictionary
    // order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Sorted& a, const Sorted& b) {
        if (a.length != b.length) return a.length > b.length;
        return platform::localizedCaseInsensitiveCompare(a.replacement.variant, b.replacement.variant) < 0;
    });
    for (auto& entry : sorted) {
        // An empty variant never matches.
        if (!entry.replacement.foldedVariant.empty()) {
            // The size before the push below is the index this entry is about to get. Indexes are
            // added in rising order, which keeps each list in trial order.
            byFirstScalar_[entry.replacement.foldedVariant.front()].push_back(replacements_.size());
        }
        replacements_.push_back(std::move(entry.replacement));
    }
}

TranscriptCorrectionResult TranscriptCorrector::correcting(std::string_view text) const {
    TranscriptCorrectionResult result;
    if (text.empty() || byFirstScalar_.empty()) {
        result.text = std::string(text);
        return result;
    }
    const auto characters = TranscriptCharacters::characters(text);
    // Where each character starts in the text and in the folded scalars; one extra entry for the end.
    std::vector<std::size_t> byteStart;
    std::vector<std::size_t> foldedStart;
    std::vector<char32_t> firstScalars;
    std::u32string folded;
    byteStart.reserve(characters.size() + 1);
    foldedStart.reserve(characters.size() + 1);
    std::size_t offset = 0;
    // The two offsets drift apart: "Éß!" with a composed "É" has byte starts 0, 2, 4, 5 and folded
    // starts 0, 1, 3, 4, since "ß" folds to two scalars.
    for (const auto character : characters) {
        byteStart.push_back(offset);
        foldedStart.push_back(folded.size());
        firstScalars.push_back(TranscriptCharacters::firstScalar(character));
        folded += foldedScalars(character);
        offset += character.size();
    }
    // The closing entries let a match that reaches the end of the text find its end like any
    // other.
    byteStart.push_back(offset);
    foldedStart.push_back(folded.size());
    auto isWordCharacter = [&](std::size_t index) {
        return TranscriptCharacters::isLetterOrNumber(firstScalars[index]);
    };

    result.text.reserve(text.size());
    const std::size_t count = characters.size();
    std::size_t position = 0;
    while (position < count) {
        std::optional<std::size_t> matchEnd;
        const Replacement* winner = nullptr;
        const auto candidates = byFirstScalar_.find(folded[foldedStart[position]]);
        if (foldedStart[position] < foldedStart[position + 1] && candidates != byFirstScalar_.end()) {
            for (const std::size_t index : candidates->second) {
                const auto& replacement = replacements_[index];
                const std::size_t start = foldedStart[position];
                const std::size_t end = start + replacement.foldedVariant.size();
                if (end > folded.size() ||
                    folded.compare(start, replacement.foldedVariant.size(), replacement.foldedVariant) != 0)
                    continue;
                // The match has to end where a character ends.
                const auto endCharacter = std::lower_bound(foldedStart.begin() + static_cast<std::ptrdiff_t>(position),
                                                           foldedStart.end(), end);
                // In "Maß", folded to "mass" with starts 0, 1, 2, 4, the variant "mas" would end
                // at 3. The search lands on 4, so a match that stops halfway through "ß" is
                // refused.
                if (endCharacter == foldedStart.end() || *endCharacter != end) continue;
                const auto last =
                    static_cast<std::size_t>(endCharacter - foldedStart.begin());  // first character after the match
                if (last == position) continue;
                // The variant "art" is refused in "party", as a letter stands before it. Each side
                // is checked only when the match's own edge there is a letter or number, so "c++"
                // may be followed directly by a letter.
                if (isWordCharacter(position) && position > 0 && isWordCharacter(position - 1)) continue;
                if (isWordCharacter(last - 1) && last < count && isWordCharacter(last)) continue;
                matchEnd = last;
                winner = &replacement;
                break;
            }
        }
        if (winner) {
            result.text += winner->canonical;
            result.corrections.push_back(
                {std::string(text.substr(byteStart[position], byteStart[*matchEnd] - byteStart[position])),
                 winner->canonical});
            position = *matchEnd;
        } else {
            result.text += characters[position];
            ++position;
        }
    }
    return result;
}

// The corrector is built from the member, as the parameter has been moved from by then. This
// relies on dictionary_ being declared before corrector_.
TranscriptReplacements::TranscriptReplacements(VaultDictionary dictionary)
    : dictionary_(std::move(dictionary)), corrector_(dictionary_) {}

TranscriptReplacements TranscriptReplacements::load(const std::filesystem::path& vault) {
    return TranscriptReplacements(VaultDictionary::loadFromVault(vault));
}

TranscriptReplacements TranscriptReplacements::load(VaultDictionaryStore& store) {
    // The file is read under the store's turn; the corrector is built after it.
    return TranscriptReplacements(store.dictionary());
}

std::string TranscriptReplacements::titleInput(std::string_view transcript, const std::optional<std::string>& writeUp) {
    std::string input = "Transcript:\n\n";
    input += transcript;
    if (writeUp && !platform::trimming(*writeUp, platform::CharacterClass::whitespaceAndNewlines).empty()) {
        input += "\n\nGenerated write-up:\n\n";
        input += *writeUp;
    }
    return input;
}

}  // namespace tovu
