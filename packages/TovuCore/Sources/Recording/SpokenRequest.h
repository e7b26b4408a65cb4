#pragma once

#include "TovuCore/Notes/NoteFrontMatter.h"
#include "TovuCore/Recording/NoteSummaryEdit.h"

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

// The note of a spoken request: its body, the one status line it shows until the answer takes
// its place, and the chat it names. Pure; ranges count UTF-16 code units.
namespace SpokenRequestNote {

inline constexpr std::string_view chatKey = "source_chat";
inline constexpr std::string_view workingLine = "_Tovu is working on this…_";
inline constexpr std::string_view unansweredLine = "_Not answered yet. Open the chat below to try again._";
inline constexpr std::string_view notSentLine = "_Not sent yet. Open the chat below to send it._";

// Always ending with a line feed: the trimmed answer once answered with one, else the status line.
std::string body(const std::optional<std::string>& answer, SpokenRequest::State state);
std::string_view statusLine(SpokenRequest::State state);
// The first working line, else the first unanswered line, else the first not-sent line.
std::optional<platform::TextRange> statusRange(std::u16string_view note);
// The status line replaced by the state's own; nothing when there is none or it is already that.
std::optional<NoteSummaryEdit> statusEdit(std::u16string_view note, SpokenRequest::State state);
// The status line replaced by the trimmed answer, or the answer appended after a rule when the
// note has no status line; nothing for a blank answer.
std::optional<NoteSummaryEdit> answerEdit(std::u16string_view note, std::string_view answer);
// "source_chat" without surrounding spaces, tabs and quotes; none when that leaves nothing.
std::optional<std::string> chatPath(const NoteFrontMatter& frontMatter);
// The assistant's instructions for a request whose answer becomes the note.
std::string turnContext(std::string_view noteTitle, std::string_view notePath);
// The assistant's instructions for a request answered in the chat rather than in a note.
inline constexpr std::string_view actionsContext =
    "The user spoke this request aloud, so the transcript may ramble, repeat itself, or correct itself partway "
    "through; act on what they settled on. Do what they asked.";

}  // namespace SpokenRequestNote

}  // namespace tovu
