/*
 * Follows code through the tree-sitter route: info string to canonical name, parser, highlight
 * query, captures and walked nodes, and last the merge with the lexer's tokens. TS::tokens returns
 * no value when it declines a block and an empty list when there is nothing to colour, and the
 * tests keep the two apart. Tests that need particular queries write bundle folders into a
 * temporary directory and pass their own cache over it; the others use the shared cache. The
 * highlighter also remembers recent blocks across calls, so the test that compares remembered with
 * fresh results clears that memory itself.
 */
#include "TovuMarkdown/Highlighting/HighlightQueryCache.h"
#include "TovuMarkdown/Highlighting/MarkdownCodeHighlighter.h"
#include "TovuMarkdown/Highlighting/RecentCodeTrees.h"
#include "TovuMarkdown/Highlighting/TreeSitterCodeHighlighter.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include "../Support/CodeTokenText.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

namespace tovu {
namespace {

using Kind = MarkdownCodeTokenKind;
namespace TS = TreeSitterCodeHighlighter;

std::vector<MarkdownCodeToken> ofKind(const std::vector<MarkdownCodeToken>& tokens, Kind kind) {
    std::vector<MarkdownCodeToken> kept;
    for (const auto& token : tokens)
        if (token.kind == kind) kept.push_back(token);
    return kept;
}

// A cache over folders of the test's own making, counting how often it searches them.
struct CountingCache {
    // The lambda copies the folder list, since the parameter is gone once the constructor returns.
    // It also holds this, so the object has to stay where it was built. The count rises each time
    // the cache asks for its folders, which makes a remembered answer visible as a count that
    // stays still.
    explicit CountingCache(std::vector<std::filesystem::path> folders)
        : cache([this, folders] {
              ++searches;
              return folders;
          }) {}
    // Declared before the cache because members are built in order and destroyed in reverse: the
    // counter then exists for as long as the cache can call the lambda that increments it.
    std::atomic<int> searches{0};
    HighlightQueryCache cache;
};

TEST(TreeSitterCodeHighlighterTests, everyGrammarLoadsAndEveryShippedQueryCompiles) {
    // Checked first, because the loop below would also pass on an empty or shortened list.
    ASSERT_EQ(TS::supportedLanguages().size(), 14u);
    for (const auto& name : TS::supportedLanguages()) {
        const TSLanguage* language = TS::parserLanguage(name);
        ASSERT_NE(language, nullptr) << name;
        const uint32_t version = ts_language_version(language);
        // Grammars are generated for a particular ABI, and the tree-sitter runtime refuses to set
        // a language whose ABI it does not support.
        EXPECT_TRUE(version == 13 || version == 14) << name << " has ABI " << version;
        // A null here means that the query file was not found or did not compile against this
        // grammar, for example because it names a node the grammar does not have.
        EXPECT_NE(HighlightQueryCache::shared().query(name, language), nullptr) << name << "'s query";
    }
    // Kotlin has a lexer grammar but no parser, so its blocks are coloured by the lexer alone.
    EXPECT_EQ(TS::parserLanguage("kotlin"), nullptr);
}

TEST(TreeSitterCodeHighlighterTests, aliasesAndInfoStringsLeadToSupportedNames) {
    // This table differs from the lexer's: "shell" and its relatives lead to "bash" here but to
    // "shell" there, and "tsx" is absent, which leaves TSX blocks to the lexer.
    const std::map<std::string, std::string> expected{
        {"sh", "bash"},
        {"shell", "bash"},
        {"zsh", "bash"},
        {"console", "bash"},
        {"shell-session", "bash"},
        {"h", "c"},
        {"c++", "cpp"},
        {"cc", "cpp"},
        {"hpp", "cpp"},
        {"cxx", "cpp"},
        {"scss", "css"},
        {"less", "css"},
        {"jsonc", "json"},
        {"json5", "json"},
        {"js", "javascript"},
        {"jsx", "javascript"},
        {"mjs", "javascript"},
        {"cjs", "javascript"},
        {"node", "javascript"},
        {"py", "python"},
        {"python3", "python"},
        {"rb", "ruby"},
        {"rs", "rust"},
        {"golang", "go"},
        {"ts", "typescript"},
    };
    EXPECT_EQ(TS::aliases(), expected);
    // A canonical name does not promise a parser: "kotlin" comes back as itself although
    // parserLanguage gives null for it. An info string without a word gives no name at all.
    const std::pair<std::optional<std::string_view>, std::optional<std::string>> cases[] = {
        {"ts", "typescript"},       {"TS", "typescript"}, {"typescript x", "typescript"},
        {"Swift,linenos", "swift"}, {"kotlin", "kotlin"}, {std::nullopt, std::nullopt},
        {" ", std::nullopt},
    };
    for (const auto& [language, name] : cases)
        EXPECT_EQ(TS::canonicalName(language), name) << language.value_or("<none>");
}

TEST(TreeSitterCodeHighlighterTests, declinesWhatItCannotParseWhole) {
    const std::u16string brokenJs = u"function f( { return 1; }";
    const std::u16string sql = u"select 1";
    struct Case {
        const char* what;
        std::u16string text;
        std::optional<std::string_view> language;
    };
    // Blanks up to the limit, with the first 10 replaced by a 10-unit statement, so the length
    // stays exactly maximumLength and there is still something to colour.
    std::u16string atLimit(TS::maximumLength, u' ');
    atLimit.replace(0, 10, u"let x = 1;");
    const Case declined[] = {
        {"an unbalanced bracket", brokenJs, "javascript"},
        {"kotlin", u"val x = 1", "kotlin"},
        {"objc", u"int x;", "objc"},
        {"sql", sql, "sql"},
        {"yaml", u"a: 1", "yaml"},
        {"toml", u"a = 1", "toml"},
        {"no language", u"x", std::nullopt},
        {"one unit past the limit", atLimit + u" ", "javascript"},
    };
    // Declined means no value, which tells the caller to rely on the lexer. An empty list would
    // instead say that the block was parsed and holds nothing to colour.
    for (const auto& c : declined)
        EXPECT_FALSE(TS::tokens(c.text, platform::wholeRange(c.text), c.language).has_value()) << c.what;

    const auto parsed = TS::tokens(atLimit, platform::wholeRange(atLimit), "js");
    ASSERT_TRUE(parsed.has_value()) << "exactly at the limit";
    EXPECT_FALSE(parsed->empty());
    // A range that does not meet the text holds no code: empty, not declined.
    const auto outside = TS::tokens(sql, {20, 5}, "javascript");
    ASSERT_TRUE(outside.has_value());
    EXPECT_TRUE(outside->empty());
    // The text has 8 units, so a range starting at 20 lies beyond it.
    // MarkdownCodeHighlighter::tokens returns a plain list without the declined state, so a range
    // outside the text and one of negative length both come out empty.
    EXPECT_TRUE(MarkdownCodeHighlighter::tokens(sql, {20, 5}, "javascript").empty());
    EXPECT_TRUE(MarkdownCodeHighlighter::tokens(sql, {2, -1}, "sql").empty());
}

TEST(TreeSitterCodeHighlighterTests, coloursCapturesAndWalkNodesInUnitsOfTheWholeText) {
    struct Case {
        std::string_view language;
        std::u16string code;
        std::vector<std::string> mustHold;  // "kind text" pieces the tokens must include
    };
    // Pieces that must appear, not the full output, so a query may colour more without failing.
    // Tokens are not merged at this stage, which is why "run" is expected both as a property and
    // as a function.
    const Case cases[] = {
        {"javascript",
         u"const FOO = obj.run(1, 'a'); // done",
         {"keyword const", "constant FOO", "property run", "function run", "number 1", "string 'a'",
          "comment // done"}},
        {"python",
         u"@dataclass\nclass Point:\n    def norm(self):\n        return len(self.x)\n",
         {"type Point", "function norm", "function len", "property x"}},
        {"rust",
         u"fn f<'a>(x: &'a str) -> Vec<u8> { println!(\"{}\", x); }",
         {"attribute 'a", "type str", "type Vec", "function println"}},
        {"go", u"package main\nfunc main() { fmt.Println(\"hi\") }", {"function main", "string \"hi\""}},
        {"c",
         u"#include <stdio.h>\nint main(void) { return printf(\"%d\", 1); }",
         {"type int", "function main", "function printf"}},
        {"css", u"a.b #c { color: #fff; margin: 1px; }", {"property b", "property c", "property color"}},
        {"json", u"{\"a\": [1, true, null]}", {"string \"a\"", "number 1", "constant true"}},
        {"html", u"<!DOCTYPE html><p class=\"x\">hi</p>", {"type p", "attribute class", "string x"}},
        {"swift", u"struct S { func f() -> Int { return 1 } }", {"type S", "type Int", "function f"}},
        {"bash", u"echo \"$HOME\" # note\n", {"function echo", "comment # note"}},
    };
    for (const auto& c : cases) {
        // The code sits inside a longer text: token ranges count from the text's start.
        const std::u16string text = u"```x\n" + c.code + u"\n```";
        // The opening fence is 5 units long: three backticks, the x and the line break. Offsets
        // counted from the start of the code instead of the text would be 5 too small and cut out
        // the wrong words.
        const platform::Utf16Range range{5, static_cast<int64_t>(c.code.size())};
        const auto tokens = TS::tokens(text, range, c.language);
        ASSERT_TRUE(tokens.has_value()) << c.language;
        // The separators added at both ends let each piece be searched for as a whole item, the
        // first and last included. "type S" then cannot match inside "type String".
        const std::string described = " | " + testing::codeTokenText(*tokens, text) + " | ";
        for (const auto& piece : c.mustHold)
            EXPECT_NE(described.find(" | " + piece + " | "), std::string::npos)
                << c.language << ": " << piece << "\nin" << described;
        // No token may reach into the fences around the code.
        for (const auto& token : *tokens) EXPECT_TRUE(range.contains(token.range)) << c.language;
        // Sorted by start and then by length, shorter first. Tokens with equal ranges are allowed,
        // as two captures may colour the same word.
        EXPECT_TRUE(std::is_sorted(tokens->begin(), tokens->end(), [](const auto& a, const auto& b) {
            return std::pair(a.range.location, a.range.length) < std::pair(b.range.location, b.range.length);
        }));
    }
}

TEST(TreeSitterCodeHighlighterTests, typescriptQueryBuildsOnJavaScriptsAndTsxAliasStillLexes) {
    const std::u16string code = u"interface A { b: string }\nconst c = (d: number): void => {};";
    const auto tokens = TS::tokens(code, platform::wholeRange(code), "ts");
    ASSERT_TRUE(tokens.has_value());
    const std::string described = testing::codeTokenText(*tokens, code);
    // "const" is coloured only by JavaScript's query, "string" only by TypeScript's.
    EXPECT_NE(described.find("keyword const"), std::string::npos) << described;
    EXPECT_NE(described.find("type string"), std::string::npos) << described;
    EXPECT_NE(described.find("keyword interface"), std::string::npos) << described;
}

TEST(TreeSitterCodeHighlighterTests, aMissingQueryLeavesWalkTokensAndIsLookedForOnce) {
    testing::TemporaryDirectory empty;
    CountingCache counting({empty.path()});
    const std::u16string code = u"struct Point p; int main() { return g(p.x); }";
    // The calls share one cache. The first looks for the query and finds none, and the next two
    // must be answered from that remembered miss, which the count of 1 below confirms.
    for (int call = 0; call < 3; ++call) {
        const auto tokens = TS::tokens(code, platform::wholeRange(code), "c", counting.cache);
        // A missing query does not make the block declined: the parse still succeeds and the node
        // walk supplies its tokens.
        ASSERT_TRUE(tokens.has_value());
        // Walk tokens only: type identifiers, call targets, fields; no keyword (only the query has those),
        // and "main", a declarator rather than a call or a name, stays plain.
        EXPECT_EQ(testing::codeTokenText(*tokens, code), "type Point | type int | function g | property x");
    }
    EXPECT_EQ(counting.searches.load(), 1);
}

TEST(TreeSitterCodeHighlighterTests, anUnreadableOrBrokenQueryIsAMissRememberedOnce) {
    testing::TemporaryDirectory folder;
    // The path of a query file directly inside its bundle. The JSON bundle below uses the deeper
    // Contents/Resources layout instead.
    const auto bundle = [&](const char* name) { return folder / name / "queries" / "highlights.scm"; };
    // A folder where the file should be cannot be read.
    std::filesystem::create_directories(bundle("TreeSitterC_TreeSitterC.bundle"));
    // Well-formed query text that cannot compile, as Go's grammar has no such node.
    testing::writeFile(bundle("TreeSitterGo_TreeSitterGo.bundle"), "(not_a_node) @keyword");
    // The query itself compiles, because tree-sitter does not evaluate #match?; what fails is the
    // regular expression inside the predicate. Such a query counts as a miss as a whole.
    testing::writeFile(bundle("TreeSitterRust_TreeSitterRust.bundle"),
                       "((identifier) @constant (#match? @constant \"[unclosed\"))");
    // The other layout inside a folder.
    testing::writeFile(
        folder / "TreeSitterJSON_TreeSitterJSON.bundle" / "Contents" / "Resources" / "queries" / "highlights.scm",
        "(null) @keyword");
    // The first folder does not exist, so the search has to go on to the second.
    CountingCache counting({folder / "missing", folder.path()});
    for (const char* name : {"c", "go", "rust"}) {
        EXPECT_EQ(counting.cache.query(name, TS::parserLanguage(name)), nullptr) << name;
        EXPECT_EQ(counting.cache.query(name, TS::parserLanguage(name)), nullptr) << name;
    }
    // Six calls over three names give three searches, one per name, so failures are remembered as
    // well. Checked before the JSON block below, which needs a search of its own.
    EXPECT_EQ(counting.searches.load(), 3);
    const std::u16string json = u"[null]";
    const auto tokens = TS::tokens(json, platform::wholeRange(json), "json", counting.cache);
    ASSERT_TRUE(tokens.has_value());
    // The keyword kind comes from the file written above, which shows that the deeper layout was
    // found and its query used.
    EXPECT_EQ(testing::codeTokenText(*tokens, json), "keyword null");
}

TEST(TreeSitterCodeHighlighterTests, typescriptLooksForJavaScriptsFileInItsFolders) {
    testing::TemporaryDirectory folder;
    // Each of the two files colours something the other does not, so the result shows whether both
    // were read: "let" can come only from the JavaScript file and "number" only from the
    // TypeScript one.
    testing::writeFile(folder / "TreeSitterTypeScript_TreeSitterTypeScript.bundle" / "queries" / "highlights.scm",
                       "(type_annotation (predefined_type) @type.builtin)");
    testing::writeFile(folder / "TreeSitterJavaScript_TreeSitterJavaScript.bundle" / "queries" / "highlights.scm",
                       "[\"let\"] @keyword");
    CountingCache counting({folder.path()});
    const std::u16string code = u"let a: number = 1;";
    const auto tokens = TS::tokens(code, platform::wholeRange(code), "typescript", counting.cache);
    ASSERT_TRUE(tokens.has_value());
    EXPECT_EQ(testing::codeTokenText(*tokens, code), "keyword let | type number");
}

TEST(TreeSitterCodeHighlighterTests, evaluatesTextPredicatesOnTheCapturedText) {
    testing::TemporaryDirectory folder;
    // Each pattern captures an identifier under a kind of its own, so the kinds a word receives
    // show which predicates held for it. #is-not? and #set! reject nothing here: every word gets
    // the attribute kind, and "note" is still coloured as a comment.
    testing::writeFile(folder / "TreeSitterJavaScript_TreeSitterJavaScript.bundle" / "queries" / "highlights.scm",
                       R"(((identifier) @constant (#match? @constant "^[A-Z][A-Z_]+$"))
((identifier) @keyword (#eq? @keyword "self"))
((identifier) @string (#any-of? @string "red" "green"))
((identifier) @number (#not-match? @number "^[a-z]"))
((identifier) @function (#not-eq? @function "skip") (#match? @function "^f"))
((identifier) @attribute (#is-not? local))
((identifier) @comment (#set! priority 105) (#eq? @comment "note")))");
    CountingCache counting({folder.path()});
    const std::u16string code = u"[FOO, Foo, self, red, blue, fun, skip, note, \u00e9]";
    const auto tokens = TS::tokens(code, platform::wholeRange(code), "javascript", counting.cache);
    ASSERT_TRUE(tokens.has_value());
    // One string per word, with kinds of equal range in the order of the query's patterns. FOO
    // fits both the capitals pattern and #not-match?, while the lower-case letters in Foo fail the
    // first. "fun" needs both predicates of its pattern to hold. The non-ASCII letter lies outside
    // a to z, so #not-match? accepts it.
    const std::vector<std::string> expected{
        "constant FOO | number FOO | attribute FOO",
        "number Foo | attribute Foo",
        "keyword self | attribute self",
        "string red | attribute red",
        "attribute blue",
        "function fun | attribute fun",
        "attribute skip",
        "attribute note | comment note",
        "number \u00e9 | attribute \u00e9",
    };
    std::vector<std::string> perWord;
    std::vector<MarkdownCodeToken> group;
    // Splits the token list wherever the range changes. The loop runs one step past the end to
    // store the last group, and the size is tested first so that this extra step does not index
    // the list.
    for (std::size_t i = 0; i <= tokens->size(); ++i) {
        if (i == tokens->size() || (!group.empty() && group.back().range != (*tokens)[i].range)) {
            perWord.push_back(testing::codeTokenText(group, code));
            group.clear();
        }
        if (i < tokens->size()) group.push_back((*tokens)[i]);
    }
    EXPECT_EQ(perWord, expected);
}

TEST(TreeSitterCodeHighlighterTests, deepNestingParsesAndWalksWithoutRecursion) {
    // Builds 4 + 4000 + 4000 = 8004 units. The check against the limit below matters, since a
    // block declined for its length would not test the depth at all.
    std::u16string code = u"x = ";
    for (int i = 0; i < 4000; ++i) code += u"[";
    for (int i = 0; i < 4000; ++i) code += u"]";
    ASSERT_LE(code.size(), static_cast<std::size_t>(TS::maximumLength));
    const auto tokens = TS::tokens(code, platform::wholeRange(code), "javascript");
    // A walk that called itself per level would use thousands of stack frames here.
    ASSERT_TRUE(tokens.has_value());
    // Without a lexer grammar for html the tokens come as tree-sitter gave them: nested, unmerged.
    const std::u16string html = u"<div><!-- c --></div>";
    const auto htmlTokens = MarkdownCodeHighlighter::tokens(html, platform::wholeRange(html), "html");
    // value() throws if the parser declined the block, so the comparison cannot pass with two
    // empty results.
    EXPECT_EQ(htmlTokens, TS::tokens(html, platform::wholeRange(html), "html").value());
    EXPECT_EQ(ofKind(htmlTokens, Kind::comment).size(), 1u);
}

TEST(TreeSitterCodeHighlighterTests, mergesWithTheLexerWhereAGrammarExists) {
    const std::u16string code = u"let s = `a ${f(1)} b`; // x";
    const auto tokens = MarkdownCodeHighlighter::tokens(code, platform::wholeRange(code), "js");
    // The merged list must have no overlaps, and no neighbours of one kind that touch, since those
    // should have been joined. Starting at 1 leaves lists of zero or one token with nothing to
    // compare.
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        EXPECT_LE(tokens[i - 1].range.end(), tokens[i].range.location);
        EXPECT_FALSE(tokens[i - 1].kind == tokens[i].kind && tokens[i - 1].range.end() == tokens[i].range.location);
    }
    // The call inside the lexer's template string keeps its own colour; the string resumes after it.
    EXPECT_NE(testing::codeTokenText(tokens, code).find("function f | string ("), std::string::npos)
        << testing::codeTokenText(tokens, code);
    // In SQL (no tree-sitter) touching strings join.
    const std::u16string sql = u"'it''s'";
    // The doubled quote ends one string and opens the next: units 0 to 3 and units 4 to 6. They
    // touch and share a kind, so one token covers the whole literal.
    EXPECT_EQ(testing::codeTokenText(MarkdownCodeHighlighter::tokens(sql, platform::wholeRange(sql), "sql"), sql),
              "string 'it''s'");
}

TEST(TreeSitterCodeHighlighterTests, aBlockSeenBeforeColoursAsFirstWhereverItStandsAndPerInfoString) {
    // One code under several info strings, highlighted in turn with the highlighter's memory of
    // recent blocks, then each afresh: the remembered tokens belong to the info string they were
    // made for and move with the block when text before it grows.
    const std::u16string code = u"def f(x): return x.y(1) # \"s\"\nlet a = `t${b}`; // c\n";
    // A mix of routes: some names have a parser, "js" and "javascript" are one language under two
    // names, "sql" and "kotlin" have only a lexer grammar, and the last two name no language.
    const std::optional<std::string> infoStrings[] = {"python", "js",     "javascript", "ruby",
                                                      "sql",    "kotlin", "",           std::nullopt};
    const std::u16string prefixes[] = {u"", u"Some prose.\n\n```\n", u"Longer prose before the block.\n```x\n"};
    // Earlier tests may have left blocks in the memory, so it is emptied before the first pass.
    MarkdownCodeHighlighter::forgetRecentBlocks();
    // A flat list of 3 prefixes times 8 info strings, 24 results. The second pass reads it with a
    // running index and must therefore loop in the same order.
    std::vector<std::vector<MarkdownCodeToken>> remembered;
    for (const auto& prefix : prefixes) {
        const std::u16string text = prefix + code + u"```\n";
        const platform::Utf16Range range{static_cast<int64_t>(prefix.size()), static_cast<int64_t>(code.size())};
        for (const auto& info : infoStrings) remembered.push_back(MarkdownCodeHighlighter::tokens(text, range, info));
    }
    std::size_t i = 0;
    std::set<std::string> distinct;
    for (const auto& prefix : prefixes) {
        const std::u16string text = prefix + code + u"```\n";
        const platform::Utf16Range range{static_cast<int64_t>(prefix.size()), static_cast<int64_t>(code.size())};
        for (const auto& info : infoStrings) {
            // Cleared before each call, so no result here can come from an earlier block. A
            // remembered token with a stale offset or from another language then differs from the
            // fresh one.
            MarkdownCodeHighlighter::forgetRecentBlocks();
            const auto fresh = MarkdownCodeHighlighter::tokens(text, range, info);
            EXPECT_EQ(remembered[i++], fresh) << info.value_or("(none)") << " after " << prefix.size() << " units";
            distinct.insert(testing::codeTokenText(fresh, text));
        }
    }
    // Guards against a comparison that proves nothing. If the info strings all gave the same or no
    // colours, remembered and fresh results would agree even with the language ignored.
    EXPECT_GE(distinct.size(), 5u);
}

TEST(TreeSitterCodeHighlighterTests, anEditedBlockReplacesItsTreeAndABlockThatOnlyStartsLikeItDoesNot) {
    // Each row: the block kept first, the next one parsed, and which of the two are kept after.
    const std::u16string block = u"let a = f(1);\nlet b = g(a, 2);\nconst c = [a, b].map((x) => x * 2);\n";
    // One unit longer than the block, with "1" turned into "12" in the first line and the rest
    // unchanged.
    const std::u16string edited = u"let a = f(12);\nlet b = g(a, 2);\nconst c = [a, b].map((x) => x * 2);\n";
    // The 14 units of the first line, its line break included. It is a pure prefix of the block,
    // yet it must not count as an edit of it.
    const std::u16string start = block.substr(0, 14);
    const std::u16string other = u"while (true) { break; }\n";
    struct Case {
        const char* name;
        std::u16string next;
        bool keepsFirst;
    } cases[] = {
        {"the block edited", edited, false},
        {"its first line alone", start, true},
        {"another block", other, true},
        {"the same text again", block, true},
    };
    for (const auto& c : cases) {
        // A new store per case, so trees kept by one case cannot affect the next.
        RecentCodeTrees trees;
        // The order matters: the block has to be stored before the second text is parsed, as that
        // parse decides whether the first tree is replaced or kept beside it.
        for (const auto* text : {&block, &c.next}) {
            ASSERT_TRUE(TS::tokens(*text, platform::wholeRange(*text), "js", HighlightQueryCache::shared(), trees))
                << c.name;
        }
        // Trees are filed under the canonical name, so a block parsed as "js" is looked up as
        // "javascript". The language belongs to the key, and asking for the same text as "python"
        // finds nothing.
        EXPECT_EQ(trees.holds("javascript", block), c.keepsFirst) << c.name;
        EXPECT_TRUE(trees.holds("javascript", c.next)) << c.name;
        EXPECT_FALSE(trees.holds("python", c.next)) << c.name;
    }
}

TEST(TreeSitterCodeHighlighterTests, captureNamesMapToKindsByTheirFirstComponent) {
    // Names are compared by whole dotted components, so "keywords" and "variable.memberx" match
    // nothing. "variable" has no colour of its own and becomes a property when its last component
    // is "member", as in "variable.other.member".
    const std::pair<std::string_view, std::optional<Kind>> cases[] = {
        {"keyword.control", Kind::keyword},
        {"type.builtin", Kind::type},
        {"constructor", Kind::type},
        {"tag", Kind::type},
        {"string.special.url", Kind::string},
        {"escape", Kind::string},
        {"number", Kind::number},
        {"float", Kind::number},
        {"comment.doc", Kind::comment},
        {"function.method.call", Kind::function},
        {"method", Kind::function},
        {"property", Kind::property},
        {"variable.member", Kind::property},
        {"variable.other.member", Kind::property},
        {"variable.parameter", std::nullopt},
        {"variable", std::nullopt},
        {"variable.memberx", std::nullopt},
        {"constant.builtin", Kind::constant},
        {"boolean", Kind::constant},
        {"attribute", Kind::attribute},
        {"label", Kind::attribute},
        {"operator", std::nullopt},
        {"punctuation.bracket", std::nullopt},
        {"embedded", std::nullopt},
        {"", std::nullopt},
        {"keywords", std::nullopt},
    };
    for (const auto& [name, kind] : cases) EXPECT_EQ(TS::tokenKind(name), kind) << name;
}

// Also run under ThreadSanitizer: first uses of the tables and the query cache happen on the
// threads themselves when this suite runs alone.
TEST(CodeHighlightingThreadsTests, manyThreadsHighlightAtOnce) {
    // Samples and languages are paired by index, not by meaning, so many pairs are code in the
    // wrong language and take the declined path too. The 7 samples and 15 languages have no common
    // factor, so any 105 steps in a row visit each pair once, and the 1000 steps of a thread cover
    // them all.
    const std::u16string samples[] = {u"let a = f(1); // c",
                                      u"def g(x):\n    return x.y\n",
                                      u"fn main() { v.push(1); }",
                                      u"SELECT * FROM t",
                                      u"#include <a.h>\nint x;",
                                      u"{\"k\": [1, 2]}",
                                      u"<b>x</b>"};
    const char* languages[] = {"js", "python", "rust", "sql", "c",    "json", "html", "ts",
                               "go", "swift",  "bash", "css", "ruby", "java", "cpp"};
    std::vector<std::vector<MarkdownCodeToken>> expected;
    // A cache of its own, still empty when the threads start, so they compete for the first lookup
    // of each query even if other tests have already filled the shared cache.
    HighlightQueryCache fresh(&HighlightQueryCache::programFolders);
    std::vector<std::thread> threads;
    // Threads only count differences, and the single check is made after they have ended.
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 16; ++t) {
        // t is copied because the loop changes it while the thread runs. The rest is captured by
        // reference, which holds because the threads are joined before those variables go out of
        // scope.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) {
                const auto& text = samples[(t + i) % std::size(samples)];
                const char* language = languages[(t * 7 + i) % std::size(languages)];
                const auto first = TS::tokens(text, platform::wholeRange(text), language, fresh);
                const auto again = TS::tokens(text, platform::wholeRange(text), language, fresh);
                // Two declined results compare equal, so a pair without a usable parse is not a
                // mismatch.
                if (first != again) ++mismatches;
                // The result is dropped on purpose: the call puts the lexer, the merge and the
                // shared memory of recent blocks under the same concurrent load.
                MarkdownCodeHighlighter::tokens(text, platform::wholeRange(text), language);
            }
        });
    }
    // Must come before the count is read, and destroying a thread that is still joinable would end
    // the program.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace tovu
