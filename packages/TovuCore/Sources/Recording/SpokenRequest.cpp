#include "TovuCore/Recording/SpokenRequest.h"

#include "TovuPlatform/base/EnumNames.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Utf.h"

namespace tovu {
namespace {

constexpr auto stateNames = enumNames<SpokenRequest::State>({
    {SpokenRequest::State::waiting, "waiting"},
    {SpokenRequest::State::answered, "answered"},
    {SpokenRequest::State::unanswered, "unanswered"},
    {SpokenRequest::State::notSent, "notSent"},
});

constexpr auto routeNames = enumNames<SpokenRequest::Route>({
    {SpokenRequest::Route::note, "note"},
    {SpokenRequest::Route::chat, "chat"},
});

}  // namespace

std::string_view SpokenRequest::rawValue(State state) { return stateNames.name(state); }
std::optional<SpokenRequest::State> SpokenRequest::stateFromRawValue(std::string_view raw) {
    return stateNames.value(raw);
}
std::string_view SpokenRequest::rawValue(Route route) { return routeNames.name(route); }
std::optional<SpokenRequest::Route> SpokenRequest::routeFromRawValue(std::string_view raw) {
    return routeNames.value(raw);
}

std::string SpokenRequestNote::body(const std::optional<std::string>& answer, SpokenRequest::State state) {
    if (state == SpokenRequest::State::answered && answer) {
        const std::string_view trimmed = platform::trimming(*answer, platform::CharacterClass::whitespaceAndNewlines);
        if (!trimmed.empty()) return std::string(trimmed) + "\n";
    }
    return std::string(statusLine(state)) + "\n";
}

std::string_view SpokenRequestNote::statusLine(SpokenRequest::State state) {
    switch (state) {
        case SpokenRequest::State::unanswered:
            return unansweredLine;
        case SpokenRequest::State::notSent:
            return notSentLine;
        case SpokenRequest::State::waiting:
        case SpokenRequest::State::answered:
            break;
    }
    return workingLine;
}

std::optional<platform::TextRange> SpokenRequestNote::statusRange(std::u16string_view note) {
    for (const std::string_view line : {workingLine, unansweredLine, notSentLine}) {
        const std::u16string wide = platform::toUTF16(line);
        if (const std::size_t at = note.find(wide); at != std::u16string_view::npos)
            return platform::TextRange{at, wide.size()};
    }
    return std::nullopt;
}

std::optional<NoteSummaryEdit> SpokenRequestNote::statusEdit(std::u16string_view note, SpokenRequest::State state) {
    const auto range = statusRange(note);
    if (!range) return std::nullopt;
    const std::u16string line = platform::toUTF16(statusLine(state));
    if (note.substr(range->location, range->length) == line) return std::nullopt;
    return NoteSummaryEdit{*range, line, {range->location, line.size()}};
}

std::optional<NoteSummaryEdit> SpokenRequestNote::answerEdit(std::u16string_view note, std::string_view answer) {
    const std::u16string trimmed =
        platform::toUTF16(platform::trimming(answer, platform::CharacterClass::whitespaceAndNewlines));
    if (trimmed.empty()) return std::nullopt;
    if (const auto range = statusRange(note))
        return NoteSummaryEdit{*range, trimmed, {range->location, trimmed.size()}};
    return NoteSummaryEdit::appending(trimmed, note);
}

std::optional<std::string> SpokenRequestNote::chatPath(const NoteFrontMatter& frontMatter) {
    const auto value = frontMatter.value(chatKey);
    if (!value) return std::nullopt;
    std::string_view path = *value;
    const auto isTrimmed = [](char c) { return c == ' ' || c == '\t' || c == '"' || c == '\''; };
    while (!path.empty() && isTrimmed(path.front())) path.remove_prefix(1);
    while (!path.empty() && isTrimmed(path.back())) path.remove_suffix(1);
    if (path.empty()) return std::nullopt;
    return std::string(path);
}

std::string SpokenRequestNote::turnContext(std::string_view noteTitle, std::string_view notePath) {
    return "The user spoke this request aloud, so the transcript may ramble, repeat itself, or correct itself "
           "partway through; act on what they settled on. Your final reply becomes the body of the note \u201c" +
           std::string(noteTitle) + "\u201d (" + std::string(notePath) +
           "), which Tovu has already made for it: write the finished thing itself \u2014 the email, the list, the "
           "plan \u2014 not a description of it, and leave out greetings to the user and offers of further help. Do "
           "not create another note for it and do not edit that note yourself.";
}

}  // namespace tovu
