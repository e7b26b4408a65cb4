/*
 * Three tests run the tree-sitter highlighter over one list of real files and fixtures. The first
 * hands jobs to a node script, reads back one JSON line per job and compares it with what ours()
 * gathers from the same file in process. The second runs every supported grammar over each sample
 * and checks that the cached query colours what the full query does. The third makes random edits
 * and compares tokens reached through earlier trees with those of a parse that has none. Samples
 * the machine lacks are passed over, so floor counts at the end of each test fail a run that
 * checked too little.
 */
#include "TovuMarkdown/Highlighting/HighlightQuery.h"
#include "TovuMarkdown/Highlighting/HighlightQueryCache.h"
#include "TovuMarkdown/Highlighting/RecentCodeTrees.h"
#include "TovuMarkdown/Highlighting/TreeSitterCodeHighlighter.h"
#include "TovuMarkdown/Highlighting/TreeSitterWalk.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <tuple>

// The highlighter's parse, query predicates and walk beside web-tree-sitter's (npm, run by node,
// with the .wasm each grammar package ships) on real files: libtree-sitter 0.20.7 evaluates no
// predicates and misnames some fields, so both are ours to get right.
namespace tovu {
namespace {

namespace fs = std::filesystem;
using Capture = std::tuple<std::string, int64_t, int64_t>;
using Child = std::pair<std::string, std::optional<std::string>>;

// Holds plain copies, so it can outlive the tree it was read from. A capture is a name with start
// and end in UTF-16 units; a walked child is a node type with its field name, or nullopt when it
// has no field.
struct Result {
    bool hasError = false;
    std::vector<Capture> captures;
    std::vector<Child> walk;
};

// The query as it ships, every pattern on (the highlighter's own drops those that colour nothing).
std::shared_ptr<const HighlightQuery> fullQuery(const std::string& language) {
    // The map lasts for the whole run, so a language's query is compiled once however many samples
    // ask for it. When there is no query data the entry stays null: the caller gets null and the
    // next call looks again.
    static std::map<std::string, std::shared_ptr<const HighlightQuery>> queries;
    auto& query = queries[language];
    if (!query) {
        const auto source = HighlightQueryCache::shared().queryData(language);
        if (source) query = HighlightQuery::compile(TreeSitterCodeHighlighter::parserLanguage(language), *source);
    }
    return query;
}

// The kinds and ranges a query's captures colour, in order.
std::vector<std::tuple<MarkdownCodeTokenKind, uint32_t, uint32_t>> colouredCaptures(const HighlightQuery& query,
                                                                                    TSNode root,
                                                                                    std::u16string_view source) {
    std::vector<std::tuple<MarkdownCodeTokenKind, uint32_t, uint32_t>> coloured;
    for (const auto& capture : query.captures(root, source)) {
        const auto kind = query.captureKind(capture.index);
        // These are byte offsets into UTF-16 text, twice the unit offsets. They are left as they
        // are because they are compared just with ranges measured the same way on the same tree.
        const uint32_t start = ts_node_start_byte(capture.node), end = ts_node_end_byte(capture.node);
        // A capture name without a kind, or an empty range, colours nothing. Dropping both here
        // lets the full query be compared with one that has lost such patterns.
        if (kind && end > start) coloured.emplace_back(*kind, start, end);
    }
    return coloured;
}

// Parses from nothing each time and reduces the tree to values. If the language has no query the
// captures stay empty, while the error flag and the walk are still filled in.
Result ours(const std::string& language, std::u16string_view source) {
    const TSLanguage* grammar = TreeSitterCodeHighlighter::parserLanguage(language);
    TSParser* parser = ts_parser_new();
    ts_parser_set_language(parser, grammar);
    // The null argument is the old tree, so nothing is reused. The length is counted in bytes,
    // hence two for each unit, and every offset read from this tree is in bytes as well.
    TSTree* tree = ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char*>(source.data()),
                                                   static_cast<uint32_t>(source.size() * 2), TSInputEncodingUTF16);
    const TSNode root = ts_tree_root_node(tree);
    Result result;
    result.hasError = ts_node_has_error(root);
    if (const auto query = fullQuery(language)) {
        // The text goes along because predicates are decided by the characters a node covers.
        // Halving the offsets gives units, as JavaScript strings count them: in the non-BMP
        // fixture the word const starts at byte 24 and so at unit 12, though just 11 code points
        // come before it.
        for (const auto& capture : query->captures(root, source))
            result.captures.emplace_back(query->captureName(capture.index), ts_node_start_byte(capture.node) / 2,
                                         ts_node_end_byte(capture.node) / 2);
    }
    walkTreeSitterChildren(root, [&](TSNode child, TSNode, TSFieldId id) {
        // Field id 0 means the child has no field, and it becomes nullopt rather than an empty
        // name, so that it can equal the null in the judge's JSON.
        const char* field = id ? ts_language_field_name_for_id(grammar, id) : nullptr;
        result.walk.emplace_back(ts_node_type(child), field ? std::optional<std::string>(field) : std::nullopt);
    });
    // Nodes point into their tree, so everything to be compared must have been copied into the
    // result before this.
    ts_tree_delete(tree);
    ts_parser_delete(parser);
    return result;
}

// The judged fixtures need to stay free of parse errors: the first test allows two files with
// errors in all, and system headers and scripts draw on the same allowance.
const char* const javaFixture = R"src(package demo;

import java.util.List;

/** A record of points. */
@Deprecated
public final class Points<T extends Comparable<T>> implements Iterable<T> {
    private static final int MAX_SIZE = 0x10;
    private final List<T> items = new java.util.ArrayList<>();

