/*
 * Stores diagnostic payloads as separate files and keeps a text log that refers to them by name.
 * record() writes the payload first, then the log entry, then prunes, so an entry is attempted
 * only for a payload that was committed. The file name serves both to detect duplicates and to
 * order payloads by age, so both rest on the form of fileStamp(). The folder is asked of
 * DurabilityJournal on each call, so a change of folder takes effect at once.
 */
#include "TovuCore/Diagnostics/DiagnosticsStore.h"

#include "TovuCore/Diagnostics/DurabilityJournal.h"
#include "TovuCore/Diagnostics/FileStamp.h"
#include "TovuCore/Diagnostics/RecentText.h"
#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PendingFile.h"
#include "TovuPlatform/json/Iso8601.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>

namespace tovu::DiagnosticsStore {

namespace {

using platform::publicValue;

// A failure here goes no further than the log, so record() still prunes and returns true when only
// the entry was lost.
void append(std::string_view text) {
    const std::string entry = "[" + platform::iso8601String(Date::now(), 3) + "]\n" + std::string(text) + "\n\n";
    try {
        platform::createDirectories(directory(), 0700);
        // A log that exists but cannot be opened is reported, never replaced.
        platform::appendToFile(logURL(), entry, 0600);
    } catch (const std::exception& error) {
        TovuLog::durability().error("Could not write the diagnostics log: {}", publicValue(error.what()));
    }
}

}  // namespace

std::filesystem::path directory() { return DurabilityJournal::directory(); }

std::filesystem::path logURL() { return directory() / "diagnostics.log"; }

bool record(std::string_view json, std::string_view summary, Date coveringUpTo) {
    const std::string name = "diagnostic-" + fileStamp(coveringUpTo) + ".json";
    const std::filesystem::path folder = directory();
    // An early exit for a repeated payload; the commit below checks the name again, since another
    // process can take it in between.
    if (platform::itemExists(folder / name)) {
        return false;
    }
    try {
        platform::createDirectories(folder, 0700);
        // Whole or not at all, and never over a payload another process stored meanwhile.
        platform::PendingFile file(folder, 0600);
        file.write(json);
        // Losing the name at this point counts as stored already, so no second entry is logged.
        if (!file.commitIfFree(name)) {
            return false;
        }
    } catch (const std::exception& error) {
        TovuLog::durability().error("Could not store a diagnostic payload: {}", publicValue(error.what()));
        return false;
    }
    append(std::string(summary) + "\n  payload: " + name);
    prune(mostPayloads);
    return true;
}

std::optional<std::string> recentText(std::size_t limit) { return diagnostics::recentPieces(logURL(), "\n\n", limit); }

std::vector<std::filesystem::path> payloadFiles() {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // The error_code forms report a missing folder without throwing; an error ends the loop and is
    // looked at after it.
    for (std::filesystem::directory_iterator it(directory(), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (it->path().extension() == ".json" && name.starts_with("diagnostic-")) {
            files.push_back(it->path());
        }
    }
    // A listing cut short is dropped whole, and prune() then deletes nothing.
    if (error) {
        return {};
    }
    // Descending names mean newest first, because the stamp runs from the year down to the
    // millisecond.
    std::stable_sort(files.begin(), files.end(),
                     [](const auto& a, const auto& b) { return a.filename().string() > b.filename().string(); });
    return files;
}

void prune(std::size_t limit) {
    const auto files = payloadFiles();
    // With a limit of 20 and 23 files, indexes 20 to 22 are removed, the three oldest; with 20
    // files or fewer the loop does not run.
    for (std::size_t i = limit; i < files.size(); ++i) {
        std::error_code ignored;
        std::filesystem::remove(files[i], ignored);
    }
}

}  // namespace tovu::DiagnosticsStore
