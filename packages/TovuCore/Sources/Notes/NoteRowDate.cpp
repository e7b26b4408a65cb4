/*
 * Formats row dates as a time for today and a numeric date otherwise, and keeps the texts in one
 * process-wide cache. The cached path looks up under the lock, formats without it, then locks
 * again to store.
 */
#include "TovuCore/Notes/NoteRowDate.h"

#include "TovuCore/Notes/NoteText.h"
#include "TovuPlatform/dates/DateFormatter.h"

#include <map>
#include <mutex>
#include <optional>

namespace tovu::NoteRowDate {

namespace {

// `entries` holds texts for `day` and `localeIdentifier` only. The mutex guards all the other
// fields, including the count.
struct Cache {
    std::mutex lock;
    std::optional<Date> day;
    std::optional<std::string> localeIdentifier;
    std::map<Date, std::string> entries;
    std::int64_t formats = 0;
};

Cache& cache() {
    static Cache& shared = *new Cache();
    return shared;
}

}  // namespace

std::string text(Date date, Date now, const platform::Calendar& calendar, std::string_view localeIdentifier) {
    const platform::Calendar localized = calendar.withLocale(std::string(localeIdentifier));
    if (localized.isSameDay(date, now)) {
        const std::string time =
            platform::DateFormatter::fromSkeleton("jm", localeIdentifier, localized.timeZone()).string(date);
        // Closes the gap between a digit and a letter, including no-break and narrow no-break
        // spaces: "3:05 PM" becomes "3:05PM", while "15:05" has no such gap and stays.
        return note_text::replacingMatches(R"((\d)[\s\x{00A0}\x{202F}]+(\p{L}))", time, "$1$2");
    }
    return platform::DateFormatter::fromSkeleton("yyMd", localeIdentifier, localized.timeZone()).string(date);
}

std::string cachedText(Date date, Date now) {
    const platform::Calendar calendar = platform::Calendar::current();
    const Date day = calendar.startOfDay(now);
    Cache& shared = cache();
    {
        const std::lock_guard guard(shared.lock);
        // A new day turns yesterday's times into dates, so every entry goes, not just the one
        // asked for.
        if (shared.day != day || shared.localeIdentifier != calendar.localeIdentifier()) {
            shared.entries.clear();
            shared.day = day;
            shared.localeIdentifier = calendar.localeIdentifier();
        }
        if (const auto found = shared.entries.find(date); found != shared.entries.end()) return found->second;
    }
    // The lock is free during formatting, so other lookups need not wait. Two threads that miss
    // the same date both format it and both raise the count.
    std::string formatted = text(date, now, calendar, calendar.localeIdentifier());
    const std::lock_guard guard(shared.lock);
    shared.entries[date] = formatted;
    ++shared.formats;
    return formatted;
}

std::int64_t formatCount() {
    const std::lock_guard guard(cache().lock);
    return cache().formats;
}

}  // namespace tovu::NoteRowDate
