/*
 * Stores a vault's note list as a JSON file and reads it back. save turns a CachedNoteList into
 * text through the to_json functions; list parses the file, checks the version and decodes the
 * entries through from_json. Decoding errors are thrown by the helpers and caught in list, so a
 * damaged file simply yields no list. Both find the file through fileURL.
 */
#include "TovuCore/Vault/VaultNoteListCache.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/Vault/VaultIdentity.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/json/JsonParsing.h"

#include <nlohmann/json.hpp>

#include <exception>

namespace tovu {
namespace {

// A vault of many notes with previews makes a large file; it is our own, written by us.
constexpr platform::JsonLimits cacheLimits{.maxBytes = std::size_t{1} << 30, .maxDepth = 8};

void setIfPresent(nlohmann::json& json, const char* key, const std::optional<std::string>& value) {
    if (value) {
        json[key] = *value;
    }
}

// A missing key and a null both mean no value. A value of another type makes get throw, which
// rejects the whole list rather than one entry.
std::optional<std::string> optionalText(const nlohmann::json& json, const char* key) {
    const auto found = json.find(key);
    if (found == json.end() || found->is_null()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// Numbers only: a date written as text is damage, not a date.
double seconds(const nlohmann::json& json, const char* key) {
    // at throws when the key is missing, so both dates are required, unlike the optional texts.
    const auto& value = json.at(key);
    if (!value.is_number()) {
        throw nlohmann::json::type_error::create(302, std::string(key) + " is not a number", &value);
    }
    return value.get<double>();
}

}  // namespace

void to_json(nlohmann::json& json, const CachedNoteList::Entry& entry) {
    json = {{"relativePath", entry.relativePath}, {"modifiedAt", entry.modifiedAt}, {"createdAt", entry.createdAt}};
    setIfPresent(json, "preview", entry.preview);
    setIfPresent(json, "recordingKind", entry.recordingKind);
    setIfPresent(json, "linkFaviconURL", entry.linkFaviconURL);
}

void from_json(const nlohmann::json& json, CachedNoteList::Entry& entry) {
    entry.relativePath = json.at("relativePath").get<std::string>();
    entry.modifiedAt = seconds(json, "modifiedAt");
    entry.createdAt = seconds(json, "createdAt");
    entry.preview = optionalText(json, "preview");
    entry.recordingKind = optionalText(json, "recordingKind");
    entry.linkFaviconURL = optionalText(json, "linkFaviconURL");
}

// The list's own version is written, not currentVersion. A list built with another version can be
// saved, but list will not return it.
void to_json(nlohmann::json& json, const CachedNoteList& list) {
    json = {{"version", list.version}, {"entries", list.entries}};
}

std::vector<NoteFile> CachedNoteList::notes(const std::filesystem::path& root) const {
    std::vector<NoteFile> notes;
    notes.reserve(entries.size());
    for (const auto& entry : entries) {
        notes.emplace_back(root / entry.relativePath, entry.relativePath, Date::fromReferenceDate(entry.modifiedAt),
                           Date::fromReferenceDate(entry.createdAt));
    }
    return notes;
}

std::filesystem::path VaultNoteListCache::fileURL(const std::filesystem::path& vaultRoot) const {
    // The path is standardized first so that spellings of a root that standardize alike lead to
    // the same file.
    const auto identity = VaultIdentity::ofPath(platform::standardizedPath(vaultRoot).native());
    return directory_ / (identity.uuidString() + ".json");
}

std::optional<CachedNoteList> VaultNoteListCache::list(const std::filesystem::path& vaultRoot) const {
    try {
        const auto json = platform::parseJson(platform::readFile(fileURL(vaultRoot)), cacheLimits);
        const auto& version = json.at("version");
        // The version is checked before the entries are decoded, so entries of another format are
        // not read. The integer test matters because get alone would turn 2.5 into 2 and accept
        // it.
        if (!version.is_number_integer() || version.get<std::int64_t>() != CachedNoteList::currentVersion) {
            return std::nullopt;
        }
        return CachedNoteList(CachedNoteList::currentVersion,
                              json.at("entries").get<std::vector<CachedNoteList::Entry>>());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void VaultNoteListCache::save(const CachedNoteList& list, const std::filesystem::path& vaultRoot) const {
    try {
        // Previews are the user's text: the folder and files are for this user alone.
        platform::createDirectories(directory_, 0700);
        // dump throws on text that is not valid UTF-8. That happens before the write starts, so
        // the earlier file is left as it was.
        platform::writeFileAtomically(fileURL(vaultRoot), nlohmann::json(list).dump(), 0600);
    } catch (const std::exception& error) {
        TovuLog::vault().error("The note list could not be cached: {}", std::string(error.what()));
    }
}

void VaultNoteListCache::forget(const std::filesystem::path& vaultRoot) const {
    std::error_code ignored;
    // The overload with an error code does not throw when the file cannot be removed, and a
    // missing file is no error to it.
    std::filesystem::remove(fileURL(vaultRoot), ignored);
}

}  // namespace tovu
