/*
 * Keeps one note graph behind a lock and hands out copies of it. Each change edits the graph and
 * copies it within the same locked call, so the copy a caller gets holds exactly the state its
 * change left. The lookups take a copy through current() and search it after the lock is released.
 */
#include "TovuCore/Search/WorkspaceIndex.h"

namespace tovu {

WorkspaceIndex::WorkspaceIndex(const std::vector<NoteIndex::Entry>& entries) : index_(NoteIndex(entries)) {}

NoteIndex WorkspaceIndex::current() {
    return index_.withLock([](NoteIndex& index) { return index; });
}

NoteIndex WorkspaceIndex::replace(const std::vector<NoteIndex::Entry>& entries) {
    return index_.withLock([&](NoteIndex& index) {
        index = NoteIndex(entries);
        return index;
    });
}

NoteIndex WorkspaceIndex::update(const NoteIndex::Entry& entry) {
    return index_.withLock([&](NoteIndex& index) {
        index.update(entry);
        return index;
    });
}

std::optional<NoteIndex> WorkspaceIndex::apply(const std::vector<NoteIndex::Entry>& upserts,
                                               const std::set<platform::Uuid>& removing) {
    return index_.withLock([&](NoteIndex& index) -> std::optional<NoteIndex> {
        // Leaving here skips the copy of the whole graph when nothing changed.
        if (!index.apply(upserts, removing)) return std::nullopt;
        return index;
    });
}

NoteIndex WorkspaceIndex::remove(const platform::Uuid& id) {
    return index_.withLock([&](NoteIndex& index) {
        index.remove(id);
        return index;
    });
}

// Two lookups in a row may see different graphs if a change falls between them; answers that must
// agree should come from one returned copy.
std::optional<NoteIndex::Entry> WorkspaceIndex::resolve(std::string_view title) { return current().resolve(title); }

std::optional<NoteIndex::Entry> WorkspaceIndex::resolveLink(std::string_view link,
                                                            std::optional<std::string_view> fromPath) {
    return current().resolveLink(link, fromPath);
}

std::vector<NoteIndex::Entry> WorkspaceIndex::completionsForTitle(std::string_view query, std::int64_t limit) {
    return current().completionsForTitle(query, limit);
}

std::vector<std::string> WorkspaceIndex::completionsForTag(std::string_view query, std::int64_t limit) {
    return current().completionsForTag(query, limit);
}

}  // namespace tovu
