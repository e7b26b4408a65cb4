/*
 * Checks words against a hunspell dictionary and finds the first misspelled one in a UTF-16 text.
 * ICU's root-locale word boundaries split the text, and each candidate is converted to UTF-8 for
 * hunspell. Learned words go into the same hunspell object that answers the checks, so they count
 * from then on.
 */
#include "TovuPlatform/text/SpellChecker.h"

#include "TovuPlatform/text/Utf.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <hunspell/hunspell.hxx>

namespace tovu::platform {

std::unique_ptr<SpellChecker> SpellChecker::open(std::string_view locale, const std::filesystem::path& folder) {
    const auto aff = folder / (std::string(locale) + ".aff");
    const auto dic = folder / (std::string(locale) + ".dic");
    std::error_code error;
    // The error_code overloads turn a missing or unreadable path into a null result instead of an
    // exception.
    if (!std::filesystem::is_regular_file(aff, error) || !std::filesystem::is_regular_file(dic, error)) return nullptr;
    auto hunspell = std::make_unique<Hunspell>(aff.c_str(), dic.c_str());
    // Only UTF-8 dictionaries are read, so words pass unconverted.
    if (hunspell->get_dict_encoding() != "UTF-8") return nullptr;
    // The constructor is private, out of reach of make_unique, hence the plain new.
    return std::unique_ptr<SpellChecker>(new SpellChecker(std::move(hunspell)));
}

SpellChecker::SpellChecker(std::unique_ptr<Hunspell> hunspell) : hunspell_(std::move(hunspell)) {}

// Defined here because the header only forward-declares Hunspell.
SpellChecker::~SpellChecker() = default;

bool SpellChecker::isCorrect(std::u16string_view word) const { return hunspell_->spell(toUTF8(word)); }

void SpellChecker::learn(std::u16string_view word) { hunspell_->add(toUTF8(word)); }

Utf16Range SpellChecker::checkSpelling(std::u16string_view text, std::int64_t start) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    // An empty text ends here too, since a start of 0 is not below its size of 0.
    if (U_FAILURE(status) || start < 0 || start >= static_cast<std::int64_t>(text.size()))
        return {Utf16Range::notFound, 0};
    // A read-only alias of the caller's text, which must stay unchanged while the iterator runs.
    const icu::UnicodeString string(false, text.data(), static_cast<int32_t>(text.size()));
    words->setText(string);
    // From the boundary at or before `start`: a word that starts before it is not checked.
    int32_t begin = words->isBoundary(static_cast<int32_t>(start)) ? static_cast<int32_t>(start)
                                                                   : words->preceding(static_cast<int32_t>(start));
    if (begin == icu::BreakIterator::DONE) begin = 0;
    for (int32_t end = words->following(begin); end != icu::BreakIterator::DONE; begin = end, end = words->next()) {
        if (end <= start) continue;
        const std::u16string_view word =
            text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
        bool hasLetter = false;
        for (std::size_t i = 0; i < word.size() && !hasLetter; ++i) hasLetter = u_isalpha(word[i]);
        // For "teh cat" with start 1, the walk begins at 0, skips "teh" because 0 < 1, passes the
        // space for want of a letter and checks "cat" at 4. A miss there returns {4, 3}, in UTF-16
        // units.
        if (hasLetter && begin >= start && !isCorrect(word)) return {begin, end - begin};
    }
    return {Utf16Range::notFound, 0};
}

}  // namespace tovu::platform
