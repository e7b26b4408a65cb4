/*
 * Narrows lists of notes or recordings to one capture kind and converts the filter to and from its
 * stored text. The public list functions differ only in how they find an item's kind: by path, by
 * ID, or from the recording itself. Each hands that lookup to one shared helper, which asks
 * includes() whether the item stays, so the matching rule lives in a single place.
 */
#include "TovuCore/Recording/NoteKindFilter.h"

#include "TovuPlatform/base/EnumNames.h"

#include <algorithm>

namespace tovu::NoteKindFilters {

namespace {
// Returns copies in their original order and leaves the input untouched.
template <typename Item, typename KindOf>
std::vector<Item> keeping(NoteKindFilter filter, const std::vector<Item>& items, KindOf kindOf) {
    // With no filter the kinds are not looked up at all, so items of unknown kind stay in the
    // list.
    if (filter == NoteKindFilter::all) return items;
    std::vector<Item> kept;
    std::copy_if(items.begin(), items.end(), std::back_inserter(kept),
                 [&](const Item& item) { return includes(filter, kindOf(item)); });
    return kept;
}

// Uses find so that a missing key gives none and the map, which is const here, gains no entry.
template <typename Map, typename Key>
std::optional<VoiceMemo::Kind> lookUp(const Map& kinds, const Key& key) {
    const auto found = kinds.find(key);
    return found == kinds.end() ? std::nullopt : std::optional(found->second);
}
}  // namespace

// Serves both directions, rawValue and fromRawValue. These strings are also the JSON form of the
// filter, so renaming one makes values saved earlier unreadable.
constexpr auto noteKindFilterNames = enumNames<NoteKindFilter>({
    {NoteKindFilter::all, "all"},
    {NoteKindFilter::meetings, "meetings"},
    {NoteKindFilter::voiceMemos, "voiceMemos"},
});

std::string_view rawValue(NoteKindFilter filter) { return noteKindFilterNames.name(filter); }

std::optional<NoteKindFilter> fromRawValue(std::string_view raw) { return noteKindFilterNames.value(raw); }

std::string_view label(NoteKindFilter filter) {
    switch (filter) {
        case NoteKindFilter::all:
            return "All";
        case NoteKindFilter::meetings:
            return "Meetings";
        case NoteKindFilter::voiceMemos:
            return "Voice Memos";
    }
    return "All";
}

// An empty kind compares unequal to any concrete kind, so a note of unknown kind fails both
// narrowing filters without a separate test.
bool includes(NoteKindFilter filter, std::optional<VoiceMemo::Kind> kind) {
    switch (filter) {
        case NoteKindFilter::all:
            return true;
        case NoteKindFilter::meetings:
            return kind == VoiceMemo::Kind::meeting;
        case NoteKindFilter::voiceMemos:
            return kind == VoiceMemo::Kind::voiceMemo;
    }
    // Reached only by a value outside the three enumerators, which is treated as no filter, as
    // label() does too.
    return true;
}

std::vector<NoteFile> notes(NoteKindFilter filter, const std::vector<NoteFile>& notes,
                            const std::map<std::string, VoiceMemo::Kind>& kinds) {
    return keeping(filter, notes, [&](const NoteFile& note) { return lookUp(kinds, note.relativePath); });
}

std::vector<NoteFile> notes(NoteKindFilter filter, const std::vector<NoteFile>& notes,
                            const std::unordered_map<platform::Uuid, VoiceMemo::Kind>& kindsByID) {
    return keeping(filter, notes, [&](const NoteFile& note) { return lookUp(kindsByID, note.id); });
}

std::vector<VoiceMemoSession> recordings(NoteKindFilter filter, const std::vector<VoiceMemoSession>& sessions) {
    return keeping(filter, sessions,
                   [](const VoiceMemoSession& session) { return std::optional(session.memo.effectiveKind()); });
}

}  // namespace tovu::NoteKindFilters
