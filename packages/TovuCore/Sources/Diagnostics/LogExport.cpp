/*
 * Assembles the diagnostic report from the live log, the archive and two other diagnostic stores,
 * and feeds the live entries back into the archive on the way. `entries` queries the platform's
 * log, while `write` gets its live entries from the reader it is given. The report file comes
 * last, after the check that there is something to report.
 */
#include "TovuCore/Diagnostics/LogExport.h"

#include "TovuCore/Diagnostics/DiagnosticsStore.h"
#include "TovuCore/Diagnostics/DurabilityJournal.h"
#include "TovuCore/Diagnostics/FileStamp.h"
#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/log/LogStore.h"

#include <limits>

namespace tovu::LogExport {

ExportError::ExportError(ExportErrorCode code)
    : CodedError(code, "There is nothing to report yet: no log entries, no failed saves, and no crashes.") {}

std::vector<LogReport::Entry> entries(double window) {
    std::vector<LogReport::Entry> result;
    for (const auto& entry :
         platform::LogStore::shared().entries(TovuLog::subsystem, Date::now().addingSeconds(-window))) {
        result.push_back({entry.date, std::string(platform::levelName(entry.level)), entry.category, entry.message});
    }
    return result;
}

std::filesystem::path write(const std::filesystem::path& into, double window, Date now,
                            const std::filesystem::path& archiveDirectory,
                            const LogArchive::EntryReader& readingEntries) {
    const auto live = readingEntries(window);
    // Archived entries from where the live log begins are in the live log too.
    const Date cut = live.empty() ? Date::fromUnix(std::numeric_limits<double>::infinity()) : live.front().date;
    std::vector<LogReport::Entry> shown;
    for (auto& entry : LogArchive::entries(archiveDirectory, window, now)) {
        // The comparison is strict: with live entries from 100.0 on, an archived 99.5 stays and an
        // archived 100.0 goes. Without live entries the cut is infinite and the archive alone
        // fills the log section.
        if (entry.date < cut) {
            shown.push_back(std::move(entry));
        }
    }
    // Done before the check below, so the live entries are handed to the archive even when no
    // report comes of this call.
    LogArchive::record(live, archiveDirectory, now);
    shown.insert(shown.end(), live.begin(), live.end());

    const auto durability = DurabilityJournal::recentText(200);
    const auto diagnostics = DiagnosticsStore::recentText(100);
    // Payload files do not count here. Throwing at this point also leaves `into` uncreated.
    if (shown.empty() && !durability && !diagnostics) {
        throw ExportError(ExportErrorCode::nothingToReport);
    }
    std::vector<std::string> payloadNames;
    for (const auto& file : DiagnosticsStore::payloadFiles()) {
        payloadNames.push_back(file.filename().string());
    }
    const std::string text =
        LogReport::text(now, LogReport::environmentLines(), durability, diagnostics, payloadNames, shown);

    std::filesystem::path file = into / ("tovu-" + fileStamp(now) + ".log");
    // The report carries titles, paths and messages: only this user may read it.
    platform::createDirectories(into, 0700);
    platform::writeFileAtomically(file, text, 0600);
    return file;
}

}  // namespace tovu::LogExport