    public Points(List<T> seed) { this.items.addAll(seed); }

    @Override
    public java.util.Iterator<T> iterator() {
        // Iterates in order.
        return items.iterator();
    }

    static String describe(Object value) {
        return switch (value) {
            case Integer i when i > 0 -> "positive " + i;
            case String s -> s.isEmpty() ? "empty" : s;
            default -> String.valueOf(value) + '!';
        };
    }
}
)src";

// The src delimiter matters here: the interpolated string in to_s has a closing parenthesis right
// before its quote, which would end a raw string that had no delimiter.
const char* const rubyFixture = R"src(# frozen_string_literal: true
require 'set'

module Shapes
  class Circle < Struct.new(:radius)
    PI_ISH = 3.14159
    attr_reader :name

    def initialize(radius, name: "circle")
      super(radius)
      @name = name
      @@count ||= 0
    end

    def area = PI_ISH * radius**2

    def to_s
      "#{@name} (#{radius})"
    end

    def self.unit? = radius == 1
  end
end

[1, 2, 3].map { |r| Shapes::Circle.new(r) }.each do |c|
  puts c.to_s unless c.nil?
end
)src";

const char* const cssFixture = R"src(@import url("base.css");
:root { --accent: #3a7; }
/* Cards */
.card > h2, #main .title::before {
  color: var(--accent);
  margin: 0 auto 1.5em;
  font-family: "DejaVu Sans", sans-serif !important;
}
@media (max-width: 600px) and (prefers-color-scheme: dark) {
  .card:hover { transform: translate(-50%, 2px) rotate(45deg); }
}
@keyframes spin { from { opacity: 0.5 } to { opacity: 1 } }
)src";

// Script and style contents are raw text in HTML, so the less-than sign in 1 < 2 opens no tag. The
// br and input elements need no end tag and leave nothing open behind them.
const char* const htmlFixture = R"src(<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Notes &amp; more</title>
<style>body { margin: 0 }</style>
<script>const x = 1 < 2;</script>
</head>
<body>
  <!-- a comment -->
  <p class="lead" data-x='1'>Hello <b>world</b><br/></p>
  <input type=checkbox checked>
</body>
</html>
)src";

// Fixtures have to parse, not compile: 'x' + "y" adds a string to a rune, which Go's type checker
// refuses, but to the grammar it is an ordinary binary expression with both kinds of literal.
const char* const goFixture = R"src(package main

import (
	"fmt"
	"strings"
)

// Shape has an area.
type Shape interface{ Area() float64 }

type Rect struct {
	W, H float64 `json:"w"`
}

func (r Rect) Area() float64 { return r.W * r.H }

