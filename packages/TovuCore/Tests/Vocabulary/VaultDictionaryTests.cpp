/*
 * Follows VaultDictionary from cleaning a typed word to the JSON file in the vault, then
 * VaultDictionaryStore, which ties a dictionary file to a vault root. setTerm and addWord clean
 * and fold what they are given and keep the list sorted and free of duplicates, whereas writing to
 * `terms` directly bypasses this. A file that cannot be understood loads as an empty dictionary,
 * and the next save moves it aside. Two tests compare results with a python3 child process, so
 * python3 must be installed.
 */
#include "TovuCore/Vocabulary/VaultDictionary.h"

#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovu {
namespace {

using testing::TemporaryDirectory;
using Term = VaultDictionary::Term;

std::vector<std::string> canonicals(const VaultDictionary& dictionary) {
    std::vector<std::string> names;
    for (const auto& term : dictionary.terms) names.push_back(term.canonical);
    return names;
}

TEST(VaultDictionary, CleaningTrimsSpaceThenQuotesAndRefusesWhatHasNoLetterOrIsTooLong) {
    // An empty result means the word was refused. Whitespace goes first and quotes or marks
    // second, so spaces inside the quotes survive: `" hello "` keeps one on each side. The limit
    // of 80 applies after trimming, so 80 letters with two spaces at either end pass, while 81
    // letters are refused.
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"  \"Quorvex\"  ", "Quorvex"},
        {"\" hello \"", " hello "},
        {"\u201C*_`Acme`_*\u201D,;:", "Acme"},
        {"\u2018it's\u2019", "it's"},
        {"\u3000\tTab\u0085\n", "Tab"},
        {"2024", ""},
        {"***", ""},
        {"", ""},
        {"   ", ""},
        {std::string(80, 'x'), std::string(80, 'x')},
        {std::string(81, 'x'), ""},
        {"  " + std::string(80, 'y') + "  ", std::string(80, 'y')},
        // Eighty characters of two scalars each are still eighty characters.
        {[] {
             // This string is 160 scalars and 240 bytes of UTF-8, so a limit counted in either of
             // those would refuse it.
             std::string s;
             for (int i = 0; i < 80; ++i) s += "e\u0301";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 80; ++i) s += "e\u0301";
             return s;
         }()},
        {"Åsa", "Åsa"},
        {"\u0661\u0662", ""},  // digits of another script are numbers, not letters
    };
    for (const auto& c : cases) EXPECT_EQ(VaultDictionary::clean(c.input), c.expected) << c.input;
}

TEST(VaultDictionary, SettingTermsCleansDeduplicatesAndReplaces) {
    VaultDictionary dictionary;
    // One of the five variants is left. `Core Vex` repeats `core vex`, `quorvex` and `QUÖRVEX`
    // both fold to the canonical itself, and the empty one is dropped.
    dictionary.setTerm("  \"Quorvex\" ", {"core vex", "Core Vex", "quorvex", "", "QUÖRVEX"});
    ASSERT_EQ(dictionary.terms.size(), 1u);
    EXPECT_EQ(dictionary.terms[0], (Term{"Quorvex", {"core vex"}}));
    EXPECT_EQ(dictionary.terms[0].id(), "quorvex");
    // Lookup takes the folded id, so the canonical spelling with its capital finds nothing. The
    // pointer refers to the element inside `terms` and may dangle once that vector changes.
    EXPECT_EQ(dictionary.term("quorvex"), &dictionary.terms[0]);
    EXPECT_EQ(dictionary.term("Quorvex"), nullptr);

    for (const std::string& bad : std::vector<std::string>{"2024", "***", "", std::string(81, 'z')}) {
        // A canonical that cleaning refuses must leave the whole dictionary as it was, without a
        // trace of the variant either.
        const auto before = dictionary;
        dictionary.setTerm(bad, {"anything"});
        EXPECT_EQ(dictionary, before) << bad;
    }

    VaultDictionary acme({{"ACME", {"ack me", "akme"}}});
    // Setting an existing term replaces the entry, spelling and variants alike: the two old
    // variants are gone, not merged.
    acme.setTerm("acme", {});
    EXPECT_EQ(acme.terms, (std::vector<Term>{{"acme", {}}}));

    VaultDictionary stars({{"North", {"north star"}}, {"Star", {}}});
    // A phrase belongs to one term only. `North Star` stops being a variant of `North` because it
    // is now a canonical, and the term `Star` disappears because it is now a variant.
    stars.setTerm("North Star", {"Star"});
    EXPECT_EQ(stars.terms, (std::vector<Term>{{"North", {}}, {"North Star", {"Star"}}}));

    VaultDictionary fruit;
    // The order ignores case. By bytes, `Banana` would come before `apple`.
    for (const char* name : {"cherry", "Banana", "apple"}) fruit.setTerm(name, {});
    EXPECT_EQ(canonicals(fruit), (std::vector<std::string>{"apple", "Banana", "cherry"}));
    // Diacritics are the same term; the new spelling wins.
    fruit.setTerm("ÄPPLE", {});
    EXPECT_EQ(canonicals(fruit), (std::vector<std::string>{"ÄPPLE", "Banana", "cherry"}));
}

