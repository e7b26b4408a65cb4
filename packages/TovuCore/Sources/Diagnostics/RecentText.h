#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovu::diagnostics {

// The last `limit` pieces of a UTF-8 text file cut at `separator`, joined by it again, leaving out
// pieces that are empty or only white space. None when the file cannot be read, is not UTF-8 or
// holds no such piece at all; "" for a limit of 0 otherwise.
std::optional<std::string> recentPieces(const std::filesystem::path& file, std::string_view separator,
                                        std::size_t limit);

}  // namespace tovu::diagnostics
