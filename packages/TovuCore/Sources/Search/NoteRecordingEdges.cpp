/*
 * Holds each note's recording references other than mentions, and counts per recording key how
 * many notes hold one. Removals and upserts both pass through `set`, which takes a note's old keys
 * out of the counts and adds its new ones, keeping the two maps in step. Only a full replacement
 * marks the edges complete, and `reset` withdraws that.
 */
#include "TovuCore/Search/NoteRecordingEdges.h"

namespace tovu {

namespace {

// A set, so a note that names one recording twice adds 1 to its count, not 2.
std::set<std::string> distinctKeys(const std::vector<RecordingReference>& references) {
    std::set<std::string> keys;
    for (const auto& reference : references) keys.insert(RecordingReference::key(reference.path));
    return keys;
}

}  // namespace

bool NoteRecordingEdges::apply(const std::vector<NoteIndex::Entry>& upserts, const std::set<platform::Uuid>& removing,
                               bool replacingAll) {
    bool changed = false;
    if (replacingAll) {
        // Replacing an empty but incomplete state still reports a change, because completeness
        // itself changed.
        changed = !byNote_.empty() || !isComplete_;
        byNote_.clear();
        representedCounts_.clear();
        isComplete_ = true;
    }
    // `set` stands left of `||` so that it runs even when `changed` is already true.
    for (const auto& id : removing) changed = set({}, id) || changed;
    for (const auto& entry : upserts) {
        std::vector<RecordingReference> strong;
        for (const auto& reference : entry.recordings) {
            if (reference.kind != RecordingReference::Kind::mention) strong.push_back(reference);
        }
        changed = set(std::move(strong), entry.id) || changed;
    }
    return changed;
}

void NoteRecordingEdges::reset() {
    byNote_.clear();
    representedCounts_.clear();
    isComplete_ = false;
}

std::vector<RecordingReference> NoteRecordingEdges::references(const platform::Uuid& note) const {
    const auto found = byNote_.find(note);
    return found == byNote_.end() ? std::vector<RecordingReference>{} : found->second;
}

int NoteRecordingEdges::count(const std::string& key) const {
    const auto found = representedCounts_.find(key);
    return found == representedCounts_.end() ? 0 : found->second;
}

// `old` may refer into `byNote_`, so the counts are adjusted before that entry is erased or
// overwritten.
bool NoteRecordingEdges::set(std::vector<RecordingReference> references, const platform::Uuid& note) {
    const auto existing = byNote_.find(note);
    const std::vector<RecordingReference> none;
    const auto& old = existing == byNote_.end() ? none : existing->second;
    if (old == references) return false;
    for (const auto& key : distinctKeys(old)) {
        const auto found = representedCounts_.find(key);
        const int remaining = (found == representedCounts_.end() ? 0 : found->second) - 1;
        if (remaining < 1) {
            if (found != representedCounts_.end()) representedCounts_.erase(found);
        } else {
            found->second = remaining;
        }
    }
    for (const auto& key : distinctKeys(references)) ++representedCounts_[key];
    if (references.empty())
        byNote_.erase(note);
    else
        byNote_[note] = std::move(references);
    return true;
}

}  // namespace tovu
