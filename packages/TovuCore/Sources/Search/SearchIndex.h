#pragma once

#include "TovuCore/NoteStore/NoteFile.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <functional>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tovu {

// A vault's full-text search index as the note store holds it: only to narrow a link pass to the
// notes that may link to what moved (through WikilinkCandidates).
class SearchIndex {
public:
    using LinkPredicate = std::function<bool(std::string_view writtenTarget)>;

    virtual ~SearchIndex() = default;

    // The identities of the indexed notes with at least one indexed link target for which the
    // predicate holds, together with every listed note that the index does not hold in its
    // current state; nothing when the index cannot be read.
    virtual std::optional<std::unordered_set<platform::Uuid>> notesLinking(const LinkPredicate& predicate,
                                                                           const std::vector<NoteFile>& among) const = 0;
};

}  // namespace tovu
