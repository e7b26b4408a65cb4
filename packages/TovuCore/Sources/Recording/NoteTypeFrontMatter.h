#pragma once

#include "TovuCore/Notes/NoteFrontMatter.h"
#include "TovuCore/Notes/NoteProperty.h"
#include "TovuCore/Recording/VoiceMemo.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// The "type" property of a note made from a recording: "voice-memo" or "meeting".
namespace NoteTypeFrontMatter {
inline constexpr std::string_view key = "type";

std::optional<std::string_view> value(VoiceMemo::Kind kind);
std::optional<VoiceMemo::Kind> kind(const std::optional<std::string>& value);
std::optional<VoiceMemo::Kind> kind(const NoteFrontMatter& frontMatter);
std::optional<VoiceMemo::Kind> kind(const std::vector<NoteProperty>& properties);
// Adds the property for a voice memo or meeting when the front matter has no "type" yet.
NoteFrontMatter applying(VoiceMemo::Kind kind, const NoteFrontMatter& frontMatter);
}  // namespace NoteTypeFrontMatter

}  // namespace tovu
