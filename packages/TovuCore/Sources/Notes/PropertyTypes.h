#pragma once

#include "TovuCore/Notes/NoteFrontMatter.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// A vault's property kinds by name, shared with the Obsidian application in
// ".obsidian/types.json", and the rule that picks the kind a property is shown and edited as.
struct PropertyTypes {
    static constexpr std::string_view relativePath = ".obsidian/types.json";

    PropertyTypes() = default;
    // Keys are lower-cased; of two that differ only in letter case, the first one given wins.
    explicit PropertyTypes(const std::map<std::string, NoteFrontMatter::ValueKind>& assigned);

    // Every key lower-cased.
    std::map<std::string, NoteFrontMatter::ValueKind> assigned;

    static std::filesystem::path url(const std::filesystem::path& vaultRoot);
    // A missing or unreadable file gives an empty table.
    static PropertyTypes load(const std::filesystem::path& vaultRoot);
    // Bytes that are not the expected form give an empty table.
    static PropertyTypes decode(std::string_view bytes);
    // Assigns a kind (none removes the assignment) and answers the table read back from what was
    // written. Without a ".obsidian" folder nothing is written. Every other member of the file is
    // kept; a file that exists but cannot be read or is not a JSON object is never replaced: the
    // read or parse error is thrown and nothing is written.
    static PropertyTypes assign(std::optional<NoteFrontMatter::ValueKind> kind, std::string_view name,
                                const std::filesystem::path& vaultRoot);

    static std::optional<NoteFrontMatter::ValueKind> reservedKind(std::string_view name);
    std::optional<NoteFrontMatter::ValueKind> declaredKind(std::string_view name) const;
    NoteFrontMatter::ValueKind kind(const NoteFrontMatter::Property& property) const;
    // Whether the property's current value can be shown as the kind.
    static bool valueFits(const NoteFrontMatter::Property& property, NoteFrontMatter::ValueKind kind);

    friend bool operator==(const PropertyTypes&, const PropertyTypes&) = default;
};

}  // namespace tovu