func main() {
	shapes := []Shape{Rect{W: 2, H: 3}}
	for i, s := range shapes {
		fmt.Printf("%d: %.1f\n", i, s.Area())
	}
	var b strings.Builder
	b.WriteString('x' + "y")
	ch := make(chan int, 1)
	go func() { ch <- 42 }()
	_ = <-ch
}
)src";

// An apostrophe starts both the lifetime 'a and characters such as 'n' and '\0', and the parser
// has to tell them apart. The arguments of println! and assert! are token trees in the grammar,
// not parsed expressions.
const char* const rustFixture = R"src(//! Tokens.
use std::collections::HashMap;

#[derive(Debug, Clone)]
pub struct Counter<'a> {
    words: HashMap<&'a str, usize>,
}

impl<'a> Counter<'a> {
    pub fn new() -> Self { Self { words: HashMap::new() } }

    /// Counts one word.
    pub fn add(&mut self, word: &'a str) -> usize {
        let n = self.words.entry(word).or_insert(0);
        *n += 1;
        *n
    }
}

const LIMIT: u32 = 1_000;

fn main() {
    let mut c = Counter::new();
    for w in "a b a".split(' ') { c.add(w); }
    println!("{:?} {}", c, LIMIT as f64 / 2.0);
    let r = match c.add("z") { 0 => 'n', _ => 'y' };
    assert!(r != '\0');
}
)src";

// Non-BMP text in strings, comments and identifiers: units, not code points, count.
const char* const nonBmpFixture =
    "// \xF0\x9F\x98\x80 smile\nconst \xF0\x9D\x90\x80x = \"\xF0\x9F\x8E\x89 party\";\n"
    "function f(a) { return `\xF0\x9F\x98\x80${a}\xF0\x9F\x98\x80`.length; }\n";

// The first test leaves this text out, so the end of the second is where its colouring is checked.
// It must go on parsing without an error and give more than 40 tokens there, which any change to
// it has to respect.
const char* const swiftFixture = R"src(import Foundation

/// A counter of words.
@MainActor
final class Counter<Key: Hashable>: CustomStringConvertible {
    private(set) var counts: [Key: Int] = [:]
    static let limit = 1_000

    init(_ keys: some Sequence<Key>) {
        for key in keys { counts[key, default: 0] += 1 }
    }

    var description: String { "\(counts.count) keys" }

    func top(_ n: Int = 3) async throws -> [(Key, Int)] {
        guard n > 0 else { throw CocoaError(.featureUnsupported) }
        return counts.sorted { $0.value > $1.value }.prefix(n).map { ($0.key, $0.value) }
    }
}

enum Shape { case circle(radius: Double), square(Double) }

let s: Shape = .circle(radius: 2)
switch s {
case .circle(let r) where r > 1: print("big \(r)")
default: break
}
let multi = """
    lines \(1 + 2)
    """
let bang = try! String(contentsOfFile: "/dev/null")
let raw = #"a "quoted" \n word"#
)src";

