/*
 * Builds the note errors, each with a code, a sentence for the user and the value it concerns:
 * errors about a place carry the path and leave the name empty, errors about a name or title do
 * the reverse.
 */
#include "TovuCore/NoteStore/NoteError.h"

namespace tovu {

NoteError NoteError::missingFile(const std::filesystem::path& url) {
    return {NoteErrorCode::missingFile, "The note at " + url.string() + " is no longer there.", url, {}};
}

NoteError NoteError::notANote(const std::filesystem::path& url) {
    return {NoteErrorCode::notANote,
            "The file at " + url.string() + " belongs to the vault's machinery, not its notes.",
            url,
            {}};
}

NoteError NoteError::invalidFolderName(const std::string& name) {
    return {NoteErrorCode::invalidFolderName,
            "“" + name + "” is not a folder name. A folder is named, not given a path.",
            {},
            name};
}

NoteError NoteError::vaultUnavailable(const std::filesystem::path& vaultRoot, VaultAvailability availability) {
    // The sentence opens with the availability's own explanation, so its wording follows the state
    // that was found. The state is also passed on as a value, which no other error here does.
    return {NoteErrorCode::vaultUnavailable,
            std::string(availability.explanation()) + ": " + vaultRoot.string() +
                ". Tovu will not create it — locate the vault or remove it in Settings.",
            vaultRoot,
            {},
            availability};
}

NoteError NoteError::recordingInProgress(const std::string& title) {
    // The title fills the same slot as a folder name does above, so the code tells which of them
    // it is.
    return {NoteErrorCode::recordingInProgress,
            "“" + title + "” is still recording or transcribing. Move it once it has finished.",
            {},
            title};
}

NoteError NoteError::titleTaken(const std::string& title) {
    return {NoteErrorCode::titleTaken, "Another note in this folder is already called “" + title + "”.", {}, title};
}

}  // namespace tovu
