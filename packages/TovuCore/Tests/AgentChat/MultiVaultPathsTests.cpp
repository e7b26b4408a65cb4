/*
 * Checks how several vaults share one path space: each vault gets a distinct label, and a path's
 * first component picks the vault by that label. The tests run from making labels, through
 * resolving paths and search filters against them, to the wording built from them. Vaults come
 * back as a zero-based index into the label list, so the order of that list matters to the
 * callers. Most tests are tables of input and expected result, compared row by row.
 */
#include "TovuCore/AgentChat/MultiVaultPaths.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Labels = std::vector<std::string>;

// Labels become the first component of a path, so a slash turns into a dash, and leading dots and
// outer whitespace go. A name with nothing left becomes "Vault". Uniqueness is decided after this
// cleaning, which is why "..." and "  " give "Vault" and "Vault 2".
TEST(MultiVaultPaths, LabelsAreUniqueWithoutRegardToCase) {
    struct Case {
        Labels names;
        Labels expected;
    };
    // Suffixes must also avoid labels already handed out: in the second row the repeated "A" takes
    // "A 2", so the vault really named "A 2" becomes "A 2 2". The accented row needs case folding
    // beyond ASCII.
    const std::vector<Case> cases{
        {{"Notes", "notes"}, {"Notes", "notes 2"}},
        {{"A", "A", "A 2"}, {"A", "A 2", "A 2 2"}},
        {{"Work/Home", "...", "  ", "..Hidden", " Trip \n"}, {"Work-Home", "Vault", "Vault 2", "Hidden", "Trip"}},
        {{"Caf\u00C9", "caf\u00E9"}, {"Caf\u00C9", "caf\u00E9 2"}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(MultiVaultPaths::labels(c.names), c.expected);
}

// A leading "./" or "/" and outer whitespace are ignored, and case doesn't matter. ".Work" and
// "../Work" stay unresolved, since only a whole "." component is dropped.
TEST(MultiVaultPaths, LabelledPathsNameTheirVault) {
    const Labels labels{"Work", "Home"};
    using Located = MultiVaultPaths::Located;
    struct Case {
        const char* text;
        std::optional<Located> expected;
    };
    // An empty remainder means the vault's root, so "Work" and "Work/" give index 0 with "",
    // whereas nullopt means that no label matched.
    const std::vector<Case> cases{
        {"Work/Projects/Plan.md", Located{0, "Projects/Plan.md"}},
        {"./Work/a.md", Located{0, "a.md"}},
        {"/work/a.md", Located{0, "a.md"}},
        {"  HOME/Lists/Shop.md \n", Located{1, "Lists/Shop.md"}},
        {"Work", Located{0, ""}},
        {"Work/", Located{0, ""}},
        {"../Work/a.md", std::nullopt},
        {".Work/a.md", std::nullopt},
        {"Projects/Plan.md", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MultiVaultPaths::locate(c.text, labels), c.expected) << c.text;
    // Spellings of the root that name no vault count as no path at all, even with spaces around
    // them.
    for (const auto* absent : {"", ".", "/", "./", "  ", " ./ "}) EXPECT_FALSE(MultiVaultPaths::isPresentPath(absent));
    EXPECT_TRUE(MultiVaultPaths::isPresentPath("Work"));
    EXPECT_EQ(MultiVaultPaths::noVaultMessage(labels, "Note.md"),
              "paths in this chat start with a vault name \u2014 one of Work, Home \u2014 as in Work/Note.md");
}

// The label is cut out of the filter and its index returned beside the rewritten query. A filter
// that names only the vault disappears altogether, leaving the spaces around it when more text
// follows.
TEST(MultiVaultPaths, APathFilterNamingAVaultScopesTheSearch) {
    const Labels labels{"Work", "Work Archive", "Home"};
    using Scoped = MultiVaultPaths::ScopedSearch;
    struct Case {
        const char* text;
        Scoped expected;
    };
    // "Work Archive" must win over "Work" although it comes later in the list; otherwise the fifth
    // row would search vault 0. A label has to end at a boundary, so "Workshop" doesn't match
    // "Work". Quotes survive when a folder remains inside them.
    const std::vector<Case> cases{
        {"roof path:Work/Projects", {"roof path:Projects", 0}},
        {"roof PATH:work/Projects", {"roof path:Projects", 0}},
        {"roof path:Work", {"roof", 0}},
        {"roof path:Work/ leaks", {"roof  leaks", 0}},
        {"path:Work Archive/2024 tax", {"path:2024 tax", 1}},
        {"path:Workshop notes", {"path:Workshop notes", std::nullopt}},
        {"roof path:\"Home/Old Lists\"", {"roof path:\"Old Lists\"", 2}},
        {"roof path:\"Home\" leaks", {"roof  leaks", 2}},
        {"roof path:Projects", {"roof path:Projects", std::nullopt}},
        {"roof", {"roof", std::nullopt}},
    };
    for (const auto& c : cases) EXPECT_EQ(MultiVaultPaths::scopingPathFilter(c.text, labels), c.expected) << c.text;
}

// Only the last path component is quoted. An empty one, as in "" or "Folder/", falls back to
// generic wording, while create_note and apply_file_changes ignore the path.
TEST(MultiVaultPaths, ChangeWordingAndNameLists) {
    EXPECT_EQ(MultiVaultPaths::describe("create_note", "Home/Ideas"), "Create a note");
    EXPECT_EQ(MultiVaultPaths::describe("append_to_note", "Lists/Shop.md"), "Add to \u201CShop.md\u201D");
    EXPECT_EQ(MultiVaultPaths::describe("append_to_note", ""), "Add to a note");
    EXPECT_EQ(MultiVaultPaths::describe("copy_file", "a/b.md"), "Copy \u201Cb.md\u201D");
    EXPECT_EQ(MultiVaultPaths::describe("move_file", "b.md"), "Move \u201Cb.md\u201D");
    EXPECT_EQ(MultiVaultPaths::describe("apply_file_changes", "b.md"), "Change files");
    EXPECT_EQ(MultiVaultPaths::describe("edit_file", "Plan.md"), "Change \u201CPlan.md\u201D");
    EXPECT_EQ(MultiVaultPaths::describe("write_file", "Folder/"), "Change a file");
    EXPECT_EQ(MultiVaultPaths::list({}), "another vault");
    EXPECT_EQ(MultiVaultPaths::list({"A"}), "A");
    EXPECT_EQ(MultiVaultPaths::list({"A", "B"}), "A and B");
    EXPECT_EQ(MultiVaultPaths::list({"A", "B", "C"}), "A, B and C");
}

TEST(MultiVaultPaths, ThePromptSectionAndTheVaultList) {
    // With nullopt as the last argument, the text ends in the built-in paragraph about permission.
    const auto section = MultiVaultPaths::prompt({"Work", "Home"}, "Home", std::nullopt);
    EXPECT_EQ(section,
              "This chat reaches several vaults: \u201CWork\u201D, \u201CHome\u201D. Every path you pass to a tool or "
              "get back from one starts with the vault's name, as in Work/Projects/Plan.md. list_directory with no "
              "path lists the vaults; search_notes, search_text, glob_files and list_recent_notes without a path "
              "cover every vault, and a path: filter in search_notes may start with a vault's name to search only "
              "that vault. create_note without a folder puts the note in Home. When it matters which vault a note is "
              "in, say so.\n\nHome is the user's default vault. When a request fits notes in more than one vault, "
              "such as a shopping list kept in two, use the one in Home. When Home has none and several other vaults "
              "do, ask which vault before changing anything.\n\nTovu itself asks the user to allow a copy or move "
              "between vaults, or a write into one vault of what you read in another, as you make it. So when the "
              "user asks for one, make the change with the tools; do not ask for permission in your reply. If they "
              "decline, the tool says so: tell them the change was not made and do not try it another way.");
    // A given text replaces that last paragraph instead of following it: "anything." closes the
    // paragraph on the default vault.
    EXPECT_TRUE(MultiVaultPaths::prompt({"Work"}, "Work", "Ask first.").ends_with("anything.\n\nAsk first."));
    // The second list holds the vaults' own names, matched by position, and a name is shown only
    // where its label differs.
    EXPECT_EQ(MultiVaultPaths::vaultList({"Work", "notes 2", "Vault"}, {"Work", "notes", "..."}),
              "Work/ \u2014 vault\nnotes 2/ \u2014 vault \u201Cnotes\u201D\nVault/ \u2014 vault \u201C...\u201D");
}

}  // namespace
}  // namespace tovu
