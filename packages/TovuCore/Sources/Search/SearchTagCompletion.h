#pragma once

#include "TovuCore/Search/NoteIndex.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// The tag being typed at the end of a search field ("#pro", "tag:pro", "tag:#pro"), the tag
// names to offer for it, and the field's text once one is chosen.
struct SearchTagCompletion {
    // The tag typed so far, without its prefix; may be empty.
    std::string fragment;
    // The field's text before the fragment, prefix included.
    std::string head;

    static std::optional<SearchTagCompletion> pending(std::string_view text);

    // The head, the chosen name and a space that ends the word.
    std::string completing(std::string_view tag) const;

    // An exact-tag form ("tag:#"), or a "#" word after other text.
    bool isExact() const;

    std::vector<std::string> suggestions(const NoteIndex& index, std::int64_t limit) const;
    // Nothing to offer when the fragment is already a whole tag that needs no completing.
    std::vector<std::string> suggestions(const std::vector<std::string>& candidates) const;

    friend bool operator==(const SearchTagCompletion&, const SearchTagCompletion&) = default;
};

}  // namespace tovu
