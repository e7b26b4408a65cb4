/*
 * Chooses which version ids survive, by walking the versions from newest to oldest. Each is kept
 * outright by its cause and age, or else competes for a calendar bucket whose first claimant wins.
 * Nothing is deleted here: the caller gets the ids to keep.
 */
#include "TovuCore/History/HistoryThinning.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tovu {

namespace {

constexpr double oneDay = 86400;
constexpr double thirtyDays = 30 * oneDay;
constexpr double oneYear = 365 * oneDay;

bool isKeptCause(VersionCause cause) { return cause != VersionCause::typing && cause != VersionCause::found; }

// Rounding down rather than towards zero puts a moment before 1970 on its own day: -1 second is
// day -1, not day 0.
std::chrono::sys_days utcDay(Date date) {
    return std::chrono::sys_days(std::chrono::days(static_cast<long>(std::floor(date.unixSeconds() / oneDay))));
}

// The bucket a version competes in, on the ISO 8601 calendar in UTC.
std::string bucketKey(Date date, double age) {
    using namespace std::chrono;
    const sys_days day = utcDay(date);
    if (age < oneYear && age >= thirtyDays) {
        // The ISO week belongs to the year of its Thursday.
        const weekday dayOfWeek{day};
        // Friday 1 January 2021 has ISO weekday 5, so its Thursday is 31 December 2020. That is
        // 365 days after 1 January 2020, and 365 / 7 + 1 gives "w2020-53".
        const sys_days thursday = day - (static_cast<int>(dayOfWeek.iso_encoding()) - 4) * days(1);
        const year_month_day thursdayDate{thursday};
        const sys_days yearStart{thursdayDate.year() / January / 1};
        const auto week = (thursday - yearStart).count() / 7 + 1;
        return "w" + std::to_string(static_cast<int>(thursdayDate.year())) + "-" + std::to_string(week);
    }
    const year_month_day civil{day};
    const std::string yearMonth =
        std::to_string(static_cast<int>(civil.year())) + "-" + std::to_string(static_cast<unsigned>(civil.month()));
    if (age < thirtyDays) {
        // The leading d, w or m keeps day, week and month keys from ever matching each other in
        // the one set of claimed buckets.
        return "d" + yearMonth + "-" + std::to_string(static_cast<unsigned>(civil.day()));
    }
    return "m" + yearMonth;
}

}  // namespace

std::set<std::string> HistoryThinning::kept(const std::vector<Version>& versions, Date now) {
    std::set<std::string> result;
    if (versions.empty()) {
        return result;
    }
    std::vector<const Version*> sorted;
    sorted.reserve(versions.size());
    for (const Version& version : versions) {
        sorted.push_back(&version);
    }
    // Newest first makes the newest competitor claim each bucket. The id settles equal dates, so
    // the choice does not depend on the order of the input.
    std::sort(sorted.begin(), sorted.end(), [](const Version* a, const Version* b) {
        return a->date != b->date ? a->date > b->date : a->id > b->id;
    });
    result.insert(sorted.front()->id);
    std::set<std::string> claimed;
    for (std::size_t rank = 0; rank < sorted.size(); ++rank) {
        const Version& version = *sorted[rank];
        const double age = now.secondsSince(version.date);
        // One branch per rule of what is kept, though two keep alike.
        if (isKeptCause(version.cause) && age < thirtyDays) {  // NOLINT(bugprone-branch-clone)
            result.insert(version.id);
        } else if (!isKeptCause(version.cause) && age < oneDay) {
            result.insert(version.id);
        } else if (!isKeptCause(version.cause) && rank > 0 && isKeptCause(sorted[rank - 1]->cause) &&
                   age < thirtyDays) {
            // The state the note had right before a kept change lives as long as that change.
            result.insert(version.id);
        } else if (claimed.insert(bucketKey(version.date, age)).second) {
            // Only versions that reach this branch claim a bucket; those kept by the rules above
            // leave it free, so a day can keep one more version besides them.
            result.insert(version.id);
        }
    }
    return result;
}

}  // namespace tovu
