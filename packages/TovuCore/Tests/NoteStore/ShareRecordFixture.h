#pragma once

#include "TovuCore/Sharing/ShareRecords.h"

#include <cmath>
#include <string>

namespace tovu::testing {

// A whole record of the note at `notePath` that lapses in ten years.
inline ShareRecords::Record shareRecord(std::string notePath, std::string id = "AAAAAAAAAAAAAAAAAAAAAA") {
    ShareRecords::Record record;
    record.id = std::move(id);
    record.notePath = std::move(notePath);
    record.key = std::string(43, 'k');
    record.revokeSecret = std::string(43, 's');
    // Whole seconds, which the file's milliseconds keep exactly.
    record.createdAt = Date::fromUnix(std::floor(Date::now().unixSeconds()));
    record.expiresAt = record.createdAt.addingSeconds(10 * 365 * 86400.0);
    return record;
}

}  // namespace tovu::testing
