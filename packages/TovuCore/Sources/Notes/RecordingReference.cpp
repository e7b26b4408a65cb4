/*
 * Gathers the recordings a note refers to, from its source property, link targets and embed
 * targets, into one list without duplicates, and converts the entries to and from JSON. The text
 * form of key decides when two paths mean the same recording: all merges entries by it, and
 * addingSource uses it to drop the entries its source replaces. The directory form reduces a
 * folder on disk to the same kind of key, so that it can be compared with what notes write. Stored
 * paths keep the note's spelling, so compare keys and not paths.
 */
#include "TovuCore/Notes/RecordingReference.h"

#include "TovuCore/Notes/NoteProperty.h"
#include "TovuCore/Notes/NoteText.h"
#include "TovuPlatform/base/EnumNames.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tovu {

// One table serves both directions, so a name written through rawValue reads back as the same
// kind. A new kind needs a row here.
constexpr auto kindNames = enumNames<RecordingReference::Kind>({
    {RecordingReference::Kind::source, "source"},
    {RecordingReference::Kind::take, "take"},
    {RecordingReference::Kind::mention, "mention"},
});

std::string_view RecordingReference::rawValue(Kind kind) { return kindNames.name(kind); }

std::optional<RecordingReference::Kind> RecordingReference::kindFromRawValue(std::string_view raw) {
    return kindNames.value(raw);
}

// Slashes and white space are trimmed as one set, so mixed runs go too: " /Calls/Monday/ " gives
// "calls/monday". Text made of nothing else gives an empty key, which all takes as no recording.
std::string RecordingReference::key(std::string_view path) {
    return platform::lowercased(note_text::trimmingScalars(path, [](char32_t scalar) {
        return scalar == U'/' || platform::isMember(scalar, platform::CharacterClass::whitespace);
    }));
}

std::string RecordingReference::key(const std::filesystem::path& directory, const std::filesystem::path& vaultRoot) {
    const auto withoutPrivate = [](const std::filesystem::path& path) {
        std::string text = path.lexically_normal().generic_string();
        while (text.size() > 1 && text.ends_with('/')) text.pop_back();
        // Eight characters are "/private" without the slash after it, so "/private/var/v" becomes
        // "/var/v" and stays absolute.
        if (text.starts_with("/private/")) text.erase(0, 8);
        return text;
    };
    const std::string folder = withoutPrivate(directory);
    const std::string root = withoutPrivate(vaultRoot);
    // The character after the root must be a slash, or "/v/notes2/a" would count as inside
    // "/v/notes"; the root "/" already ends in one. "/v/notes/Calls/A" gives "calls/a", while the
    // vault root itself falls through to its own name.
    if (folder.size() > root.size() && folder.starts_with(root) && (root == "/" || folder[root.size()] == '/')) {
        return key(std::string_view(folder).substr(root.size()));
    }
    return key(std::filesystem::path(folder).filename().string());
}

namespace {

// The usable "source_recording" value: trimmed, and none when empty or one of the empty words.
std::optional<std::string_view> meaningful(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    const std::string_view trimmed = note_text::trimWhitespaceAndNewlines(*value);
    const std::string lower = platform::lowercased(trimmed);
    if (trimmed.empty() || lower == "null" || lower == "nil" || lower == "~") return std::nullopt;
    return trimmed;
}

// The target of a link or embed: alias and anchor dropped, spaces and tabs trimmed.
std::string_view destination(std::string_view text) {
    // Without a "|" or "#", find gives npos and substr keeps the whole text.
    text = text.substr(0, text.find('|'));
    text = text.substr(0, text.find('#'));
    return note_text::trimWhitespace(text);
}

bool isAudioFileName(std::string_view name) {
    return name == "mic.aac" || name == "system.aac" || name == "mic-cleaned.aac" || name == "mic.caf" ||
           name == "system.caf";
}

bool isTranscriptFileName(std::string_view name) {
    return name == "transcript.md" || name == "transcript" || name == "transcript.json";
}

// The last component and the parent of a slash-separated path, trailing slashes ignored.
std::pair<std::string_view, std::string_view> lastComponentAndParent(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // "Calls/A//mic.aac" gives "mic.aac" and "Calls/A". A path without a slash has an empty
    // parent.
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {path, {}};
    std::string_view parent = path.substr(0, slash);
    while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
    return {path.substr(slash + 1), parent};
}

}  // namespace

