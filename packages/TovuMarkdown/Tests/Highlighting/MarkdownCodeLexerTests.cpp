/*
 * Runs the lexer over short snippets and compares the result, written as "kind text" pieces joined
 * by " | ", with literal strings. Further tests pin the data the lexer depends on: word counts and
 * switches per grammar, the alias table, and the lookup that leads from an info string to a
 * grammar. Grammars live in one shared table and the lookup returns pointers into it, so those
 * tests compare addresses rather than contents.
 */
#include "TovuMarkdown/Highlighting/MarkdownCodeHighlighter.h"
#include "TovuMarkdown/Highlighting/MarkdownCodeLexer.h"
#include "TovuPlatform/text/Utf.h"

#include "../Support/CodeTokenText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace tovu {
namespace {

using MarkdownCodeHighlighter::Grammar;

// The lexer counts in UTF-16 units, so the UTF-8 sample is converted first and the same converted
// text is used to cut out the pieces. A language without a grammar gives a marker that matches no
// expected string, so a mistyped name fails its case instead of dereferencing null.
std::string lexed(std::string_view language, std::string_view code) {
    const Grammar* grammar = MarkdownCodeHighlighter::grammar(language);
    if (!grammar) return "<no grammar>";
    const std::u16string text = platform::toUTF16(code);
    return testing::codeTokenText(MarkdownCodeHighlighter::Lexer(text, platform::wholeRange(text), *grammar).run(),
                                  text);
}

TEST(MarkdownCodeLexerTests, scansCommentsStringsNumbersAndWordsPerGrammar) {
    struct Case {
        std::string_view language;
        std::string_view code;
        std::string_view expected;
    };
    // Text the lexer leaves plain does not appear in the expected string, so "" means nothing was
    // coloured. In the first case URL is a listed type, while If and Foo pass as capitalised
    // names; T, UTF8 and MAX_VALUE have no lower-case letter and stay plain. Whether capitals
    // count depends on the grammar: MyStruct is a type in cpp but plain in c. In the number case
    // the 1 of "x1" follows a letter and is skipped, and "1..5" gives two numbers, 1 and 5.
    const Case cases[] = {
        // Listed types, capitalised names and words that are neither.
        {"swift", "URL UTF8 If Foo T MAX_VALUE", "type URL | type If | type Foo"},
        {"c", "MyStruct size_t", "type size_t"},
        {"cpp", "MyStruct", "type MyStruct"},
        {"swift", "let s = \"a\\\"b\" // done", "keyword let | string \"a\\\"b\" | comment // done"},
        // Letter case: SQL matches in any case, the others exactly.
        {"sql", "select SELECT Select VARCHAR Varchar",
         "keyword select | keyword SELECT | keyword Select | type VARCHAR | type Varchar"},
        {"sql", "-- one\n# two\n/* three */", "comment -- one | comment # two | comment /* three */"},
        {"yaml", "yes no on off maybe", "keyword yes | keyword no | keyword on | keyword off"},
        {"toml", "yes true", "keyword true"},
        {"python", "True False None self print len",
         "keyword True | keyword False | keyword None | keyword self | type print | type len"},
        // Triple quotes run over lines; single ones stop before the break.
        {"python", "\"\"\"a\nb\"\"\" x", "string \"\"\"a\nb\"\"\""},
        {"python", "\"open\nTrue", "string \"open | keyword True"},
        {"c", "\"a\\\nb\" int", "string \"a\\\nb\" | keyword int"},
        {"kotlin", "\"\"\"a\n\"b\"\n\"\"\"", "string \"\"\"a\n\"b\"\n\"\"\""},
        // Rust lifetimes are no strings; a character literal is.
        {"rust", "'a 'static 'a' &'b str", "keyword static | string 'a' | type str"},
        // Prefixed words: the prefix must touch the word.
        {"c", "#include <x> # include", "keyword #include"},
        {"swift", "@available #if", "keyword @available | keyword #if"},
        {"java", "@Override", "keyword @Override"},
        {"css", "@media -1px font-size auto", "keyword @media | keyword auto"},
        // Numbers start only after a non-word unit and take what follows.
        {"c", "x1 a2b 1.5e-3 0xFF 1..5 .5 10u 2.5f 1_000",
         "number 1.5e-3 | number 0xFF | number 1 | number 5 | number 5 | number 10u | number 2.5f | number 1_000"},
        // Extra identifier units make one word.
        {"ruby", "defined? empty? save! @name nil", "keyword defined? | keyword nil"},
        {"javascript", "$el console typeof", "type console | keyword typeof"},
        // Unclosed block comments colour the rest.
        {"c", "int /* open\nint x", "keyword int | comment /* open\nint x"},
        {"json", "// c\n/* d */ true null", "comment // c | comment /* d */ | keyword true | keyword null"},
        // Non-ASCII units are letters: no word is split around them.
        {"swift", "caf\u00e9let let\u00e9 \U0001F600let", ""},
        // A word longer than the longest keyword is only looked at for capitals.
        {"c", "unsigned_long_long_value", ""},
        {"go", "fallthrough Fallthrough", "keyword fallthrough | type Fallthrough"},
        {"shell", "echo $HOME `date` 'x'", "keyword echo | string `date` | string 'x'"},
    };
    for (const auto& c : cases) EXPECT_EQ(lexed(c.language, c.code), c.expected) << c.language << ": " << c.code;
}

TEST(MarkdownCodeLexerTests, keepsInsideItsRangeAndNeverLooksBeforeIt) {
    // Units: x is 0, 1 is 1, int is 3 to 5, and the string runs from its quote at 7 to the closing
    // one at 11. The range {1, 6} therefore starts just after the x, and {7, 3} ends after the b.
    const std::u16string text = u"x1 int \"abc\" y";
    const Grammar& c = *MarkdownCodeHighlighter::grammar("c");
    // From the "1": the number rule looks only inside the range, so "1" at the range start counts.
    EXPECT_EQ(testing::codeTokenText(MarkdownCodeHighlighter::Lexer(text, {1, 6}, c).run(), text),
              "number 1 | keyword int");
    // A string cut by the range end ends there.
    EXPECT_EQ(testing::codeTokenText(MarkdownCodeHighlighter::Lexer(text, {7, 3}, c).run(), text), "string \"ab");
}

TEST(MarkdownCodeLexerTests, grammarTablesHoldTheirWordListsAndSwitches) {
    // The sizes catch a word lost from or added to a list. longestWord has to follow the lists,
    // because the lexer skips the word lookup for anything longer: Go's 11 is the length of
    // "fallthrough", and a smaller value would leave that keyword plain.
    struct Counts {
        std::string_view name;
        std::size_t keywords;
        std::size_t types;
        std::size_t longestWord;
    };
    const Counts counts[] = {
        {"swift", 83, 32, 15},      {"objc", 40, 8, 12},        {"c", 34, 11, 8},      {"cpp", 67, 12, 16},
        {"javascript", 45, 16, 10}, {"typescript", 63, 17, 10}, {"python", 37, 15, 9}, {"ruby", 38, 6, 16},
        {"rust", 38, 21, 8},        {"go", 28, 20, 11},         {"java", 56, 11, 12},  {"kotlin", 61, 12, 11},
        {"csharp", 84, 6, 11},      {"shell", 28, 0, 8},        {"sql", 68, 16, 11},   {"json", 3, 0, 5},
        {"yaml", 7, 0, 5},          {"toml", 2, 0, 5},          {"css", 18, 0, 9},
    };
    // Equal sizes, together with each distinct name being found below, prove that the table holds
    // these grammars and no others.
    ASSERT_EQ(MarkdownCodeHighlighter::grammars().size(), std::size(counts));
    for (const auto& expected : counts) {
        const auto found = MarkdownCodeHighlighter::grammars().find(std::string(expected.name));
        // Stops the test here, since the lines below dereference the iterator.
        ASSERT_NE(found, MarkdownCodeHighlighter::grammars().end()) << expected.name;
        EXPECT_EQ(found->second.keywords.size(), expected.keywords) << expected.name;
        EXPECT_EQ(found->second.types.size(), expected.types) << expected.name;
        EXPECT_EQ(found->second.longestWord, expected.longestWord) << expected.name;
    }
    // Gathering the names per switch also catches a switch turned on in a grammar that should not
    // have it, which checking the expected grammars alone would miss.
    std::vector<std::string> apostrophes, multiline, caseless;
    for (const auto& [name, grammar] : MarkdownCodeHighlighter::grammars()) {
        if (grammar.apostropheIdentifiers) apostrophes.push_back(name);
        if (grammar.multilineQuotes) multiline.push_back(name);
        if (grammar.caseInsensitiveWords) caseless.push_back(name);
    }
    // Sorted so that the comparison does not depend on the table's iteration order. The other two
    // lists hold a single name and need no sorting.
    std::sort(multiline.begin(), multiline.end());
    EXPECT_EQ(apostrophes, std::vector<std::string>{"rust"});
    EXPECT_EQ(multiline, (std::vector<std::string>{"kotlin", "python", "swift", "toml"}));
    EXPECT_EQ(caseless, std::vector<std::string>{"sql"});
}

TEST(MarkdownCodeLexerTests, aliasesLeadToTheirGrammars) {
    const std::map<std::string, std::string> expected{
        {"js", "javascript"},
        {"jsx", "javascript"},
        {"mjs", "javascript"},
        {"cjs", "javascript"},
        {"node", "javascript"},
        {"ts", "typescript"},
        {"tsx", "typescript"},
        {"py", "python"},
        {"python3", "python"},
        {"rb", "ruby"},
        {"rs", "rust"},
        {"golang", "go"},
        {"h", "c"},
        {"c++", "cpp"},
        {"cc", "cpp"},
        {"hpp", "cpp"},
        {"cxx", "cpp"},
        {"objective-c", "objc"},
        {"objectivec", "objc"},
        {"m", "objc"},
        {"cs", "csharp"},
        {"c#", "csharp"},
        {"kt", "kotlin"},
        {"kts", "kotlin"},
        {"sh", "shell"},
        {"bash", "shell"},
        {"zsh", "shell"},
        {"console", "shell"},
        {"shell-session", "shell"},
        {"yml", "yaml"},
        {"jsonc", "json"},
        {"json5", "json"},
        {"postgres", "sql"},
        {"postgresql", "sql"},
        {"mysql", "sql"},
        {"sqlite", "sql"},
        {"scss", "css"},
        {"less", "css"},
    };
    const auto& aliases = MarkdownCodeHighlighter::aliases();
    // Copied into an ordered map so that the whole table is compared whatever its own container.
    // An alias added to the table must be added above as well.
    EXPECT_EQ((std::map<std::string, std::string>(aliases.begin(), aliases.end())), expected);
    for (const auto& [alias, name] : expected) {
        // The alias must give the very object stored under the full name, not an equal copy.
        EXPECT_EQ(MarkdownCodeHighlighter::grammar(alias), &MarkdownCodeHighlighter::grammars().at(name)) << alias;
    }
}

TEST(MarkdownCodeLexerTests, readsOnlyTheFirstWordOfTheInfoString) {
    const Grammar* swift = &MarkdownCodeHighlighter::grammars().at("swift");
    const Grammar* objc = &MarkdownCodeHighlighter::grammars().at("objc");
    // The word ends at a blank or a comma, and leading ones are skipped, so " \t,swift x" still
    // reads "swift". Lower-casing comes before the alias lookup, which is how "M" reaches objc.
    // "py3" is neither a name nor an alias and gives null, as does a string made of separators
    // alone.
    const std::pair<std::optional<std::string_view>, const Grammar*> cases[] = {
        {"Swift", swift},
        {"swift", swift},
        {"SWIFT {title}", swift},
        {"swift,linenos", swift},
        {" \t,swift x", swift},
        {"objective-c", objc},
        {"M", objc},
        {"py3", nullptr},
        {std::nullopt, nullptr},
        {"", nullptr},
        {"   ", nullptr},
        {", ,", nullptr},
        // Full Unicode lower-casing: the Kelvin sign becomes "k".
        {"\u212Aotlin", &MarkdownCodeHighlighter::grammars().at("kotlin")},
    };
    for (const auto& [language, expected] : cases)
        EXPECT_EQ(MarkdownCodeHighlighter::grammar(language), expected) << language.value_or("<none>");
}

}  // namespace
}  // namespace tovu
