/*
 * Turns a day and the daily-note settings into a file path and a first text. Both write the day
 * through one helper that reports a refused format as no value: the path then fails with an error,
 * while the text is filled with empty strings. The text is filled in two passes, first the day
 * placeholders in the settings' format, then the ones TemplateRenderer knows.
 */
#include "TovuCore/Vault/DailyNotes.h"

#include "TovuCore/Vault/TemplateRenderer.h"
#include "TovuCore/Vault/VaultPaths.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/text/Regex.h"

#include <fmt/format.h>

namespace tovu {

DailyNoteError DailyNoteError::unusableName(std::string_view format) {
    return DailyNoteError(fmt::format("The daily note format \u201c{}\u201d does not make a usable file name.", format),
                          std::string(format));
}

namespace {

TemplateContext context(std::string title, Date date, const platform::Calendar& calendar) {
    return TemplateContext{std::move(title), date, calendar.timeZone(), calendar.localeIdentifier()};
}

// The day written in the settings' format; none when the format is refused.
std::optional<std::string> written(Date day, const DailyNoteSettings& settings, const platform::Calendar& calendar) {
    // Only a refused format becomes no value; other exceptions pass through. The title is empty
    // because formatting never reads it.
    try {
        return TemplateRenderer::formatted(day, settings.format, context("", day, calendar));
    } catch (const TemplateRenderer::RenderError&) {
        return std::nullopt;
    }
}

// fmt turns doubled braces into single ones, so "date" gives the pattern \{\{\s*date\s*\}\}. "{{
// Date }}" matches, but "{{date:YYYY}}" does not and is left to TemplateRenderer. The name goes in
// unescaped and must be free of regex characters.
std::string replacingPlaceholder(const std::string& text, std::string_view name, const std::string& value) {
    const platform::Regex pattern(fmt::format(R"(\{{\{{\s*{}\s*\}}\}})", name), {.caseInsensitive = true});
    return pattern.replacingMatches(text, [&](const platform::RegexMatch&) { return value; });
}

}  // namespace

namespace DailyNotes {

std::string relativePath(Date day, const DailyNoteSettings& settings, const platform::Calendar& calendar) {
    const auto name = written(day, settings, calendar);
    if (!name) {
        throw DailyNoteError::unusableName(settings.format);
    }
    // Folder "Journal" and format "YYYY/MM-DD" give "Journal/2024/03-05" for 5 March 2024.
    const std::string path =
        DailyNoteSettings::normalizedFolder(settings.folder.empty() ? *name : settings.folder + "/" + *name);
    const auto parts = vault_paths::components(path);
    if (parts.empty()) {
        throw DailyNoteError::unusableName(settings.format);
    }
    // The settings' folder is checked together with the day, so a folder such as ".daily" is
    // refused as well.
    for (const auto part : parts) {
        if (part == ".." || part.starts_with(".")) {
            throw DailyNoteError::unusableName(settings.format);
        }
    }
    return path + ".md";
}

std::string initialText(Date day, const DailyNoteSettings& settings, const std::filesystem::path& vaultRoot, Date now,
                        const platform::Calendar& calendar) {
    const auto url = settings.templateURL(vaultRoot);
    if (!url) {
        return {};
    }
    std::string text;
    try {
        text = platform::readFile(*url);
    } catch (const platform::FileError&) {
        return {};
    }
    return render(text, day, settings, now, calendar);
}

std::string render(std::string_view templateText, Date day, const DailyNoteSettings& settings, Date now,
                   const platform::Calendar& calendar) {
    const auto dayAfter = [&](int days) { return calendar.addingDays(days, day).value_or(day); };
    const std::string date = written(day, settings, calendar).value_or("");
    // A format with "/" writes a path, and only its last part is the title: "2024/03-05" gives
    // "03-05".
    const auto last = vault_paths::lastComponent(date);
    const std::string title = last.empty() ? date : std::string(last);
    const std::string yesterday = written(dayAfter(-1), settings, calendar).value_or("");
    const std::string tomorrow = written(dayAfter(1), settings, calendar).value_or("");

    std::string text(templateText);
    try {
        // These run before TemplateRenderer, which would otherwise write a plain "{{date}}" as
        // "YYYY-MM-DD" instead of in the settings' format.
        text = replacingPlaceholder(text, "date", date);
        text = replacingPlaceholder(text, "title", title);
        text = replacingPlaceholder(text, "yesterday", yesterday);
        text = replacingPlaceholder(text, "tomorrow", tomorrow);
        // The note's day at the present time of day.
        const Date moment = calendar.withTimeOfDay(day, now).value_or(day);
        return TemplateRenderer::render(text, context(title, moment, calendar));
    } catch (const std::exception&) {
        // Holds the result of the last replacement that succeeded, so a failure in
        // TemplateRenderer still keeps the day placeholders filled.
        return text;
    }
}

}  // namespace DailyNotes

}  // namespace tovu
