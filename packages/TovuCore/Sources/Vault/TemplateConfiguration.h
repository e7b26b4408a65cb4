#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// Which folder of a vault holds its note templates, kept in ".tovu/templates.json", and the
// templates found there. The folder always lies inside the vault, also after following links;
// nothing outside the vault is ever read as a template.
class TemplateConfiguration {
public:
    static constexpr std::string_view defaultFolder = "Templates";

    // An unusable folder (absolute, with empty, "." or ".." components, or in ".tovu") is absent.
    explicit TemplateConfiguration(std::optional<std::string_view> folder);
    static TemplateConfiguration defaultConfiguration() { return TemplateConfiguration(defaultFolder); }

    // Absent means the vault has no templates folder.
    const std::optional<std::string>& folder() const { return folder_; }

    static std::filesystem::path configurationURL(const std::filesystem::path& vault);
    // The default when the file is missing or unreadable; a file without a usable folder switches
    // templates off. Never fails.
    static TemplateConfiguration load(const std::filesystem::path& vault);
    // Throws the platform's FileError.
    static void save(const TemplateConfiguration& configuration, const std::filesystem::path& vault);

    // The templates folder with links resolved, when it lies strictly inside the vault.
    std::optional<std::filesystem::path> directoryURL(const std::filesystem::path& vault) const;
    // A folder's usable vault-relative path, checked before and after resolving links.
    static std::optional<std::string> relativeFolder(const std::filesystem::path& folder,
                                                     const std::filesystem::path& vault);
    // A Markdown file inside the templates folder.
    bool contains(const std::filesystem::path& file, const std::filesystem::path& vault) const;
    // Every template at any depth, a placeholder standing for its file, in file-browser order.
    std::vector<std::filesystem::path> markdownTemplateURLs(const std::filesystem::path& vault) const;
    bool hasMarkdownTemplates(const std::filesystem::path& vault) const;

    friend bool operator==(const TemplateConfiguration&, const TemplateConfiguration&) = default;

private:
    std::optional<std::string> folder_;
};

}  // namespace tovu
