#pragma once

#include "TovuPlatform/text/Utf16Text.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

class Hunspell;

namespace tovu::platform {

// The spelling of words against a hunspell dictionary ("<locale>.aff" and "<locale>.dic" in a
// folder, Debian's /usr/share/hunspell by default), for offering to learn a misspelled word.
//
// Contract: a checker is used from one thread at a time. Words are found with ICU's word
// boundaries; only stretches holding a letter are checked. Words the user adds count as correct
// for the checker's life.
class SpellChecker {
public:
    // None when the dictionary's files are missing or do not load.
    static std::unique_ptr<SpellChecker> open(std::string_view locale,
                                              const std::filesystem::path& folder = "/usr/share/hunspell");
    ~SpellChecker();
    SpellChecker(const SpellChecker&) = delete;
    SpellChecker& operator=(const SpellChecker&) = delete;

    // The first misspelled word at or after `start`, or a range at notFound.
    Utf16Range checkSpelling(std::u16string_view text, std::int64_t start = 0) const;
    bool isCorrect(std::u16string_view word) const;
    void learn(std::u16string_view word);

private:
    explicit SpellChecker(std::unique_ptr<Hunspell> hunspell);
    std::unique_ptr<Hunspell> hunspell_;
};

}  // namespace tovu::platform
