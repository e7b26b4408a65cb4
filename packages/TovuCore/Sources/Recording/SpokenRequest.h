#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// The part of a recording's record that makes it a request spoken to the assistant. Stored under
// "request": "state" always, "chatPath" and "route" only when present.
struct SpokenRequest {
    enum class State { waiting, answered, unanswered, notSent };
    // Where the answer belongs: a piece of writing that becomes a note, or the chat.
    enum class Route { note, chat };
    static std::string_view rawValue(State state);
    static std::optional<State> stateFromRawValue(std::string_view raw);
    static std::string_view rawValue(Route route);
    static std::optional<Route> routeFromRawValue(std::string_view raw);

    State state = State::waiting;
    std::optional<std::string> chatPath;
    std::optional<Route> route;

    friend bool operator==(const SpokenRequest&, const SpokenRequest&) = default;
};

// The body of a spoken request's note, always ending with a line feed: the trimmed answer once
// answered with one, else a placeholder line for the state.
namespace SpokenRequestNote {
std::string body(const std::optional<std::string>& answer, SpokenRequest::State state);
}

}  // namespace tovu
