/*
 * Builds a vault on disk and runs a search indexer over it, with an index that records calls
 * before passing them on to a real SQLite one. A test writes or deletes files, calls list() to
 * take a new snapshot of notes and fingerprints, hands both to an indexer from indexer(), and then
 * compares the recorded calls with what the real index holds. Changes on disk do not reach the
 * snapshot until list() runs again. Indexers made by one test through indexer() share one index,
 * so what one writes the next one finds.
 */
#pragma once

// The search indexer's tests' vault of 130 linked, tagged notes over a real index that writes
// down what it is handed; the store's tests of the indexer over its listings use it too.

#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuCore/Search/SearchIndexer.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace tovu::testing {

// Tags are "#word", links "[[target]]", properties "key: value" lines: enough to see what the
// indexer stores.
inline NoteReferenceSet references(std::string_view text) {
    NoteReferenceSet set;
    const std::string body(text);
    static const std::regex tag("#(\\w+)"), link("\\[\\[([^\\]]+)\\]\\]"), property("(\\w+): (.*)");
    // Group 1 leaves out the marks: "Body 7 #tag2 [[Note 8]]" gives the tag "tag2" and the link
    // "Note 8". The iterators point into body, which must outlive the loops.
    for (std::sregex_iterator it(body.begin(), body.end(), tag), end; it != end; ++it) set.tags.push_back((*it)[1]);
    for (std::sregex_iterator it(body.begin(), body.end(), link), end; it != end; ++it) set.links.push_back((*it)[1]);
    std::istringstream lines(body);
    std::smatch match;
    for (std::string line; std::getline(lines, line);) {
        // The whole line has to match, so "type: meeting" is a property and "#daily [[Plan]]" is
        // not.
        if (std::regex_match(line, match, property)) set.properties.push_back({match[1], match[2]});
    }
    return set;
}

// The real index, with every write batch and removal it is handed written down.
class WatchedIndex final : public SearchIndex {
public:
    explicit WatchedIndex(std::filesystem::path url) : real(std::move(url)) {}

    std::unordered_map<std::string, SearchFingerprint> indexedFingerprints() const override {
        return real.indexedFingerprints();
    }
    std::unordered_map<std::string, SearchFingerprint> indexedFingerprints(
        std::span<const std::string> paths) const override {
        return real.indexedFingerprints(paths);
    }
    std::vector<std::string> indexedPathsBelow(std::string_view folder) const override {
        return real.indexedPathsBelow(folder);
    }
    bool holdsText(std::string_view path, std::string_view text) const override { return real.holdsText(path, text); }
    void restamp(std::span<const ListedFingerprint> fingerprints) override {
        // Recorded before the call goes on, so a write that the real index refuses by throwing is
        // still counted.
        restamped.push_back(fingerprints.size());
        real.restamp(fingerprints);
    }
    void index(const std::vector<SearchDocument>& documents) override {
        batches.push_back(documents.size());
        real.index(documents);
    }
    void indexDocument(const SearchDocument& document, const std::string& body) override {
        // Only the address is kept, to compare with the caller's buffer; the text may be gone by
        // then, so it must not be read through this pointer.
        bodiesRead.push_back(body.data());
        real.indexDocument(document, body);
    }
    void remove(const std::set<std::string>& paths) override {
        removals.push_back(paths);
        real.remove(paths);
    }
    std::vector<SearchHit> search(const SearchQuery& query, std::int64_t limit) const override {
        return real.search(query, limit);
    }
    void reset() override { real.reset(); }
    std::vector<NoteIndex::Entry> entries() const override { return real.entries(); }
    std::map<std::string, std::int64_t> propertyValues(std::string_view name) const override {
        return real.propertyValues(name);
    }
    std::map<std::string, std::int64_t> propertyNames() const override { return real.propertyNames(); }

    // Public so that a test can read or change the index without adding to the records below.
    SQLiteSearchIndex real;
    std::vector<std::size_t> batches;
    std::vector<std::size_t> restamped;
    std::vector<std::set<std::string>> removals;
    // Where each saved note's text was when the index read it.
    std::vector<const char*> bodiesRead;
};

class SearchIndexerTest : public ::testing::Test {
protected:
    SearchIndexerTest() {
        // Note 7 holds "Body 7 #tag2 [[Note 8]]". Note 129 links to Note 130, which is not there,
        // and each of the five tags is on 26 notes.
        for (int i = 0; i < 130; ++i) {
            write("Notes/Note " + std::to_string(i) + ".md", "Body " + std::to_string(i) + " #tag" +
                                                                 std::to_string(i % 5) + " [[Note " +
                                                                 std::to_string(i + 1) + "]]\n");
        }
    }

    void write(const std::string& path, std::string_view text) { writeFile(vault / path, text); }

    // The notes and fingerprints as a listing of the vault gives them.
    void list() {
        notes.clear();
        fingerprints.clear();
        // The iterator promises no order, so notes[i] need not be Note i.
        for (const auto& item : std::filesystem::recursive_directory_iterator(vault)) {
            if (!item.is_regular_file() || item.path().extension() != ".md") continue;
            const std::string path = item.path().lexically_relative(vault).string();
            notes.emplace_back(item.path(), path,
                               Date::fromTimePoint(std::chrono::file_clock::to_sys(item.last_write_time())));
            fingerprints[path] = SearchIndexer::fingerprint(notes.back());
        }
    }

    // Batches of 64 notes at most, so that the fixture's 130 notes make several.
    SearchIndexer indexer(SearchIndexer::ReadBody readBody = {}, std::filesystem::path root = {},
                          SearchIndexer::BatchLimits limits = {64, std::size_t{1} << 20}) {
        // An empty reader becomes a plain file read, so the default reader of SearchIndexer itself
        // is tried only where a test builds one without this helper.
        if (!readBody) readBody = [](const NoteFile& note) { return readFile(note.url); };
        return SearchIndexer(
            index, references, {}, [](const auto& entries) { return NoteIndex(entries); }, readBody, root, limits);
    }

    // Declared first because vault and the index's path are built from it, and so destroyed last,
    // after the index member.
    TemporaryDirectory directory;
    std::filesystem::path vault = directory / "Vault";
    std::shared_ptr<WatchedIndex> index = std::make_shared<WatchedIndex>(directory / "index/index-v1.sqlite");
    std::vector<NoteFile> notes;
    std::unordered_map<std::string, SearchFingerprint> fingerprints;
};

}  // namespace tovu::testing
