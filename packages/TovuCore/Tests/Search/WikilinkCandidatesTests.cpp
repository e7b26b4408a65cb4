/*
 * Checks how the index narrows a search for links to the notes worth reading: those with a
 * matching indexed link, and listed ones whose file no longer agrees with its stored fingerprint.
 * The fixture writes four notes to a temporary vault and indexes them with links that each test
 * supplies. Tests then change files or the listing after indexing, so the order of these steps
 * decides which notes count as changed. An empty set means that no note needs reading, while no
 * value means that there was no index to narrow with.
 */
#include "TovuCore/Search/WikilinkCandidates.h"

#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuCore/Search/SearchIndexLocation.h"
#include "TovuCore/Search/SearchIndexer.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using Ids = std::unordered_set<platform::Uuid>;

class WikilinkCandidatesTest : public ::testing::Test {
protected:
    WikilinkCandidatesTest() {
        for (const auto& [path, text] :
             std::vector<std::pair<std::string, std::string>>{{"Plan.md", "plan"},
                                                              {"Links.md", "[[Plan]]"},
                                                              {"Elsewhere.md", "[[Other]]"},
                                                              {"Deep/Pointer.md", "[p](../Plan.md)"}}) {
            testing::writeFile(vault / path, text);
            notes.emplace_back(vault / path, path, Date::fromUnix(1));
        }
    }

    // Indexes the notes with their current fingerprints and the given links.
    void indexNotes(SQLiteSearchIndex& index, const std::map<std::string, std::vector<std::string>>& links) {
        // The links come from the argument and not from the note's text, so a note missing from
        // the map is indexed with none, whatever its file says.
        std::vector<SearchDocument> documents;
        for (const NoteFile& note : notes) {
            // The fingerprint is taken at this call, so a file written afterwards differs from the
            // index without any change to its entry in the list.
            SearchDocument document{
                note.id, note.relativePath, note.title, "", {}, {}, {}, {}, SearchIndexer::fingerprint(note), {}};
            if (links.contains(note.relativePath)) document.links = links.at(note.relativePath);
            documents.push_back(document);
        }
        index.index(documents);
    }

    // The path must be in the list, since the search result is dereferenced unchecked. The
    // reference points into the vector, so adding or erasing notes can invalidate it.
    const NoteFile& named(const std::string& path) const {
        return *std::find_if(notes.begin(), notes.end(),
                             [&](const NoteFile& note) { return note.relativePath == path; });
    }

    // Declared first because the environment and the vault path are built from it, and so
    // destroyed after them.
    testing::TemporaryDirectory directory;
    // Points the user data folder into the temporary directory, so an index location derived from
    // it stays out of the real one.
    testing::ScopedEnvironment environment{{{"XDG_DATA_HOME", (directory / "Support").string()}}};
    fs::path vault = directory / "Vault";
    std::vector<NoteFile> notes;
};

TEST_F(WikilinkCandidatesTest, NarrowsToLinkingAndChangedNotes) {
    SQLiteSearchIndex index(directory / "index.sqlite");
    indexNotes(index, {{"Links.md", {"Plan"}}, {"Elsewhere.md", {"Other"}}, {"Deep/Pointer.md", {"../Plan.md"}}});
    EXPECT_EQ(WikilinkCandidates::notes(std::vector<std::string>{"Plan.md"}, notes, &index),
              (Ids{named("Links.md").id, named("Deep/Pointer.md").id}));
    // Every file still matches its fingerprint and no link fits, so the answer is an empty set,
    // not a missing one.
    EXPECT_EQ(WikilinkCandidates::notes(std::vector<std::string>{"Nothing.md"}, notes, &index), Ids{});

    // A changed file and an unindexed one are read too; an indexed link counts even when its
    // note is not listed.
    testing::writeFile(vault / "Elsewhere.md", "[[Other]] and more");
    notes.emplace_back(vault / "New.md", "New.md", Date::fromUnix(1));
    EXPECT_EQ(WikilinkCandidates::notes(std::vector<std::string>{"Plan.md"}, notes, &index),
              (Ids{named("Links.md").id, named("Deep/Pointer.md").id, named("Elsewhere.md").id, named("New.md").id}));
    EXPECT_EQ(WikilinkCandidates::notes(std::vector<std::string>{"Plan.md"}, {}, &index),
              (Ids{named("Links.md").id, named("Deep/Pointer.md").id}));
    // With nothing listed no file is compared, so Elsewhere.md is here for its indexed link alone
    // and not for its changed text.
    EXPECT_EQ(WikilinkCandidates::notes([](std::string_view link) { return link == "Other"; }, {}, &index),
              Ids{named("Elsewhere.md").id});
    EXPECT_EQ(WikilinkCandidates::notes(std::vector<std::string>{"Plan.md"}, notes, nullptr), std::nullopt);
}

