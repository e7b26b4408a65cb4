#include "TovuCore/NoteStore/NoteRescue.h"

#include "TovuCore/Diagnostics/DurabilityJournal.h"
#include "TovuCore/Notes/NoteFileName.h"
#include "TovuPlatform/dates/DateFormatter.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/FreeNames.h"
#include "TovuPlatform/text/Graphemes.h"

#include <algorithm>
#include <exception>

namespace tovu::NoteRescue {

namespace {

constexpr std::size_t maximumTitleCharacters = 120;

// Steps that may fail without being journaled, so that trying several folders journals once.
Rescued attempt(std::string_view text, std::string_view title, const std::filesystem::path& folder, Date now) {
    platform::createDirectories(folder);
    // Sanitized like any note title, so a "/" or ":" in the title cannot make the write fail.
    const std::string name = NoteFileName::sanitize(rescueTitle(title, now)) + ".md";
    return {platform::writeToFreeName(folder, name, text)};
}

void journalFailure(std::string_view title, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        DurabilityJournal::recordRescueFailure(title, error);
    } catch (...) {
    }
}

}  // namespace

std::string rescueTitle(std::string_view title, Date now) {
    const std::string suffix =
        " (unsaved " +
        platform::DateFormatter("yyyy-MM-dd 'at' HH.mm.ss", "en_US_POSIX", platform::TimeZone::current()).string(now) +
        ")";
    const std::size_t suffixLength = platform::graphemeCount(suffix);
    const std::size_t limit = suffixLength >= maximumTitleCharacters ? 0 : maximumTitleCharacters - suffixLength;
    std::string_view base = title.empty() ? std::string_view("Note") : platform::graphemePrefix(title, limit);
    // Wide characters fill a file name's bytes before its characters: the title gives way there
    // too, so the rescue's file name keeps the suffix that tells it from the note.
    base = platform::graphemePrefixWithin(
        base, NoteFileName::maximumBytes - std::min(suffix.size(), NoteFileName::maximumBytes - 1));
    return std::string(base) + suffix;
}

Rescued rescue(std::string_view text, std::string_view title, const std::filesystem::path& folder, Date now) {
    return rescue(text, title, std::vector<std::filesystem::path>{folder}, now);
}

Rescued rescue(std::string_view text, std::string_view title, const std::vector<std::filesystem::path>& folders,
               Date now) {
    std::exception_ptr failure;
    for (const auto& folder : folders) {
        try {
            Rescued rescued = attempt(text, title, folder, now);
            DurabilityJournal::recordRescue(title, rescued.url);
            return rescued;
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
    }
    if (!failure) failure = std::make_exception_ptr(NoteRescueError(NoteRescueErrorCode::nowhereToWrite));
    journalFailure(title, failure);
    std::rethrow_exception(failure);
}

}  // namespace tovu::NoteRescue
