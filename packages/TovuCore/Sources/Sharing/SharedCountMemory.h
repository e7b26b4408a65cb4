#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tovu {

// The last known sharing count of each vault, kept in the user defaults (not in the vault) so that
// the host can show it again at once, before the live figure has loaded. What is counted is the
// caller's.
//
// Contract: one entry "TovuSharedCounts", a map from the vault's standardized path to an integer.
// A value there that is no map, or a map holding anything but integers, reads as no counts, and
// the next `remember` starts a fresh map. A suite that cannot be opened falls back to the standard
// defaults. Nothing is reported: a failed write is dropped. `remember` is one read, change and
// write under the defaults' lock, so two processes cannot lose each other's entry, and it writes
// nothing when the count is already stored. Callable from any thread.
class SharedCountMemory {
public:
    static constexpr const char* defaultsKey = "TovuSharedCounts";

    explicit SharedCountMemory(std::optional<std::string> suiteName = std::nullopt) : suiteName(std::move(suiteName)) {}

    std::optional<std::int64_t> count(const std::filesystem::path& forVaultAt) const;
    void remember(std::int64_t count, const std::filesystem::path& forVaultAt) const;
    // The live count once it has loaded (and remembered), else the remembered one, else the live one.
    std::int64_t shown(std::int64_t live, bool isLoaded, const std::filesystem::path& forVaultAt) const;

    std::optional<std::string> suiteName;
};

}  // namespace tovu
