#pragma once

#include <cstdint>
#include <filesystem>

namespace tovu {

// Deletes the oldest files (by modification time) directly in a cache folder until the rest take
// at most `limitBytes`; no system here purges caches on its own. Folders inside and files that
// go away meanwhile are left alone; errors are silent. Any thread.
void sweepCacheFolder(const std::filesystem::path& folder, std::uint64_t limitBytes);

}  // namespace tovu
