#pragma once

#include <set>
#include <string>
#include <vector>

#include "TovuCore/History/HistoryVersion.h"

namespace tovu {

// Which of a note's versions survive compaction: everything younger than a day, versions with a
// kept cause (and the one just before each) for thirty days, then one per UTC calendar day up to
// thirty days, one per ISO week up to a year and one per month beyond. The newest always stays.
struct HistoryThinning {
    struct Version {
        std::string id;
        Date date;
        VersionCause cause = VersionCause::typing;
    };

    static std::set<std::string> kept(const std::vector<Version>& versions, Date now);
};

}  // namespace tovu