// Real files of each language (those a fresh machine has: npm packages, Debian's Python library
// and headers, the repository) and small fixtures for the rest, written into `folder`.
std::vector<std::pair<std::string, fs::path>> sampleFiles(const fs::path& sourceDirectory, const fs::path& modules,
                                                          const testing::TemporaryDirectory& folder) {
    // Nothing here checks that a path exists; each test does so before it reads. The list has 23
    // files and the fixtures below make it 31, figures the floor counts in the tests depend on.
    std::vector<std::pair<std::string, fs::path>> files{
        // Macro-heavy system headers and scripts parse with errors: their flags are compared.
        {"c", "/usr/include/stdio.h"},
        {"bash", "/usr/bin/ldd"},
        {"c", modules / "tree-sitter-bash" / "src" / "scanner.c"},
        {"c", modules / "tree-sitter-python" / "src" / "scanner.c"},
        {"c", modules / "tree-sitter-ruby" / "src" / "scanner.c"},
        {"c", modules / "tree-sitter-rust" / "src" / "scanner.c"},
        {"c", modules / "tree-sitter-html" / "src" / "scanner.c"},
        {"cpp", sourceDirectory / "packages" / "TovuPlatform" / "Sources" / "text" / "Regex.cpp"},
        {"cpp", sourceDirectory / "packages" / "TovuPlatform" / "Sources" / "text" / "Utf16Text.cpp"},
        {"javascript", modules / "tree-sitter-javascript" / "grammar.js"},
        {"javascript", modules / "tree-sitter-typescript" / "common" / "define-grammar.js"},
        {"javascript", modules / "tree-sitter-swift" / "grammar.js"},
        {"json", modules / "tree-sitter-rust" / "package.json"},
        {"json", modules / "tree-sitter-python" / "tree-sitter.json"},
        {"typescript", modules / "typescript" / "lib" / "lib.es2015.promise.d.ts"},
        {"typescript", modules / "typescript" / "lib" / "lib.es2015.collection.d.ts"},
        {"typescript", modules / "typescript" / "lib" / "lib.es5.d.ts"},
        {"typescript", modules / "web-tree-sitter" / "src" / "query.ts"},
        {"python", "/usr/lib/python3.11/textwrap.py"},
        {"python", "/usr/lib/python3.11/json/decoder.py"},
        {"python", "/usr/lib/python3.11/argparse.py"},
        {"bash", sourceDirectory / "scripts" / "setup"},
        {"bash", sourceDirectory / ".ci" / "run"},
    };
    const std::pair<std::string, const char*> fixtures[] = {
        {"java", javaFixture}, {"ruby", rubyFixture}, {"css", cssFixture},           {"html", htmlFixture},
        {"go", goFixture},     {"rust", rustFixture}, {"javascript", nonBmpFixture}, {"swift", swiftFixture},
    };
    for (const auto& [language, text] : fixtures) {
        // The list grows with each fixture, so its size makes the names unique even if a language
        // comes twice: java23.txt is the first and swift30.txt the last.
        const fs::path file = folder / (language + std::to_string(files.size()) + ".txt");
        testing::writeFile(file, text);
        files.emplace_back(language, file);
    }
    return files;
}