std::vector<RecordingReference> RecordingReference::all(std::optional<std::string_view> sourceRecording,
                                                        const std::vector<std::string>& links,
                                                        const std::vector<std::string>& embeds) {
    std::vector<RecordingReference> result;
    // Runs parallel to the result: keys[i] is the key of result[i], so both must grow together.
    std::vector<std::string> keys;
    auto add = [&](std::string_view path, Kind kind) {
        const std::string identity = key(path);
        if (identity.empty()) return;
        const auto found = std::find(keys.begin(), keys.end(), identity);
        if (found == keys.end()) {
            keys.push_back(identity);
            result.push_back({std::string(path), kind});
            return;
        }
        // The entry is replaced in its place. A link to "calls/a/transcript.md" followed by one to
        // "Calls/A/mic.aac" leaves one take with the path "Calls/A", at the position of the first
        // link.
        auto& stored = result[static_cast<std::size_t>(found - keys.begin())];
        // Kinds are ordered strongest first.
        if (kind < stored.kind) stored = {std::string(path), kind};
    };
    if (const auto source = meaningful(sourceRecording)) add(*source, Kind::source);
    for (const auto& link : links) {
        const auto [last, parent] = lastComponentAndParent(destination(link));
        // A bare "mic.aac" names no folder, so it cannot be tied to a recording.
        if (parent.empty()) continue;
        if (isAudioFileName(last))
            add(parent, Kind::take);
        else if (isTranscriptFileName(last))
            add(parent, Kind::mention);
    }
    for (const auto& embed : embeds) {
        const std::string_view target = destination(embed);
        if (target.find('/') == std::string_view::npos) continue;
        const auto [last, parent] = lastComponentAndParent(target);
        if (isTranscriptFileName(last) || isAudioFileName(last)) {
            if (!parent.empty()) add(parent, Kind::mention);
        } else {
            // With any other last component the target is taken as the folder itself, so an embed
            // of "Calls/A" is added whole.
            add(target, Kind::mention);
        }
    }
    return result;
}

std::vector<RecordingReference> RecordingReference::addingSource(const std::vector<NoteProperty>& properties,
                                                                 const std::vector<RecordingReference>& references) {
    // The first property of that name decides, even when its value turns out to be empty.
    const auto property = std::find_if(properties.begin(), properties.end(), [](const NoteProperty& candidate) {
        return platform::lowercased(candidate.name) == "source_recording";
    });
    if (property == properties.end()) return references;
    const auto usable = meaningful(std::string_view(property->value));
    if (!usable) return references;
    const std::string_view value = *usable;

    // No source reference when the value has no key (a lone "/"), but its duplicates still go.
    std::vector<RecordingReference> result = all(value, {}, {});
    const std::string source = key(value);
    std::copy_if(references.begin(), references.end(), std::back_inserter(result),
                 [&](const RecordingReference& reference) { return key(reference.path) != source; });
    return result;
}

void to_json(nlohmann::json& json, const RecordingReference& reference) {
    json = nlohmann::json{{"path", reference.path}, {"kind", RecordingReference::rawValue(reference.kind)}};
}

// Nothing is stored until the kind is known, and the kind is assigned last, so a read that throws
// leaves the reference as it was.
void from_json(const nlohmann::json& json, RecordingReference& reference) {
    const auto raw = json.at("kind").get<std::string>();
    const auto kind = RecordingReference::kindFromRawValue(raw);
    if (!kind) throw nlohmann::json::other_error::create(501, "unknown recording reference kind: " + raw, &json);
    reference.path = json.at("path").get<std::string>();
    reference.kind = *kind;
}

}  // namespace tovu
