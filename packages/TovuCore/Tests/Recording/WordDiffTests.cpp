/*
 * Checks the word diff and the measures of transcription quality, first on small tables and then
 * against outside tools, wdiff and Python's Levenshtein module. A comparison is skipped where its
 * tool is not installed. Random input comes from fixed seeds, so a failing round can be repeated.
 * The diff tells case and punctuation apart and the measures do not, yet both must treat
 * canonically equivalent spellings as one word, which a test of its own verifies.
 */
#include "TovuCore/Recording/WordDiff.h"

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace tovu {
namespace {

using TokenKind = WordDiff::Token::Kind;

// Writes each token with "-" for removed, "+" for inserted and nothing for kept, followed by a
// space. On the way it checks that ids count up from 0 without gaps, so every test that renders
// tokens covers that too.
std::string render(const std::vector<WordDiff::Token>& tokens) {
    std::string out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i].id, static_cast<std::int64_t>(i));
        out += tokens[i].kind == TokenKind::same ? "" : tokens[i].kind == TokenKind::removed ? "-" : "+";
        out += tokens[i].text + " ";
    }
    return out;
}

TEST(WordDiff, TokensAndSimilarity) {
    const struct {
        const char* from;
        const char* to;
        const char* expected;
        double similarity;
    } cases[] = {
        {"a b c", "a x c", "a -b +x c ", 0.5},
        {"", "one two", "+one +two ", 0},
        {"one two", "", "-one -two ", 0},
        {" \n\t", "", "", 1},
        {"Hello world", "hello, world", "-Hello +hello, world ", 1.0 / 3},
        {"  a\t\n b  ", "a b", "a b ", 1},
        {"caf\u00E9", "cafe\u0301", "caf\u00E9 ", 1},
        {"a b", "b a", "-a b +a ", 1.0 / 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(render(WordDiff::tokens(c.from, c.to)), c.expected) << c.from << " -> " << c.to;
        EXPECT_DOUBLE_EQ(WordDiff::similarity(c.from, c.to), c.similarity) << c.from << " -> " << c.to;
    }
}

TEST(WordDiff, TheWordLimitFallsBackToAWholeReplacement) {
    auto words = [](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += "w" + std::to_string(i % 97) + " ";
        return text;
    };
    // 4000 words are still compared. One more on each side and the diff replaces everything, so
    // even identical texts score 0, with 4001 removals followed by 4001 insertions, 8002 tokens in
    // all.
    const auto atLimit = words(4000);
    EXPECT_DOUBLE_EQ(WordDiff::similarity(atLimit, atLimit), 1);
    const auto over = words(4001);
    const auto tokens = WordDiff::tokens(over, over);
    ASSERT_EQ(tokens.size(), 8002u);
    // Index 4000 is the last removal and 4001 the first insertion; the ids run on across the two
    // blocks.
    EXPECT_EQ(tokens[4000].kind, TokenKind::removed);
    EXPECT_EQ(tokens[4001].kind, TokenKind::inserted);
    EXPECT_EQ(tokens[8001].id, 8001);
    EXPECT_DOUBLE_EQ(WordDiff::similarity(over, over), 0);
}

TEST(WordDiff, TokensEqualWdiffWhereTheCommonRunIsUnique) {
    // Distinct words on each side make the longest common subsequence unique, so any correct
    // diff agrees with ours on what is kept, removed and inserted.
    if (!testing::runCommand("command -v wdiff").succeeded)
        GTEST_SKIP() << "wdiff is not installed (scripts/packages.txt has it).";
    std::mt19937 random(42);
    testing::TemporaryDirectory folder;
    for (int round = 0; round < 40; ++round) {
        // Shuffling the numbers 0 to 59 and taking the first 25 gives a list without repeats,
        // which the uniqueness of the common run depends on.
        std::vector<int> pool(60);
        for (int i = 0; i < 60; ++i) pool[i] = i;
        std::shuffle(pool.begin(), pool.end(), random);
        std::vector<int> a(pool.begin(), pool.begin() + 25);
        std::vector<int> b;
        // b keeps an increasing subset of a in order and adds fresh words between.
        std::bernoulli_distribution keep(0.6), add(0.4);
        // Fresh words start at 100, above the pool, so an inserted word can never match one in a.
        int fresh = 100;
        for (int word : a) {
            if (add(random)) b.push_back(fresh++);
            if (keep(random)) b.push_back(word);
        }
        auto text = [](const std::vector<int>& list) {
            std::string out;
            for (int word : list) out += "w" + std::to_string(word) + "\n";
            return out;
        };
        testing::writeFile(folder / "a.txt", text(a));
        testing::writeFile(folder / "b.txt", text(b));
        // Markers stand apart from the words so that every piece of wdiff's output is one token.
        const auto peer = testing::runCommand("wdiff -w ' [- ' -x ' -] ' -y ' {+ ' -z ' +} ' " +
                                              (folder / "a.txt").string() + " " + (folder / "b.txt").string());
        // wdiff exits 1 when the texts differ; its output is what counts.
        std::vector<std::pair<TokenKind, std::string>> expected;
        std::istringstream words(peer.output);
        std::string word;
        // The markers act as switches: an opening one sets the kind for the words that follow, and
        // a closing one sets it back to kept.
        TokenKind kind = TokenKind::same;
        while (words >> word) {
            if (word == "[-")
                kind = TokenKind::removed;
            else if (word == "{+")
                kind = TokenKind::inserted;
            else if (word == "-]" || word == "+}")
                kind = TokenKind::same;
            else
                expected.emplace_back(kind, word);
        }
        // wdiff may order a removal and an insertion that stand between the same kept words
        // either way; compare the kept words exactly and the changed words as sets per gap.
        auto groups = [](const std::vector<std::pair<TokenKind, std::string>>& list) {
            // Between two kept words, the changes are sorted and joined into one entry, removals
            // first. Removing w3 and inserting w100 gives "-w3+w100" whichever came first.
            std::vector<std::string> out;
            std::vector<std::string> removed, inserted;
            auto flush = [&] {
                std::sort(removed.begin(), removed.end());
                std::sort(inserted.begin(), inserted.end());
                std::string gap;
                for (const auto& w : removed) gap += "-" + w;
                for (const auto& w : inserted) gap += "+" + w;
                if (!gap.empty()) out.push_back(gap);
                removed.clear();
                inserted.clear();
            };
            for (const auto& [kind, word] : list) {
                if (kind == TokenKind::same) {
                    flush();
                    out.push_back(word);
                } else
                    (kind == TokenKind::removed ? removed : inserted).push_back(word);
            }
            // Changes after the last kept word have no kept word to flush them, so they are added
            // here.
            flush();
            return out;
        };
        std::vector<std::pair<TokenKind, std::string>> ours;
        for (const auto& token : WordDiff::tokens(text(a), text(b))) ours.emplace_back(token.kind, token.text);
        EXPECT_EQ(groups(ours), groups(expected)) << text(a) << "\n" << text(b);
    }
}

TEST(TranscriptionEvaluationMetrics, WordErrorRateAndNameRecall) {
    // The rate is the number of word edits divided by the words in the reference. "a b c d"
    // against "a x c" takes one substitution and one deletion, 2 / 4 = 0.5. An empty reference
    // cannot be divided by, so it gives 0 when the hypothesis has no words either and 1 when it
    // has. Text made of punctuation alone has no words.
    const struct {
        const char* reference;
        const char* hypothesis;
        double rate;
    } cases[] = {
        {"Hello, World!", "hello world", 0},
        {"the cat sat", "the cat sat down", 1.0 / 3},
        {"the cat sat", "", 1},
        {"", "", 0},
        {"", "words", 1},
        {"...", "!!", 0},
        {"a b c d", "a x c", 0.5},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(TranscriptionEvaluationMetrics::measure(c.reference, c.hypothesis, {}).wordErrorRate, c.rate)
            << c.reference;
        // With no names to look for, recall is absent, which is different from a recall of 0.
        EXPECT_FALSE(TranscriptionEvaluationMetrics::measure(c.reference, c.hypothesis, {}).expectedNameRecall);
    }
    // "North Star" is found as two successive words regardless of case and "Vega" is not, so the
    // recall is 1 / 2.
    const auto metrics =
        TranscriptionEvaluationMetrics::measure("x", "we met north star today", {"North Star", "Vega"});
    EXPECT_EQ(metrics.expectedNameRecall, 0.5);
    // Repeated names are not merged, and "--" has no word to find but still counts in the total: 2
    // of 3.
    EXPECT_EQ(TranscriptionEvaluationMetrics::measure("x", "vega vega", {"Vega", "vega", "--"}).expectedNameRecall,
              2.0 / 3);
}

// The word error rate, the name recall and the word diff hold the same words equal: spellings
// that are canonically equivalent (composed or not, combining marks in either order, Hangul
// syllables or their jamo, the angstrom sign) are one word.
TEST(TranscriptionEvaluationMetrics, CanonicallyEquivalentWordsAreEqualAsInTheWordDiff) {
    const auto nfcPair =
        TranscriptionEvaluationMetrics::measure("caf\u00E9 au lait", "cafe\u0301 au lait", {"Cafe\u0301", "au lait"});
    EXPECT_EQ(nfcPair.wordErrorRate, 0);
    EXPECT_EQ(nfcPair.expectedNameRecall, 1);
    EXPECT_EQ(WordDiff::similarity("caf\u00E9 au lait", "cafe\u0301 au lait"), 1);

    // Each word in its spellings; no two words differ by case alone, as the diff tells case apart.
    const std::vector<std::vector<std::string>> words{
        {"caf\u00E9", "cafe\u0301"},
        {"vi\u1EC7t", "vie\u0323\u0302t", "vie\u0302\u0323t", "vi\u1EB9\u0302t"},
        {"\uD55C\uAD6D", "\u1112\u1161\u11AB\u1100\u116E\u11A8"},
        {"\u00C5ngstr\u00F6m", "\u212Bngstro\u0308m", "A\u030Angstr\u00F6m"},
        {"na\u00EFve", "nai\u0308ve"},
        {"\u1E69", "s\u0323\u0307", "s\u0307\u0323"},
        {"\u1F45\u03C4\u03B9", "\u03BF\u0314\u0301\u03C4\u03B9"},
        {"au"},
        {"lait"},
        {"word"},
        {"42"},
    };
    std::mt19937 random(40);
    std::uniform_int_distribution<std::size_t> pickWord(0, words.size() - 1), length(1, 12);
    std::bernoulli_distribution change(0.4);
    // Picks one of a word's spellings at random on every call, so the same word can look different
    // in the two texts and in the name.
    const auto spelling = [&](std::size_t word) {
        return words[word][std::uniform_int_distribution<std::size_t>(0, words[word].size() - 1)(random)];
    };
    int equivalent = 0;
    for (int round = 0; round < 200; ++round) {
        std::vector<std::size_t> a(length(random));
        for (auto& word : a) word = pickWord(random);
        auto b = a;
        if (change(random)) {
            auto& replaced = b[std::uniform_int_distribution<std::size_t>(0, b.size() - 1)(random)];
            // The step lies between 1 and 10 for the 11 words, so after the modulo the index
            // always differs from the old one. A change is therefore a real change of word.
            replaced =
                (replaced + 1 + std::uniform_int_distribution<std::size_t>(0, words.size() - 2)(random)) % words.size();
        }
        std::string from, to, name;
        for (const auto word : a) from += spelling(word) + " ";
        for (const auto word : b) to += spelling(word) + " ";
        // The name is one or two successive words taken from b and spelled anew, so it must be
        // found in the second text whatever spelling that text has.
        const std::size_t named = std::uniform_int_distribution<std::size_t>(0, b.size() - 1)(random);
        for (std::size_t i = named; i < std::min(b.size(), named + 2); ++i) name += spelling(b[i]) + " ";
        const auto metrics = TranscriptionEvaluationMetrics::measure(from, to, {name});
        // Compares word indices, not spellings, and so says independently of the measured code
        // whether the texts are equivalent.
        const bool same = a == b;
        equivalent += same ? 1 : 0;
        EXPECT_EQ(metrics.wordErrorRate == 0, same) << from << " / " << to;
        EXPECT_EQ(WordDiff::similarity(from, to) == 1, same) << from << " / " << to;
        EXPECT_EQ(metrics.expectedNameRecall, 1) << name << " in " << to;
    }
    // A change comes with a probability of 0.4, so about 120 of 200 rounds should be equivalent.
    // The bounds make sure that both outcomes are well represented.
    EXPECT_GT(equivalent, 80);
    EXPECT_LT(equivalent, 160);
}

TEST(TranscriptionEvaluationMetrics, WordErrorRateEqualsPythonLevenshteinOnRandomPairs) {
    // Debian's own python3 has the module, whatever python3 comes first on the path.
    if (!testing::runCommand("/usr/bin/python3 -c 'import Levenshtein'").succeeded) {
        GTEST_SKIP() << "python3-levenshtein is not installed (scripts/packages.txt has it).";
    }
    std::mt19937 random(9);
    const std::vector<std::string> vocabulary{"alpha", "beta", "Gamma", "delta", "épsilon",
                                              "zeta",  "eta",  "theta", "ι",     "42"};
    // A length of 0 is allowed, so the random pairs can include empty references and hypotheses.
    std::uniform_int_distribution<std::size_t> pick(0, vocabulary.size() - 1), length(0, 30);
    testing::TemporaryDirectory folder;
    std::string pairs;
    std::vector<double> ours;
    for (int i = 0; i < 1000; ++i) {
        std::string a, b;
        // Commas here and full stops below are mixed in at different intervals, so that
        // punctuation must be dropped for the words to match.
        for (std::size_t n = length(random); n > 0; --n) a += vocabulary[pick(random)] + (n % 3 ? " " : ", ");
        for (std::size_t n = length(random); n > 0; --n) b += vocabulary[pick(random)] + (n % 4 ? " " : ". ");
        // Tab and newline separate the fields and the pairs; neither occurs in the vocabulary or
        // in the separators above.
        pairs += a + "\t" + b + "\n";
        ours.push_back(TranscriptionEvaluationMetrics::measure(a, b, {}).wordErrorRate);
    }
    testing::writeFile(folder / "pairs.txt", pairs);
    // Levenshtein.distance works on characters, so the script maps each distinct word to one
    // character and the distance becomes a count of words. Words are split at anything but letters
    // and digits, underscores included, and lower-cased. An empty reference follows the rule used
    // above, and [:-1] drops the empty piece after the last newline. repr prints enough digits to
    // read back the same double.
    testing::writeFile(
        folder / "wer.py",
        "import Levenshtein,re,sys\n"
        "def words(s): return [w.lower() for w in re.split(r'[^\\w]+|_', s) if w]\n"
        "vocab={}\n"
        "def code(ws): return ''.join(vocab.setdefault(w, chr(0x4e00+len(vocab))) for w in ws)\n"
        "for line in open(sys.argv[1], encoding='utf-8').read().split('\\n')[:-1]:\n"
        "    a,b=line.split('\\t')\n"
        "    r,h=words(a),words(b)\n"
        "    print(repr((0.0 if not h else 1.0) if not r else Levenshtein.distance(code(r),code(h))/len(r)))\n");
    const auto python =
        testing::runCommand("/usr/bin/python3 " + (folder / "wer.py").string() + " " + (folder / "pairs.txt").string());
    ASSERT_TRUE(python.succeeded);
    std::istringstream lines(python.output);
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // If the script printed too few lines, a read at the end of the output leaves -1 in place,
        // which no error rate can equal.
        double expected = -1;
        lines >> expected;
        EXPECT_DOUBLE_EQ(ours[i], expected) << i;
    }
}

}  // namespace
}  // namespace tovu
