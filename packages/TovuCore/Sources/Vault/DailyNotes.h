#pragma once

#include "TovuCore/Vault/DailyNoteSettings.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/base/Error.h"
#include "TovuPlatform/dates/Calendar.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tovu {

enum class DailyNoteErrorCode { unusableName };

// "The daily note format “<format>” does not make a usable file name."
class DailyNoteError : public CodedError<DailyNoteErrorCode> {
public:
    static DailyNoteError unusableName(std::string_view format);
    const std::string& format() const { return format_; }

private:
    DailyNoteError(const std::string& message, std::string format)
        : CodedError(DailyNoteErrorCode::unusableName, message), format_(std::move(format)) {}
    std::string format_;
};

// A day's daily note: its path in the vault and its first text. The calendar brings the time
// zone and the locale the day is written in.
namespace DailyNotes {

// The note's vault-relative path, ending in ".md": the folder and the day in the settings' format.
// Throws DailyNoteError when the format is refused, or the path is empty, climbs out with ".."
// or has a part that begins with ".".
std::string relativePath(Date day, const DailyNoteSettings& settings, const platform::Calendar& calendar);

// The template's text rendered for the day, or "" without a readable template.
std::string initialText(Date day, const DailyNoteSettings& settings, const std::filesystem::path& vaultRoot, Date now,
                        const platform::Calendar& calendar);

// Fills "{{date}}", "{{title}}", "{{yesterday}}" and "{{tomorrow}}" (any letter case, spaces
// inside the braces allowed), then the template placeholders at the day with the present time
// of day. Never fails.
std::string render(std::string_view templateText, Date day, const DailyNoteSettings& settings, Date now,
                   const platform::Calendar& calendar);

}  // namespace DailyNotes

}  // namespace tovu
