#include "TovuCore/Recording/SpokenRequest.h"

#include "TovuPlatform/base/EnumNames.h"
#include "TovuPlatform/text/CharacterClasses.h"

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
std::optional<SpokenRequest::State> SpokenRequest::stateFromRawValue(std::string_view raw) { return stateNames.value(raw); }
std::string_view SpokenRequest::rawValue(Route route) { return routeNames.name(route); }
std::optional<SpokenRequest::Route> SpokenRequest::routeFromRawValue(std::string_view raw) { return routeNames.value(raw); }

std::string SpokenRequestNote::body(const std::optional<std::string>& answer, SpokenRequest::State state) {
    switch (state) {
        case SpokenRequest::State::answered: {
            const std::string_view trimmed =
                answer ? platform::trimming(*answer, platform::CharacterClass::whitespaceAndNewlines) : std::string_view();
            if (!trimmed.empty()) return std::string(trimmed) + "\n";
            break;
        }
        case SpokenRequest::State::unanswered:
            return "_Not answered yet. Open the chat below to try again._\n";
        case SpokenRequest::State::notSent:
            return "_Not sent yet. Open the chat below to send it._\n";
        case SpokenRequest::State::waiting:
            break;
    }
    return "_Tovu is working on this…_\n";
}

}  // namespace tovu
