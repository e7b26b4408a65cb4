#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// Where a vault's daily notes go, how the day names them and which template fills them: the
// periodic-notes plug-in's settings in ".obsidian" when it is on, else Obsidian's own
// "daily-notes.json", else the built-in defaults. Every load reads the files again.
struct DailyNoteSettings {
    enum class Source { obsidianDailyNotes, obsidianPeriodicNotes, tovu };

    static constexpr std::string_view defaultFormat = "YYYY-MM-DD";
    static constexpr std::string_view tovuFolder = "Daily";
    static constexpr std::string_view tovuTemplateTitle = "Daily Note";
    // Folder "Daily", format "YYYY-MM-DD", no template.
    static const DailyNoteSettings& tovu();

    // The folder normalized, the format trimmed (empty: the default format), the template trimmed
    // (empty: none).
    DailyNoteSettings(std::string_view folder, std::string_view format, std::optional<std::string_view> templatePath,
                      Source source);

    // Vault-relative, normalized; "" is the vault root.
    std::string folder;
    // A moment-style date format whose text is the note's file name without ".md"; a "/" in it
    // makes subfolders.
    std::string format;
    // The vault-relative path of the template note, with or without ".md". Settings files travel
    // with the vault, so an absolute path or one with a ".." component is no template.
    std::optional<std::string> templatePath;
    Source source;

    // The effective settings, the vault layout's daily-note template included. Never fails.
    static DailyNoteSettings load(const std::filesystem::path& vault);
    static DailyNoteSettings loadIgnoringTovuTemplate(const std::filesystem::path& vault);

    // The templates to choose from, vault-relative without ".md", in the templates' listing order.
    static std::vector<std::string> templateChoices(const std::filesystem::path& vault);

    // The template's file: the template with ".md" appended unless it ends so in any letter case.
    // None without a template, and none when the file leads out of the vault through a symbolic
    // link.
    std::optional<std::filesystem::path> templateURL(const std::filesystem::path& vault) const;

    // Split at "/", each part trimmed of spaces and tabs (not line breaks), empty and "." parts
    // dropped, joined again: " /Journal/ Daily /" gives "Journal/Daily". ".." survives.
    static std::string normalizedFolder(std::string_view folder);

    friend bool operator==(const DailyNoteSettings&, const DailyNoteSettings&) = default;
};

}  // namespace tovu
