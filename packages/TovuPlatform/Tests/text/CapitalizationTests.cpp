/*
 * Checks capitalized on a table of texts: white space alone separates words, and the rest of each
 * word is lowered.
 */
#include "TovuPlatform/text/CaseMapping.h"

#include <gtest/gtest.h>

#include <string>

namespace tovu::platform {
namespace {

TEST(CapitalizationTests, wordsBetweenWhiteSpaceGetOneCapitalAndLowerCaseRest) {
    struct Case {
        std::string text, expected;
    };
    // A hyphen starts no new word, and a word's first character uses up the capital even when it
    // has no case: "1st" and "(quoted)" stay as they are.
    const Case cases[] = {
        {"my-note", "My-note"},
        {"hello WORLD", "Hello World"},
        {"  two\tspaced\nlines  ", "  Two\tSpaced\nLines  "},
        {"1st place", "1st Place"},
        {"(quoted) word", "(quoted) Word"},
        {"\u00e9t\u00c9 ISTANBUL", "\u00c9t\u00e9 Istanbul"},  // no Turkish dotless i
        {"\u01c6emal", "\u01c5emal"},                          // dž takes its title-case form
        {"a\u00a0b", "A\u00a0B"},                              // no-break space separates words
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(capitalized(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace tovu::platform
