#pragma once

#include <filesystem>
#include <string_view>

namespace tovu {

// Whether a vault folder is there to work in; checked before anything is created in a vault, so
// that a vault on a removed disk is reported instead of being made anew.
class VaultAvailability {
public:
    enum Value { available, missing, unreadable };

    constexpr VaultAvailability(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // Never fails: a folder that cannot be seen is missing, a file in its place is unreadable.
    static VaultAvailability check(const std::filesystem::path& vault);

    bool isAvailable() const { return value_ == available; }
    // "" when available, else "Folder not found" or "Folder can't be read".
    std::string_view explanation() const;

private:
    Value value_;
};

}  // namespace tovu
