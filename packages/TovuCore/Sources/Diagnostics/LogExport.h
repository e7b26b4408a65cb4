#pragma once

#include "TovuCore/Diagnostics/LogArchive.h"
#include "TovuPlatform/base/Error.h"

#include <filesystem>
#include <vector>

namespace tovu::LogExport {

enum class ExportErrorCode { nothingToReport };

// "There is nothing to report yet: no log entries, no failed saves, and no crashes."
class ExportError : public CodedError<ExportErrorCode> {
public:
    explicit ExportError(ExportErrorCode code);
};

// The process's own entries of the last `window` seconds, from its log, oldest first.
std::vector<LogReport::Entry> entries(double window);

// Writes the diagnostic report "tovu-<now>.log" into the folder and answers its path: the failed
// saves, the crashes and hangs, and the log entries of the window, archived ones first, then the
// live ones, which it also records into the archive. Throws ExportError when there is nothing to
// report, and the file error when the folder or the file cannot be written.
std::filesystem::path write(const std::filesystem::path& into, double window, Date now,
                            const std::filesystem::path& archiveDirectory,
                            const LogArchive::EntryReader& readingEntries);

}  // namespace tovu::LogExport
