/*
 * Holds the one shared set of template functions; its defaults refuse every format, find no folder
 * and hand text back unfilled.
 */
#include "TovuCore/Vault/DailyNoteTemplating.h"

namespace tovu {

DailyNoteTemplating& DailyNoteTemplating::shared() {
    // Built on the first call and returned by reference, so later callers run whatever function
    // was last assigned to a member.
    static DailyNoteTemplating templating{
        [](Date, std::string_view, const platform::Calendar&) -> std::optional<std::string> { return std::nullopt; },
        [](std::string_view text, std::string_view, Date, const platform::Calendar&) { return std::string(text); },
        [](const std::filesystem::path&) -> std::optional<std::filesystem::path> { return std::nullopt; },
        [](const std::filesystem::path&) -> std::optional<std::string> { return std::nullopt; },
        [](const std::filesystem::path&) { return std::vector<std::filesystem::path>(); },
    };
    return templating;
}

}  // namespace tovu