TEST(TreeSitterJudgeTests, capturesErrorFlagsAndFieldsEqualWebTreeSitters) {
    const char* sourceDirectory = std::getenv("TOVU_SOURCE_DIR");
    // The skip macro returns from the test, so past this point the directory is not null. The
    // shell is asked for node just when the variable is set.
    if (!sourceDirectory || !testing::runCommand("command -v node").succeeded)
        GTEST_SKIP() << "needs node and TOVU_SOURCE_DIR";
    const fs::path modules = fs::path(sourceDirectory) / "third_party" / "node_modules";
    if (!fs::exists(modules / "web-tree-sitter" / "tree-sitter.js")) GTEST_SKIP() << "web-tree-sitter is not installed";
    testing::TemporaryDirectory folder;

    const auto files = sampleFiles(sourceDirectory, modules, folder);

    nlohmann::json jobs = nlohmann::json::array();
    std::vector<std::pair<std::string, fs::path>> judged;
    for (const auto& [language, file] : files) {
        // A system file this machine lacks; swift ships no .wasm to judge with.
        if (!fs::exists(file) || language == "swift") continue;
        const std::string package = "tree-sitter-" + language;
        std::vector<std::string> queries;
        // TypeScript is judged with JavaScript's query followed by its own. Captures are compared
        // in sequence, so these files and their order have to amount to the same query that
        // queryData gives for the language.
        if (language == "typescript")
            queries.push_back((modules / "tree-sitter-javascript" / "queries" / "highlights.scm").string());
        queries.push_back((modules / package / "queries" / "highlights.scm").string());
        // Each inner pair begins with a string, which makes nlohmann build an object with three
        // keys instead of nested arrays.
        jobs.push_back({{"wasm", (modules / package / (package + ".wasm")).string()},
                        {"queries", queries},
                        {"file", file.string()}});
        // Grows in step with the jobs, so the judge's line number i belongs to judged[i].
        judged.emplace_back(language, file);
    }
    // With swift left out, 30 samples can be judged. The five under /usr may all be absent and 25
    // remain, but a tree without its npm packages falls below the floor.
    ASSERT_GE(judged.size(), 20u);
    testing::writeFile(folder / "jobs.json", jobs.dump());
    const fs::path judge =
        fs::path(sourceDirectory) / "packages" / "TovuMarkdown" / "Tests" / "Highlighting" / "tree_sitter_judge.mjs";
    // The jobs arrive on standard input and the modules folder as an argument. The single quotes
    // keep paths with spaces whole in the shell.
    const auto output = testing::runCommand("node '" + judge.string() + "' '" + modules.string() + "' < '" +
                                            (folder / "jobs.json").string() + "'");
    ASSERT_TRUE(output.succeeded) << output.output;
    std::istringstream lines(output.output);
    std::string line;
    std::size_t index = 0;
    std::size_t captureCount = 0;
    std::size_t clean = 0;
    // Lines are paired with files by position alone. If the judge stops early the index stays
    // short, which the check after the loop reports.
    for (; std::getline(lines, line) && index < judged.size(); ++index) {
        const auto& [language, file] = judged[index];
        const auto theirs = nlohmann::json::parse(line);
        const Result mine = ours(language, platform::toUTF16(testing::readFile(file)));
        // Compared before files with errors are left, so each judged file has at least its flag
        // checked.
        EXPECT_EQ(mine.hasError, theirs["hasError"].get<bool>()) << file;
        // Error recovery differs between tree-sitter releases, and the highlighter declines a tree
        // with an error: only error-free trees are compared node by node.
        if (mine.hasError) continue;
        ++clean;
        // The judge writes a capture as name, start, end and a child as type and field, the field
        // being null when there is none. Both are turned into our own types so that plain equality
        // decides.
        std::vector<Capture> captures;
        for (const auto& c : theirs["captures"])
            captures.emplace_back(c[0].get<std::string>(), c[1].get<int64_t>(), c[2].get<int64_t>());
        std::vector<Child> walk;
        for (const auto& c : theirs["walk"])
            walk.emplace_back(c[0].get<std::string>(),
                              c[1].is_null() ? std::nullopt : std::optional(c[1].get<std::string>()));
        // Two empty lists would agree with each other, so the judge must have found something.
        EXPECT_FALSE(captures.empty()) << file;
        captureCount += captures.size();
        EXPECT_EQ(mine.captures.size(), captures.size()) << file;
        // One lost or added capture shifts all that follow, so just the first difference is
        // reported. Stopping at the shorter list keeps the indexing in range; a difference in
        // length has already been reported above.
        for (std::size_t i = 0; i < std::min(mine.captures.size(), captures.size()); ++i) {
            if (mine.captures[i] == captures[i]) continue;
            ADD_FAILURE() << file << ": capture " << i << " is " << std::get<0>(mine.captures[i]) << " "
                          << std::get<1>(mine.captures[i]) << "-" << std::get<2>(mine.captures[i])
                          << ", web-tree-sitter " << std::get<0>(captures[i]) << " " << std::get<1>(captures[i]) << "-"
                          << std::get<2>(captures[i]);
            break;
        }
        EXPECT_EQ(mine.walk.size(), walk.size()) << file;
        // Works as the capture loop does; a dash in the message stands for a child without a
        // field.
        for (std::size_t i = 0; i < std::min(mine.walk.size(), walk.size()); ++i) {
            if (mine.walk[i] == walk[i]) continue;
            ADD_FAILURE() << file << ": child " << i << " is " << mine.walk[i].first << "/"
                          << mine.walk[i].second.value_or("-") << ", web-tree-sitter " << walk[i].first << "/"
                          << walk[i].second.value_or("-");
            break;
        }
    }
    EXPECT_EQ(index, judged.size());
    // With 30 files judged, 28 must parse without an error. The subtraction cannot wrap, as the
    // assertion above has already made sure of at least 20.
    EXPECT_GE(clean, judged.size() - 2);
    EXPECT_GT(captureCount, 10000u);
}

