#pragma once

#include "TovuCore/Search/NoteIndex.h"
#include "TovuPlatform/base/Locked.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// Owns one vault's current note graph and is the one place where it changes. Calls run one at a
// time; every change hands back a copy of the new graph, which the caller may read on any thread
// while this index goes on changing its own.
class WorkspaceIndex {
public:
    explicit WorkspaceIndex(const std::vector<NoteIndex::Entry>& entries);

    // The only operation that builds the graph from scratch.
    NoteIndex replace(const std::vector<NoteIndex::Entry>& entries);
    NoteIndex update(const NoteIndex::Entry& entry);
    // None when nothing changed.
    std::optional<NoteIndex> apply(const std::vector<NoteIndex::Entry>& upserts,
                                   const std::set<platform::Uuid>& removing);
    NoteIndex remove(const platform::Uuid& id);

    std::optional<NoteIndex::Entry> resolve(std::string_view title);
    std::optional<NoteIndex::Entry> resolveLink(std::string_view link, std::optional<std::string_view> fromPath);
    std::vector<NoteIndex::Entry> completionsForTitle(std::string_view query, std::int64_t limit);
    std::vector<std::string> completionsForTag(std::string_view query, std::int64_t limit);

private:
    // Reads work on a copy taken under the lock, so a long completion never holds up a change.
    NoteIndex current();

    Locked<NoteIndex> index_;
};

}  // namespace tovu
