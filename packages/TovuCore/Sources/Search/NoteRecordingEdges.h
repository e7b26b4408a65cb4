#pragma once

#include "TovuCore/Notes/RecordingReference.h"
#include "TovuCore/Search/NoteIndex.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tovu {

// Per note, its source and take references (mentions never enter), and per recording key how
// many notes refer to it that strongly: which recordings already have a note. A value kept in step
// with the note graph by its one owner.
class NoteRecordingEdges {
public:
    // Brings the table in step with changed notes; `replacingAll` starts from empty and marks the
    // table complete. Whether anything changed.
    bool apply(const std::vector<NoteIndex::Entry>& upserts, const std::set<platform::Uuid>& removing,
               bool replacingAll);
    void reset();

    std::vector<RecordingReference> references(const platform::Uuid& note) const;
    // `key` is an identity key (RecordingReference::key), not a raw path.
    bool isRepresented(const std::string& key) const { return representedCounts_.contains(key); }

    const std::unordered_map<platform::Uuid, std::vector<RecordingReference>>& byNote() const { return byNote_; }
    bool isComplete() const { return isComplete_; }
    // The number of notes referring to the recording; 0 when none.
    int count(const std::string& key) const;

    friend bool operator==(const NoteRecordingEdges&, const NoteRecordingEdges&) = default;

private:
    bool set(std::vector<RecordingReference> references, const platform::Uuid& note);

    std::unordered_map<platform::Uuid, std::vector<RecordingReference>> byNote_;
    std::unordered_map<std::string, int> representedCounts_;
    bool isComplete_ = false;
};

}  // namespace tovu