TEST(TreeSitterJudgeTests, everyGrammarGoesOverEverySampleCleanly) {
    // Each grammar meets every other language's code too: scanners see text they were not written
    // for (run under the address sanitizer, this is where swift's scanner wrote past its state).
    const char* sourceDirectory = std::getenv("TOVU_SOURCE_DIR");
    if (!sourceDirectory) GTEST_SKIP() << "needs TOVU_SOURCE_DIR";
    testing::TemporaryDirectory folder;
    const fs::path modules = fs::path(sourceDirectory) / "third_party" / "node_modules";
    std::size_t parsed = 0;
    for (const auto& [language, file] : sampleFiles(sourceDirectory, modules, folder)) {
        if (!fs::exists(file)) continue;
        std::u16string text = platform::toUTF16(testing::readFile(file));
        // The smaller of the two sizes keeps a short file from being padded with null characters.
        // A long one is cut at 32768 units, perhaps in the middle of a construct; if that gives an
        // error, the colour comparison below is passed over for that grammar.
        text.resize(std::min<std::size_t>(text.size(), 32 * 1024));
        for (const auto& name : TreeSitterCodeHighlighter::supportedLanguages()) {
            const Result result = ours(name, text);
            EXPECT_FALSE(result.walk.empty()) << name << " on " << file;
            if (!result.hasError) {
                // The highlighter's query, without the patterns that colour nothing and with its
                // chains of single nodes matched by its own walk, colours the same captures as
                // the whole query, as many times each. Their order differs (the walk's matches
                // come after the cursor's); the tokens made of them are sorted.
                const TSLanguage* grammar = TreeSitterCodeHighlighter::parserLanguage(name);
                // ours() has already deleted its tree, so the text is parsed once more. Both
                // queries then run on this one tree, and a difference can come from the queries
                // alone.
                TSParser* parser = ts_parser_new();
                ts_parser_set_language(parser, grammar);
                TSTree* tree =
                    ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char*>(text.data()),
                                                    static_cast<uint32_t>(text.size() * 2), TSInputEncodingUTF16);
                const auto pruned = HighlightQueryCache::shared().query(name, grammar);
                ASSERT_NE(pruned, nullptr) << name;
                auto coloured = colouredCaptures(*pruned, ts_tree_root_node(tree), text);
                auto expected = colouredCaptures(*fullQuery(name), ts_tree_root_node(tree), text);
                std::sort(coloured.begin(), coloured.end());
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(coloured, expected) << name << " on " << file;
                ts_tree_delete(tree);
                ts_parser_delete(parser);
            }
            // The range can reach past the end of the text, as it does for the fixtures, which are
            // all shorter than 8192 units. The call is made for foreign grammars too, with no
            // demand on what they return.
            const auto tokens = TreeSitterCodeHighlighter::tokens(text, {0, 8192}, name);
            // An absent result is accepted, since a tree with an error is declined. When the
            // file's own language does give a result, it has to hold tokens.
            if (name == language && tokens) {
                EXPECT_FALSE(tokens->empty()) << file;
            }
            ++parsed;
        }
    }
    // The count is of pairs of grammar and sample, and the comparison is strict. With fourteen
    // grammars, 30 samples give exactly 420 and fail, so it takes all 31 to pass.
    EXPECT_GT(parsed, 14u * 30u);
    // The fixture of the one grammar without a judge parses whole and is coloured.
    const std::u16string swift = platform::toUTF16(swiftFixture);
    const auto tokens = TreeSitterCodeHighlighter::tokens(swift, platform::wholeRange(swift), "swift");
    ASSERT_TRUE(tokens.has_value());
    EXPECT_GT(tokens->size(), 40u);
}

