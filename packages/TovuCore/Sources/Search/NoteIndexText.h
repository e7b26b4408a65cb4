#pragma once

// The derived text forms the note graph keys its indexes by.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::note_index_text {

// The folded last path part of a link's destination, without ".md": "Folder/Plan.MD|x" gives
// "plan".
std::string linkName(std::string_view link);

// The levels of a nested tag, empty levels dropped.
std::vector<std::string_view> tagParts(std::string_view tag);
// The first `length` levels joined with "/", as written.
std::string spelledPrefix(const std::vector<std::string_view>& parts, std::size_t length);

}  // namespace tovu::note_index_text
