/*
 * Translates between a recording's kind and the text of a note's "type" property. Reading is
 * lenient about case, quotes and outer spaces, and both property sources end in the same text
 * parser; writing uses one fixed spelling and never replaces a property that exists.
 */
#include "TovuCore/Recording/NoteTypeFrontMatter.h"

#include "TovuCore/Notes/NoteText.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <algorithm>

namespace tovu::NoteTypeFrontMatter {

std::optional<std::string_view> value(VoiceMemo::Kind kind) {
    switch (kind) {
        case VoiceMemo::Kind::voiceMemo:
            return "voice-memo";
        case VoiceMemo::Kind::meeting:
            return "meeting";
        // The other kinds have no text, and applying() then returns the front matter unchanged.
        default:
            return std::nullopt;
    }
}

std::optional<VoiceMemo::Kind> kind(const std::optional<std::string>& written) {
    if (!written) return std::nullopt;
    // Quotes are trimmed with the spaces because a value may be written quoted: "\"Meeting\""
    // reads as meeting.
    const std::string_view trimmed = note_text::trimmingScalars(*written, [](char32_t scalar) {
        return scalar == U' ' || scalar == U'\t' || scalar == U'"' || scalar == U'\'';
    });
    const std::string lower = platform::lowercased(trimmed);
    if (lower == "meeting") return VoiceMemo::Kind::meeting;
    if (lower == "voice-memo") return VoiceMemo::Kind::voiceMemo;
    return std::nullopt;
}

std::optional<VoiceMemo::Kind> kind(const NoteFrontMatter& frontMatter) { return kind(frontMatter.value(key)); }

std::optional<VoiceMemo::Kind> kind(const std::vector<NoteProperty>& properties) {
    // Property names must match exactly, and the first match decides even if its value is not a
    // known kind.
    const auto found =
        std::find_if(properties.begin(), properties.end(), [](const NoteProperty& p) { return p.name == key; });
    return found == properties.end() ? std::nullopt : kind(found->value);
}

NoteFrontMatter applying(VoiceMemo::Kind memoKind, const NoteFrontMatter& frontMatter) {
    const auto written = value(memoKind);
    // Presence is tested, not meaning, so a user's own "type: book" survives.
    if (!written || frontMatter.containsProperty(key)) return frontMatter;
    return frontMatter.setting(key, *written, NoteFrontMatter::ValueKind::text);
}

}  // namespace tovu::NoteTypeFrontMatter