TEST(TreeSitterJudgeTests, editedBlocksColourAsAFreshParseWould) {
    // Typing, deleting, pasting and undoing in real files of every language: each version is parsed
    // from the tree of the versions before it, and its tokens equal a fresh parse's.
    const char* sourceDirectory = std::getenv("TOVU_SOURCE_DIR");
    if (!sourceDirectory) GTEST_SKIP() << "needs TOVU_SOURCE_DIR";
    testing::TemporaryDirectory folder;
    const fs::path modules = fs::path(sourceDirectory) / "third_party" / "node_modules";
    // The seed is fixed, so a failure comes back when the same build runs over the same files. One
    // generator serves all samples: adding or removing one changes the edits made to those after
    // it.
    std::mt19937 random(43);
    // Mostly quotes, brackets, comment marks and line breaks, where a single character can change
    // how everything after it parses.
    const std::u16string typed = u"x (){}[]\"'`/*;,.=1#\n\\";
    std::size_t coloured = 0, versions = 0;
    for (const auto& [language, file] : sampleFiles(sourceDirectory, modules, folder)) {
        if (!fs::exists(file)) continue;
        // The longest start of the file up to a blank line that parses without an error.
        const std::u16string whole = platform::toUTF16(testing::readFile(file));
        std::u16string text;
        for (std::size_t end = std::min<std::size_t>(whole.size(), 4000), tries = 0; end > 0 && tries < 40; ++tries) {
            text = whole.substr(0, end);
            if (TreeSitterCodeHighlighter::tokens(text, platform::wholeRange(text), language)) break;
            text.clear();
            const std::size_t blank = whole.rfind(u"\n\n", end - 1);
            end = blank == std::u16string::npos ? 0 : blank + 1;
        }
        // The text is empty when no start that was tried gave tokens. There is then nothing to
        // edit from, and the sample adds no versions.
        if (text.empty()) continue;
        // The two differ in what they remember: chain lives through all the steps of one sample,
        // while fresh is cleared before each use. Both start anew with the next sample, so trees
        // never pass from one language to another.
        RecentCodeTrees chain, fresh;
        // The versions that parsed cleanly: each edit starts from the latest, as typing goes on
        // from what the highlighter last coloured.
        std::vector<std::u16string> history{text};
        for (int step = 0; step < 30; ++step) {
            std::u16string next = history.back();
            // Runs from 0 to the length inclusive, so text can also be added at the very end. The
            // added one also keeps the modulus from being zero once everything has been deleted.
            const std::size_t at = random() % (next.size() + 1);
            // Two of the five cases type a character, so typing comes up about twice as often as
            // deleting, pasting or undoing.
            switch (random() % 5) {
                case 0:
                case 1:
                    next.insert(at, 1, typed[random() % typed.size()]);
                    break;
                case 2:
                    // The position may be the end, where erasing would remove nothing, so it is
                    // held to the last unit. In a text of 10 units, position 10 becomes 9, and a
                    // count of 3 is clipped to the one unit there. The test for emptiness keeps
                    // the size minus one from wrapping.
                    if (!next.empty()) next.erase(std::min(at, next.size() - 1), 1 + random() % 3);
                    break;
                case 3:
                    // Copies 1 to 24 units from anywhere in the text, clipped at its end. Edits
                    // count units, so in the non-BMP fixture they can split a surrogate pair; both
                    // parses get the same text all the same.
                    if (!next.empty()) next.insert(at, next.substr(random() % next.size(), 1 + random() % 24));
                    break;
                case 4:
                    // Goes back to the version before the latest, and the result is added to the
                    // history as a new one. From A, B an undo gives A, B, A, and a second undo
                    // brings B back. With a single version the text stays as it is and is coloured
                    // again unchanged.
                    if (history.size() >= 2) next = history[history.size() - 2];
                    break;
            }
            const auto edited = TreeSitterCodeHighlighter::tokens(next, platform::wholeRange(next), language,
                                                                  HighlightQueryCache::shared(), chain);
            // Without this the second parse could start from an earlier tree as well, and the
            // comparison would no longer be with a parse from nothing.
            fresh.clear();
            const auto parsed = TreeSitterCodeHighlighter::tokens(next, platform::wholeRange(next), language,
                                                                  HighlightQueryCache::shared(), fresh);
            // Both are optionals, so the two must also agree on declining a version. The first
            // difference ends the test, and the step in the message tells how many edits led to
            // it.
            ASSERT_EQ(edited, parsed) << language << " on " << file << " at step " << step;
            ++versions;
            // A declined version counts among the versions but not in the history, so the next
            // edit does not build on broken text.
            if (!parsed) continue;
            ++coloured;
            history.push_back(std::move(next));
        }
    }
    // Many edits of real code still parse without an error, so many versions went through edited
    // trees.
    EXPECT_GT(coloured, versions / 4) << coloured << " of " << versions;
}

}  // namespace
}  // namespace tovu
