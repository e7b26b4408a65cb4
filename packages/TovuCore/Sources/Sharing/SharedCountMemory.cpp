/*
 * Keeps one map of vault paths to counts in the user defaults, which it looks up anew on every
 * call instead of holding them open. A display asks `shown`, which stores a loaded figure through
 * `remember` and otherwise falls back on `count`. Readers and the writer apply the same shape test
 * to the stored value.
 */
#include "TovuCore/Sharing/SharedCountMemory.h"

#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuPlatform/fs/PathText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

namespace tovu {

namespace {

// The suite when it opens, else the standard defaults; `owned` keeps an opened suite alive.
platform::UserDefaults& defaults(const std::optional<std::string>& suiteName,
                                 std::unique_ptr<platform::UserDefaults>& owned) {
    if (suiteName) owned = platform::UserDefaults::suite(*suiteName);
    return owned ? *owned : platform::UserDefaults::standard();
}

// An empty map passes. A single non-integer value fails the whole map, which is what lets the
// callers read entries as integers without checking each one.
bool isCountMap(const std::optional<nlohmann::json>& value) {
    return value && value->is_object() &&
           std::all_of(value->begin(), value->end(), [](const nlohmann::json& v) { return v.is_number_integer(); });
}

std::string vaultKey(const std::filesystem::path& vault) { return platform::standardizedPath(vault).string(); }

}  // namespace

std::optional<std::int64_t> SharedCountMemory::count(const std::filesystem::path& forVaultAt) const {
    std::unique_ptr<platform::UserDefaults> owned;
    const auto stored = defaults(suiteName, owned).object(defaultsKey);
    if (!isCountMap(stored)) return std::nullopt;
    const auto found = stored->find(vaultKey(forVaultAt));
    if (found == stored->end()) return std::nullopt;
    return found->get<std::int64_t>();
}

void SharedCountMemory::remember(std::int64_t count, const std::filesystem::path& forVaultAt) const {
    std::unique_ptr<platform::UserDefaults> owned;
    const std::string key = vaultKey(forVaultAt);
    try {
        defaults(suiteName, owned).update(defaultsKey, [&](const std::optional<nlohmann::json>& stored) {
            nlohmann::json counts = isCountMap(stored) ? *stored : nlohmann::json::object();
            const auto found = counts.find(key);
            // An empty optional tells `update` to leave the stored value alone, as when 5 is
            // remembered over 5.
            if (found != counts.end() && found->get<std::int64_t>() == count) return std::optional<nlohmann::json>();
            counts[key] = count;
            return std::optional<nlohmann::json>(std::move(counts));
        });
    } catch (const std::exception&) {
        // Only a figure to show sooner; the live one follows anyway.
    }
}

std::int64_t SharedCountMemory::shown(std::int64_t live, bool isLoaded, const std::filesystem::path& forVaultAt) const {
    if (isLoaded) {
        remember(live, forVaultAt);
        return live;
    }
    // Before loading, a remembered 4 wins over a live 0.
    return count(forVaultAt).value_or(live);
}

}  // namespace tovu
