#pragma once

#include "TovuCore/Notes/NoteFile.h"
#include "TovuCore/Recording/VoiceMemo.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovu {

// Narrows note and recording lists to one capture kind. Notes of kind note or dictation, and
// notes of no known kind, pass only `all`.
enum class NoteKindFilter { all, meetings, voiceMemos };

namespace NoteKindFilters {
inline constexpr std::array<NoteKindFilter, 3> allCases{NoteKindFilter::all, NoteKindFilter::meetings,
                                                        NoteKindFilter::voiceMemos};
inline constexpr NoteKindFilter defaultFilter = NoteKindFilter::all;

std::string_view rawValue(NoteKindFilter filter);
std::optional<NoteKindFilter> fromRawValue(std::string_view raw);
std::string_view label(NoteKindFilter filter);
inline bool isFiltering(NoteKindFilter filter) { return filter != NoteKindFilter::all; }

bool includes(NoteKindFilter filter, std::optional<VoiceMemo::Kind> kind);
std::vector<NoteFile> notes(NoteKindFilter filter, const std::vector<NoteFile>& notes,
                            const std::map<std::string, VoiceMemo::Kind>& kinds);
std::vector<NoteFile> notes(NoteKindFilter filter, const std::vector<NoteFile>& notes,
                            const std::unordered_map<platform::Uuid, VoiceMemo::Kind>& kindsByID);
std::vector<VoiceMemoSession> recordings(NoteKindFilter filter, const std::vector<VoiceMemoSession>& sessions);
}  // namespace NoteKindFilters

// Coded as the raw text; any other text reads as no filter.
template <typename Json>
void to_json(Json& json, NoteKindFilter filter) {
    json = NoteKindFilters::rawValue(filter);
}
template <typename Json>
void from_json(const Json& json, NoteKindFilter& filter) {
    const auto* text = json.template get_ptr<const typename Json::string_t*>();
    const auto parsed = text ? NoteKindFilters::fromRawValue(*text) : std::nullopt;
    if (!parsed) throw Json::type_error::create(302, "expected a note kind filter", &json);
    filter = *parsed;
}

}  // namespace tovu
