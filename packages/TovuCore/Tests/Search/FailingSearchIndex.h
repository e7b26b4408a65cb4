#pragma once

#include "TovuCore/Search/SearchIndex.h"

namespace tovu::testing {

// An index that can do nothing: every operation that may fail fails as a broken disk would.
class FailingSearchIndex final : public SearchIndex {
public:
    [[noreturn]] static void fail() { throw SearchIndexError(SearchIndexErrorCode::statementFailed, "disk I/O error"); }
    std::unordered_map<std::string, SearchFingerprint> indexedFingerprints() const override { return {}; }
    void index(const std::vector<SearchDocument>&) override { fail(); }
    void remove(const std::set<std::string>&) override { fail(); }
    std::vector<SearchHit> search(const SearchQuery&, std::int64_t) const override { fail(); }
    void reset() override { fail(); }
    std::vector<NoteIndex::Entry> entries() const override { fail(); }
    std::map<std::string, std::int64_t> propertyValues(std::string_view) const override { fail(); }
    std::map<std::string, std::int64_t> propertyNames() const override { fail(); }
};

}  // namespace tovu::testing