TEST(VaultDictionary, AddingWordsAndRemovingTerms) {
    VaultDictionary dictionary({{"Quorvex", {"core vex", "cor vex"}}});
    // Already a canonical once folded, so no second term appears.
    dictionary.addWord("quorvex");
    EXPECT_EQ(dictionary.terms.size(), 1u);
    // Adding a word that is a variant elsewhere promotes it: it becomes a term of its own and
    // leaves the variants of `Quorvex`.
    dictionary.addWord("core vex");
    EXPECT_EQ(dictionary.terms, (std::vector<Term>{{"core vex", {}}, {"Quorvex", {"cor vex"}}}));
    dictionary.addWord("  ");
    dictionary.addWord("42");
    EXPECT_EQ(dictionary.terms.size(), 2u);

    // Pushed in directly to get two terms with the same folded id, which setTerm would not allow.
    // Removing by that id has to take both.
    dictionary.terms.push_back({"CORE VEX", {}});
    dictionary.removeTerm("core vex");
    EXPECT_EQ(dictionary.terms, (std::vector<Term>{{"Quorvex", {"cor vex"}}}));
    dictionary.removeTerm("nothing");
    EXPECT_EQ(dictionary.terms.size(), 1u);
}

TEST(VaultDictionary, ParsingTypedVariants) {
    // Pieces are split but not cleaned, so " b" keeps its space. Empty pieces, such as those
    // between two semicolons or inside \r\n, are dropped.
    EXPECT_EQ(VaultDictionary::parseVariants("a, b;;c\r\nd"), (std::vector<std::string>{"a", " b", "c", "d"}));
    EXPECT_EQ(VaultDictionary::parseVariants("x\u2028y\u0085z\rw"), (std::vector<std::string>{"x", "y", "z", "w"}));
    EXPECT_TRUE(VaultDictionary::parseVariants(",;\n").empty());
}

TEST(VaultDictionary, FoldingAgreesWithPythonOnAWordTable) {
    const std::vector<std::string> words{"Café",     "CAFE",   "naïve", "Straße", "ÅNGSTRÖM", "Ǆemal",
                                         "İstanbul", "résumé", "ﬁne",   "Ωmega",  "Zoë",      "crème brûlée",
                                         "Ñandú",    "Dvořák", "Łódź",  "ß",      "Ⅻ",        "ﬀ"};
    std::string script =
        "import unicodedata,sys\n"
        "def fold(s):\n"
        "    s=''.join(c for c in unicodedata.normalize('NFD',s) if unicodedata.category(c)!='Mn')\n"
        "    s=''.join(c for c in unicodedata.normalize('NFD',s.casefold()) if unicodedata.category(c)!='Mn')\n"
        "    return unicodedata.normalize('NFC',s)\n"
        "for line in sys.stdin.read().split('\\n'):\n"
        "    print(fold(line))\n";
    TemporaryDirectory folder;
    testing::writeFile(folder / "fold.py", script);
    std::string input;
    // The line break goes between words and not after the last one. The script prints a line for
    // every piece it splits off, so a trailing break would add an empty line that `ours` does not
    // have.
    for (std::size_t i = 0; i < words.size(); ++i) input += (i ? "\n" : "") + words[i];
    testing::writeFile(folder / "words.txt", input);
    const auto python =
        testing::runCommand("python3 " + (folder / "fold.py").string() + " < " + (folder / "words.txt").string());
    ASSERT_TRUE(python.succeeded);
    std::string ours;
    for (const auto& word : words) ours += platform::caseAndDiacriticFolded(word) + "\n";
    EXPECT_EQ(ours, python.output);
}

