#pragma once

#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/dates/Calendar.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// What daily notes use of the vault's templates: moment-style date formats, the filling of
// template placeholders and the templates folder. The templates provide these; until one is
// set, formats are refused and no vault has a templates folder.
struct DailyNoteTemplating {
    // The date written in a moment-style format ("YYYY-MM-DD") with the calendar's time zone and
    // locale; none when the format is refused.
    std::function<std::optional<std::string>(Date date, std::string_view format, const platform::Calendar& calendar)>
        formatted;
    // The template's "{{title}}", "{{date}}" and "{{time}}" placeholders filled for the title and
    // moment; throws when it cannot.
    std::function<std::string(std::string_view text, std::string_view title, Date moment,
                              const platform::Calendar& calendar)>
        render;
    // The vault's templates folder with links resolved, when it has one inside the vault.
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& vault)> folder;
    // The templates folder's vault-relative path as the templates configuration names it.
    std::function<std::optional<std::string>(const std::filesystem::path& vault)> relativeFolder;
    // Every Markdown template below the folder, in listing order.
    std::function<std::vector<std::filesystem::path>(const std::filesystem::path& vault)> markdownTemplates;

    static DailyNoteTemplating& shared();
};

}  // namespace tovu
