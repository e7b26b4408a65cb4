#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// A favorite note or folder of a vault, by vault-relative path. Stored in the layout as its path,
// with a trailing "/" for a folder. A note and a folder with one path are different favorites.
class VaultFavorite {
public:
    enum class Kind { note, folder };

    static VaultFavorite note(std::string path) { return VaultFavorite(Kind::note, std::move(path)); }
    static VaultFavorite folder(std::string path) { return VaultFavorite(Kind::folder, std::move(path)); }

    // None for a text that begins with "/" or whose path cleans to nothing.
    static std::optional<VaultFavorite> fromStored(std::string_view stored);

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    bool isFolder() const { return kind_ == Kind::folder; }
    std::string stored() const;
    // The last path component; for a note without its extension.
    std::string name() const;

    friend bool operator==(const VaultFavorite& a, const VaultFavorite& b);

private:
    VaultFavorite(Kind kind, std::string path) : kind_(kind), path_(std::move(path)) {}
    Kind kind_;
    std::string path_;
};

}  // namespace tovu

template <>
struct std::hash<tovu::VaultFavorite> {
    std::size_t operator()(const tovu::VaultFavorite& favorite) const;
};