TEST(VaultDictionary, LoadingAndSaving) {
    TemporaryDirectory vault;
    const auto file = VaultDictionary::url(vault.path());
    EXPECT_EQ(file, vault.path() / ".tovu/dictionary.json");
    EXPECT_EQ(VaultDictionary::loadFromVault(vault.path()), VaultDictionary::empty());

    VaultDictionary dictionary;
    dictionary.setTerm("Quorvex", {"core vex"});
    dictionary.save(vault.path());
    EXPECT_EQ(VaultDictionary::loadFromVault(vault.path()), dictionary);
    // The hook receives the pairs of each object in file order, so it can check that keys are
    // sorted at every level. A failed assert ends python3 with an error, which shows up as
    // `succeeded` being false.
    const auto check = testing::runCommand(
        "python3 -c 'import json,sys\n"
        "def walk(pairs):\n"
        "    keys=[k for k,_ in pairs]\n"
        "    assert keys==sorted(keys), keys\n"
        "    return dict(pairs)\n"
        "d=json.load(open(sys.argv[1]), object_pairs_hook=walk)\n"
        "print(d)' " +
        file.string());
    ASSERT_TRUE(check.succeeded);
    EXPECT_EQ(check.output, "{'terms': [{'canonical': 'Quorvex', 'variants': ['core vex']}], 'version': 1}\n");

    const struct {
        const char* label;
        const char* contents;
    } unreadable[] = {
        {"version 2", R"({"version":2,"terms":[]})"},
        {"no variants", R"({"version":1,"terms":[{"canonical":"x"}]})"},
        {"variant not text", R"({"version":1,"terms":[{"canonical":"x","variants":[1]}]})"},
        {"no version", R"({"terms":[]})"},
        {"not JSON", "{"},
        {"array", "[]"},
    };
    int setAside = 0;
    for (const auto& c : unreadable) {
        testing::writeFile(file, c.contents);
        EXPECT_EQ(VaultDictionary::load(file), VaultDictionary::empty()) << c.label;
        // Saving over an unreadable file must not destroy it: its contents are expected unchanged
        // under a new name, beside a fresh version 1 file.
        VaultDictionary::empty().save(vault.path());
        // The first file set aside gets no number and later ones count from 2, so the second is
        // `dictionary.json 2.unreadable`. No earlier one is overwritten.
        const std::string aside = ++setAside == 1 ? ".tovu/dictionary.json.unreadable"
                                                  : ".tovu/dictionary.json " + std::to_string(setAside) + ".unreadable";
        EXPECT_EQ(testing::readFile(vault / aside), c.contents) << c.label;
        EXPECT_EQ(nlohmann::json::parse(testing::readFile(file)).at("version"), 1);
    }
    // Unknown keys are ignored at both levels, in contrast to the missing ones above, which make
    // the file unreadable.
    const auto readable = R"({"version":1,"extra":true,"terms":[{"canonical":"A","variants":[],"note":"x"}]})";
    testing::writeFile(file, readable);
    EXPECT_EQ(VaultDictionary::load(file).terms, (std::vector<Term>{{"A", {}}}));
}

TEST(VaultDictionary, SavingNeedsTheVaultFolder) {
    TemporaryDirectory folder;
    const auto missing = folder / "gone";
    try {
        // Saving does not create the vault folder itself, so a vault that has gone away is
        // reported and not brought back as an empty folder.
        VaultDictionary().save(missing);
        FAIL() << "saved into a missing vault";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(error.code(), platform::FileErrorCode::noSuchFile);
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
    testing::writeFile(folder / "file", "x");
    EXPECT_THROW(VaultDictionary().save(folder / "file"), platform::FileError);
}

TEST(VaultDictionaryStore, DeletesTheRetiredIndexAndReadsEveryTime) {
    TemporaryDirectory first, second;
    testing::writeFile(first / ".tovu/vocabulary-index-v1.json", "{}");
    testing::writeFile(second / ".tovu/vocabulary-index-v1.json", "{}");
    testing::writeFile(second / ".tovu/other.json", "{}");
    VaultDictionaryStore store(first.path());
    // Constructing the store already removes the old index, but only in the vault it was given.
    EXPECT_FALSE(std::filesystem::exists(first / ".tovu/vocabulary-index-v1.json"));
    EXPECT_TRUE(std::filesystem::exists(second / ".tovu/vocabulary-index-v1.json"));

    VaultDictionary dictionary;
    dictionary.addWord("Quorvex");
    store.storeDictionary(dictionary);
    EXPECT_EQ(store.dictionary(), dictionary);
    // Written behind the store's back: the next read must show it, so the store may not answer
    // from a remembered dictionary.
    testing::writeFile(first / ".tovu/dictionary.json", R"({"version":1,"terms":[]})");
    EXPECT_TRUE(store.dictionary().terms.empty());

    // Paths compare by their parts, so the extra dot and trailing slash must be gone from the root
    // for the next check to hold.
    store.open(second / "." / "");
    EXPECT_EQ(store.rootURL(), second.path());
    EXPECT_FALSE(std::filesystem::exists(second / ".tovu/vocabulary-index-v1.json"));
    EXPECT_TRUE(std::filesystem::exists(second / ".tovu/other.json"));
}

}  // namespace
}  // namespace tovu
