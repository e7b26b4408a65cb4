#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace tovu {

// One thing a vault sidebar can select: a folder, a tag or one of the fixed lists. The identity of
// every folder-tree node and of every remembered expanded folder.
struct VaultScope {
    class Target {
    public:
        // In this order; the order is part of a target's hash.
        enum class Kind { allNotes, folder, more, links, reminders, tags, tag, recentlyDeleted, shared };

        static Target allNotes() { return Target(Kind::allNotes); }
        // A vault-relative folder path; "" is the vault root.
        static Target folder(std::string path) { return Target(Kind::folder, std::move(path)); }
        static Target more() { return Target(Kind::more); }
        static Target links() { return Target(Kind::links); }
        static Target reminders() { return Target(Kind::reminders); }
        static Target tags() { return Target(Kind::tags); }
        static Target tag(std::string name) { return Target(Kind::tag, std::move(name)); }
        static Target recentlyDeleted() { return Target(Kind::recentlyDeleted); }
        static Target shared() { return Target(Kind::shared); }

        Kind kind() const { return kind_; }
        std::optional<std::string> folderPath() const;
        std::optional<std::string> tagName() const;
        bool isAllNotes() const { return kind_ == Kind::allNotes; }
        bool isMore() const { return kind_ == Kind::more; }
        bool isLinks() const { return kind_ == Kind::links; }
        bool isReminders() const { return kind_ == Kind::reminders; }
        bool isTags() const { return kind_ == Kind::tags; }
        bool isRecentlyDeleted() const { return kind_ == Kind::recentlyDeleted; }

        // Same case and, for a folder or a tag, canonically equal text (letter case counts, and
        // "a/b" is not "a//b").
        friend bool operator==(const Target& a, const Target& b);
        std::size_t hash() const;

    private:
        explicit Target(Kind kind, std::string payload = {}) : kind_(kind), payload_(std::move(payload)) {}
        Kind kind_;
        std::string payload_;
    };

    // Taken as given, so "/Vaults/Notes" and "/Vaults/Notes/" are two vaults here.
    std::string vaultPath;
    Target target;

    VaultScope(std::string vaultPath, Target target) : vaultPath(std::move(vaultPath)), target(std::move(target)) {}
    // The standardized path of the vault folder, so every spelling of one folder gives one scope.
    static VaultScope forVaultURL(const std::filesystem::path& vaultURL, Target target);

    std::optional<std::string> folderPath() const { return target.folderPath(); }
    bool isAllNotes() const { return target.isAllNotes(); }
    bool isVaultRoot() const;
    // The folder a new note made while this scope is selected goes to; "" is the vault root.
    std::string folderForNewNotes() const;
    // The folder's own name, its last component; "" for the root and every target but a folder.
    std::string name() const;

    friend bool operator==(const VaultScope& a, const VaultScope& b);
};

}  // namespace tovu

template <>
struct std::hash<tovu::VaultScope> {
    std::size_t operator()(const tovu::VaultScope& scope) const noexcept;
};
