#pragma once

#include "TovuCore/Vocabulary/VaultDictionary.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovu {

// One replacement made: the text as it stood and the spelling written in its place.
struct TranscriptCorrection {
    std::string heard;
    std::string written;
    friend bool operator==(const TranscriptCorrection&, const TranscriptCorrection&) = default;
};

struct TranscriptCorrectionResult {
    std::string text;
    std::vector<TranscriptCorrection> corrections;
    bool isUnchanged() const { return corrections.empty(); }
    friend bool operator==(const TranscriptCorrectionResult&, const TranscriptCorrectionResult&) = default;
};

// Writes a dictionary's canonical spellings in place of its heard variants wherever a variant
// stands as a whole word or phrase (letter case ignored, diacritics not). Longer variants are
// tried first, and replaced text is never looked at again. A plain value; any thread may use it.
class TranscriptCorrector {
public:
    TranscriptCorrector() = default;
    explicit TranscriptCorrector(const VaultDictionary& dictionary);
    static TranscriptCorrector empty() { return TranscriptCorrector(); }

    TranscriptCorrectionResult correcting(std::string_view text) const;
    std::string corrected(std::string_view text) const { return correcting(text).text; }

private:
    struct Replacement {
        std::string variant;
        std::string canonical;
        std::u32string foldedVariant;
    };
    // In the order they are tried.
    std::vector<Replacement> replacements_;
    // Replacement positions by the first scalar of their folded variant, in trial order.
    std::unordered_map<char32_t, std::vector<std::size_t>> byFirstScalar_;
};

// A dictionary with the corrector built from it. Equal when the dictionaries are.
class TranscriptReplacements {
public:
    TranscriptReplacements() = default;
    explicit TranscriptReplacements(VaultDictionary dictionary);
    static TranscriptReplacements empty() { return TranscriptReplacements(); }

    const VaultDictionary& dictionary() const { return dictionary_; }
    TranscriptCorrectionResult corrected(std::string_view text) const { return corrector_.correcting(text); }

    // Read the vault's dictionary (empty unless it loads) and build the corrector, on the
    // caller's thread: call them off the main thread.
    static TranscriptReplacements load(const std::filesystem::path& vault);
    static TranscriptReplacements load(VaultDictionaryStore& store);

    // "Transcript:\n\n" + transcript, then "\n\nGenerated write-up:\n\n" + the write-up as given
    // when it holds more than white space.
    static std::string titleInput(std::string_view transcript, const std::optional<std::string>& writeUp);

    friend bool operator==(const TranscriptReplacements& a, const TranscriptReplacements& b) {
        return a.dictionary_ == b.dictionary_;
    }

private:
    VaultDictionary dictionary_;
    TranscriptCorrector corrector_;
};

}  // namespace tovu
