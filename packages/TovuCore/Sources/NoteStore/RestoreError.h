#pragma once

#include "TovuPlatform/base/Error.h"

#include <string>

namespace tovu {

enum class RestoreErrorCode { noLongerInTrash, deletedOnAnotherDevice };

// Why a Recently Deleted entry cannot be put back (NoteStore::RestoreError).
class RestoreError : public CodedError<RestoreErrorCode> {
public:
    // "“<title>” is no longer where the Trash put it."
    static RestoreError noLongerInTrash(const std::string& title);
    // "“<title>” was deleted on <device>, so it is in that device’s Trash. Recover it from Tovu there."
    static RestoreError deletedOnAnotherDevice(const std::string& title, const std::string& device);

private:
    using CodedError::CodedError;
};

}  // namespace tovu
