#pragma once

#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/base/Error.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

enum class NoteRescueErrorCode { nowhereToWrite };

class NoteRescueError : public CodedError<NoteRescueErrorCode> {
public:
    explicit NoteRescueError(NoteRescueErrorCode code) : CodedError(code, "No folder was offered for the text.") {}
};

// Keeps text that could not be saved: writes it as a new Markdown file into a folder the caller
// names, under a title that says it was unsaved and when, and enters every rescue (and every
// failed one) in the durability journal. Nothing is replaced: the file gets a free name.
namespace NoteRescue {

struct Rescued {
    std::filesystem::path url;
    friend bool operator==(const Rescued&, const Rescued&) = default;
};

// "<title> (unsaved yyyy-MM-dd at HH.mm.ss)" in local time, at most 120 characters; "Note" for
// an empty title.
std::string rescueTitle(std::string_view title, Date now);

// Creates the folder when needed and writes the text there. Throws the folder or write error.
Rescued rescue(std::string_view text, std::string_view title, const std::filesystem::path& folder, Date now);

// Tries the folders in order and returns at the first that took the text. Throws the last
// folder's error, or NoteRescueError when there was no folder to try.
Rescued rescue(std::string_view text, std::string_view title, const std::vector<std::filesystem::path>& folders,
               Date now);

}  // namespace NoteRescue

}  // namespace tovu
