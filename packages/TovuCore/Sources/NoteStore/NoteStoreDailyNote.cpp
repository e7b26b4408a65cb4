#include "TovuCore/NoteStore/NoteStore.h"

#include "TovuCore/Vault/DailyNotes.h"
#include "TovuCore/Vault/VaultAvailability.h"
#include "TovuPlatform/cloud/CloudPlaceholders.h"
#include "TovuPlatform/fs/Files.h"

namespace tovu {

NoteStore::DailyNote NoteStore::dailyNote(Date day, std::optional<DailyNoteSettings> settings,
                                          const platform::Calendar& calendar) {
    Turn turn(turn_, feed_);
    const DailyNoteSettings chosen = settings ? std::move(*settings) : DailyNoteSettings::load(rootURL_);
    const std::string path = DailyNotes::relativePath(day, chosen, calendar);
    if (auto note = noteAtRelativePathLocked(path)) {
        return {std::move(*note), false};
    }
    const std::filesystem::path url = rootURL_ / path;
    const auto placeholder = url.parent_path() / platform::cloudPlaceholderName(url.filename().native());
    if (platform::itemExists(placeholder) || platform::itemExists(url)) {
        return {noteAtLocked(url), false};
    }
    if (const auto availability = VaultAvailability::check(rootURL_); !availability.isAvailable()) {
        throw NoteError::vaultUnavailable(rootURL_, availability);
    }
    // The folder comes from settings that travel with the vault: it must not lead out of it.
    refuseStateFolder(located(url, rootURL_));
    // Its folder is made and held; the note is created in the folder that was made.
    const platform::BeneathRoot::Place file = placed(url, rootURL_, platform::BeneathRoot::Folders::create);
    const std::string text = DailyNotes::initialText(day, chosen, rootURL_, Date::now(), calendar);
    try {
        writeNewNoteLocked(text, file);
    } catch (const platform::FileError& error) {
        // Another process made the day's note first: that note is the day's.
        if (error.code() != platform::FileErrorCode::alreadyExists) {
            throw;
        }
        return {noteAtLocked(url), false};
    }
    return {noteAtLocked(url), true};
}

}  // namespace tovu
