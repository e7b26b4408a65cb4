/*
 * Works out where a vault's daily notes go, how they are named and which template they use.
 * Sources are tried in a fixed order: the periodic-notes plugin, the daily-notes file, then the
 * built-in defaults. A source that is missing or malformed simply passes the turn on, and the
 * vault layout's own template is laid over whatever won. Stored template paths may lack ".md"; it
 * is added only when a path is asked for, where containment in the vault is also checked.
 */
#include "TovuCore/Vault/DailyNoteSettings.h"

#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Vault/TemplateConfiguration.h"
#include "TovuCore/Vault/VaultLayout.h"
#include "TovuCore/Vault/VaultPaths.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tovu {
namespace {

namespace fs = std::filesystem;

// Settings files are small; anything that does not parse counts as missing.
std::optional<nlohmann::json> readJson(const fs::path& file) {
    try {
        return platform::parseJson(platform::readFile(file), platform::JsonLimits{.maxBytes = 1 << 20, .maxDepth = 32});
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A missing member and one that is not a string both give empty text, which the constructor turns
// into a default. The view points into `object`, which must outlive it.
std::string_view textMember(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? std::string_view(found->get_ref<const std::string&>())
                                                       : std::string_view();
}

// A template named by a settings file is used only when it stays inside the vault.
std::optional<std::string_view> vaultTemplate(std::string_view text) {
    const auto trimmed = note_text::trimWhitespaceAndNewlines(text);
    if (trimmed.empty() || trimmed.front() == '/') {
        return std::nullopt;
    }
    // Any ".." part refuses the template, even one that would end up inside the vault again, such
    // as "Notes/../Daily".
    for (const auto part : vault_paths::components(trimmed)) {
        if (part == "..") {
            return std::nullopt;
        }
    }
    return trimmed;
}

DailyNoteSettings fromMembers(const nlohmann::json& object, DailyNoteSettings::Source source) {
    return DailyNoteSettings(textMember(object, "folder"), textMember(object, "format"),
                             vaultTemplate(textMember(object, "template")), source);
}

std::optional<DailyNoteSettings> periodicNotes(const fs::path& obsidian) {
    const auto plugins = readJson(obsidian / "community-plugins.json");
    // One entry that is not a string makes the whole plugin list count as unusable. The plugin
    // must be listed here before its data is looked at, since that data can exist without it.
    if (!plugins || !plugins->is_array() ||
        !std::all_of(plugins->begin(), plugins->end(), [](const auto& item) { return item.is_string(); }) ||
        std::find(plugins->begin(), plugins->end(), "periodic-notes") == plugins->end()) {
        return std::nullopt;
    }
    const auto data = readJson(obsidian / "plugins/periodic-notes/data.json");
    if (!data || !data->is_object()) {
        return std::nullopt;
    }
    const auto daily = data->find("daily");
    if (daily == data->end() || !daily->is_object()) {
        return std::nullopt;
    }
    const auto enabled = daily->find("enabled");
    // Only a JSON true enables it; a 1 or the text "true" does not, and the search goes on with
    // the next source.
    if (enabled == daily->end() || *enabled != true) {
        return std::nullopt;
    }
    return fromMembers(*daily, DailyNoteSettings::Source::obsidianPeriodicNotes);
}

}  // namespace

const DailyNoteSettings& DailyNoteSettings::tovu() {
    // Allocated once and never destroyed, so the reference stays valid even while other statics
    // are torn down at exit.
    static const DailyNoteSettings& settings =
        *new DailyNoteSettings(tovuFolder, defaultFormat, std::nullopt, Source::tovu);
    return settings;
}

DailyNoteSettings::DailyNoteSettings(std::string_view folder, std::string_view format,
                                     std::optional<std::string_view> templatePath, Source source)
    : folder(normalizedFolder(folder)), format(note_text::trimWhitespaceAndNewlines(format)), source(source) {
    // The parameters share the members' names, so `this->` is needed to reach the trimmed member.
    // A blank format becomes the default one, and a blank template below leaves templatePath
    // unset.
    if (this->format.empty()) {
        this->format = defaultFormat;
    }
    if (templatePath) {
        if (const auto trimmed = note_text::trimWhitespaceAndNewlines(*templatePath); !trimmed.empty()) {
            this->templatePath = std::string(trimmed);
        }
    }
}

// Rebuilds the path from trimmed parts and drops blank and "." ones, so "Daily/ . / Log " becomes
// "Daily/Log". An empty result means the vault's root.
std::string DailyNoteSettings::normalizedFolder(std::string_view folder) {
    std::string normalized;
    for (const auto part : vault_paths::components(folder)) {
        const auto trimmed = note_text::trimWhitespace(part);
        if (trimmed.empty() || trimmed == ".") {
            continue;
        }
        if (!normalized.empty()) {
            normalized += '/';
        }
        normalized += trimmed;
    }
    return normalized;
}

DailyNoteSettings DailyNoteSettings::loadIgnoringTovuTemplate(const fs::path& vault) {
    const fs::path obsidian = vault / ".obsidian";
    if (auto settings = periodicNotes(obsidian)) {
        return *settings;
    }
    // Any JSON object is enough: "{}" wins over the built-in defaults and yields an empty folder
    // and the default format, with this file as the source.
    if (const auto dailyNotes = readJson(obsidian / "daily-notes.json"); dailyNotes && dailyNotes->is_object()) {
        return fromMembers(*dailyNotes, Source::obsidianDailyNotes);
    }
    DailyNoteSettings settings = tovu();
    const auto templates = TemplateConfiguration::load(vault).directoryURL(vault);
    // The built-in template is offered only if its ".md" file exists; the path is stored without
    // the extension, relative to the vault.
    if (templates && platform::itemExists(*templates / (std::string(tovuTemplateTitle) + ".md"))) {
        if (const auto folder = TemplateConfiguration::relativeFolder(*templates, vault)) {
            settings.templatePath = *folder + "/" + std::string(tovuTemplateTitle);
        }
    }
    return settings;
}

DailyNoteSettings DailyNoteSettings::load(const fs::path& vault) {
    DailyNoteSettings settings = loadIgnoringTovuTemplate(vault);
    // Only the template is replaced; folder, format and source stay those of the settings that
    // won.
    if (const auto& layoutTemplate = VaultLayout::load(vault).dailyNoteTemplate) {
        settings.templatePath = *layoutTemplate;
    }
    return settings;
}

std::vector<std::string> DailyNoteSettings::templateChoices(const fs::path& vault) {
    const fs::path standardized = platform::standardizedPath(vault);
    const auto configuration = TemplateConfiguration::load(standardized);
    const auto templates = configuration.directoryURL(standardized);
    const auto& folder = configuration.folder();
    if (!templates || !folder) {
        return {};
    }
    std::error_code error;
    // The trailing "/" keeps a sibling apart: with "/v/Templates/" as prefix, "/v/Templates2/a.md"
    // does not match. Both sides have their links resolved, so a template linked from elsewhere is
    // left out.
    const std::string prefix = fs::weakly_canonical(*templates, error).native() + "/";
    std::vector<std::string> choices;
    for (const auto& url : configuration.markdownTemplateURLs(standardized)) {
        const std::string path = fs::weakly_canonical(url, error).native();
        if (error || !path.starts_with(prefix) || platform::lowercased(url.extension().native()) != ".md") {
            continue;
        }
        const std::string rest = path.substr(prefix.size());
        // With folder "Templates", "/v/Templates/Work/Daily.md" leaves "Work/Daily.md"; cutting
        // the three characters of ".md" gives "Templates/Work/Daily", the form in which
        // templatePath is stored.
        choices.push_back(*folder + "/" + rest.substr(0, rest.size() - 3));
    }
    return choices;
}

std::optional<fs::path> DailyNoteSettings::templateURL(const fs::path& vault) const {
    if (!templatePath) {
        return std::nullopt;
    }
    std::string relative = *templatePath;
    // The test ignores case, so "Daily.MD" stays as it is, while "Daily" and "v1.2" gain ".md".
    if (!platform::lowercased(relative).ends_with(".md")) {
        relative += ".md";
    }
    const fs::path url = vault / relative;
    // The file, where it exists, must be inside the vault once every link is followed.
    std::error_code error;
    // weakly_canonical accepts a path whose end does not exist, so a result does not promise that
    // the file is there. The unresolved path is what is returned.
    const fs::path resolved = fs::weakly_canonical(url, error);
    const fs::path root = fs::weakly_canonical(vault, error);
    if (error || !platform::isSameOrBelow(resolved, root)) {
        return std::nullopt;
    }
    return url;
}

}  // namespace tovu
