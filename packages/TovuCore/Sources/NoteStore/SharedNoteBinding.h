#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

// The bindings of collaboratively shared notes, one file per note under ".tovu/shared/", as far as
// notes that move need them: each names its note by vault-relative path under "path"; every other
// field is carried through unchanged.
namespace tovu::SharedNoteBinding {

inline constexpr std::string_view bindingsMovedNotification = "app.tovu.sharedNoteBindingsMoved";
inline constexpr std::string_view vaultKey = "vault";

// Every binding whose note moved (a key of `moves`) names the note's new path and is saved.
// Failures are logged; when any binding changed, "app.tovu.sharedNoteBindingsMoved" is posted
// with the standardized vault root. Never fails.
void followNotes(const std::filesystem::path& inVaultAt, const std::map<std::string, std::string>& moves);

}  // namespace tovu::SharedNoteBinding
