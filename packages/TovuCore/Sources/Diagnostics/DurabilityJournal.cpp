/*
 * Keeps a text journal of failed saves and holds the process-wide choice of diagnostics folder.
 * Each recording function logs the event first and then appends its line, so the log message does
 * not depend on the file write. One lock guards the folder override and another serialises
 * appends; the path is resolved before the second is taken, so the two are never held together.
 */
#include "TovuCore/Diagnostics/DurabilityJournal.h"

#include "TovuCore/Diagnostics/DiagnosticsPaths.h"
#include "TovuCore/Diagnostics/RecentText.h"
#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuPlatform/base/Locked.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/json/Iso8601.h"
#include "TovuPlatform/text/Utf.h"

#include <fmt/format.h>

#include <system_error>

namespace tovu::DurabilityJournal {

namespace {

using platform::publicValue;

// Without a value here the default folder applies.
struct State {
    std::optional<std::filesystem::path> directory;
};

// Allocated on first use and never freed, so it stays usable by code that runs while static
// objects are destroyed at exit.
Locked<State>& state() {
    static Locked<State>* const box = new Locked<State>();
    return *box;
}

// Serialises every append to the journal within the process.
Locked<>& writes() {
    static Locked<>* const box = new Locked<>();
    return *box;
}

std::string timestamp() { return platform::iso8601String(Date::now(), 3); }

void append(const std::string& line) {
    const std::filesystem::path file = fileURL();
    // The error text leaves the lock as an owned string, because the exception is gone by then and
    // the logging below happens with the lock released.
    const std::optional<std::string> failure = writes().withLock([&]() -> std::optional<std::string> {
        try {
            // The notes' titles are private: only this user may read the folder and the file.
            platform::createDirectories(file.parent_path(), 0700);
            // A journal that exists but cannot be opened is reported, never replaced.
            platform::appendToFile(file, line, 0600);
            return std::nullopt;
        } catch (const std::exception& error) {
            return error.what();
        }
    });
    if (failure) {
        TovuLog::durability().error("Could not write the durability journal: {}", publicValue(*failure));
    }
}

}  // namespace

std::filesystem::path directory() {
    // value_or() takes its argument ready made, so the default path is worked out even when an
    // override is set.
    return state().withLock([](State& current) { return current.directory.value_or(DiagnosticsPaths::directory()); });
}

// Changes only later path lookups: files already written stay in the old folder, and recentText()
// then reads the journal of the new one.
void setDirectory(std::filesystem::path folder) {
    state().withLock([&](State& current) {
        if (folder.empty())
            current.directory.reset();
        else
            current.directory = std::move(folder);
    });
}

std::filesystem::path fileURL() { return directory() / "durability.log"; }

void recordRescue(std::string_view title, const std::filesystem::path& at) {
    TovuLog::durability().error("Save failed for {}; text recovered at {}", publicValue(title),
                                publicValue(at.string()));
    append(fmt::format("[{}] RECOVERED {} -> {}\n", timestamp(), title, at.string()));
}

void recordRescueFailure(std::string_view title, const std::exception& error) {
    const std::string_view description = error.what();
    TovuLog::durability().fault("Save and recovery both failed for {}: {}", publicValue(title),
                                publicValue(description));
    append(fmt::format("[{}] LOST {}: {}\n", timestamp(), title, description));
}

std::optional<std::string> recentText(std::size_t limit) { return diagnostics::recentPieces(fileURL(), "\n", limit); }

void reset() {
    std::error_code ignored;
    std::filesystem::remove(fileURL(), ignored);
}

}  // namespace tovu::DurabilityJournal