// The index's answers, but its links read through whole entries and the map of fingerprints, as
// any index may give them.
class WholeEntriesIndex final : public SearchIndex {
public:
    // Only borrows the index, which must outlive this wrapper. Later writes to that index show
    // through, as nothing is copied.
    explicit WholeEntriesIndex(const SearchIndex& index) : index_(index) {}
    std::unordered_map<std::string, SearchFingerprint> indexedFingerprints() const override {
        return index_.indexedFingerprints();
    }
    // Writing does nothing here: the wrapped index is const, and the test fills it directly.
    void index(const std::vector<SearchDocument>&) override {}
    void remove(const std::set<std::string>&) override {}
    std::vector<SearchHit> search(const SearchQuery& query, std::int64_t limit) const override {
        return index_.search(query, limit);
    }
    void reset() override {}
    std::vector<NoteIndex::Entry> entries() const override { return index_.entries(); }
    std::map<std::string, std::int64_t> propertyValues(std::string_view name) const override {
        return index_.propertyValues(name);
    }
    std::map<std::string, std::int64_t> propertyNames() const override { return index_.propertyNames(); }

private:
    const SearchIndex& index_;
};

TEST_F(WikilinkCandidatesTest, TheIndexsNarrowReadFindsWhatWholeEntriesFind) {
    SQLiteSearchIndex index(directory / "index.sqlite");
    indexNotes(index,
               {{"Links.md", {"Plan", "Other"}}, {"Elsewhere.md", {"Other"}}, {"Deep/Pointer.md", {"../Plan.md"}}});
    const WholeEntriesIndex whole(index);

    // Changed since indexed, listed but never indexed, indexed but no longer listed, and listed but
    // removed since.
    testing::writeFile(vault / "Elsewhere.md", "[[Other]] and more");
    notes.emplace_back(vault / "New.md", "New.md", Date::fromUnix(1));
    // Copied before the erase, because the reference would not survive it and the note could no
    // longer be looked up by path.
    const NoteFile pointer = named("Deep/Pointer.md");
    std::erase_if(notes, [](const NoteFile& note) { return note.relativePath == "Deep/Pointer.md"; });
    // The note stays in the list while its file is gone, so its stored fingerprint cannot match.
    fs::remove(vault / "Plan.md");

    // "Plan" accepts both spellings of the link, the plain title in Links.md and the relative path
    // in Deep/Pointer.md.
    const std::vector<std::pair<std::string, WikilinkCandidates::LinkPredicate>> rules{
        {"Plan", [](std::string_view link) { return link == "Plan" || link == "../Plan.md"; }},
        {"Other", [](std::string_view link) { return link == "Other"; }},
        {"nothing", [](std::string_view) { return false; }},
    };
    for (const auto& [name, rule] : rules) {
        const auto narrow = WikilinkCandidates::notes(rule, notes, &index);
        EXPECT_EQ(narrow, WikilinkCandidates::notes(rule, notes, &whole)) << name;
        ASSERT_TRUE(narrow.has_value());
        // These three are changed, unindexed and removed in turn, so they are candidates under
        // every rule, even the one that matches no link.
        EXPECT_TRUE(narrow->contains(named("Elsewhere.md").id) && narrow->contains(named("New.md").id) &&
                    narrow->contains(named("Plan.md").id))
            << name;
        // Links.md is unchanged and holds both "Plan" and "Other", so only the rule that matches
        // nothing leaves it out.
        EXPECT_EQ(narrow->contains(named("Links.md").id), name != "nothing") << name;
        // No longer listed, this note can only come in through its indexed link "../Plan.md".
        EXPECT_EQ(narrow->contains(pointer.id), name == "Plan") << name;
    }
}

TEST_F(WikilinkCandidatesTest, OpensOnlyAnExistingIndexOfCurrentFingerprints) {
    const fs::path url = SearchIndexLocation::indexURL(vault);
    EXPECT_EQ(WikilinkCandidates::existingIndex(vault), nullptr);
    // Asking for an index that is missing must not create one.
    EXPECT_FALSE(fs::exists(url));

    {
        // The inner scope closes the writer before the index is opened again below.
        SQLiteSearchIndex writer(url);
        indexNotes(writer, {{"Links.md", {"Plan"}}});
    }
    const auto index = WikilinkCandidates::existingIndex(vault);
    ASSERT_NE(index, nullptr);
    // Deep/Pointer.md links to the plan in its text but was indexed without links here, and its
    // fingerprint is current, so it is not a candidate.
    EXPECT_EQ(WikilinkCandidates::notes(std::vector<std::string>{"Plan.md"}, notes, index.get()),
              Ids{named("Links.md").id});

    // Stored under older rules, the fingerprints are not trusted, and the file is left alone.
    const auto result = testing::runCommand("sqlite3 '" + url.string() +
                                            "' \"UPDATE meta SET value = '3' WHERE key = 'fingerprint_version'\"");
    ASSERT_TRUE(result.succeeded) << result.output;
    EXPECT_EQ(WikilinkCandidates::existingIndex(vault), nullptr);
    // Still 3, so the refused open neither rebuilt the index nor stamped it with a newer version.
    EXPECT_EQ(testing::runCommand("sqlite3 '" + url.string() +
                                  "' \"SELECT value FROM meta WHERE key = 'fingerprint_version'\"")
                  .output,
              "3\n");
}

}  // namespace
}  // namespace tovu
