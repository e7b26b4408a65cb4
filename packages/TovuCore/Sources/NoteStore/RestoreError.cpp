/*
 * Builds the two errors for an entry that cannot be put back, each pairing a code to branch on
 * with a finished sentence naming the item.
 */
#include "TovuCore/NoteStore/RestoreError.h"

namespace tovu {

RestoreError RestoreError::noLongerInTrash(const std::string& title) {
    return {RestoreErrorCode::noLongerInTrash, "“" + title + "” is no longer where the Trash put it."};
}

RestoreError RestoreError::deletedOnAnotherDevice(const std::string& title, const std::string& device) {
    return {
        RestoreErrorCode::deletedOnAnotherDevice,
        "“" + title + "” was deleted on " + device + ", so it is in that device’s Trash. Recover it from Tovu there."};
}

}  // namespace tovu
