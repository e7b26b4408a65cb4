/*
 * Pins down the user-facing texts and the connection-failure flag that AgentChatState produces,
 * mostly through tables of input and expected output. The instructions embed the current time, so
 * their expected date line comes from the system's date command, run in the same zone the process
 * is pinned to. Fallback titles are checked twice: against hand-picked edge cases, then against a
 * Python reference fed a random seed. The error tests share a few expected sentences, and
 * otherwise take the wording from the error itself or spell it out. The last table covers how a
 * list of undo outcomes is folded into one notice.
 */
#include "TovuCore/AgentChat/AgentChatState.h"

#include "TovuCore/AgentChat/AgentInstructions.h"
#include "TovuCore/AgentChat/AgentSession.h"
#include "TovuCore/Intelligence/IntelligenceError.h"
#include "TovuCore/LLM/LLMClient.h"
#include "TovuNetwork/URLLoading/URLError.h"
#include "TovuPlatform/dates/TimeZone.h"
#include "TovuPlatform/queues/CancellationToken.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>

namespace tovu {
namespace {

using platform::URLError;
using platform::URLErrorCode;

// The expected scope sentences contain runs of exactly 17 spaces in mid-sentence. The comparison
// is by bytes, so changing this count breaks the folder and note cases alike.
const std::string gap(17, ' ');

// Turns each pair of hex digits into one byte, so "4f6b" becomes "Ok". An empty string gives an
// empty result, a leftover single digit at the end is dropped, and a pair that does not start with
// a hex digit makes std::stoi throw.
std::string fromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(at, 2)), nullptr, 16)));
    }
    return bytes;
}

// The instructions and the date line GNU date gives for the same second, retried when the
// clock ticked between the two.
struct TimedInstructions {
    std::string text;
    // Holds the bare sentence without the blank line before it; the test adds that separator
    // itself.
    std::string dateLine;
};

// Brackets the call between two runs of date. If both print the same second, the instructions were
// built within that second and the line must match. The zone only reaches the date command and the
// expected text, so the caller has to make it the process's current zone first, or the two sides
// would disagree.
TimedInstructions instructionsWithDate(const ChatScope& scope, const std::string& zone) {
    // GNU date's %:z prints the offset with a colon, as in +05:30; plain %z would give +0530.
    const std::string command = "TZ=" + zone + " date +'%A, %Y-%m-%dT%H:%M:%S%:z'";
    for (int attempt = 0; attempt < 5; ++attempt) {
        const auto before = testing::runCommand(command);
        std::string text = AgentChatState::instructions(scope);
        const auto after = testing::runCommand(command);
        EXPECT_TRUE(before.succeeded && after.succeeded);
        if (before.output == after.output) {
            // The command's output ends in a line feed, which must not end up inside the expected
            // sentence.
            std::string line = before.output.substr(0, before.output.find('\n'));
            return {std::move(text), "Current date and time: " + line + " (" + zone + ")."};
        }
    }
    // After five ticks in a row the test is marked as failed here, and the empty result then fails
    // the caller's comparison as well.
    ADD_FAILURE() << "the clock kept ticking";
    return {};
}

// Changes the process-wide time zone for the length of a scope. The destructor puts the old one
// back even when a test leaves early, so later tests do not inherit the pinned zone.
class ZonePin {
public:
    // The old identifier is read in the initializer list, which runs before the body sets the new
    // zone. Reading it afterwards would save the pinned zone and restore nothing.
    explicit ZonePin(const std::string& zone) : previous_(platform::TimeZone::current().identifier()) {
        platform::TimeZone::setCurrent(zone);
    }
    ~ZonePin() { platform::TimeZone::setCurrent(previous_); }

private:
    std::string previous_;
};

TEST(AgentChatStateTexts, ScopeSentencesFollowTheDefaultInstructionsByteForByte) {
    const std::string folderSentence =
        "\n\nThe user is looking at the folder \u201cProjects/Q3\u201d. Unless they name" + gap +
        "somewhere else, they are asking about the notes filed in it." + gap +
        "Look there first, and say so when the answer came from outside it.";
    // Takes the display name first and the path second, the reverse of ChatScope's order of kind,
    // path, name.
    const auto noteSentence = [](const std::string& name, const std::string& path) {
        return "\n\nThe user is reading the note \u201c" + name + "\u201d (" + path + "). Unless they" + gap +
               "name another note, \"this note\", \"it\", and \"here\" all mean that" + gap +
               "one \u2014 read it before answering, and write to that note rather" + gap +
               "than making a new one when they ask for a change.";
    };
    using Kind = ChatScope::Kind;
    // A vault scope ignores its path and name, and a folder scope ignores its name. A folder with
    // a missing or empty path adds no sentence. A note needs a path to get one, but an empty path
    // still counts, unlike for a folder. Without a name, the note's path stands in for it, so it
    // appears twice.
    const struct {
        ChatScope scope;
        std::string sentence;
    } cases[] = {
        {ChatScope::vault(), ""},
        {{Kind::vault, "ignored", "ignored"}, ""},
        {{Kind::folder, std::nullopt, std::nullopt}, ""},
        {{Kind::folder, "", std::nullopt}, ""},
        {{Kind::folder, "Projects/Q3", "ignored"}, folderSentence},
        {{Kind::note, std::nullopt, "Plan"}, ""},
        {{Kind::note, "Projects/Plan.md", std::nullopt}, noteSentence("Projects/Plan.md", "Projects/Plan.md")},
        {{Kind::note, "Projects/Plan.md", "Plan"}, noteSentence("Plan", "Projects/Plan.md")},
        {{Kind::note, "", std::nullopt}, noteSentence("", "")},
    };
    const std::string base = AgentInstructions::with(AgentInstructions::defaultSkills());
    // Both zones have offsets that are not whole hours, one east and one west of UTC, so a lost
    // minute part or a wrong sign shows up.
    for (const std::string zone : {"Asia/Kolkata", "America/St_Johns"}) {
        // The pin has to be a named object: a temporary would be destroyed at the end of this line
        // and the cases would run in the old zone.
        const ZonePin pin(zone);
        for (const auto& c : cases) {
            const auto timed = instructionsWithDate(c.scope, zone);
            // The scope sentence comes last and brings its own leading blank line, so a case with
            // an empty sentence expects the text to end right after the date line.
            EXPECT_EQ(timed.text, base + "\n\n" + timed.dateLine + c.sentence)
                << zone << " " << rawValue(c.scope.kind) << " " << c.scope.path.value_or("(none)");
        }
    }
}

TEST(AgentChatStateTexts, FallbackTitlesOfChosenLines) {
    const std::string letters60(60, 'x');
    const std::string words = "abcdefghij abcdefghij abcdefghij abcdefghij abcdefghij";
    // Leading line feeds are skipped, but a first line of only blanks gives "New chat" even when
    // text follows. Trimming happens before counting: 42 letters plus a space and a tab around
    // them stay whole, while 43 letters are cut to 42 and get an ellipsis. A cut moves back to the
    // last space only when more than 20 characters stand before it.
    const struct {
        std::string message;
        std::string title;
    } cases[] = {
        {"", "New chat"},
        {"\n\n\n", "New chat"},
        {"   \t \nlater text", "New chat"},
        {"\n\n  Plan the trip  \nmore", "Plan the trip"},
        {std::string(42, 'y'), std::string(42, 'y')},
        {" " + std::string(42, 'y') + "\t", std::string(42, 'y')},
        {std::string(43, 'y'), std::string(42, 'y') + "\u2026"},
        {letters60, std::string(42, 'x') + "\u2026"},
        // The last space among the first 42 has 32 characters before it.
        {words, "abcdefghij abcdefghij abcdefghij\u2026"},
        // Only 20 characters stand before the last space: a hard cut.
        {std::string(20, 'a') + " " + std::string(39, 'b'),
         std::string(20, 'a') + " " + std::string(21, 'b') + "\u2026"},
        // Exactly 21: cut before it.
        {std::string(21, 'a') + " " + std::string(39, 'b'), std::string(21, 'a') + "\u2026"},
        // Spaces before the cut are trimmed away.
        {std::string(21, 'a') + "     " + std::string(39, 'b'), std::string(21, 'a') + "\u2026"},
        // A line separator is no line feed: it stays in the first line.
        {"one\u2028two", "one\u2028two"},
    };
    for (const auto& c : cases) EXPECT_EQ(AgentChatState::fallbackTitle(c.message), c.title) << c.message;
}

// Compares against a separate Python implementation on 400 generated messages. The seed differs
// from run to run, so it is printed with each failure to let the same messages be generated again.
TEST(AgentChatStateTexts, FallbackTitlesCountCharactersAsRegexDoes) {
    const auto seed = static_cast<unsigned>(std::random_device{}());
    const auto script = testing::sourceRoot() / "packages/TovuCore/Tests/AgentChat/fallback_title_reference.py";
    const auto reference = testing::runCommand("python3 '" + script.string() + "' " + std::to_string(seed) + " 400");
    ASSERT_TRUE(reference.succeeded) << "seed " << seed;
    std::istringstream lines(reference.output);
    std::string line;
    int checked = 0;
    while (std::getline(lines, line)) {
        // Each output line is the message in hex, a tab, then the expected title in hex. The
        // encoding keeps tabs and line feeds inside a message from being taken for separators.
        const auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        const std::string message = fromHex(line.substr(0, tab));
        EXPECT_EQ(AgentChatState::fallbackTitle(message), fromHex(line.substr(tab + 1)))
            << "seed " << seed << " message " << line.substr(0, tab);
        ++checked;
    }
    // Guards against a script that succeeds but prints too little; with no lines at all the loop
    // would check nothing and the test would pass.
    EXPECT_EQ(checked, 400) << "seed " << seed;
}

constexpr std::string_view noConnection = "No internet connection, so the question was not answered.";
constexpr std::string_view dropped = "The connection dropped before the answer arrived.";
constexpr std::string_view trouble = "OpenAI had trouble answering. Try again in a moment.";
constexpr std::string_view limiting = "OpenAI is limiting requests right now. Try again in a moment.";
constexpr std::string_view unreadable = "The answer didn\u2019t come back in a form Tovu could read. Try again.";

// Three codes mean there is no connection and six mean it dropped; these nine also count as
// connection failures. A failed secure connection is among them, but an untrusted certificate is
// not and keeps its own sentence.
TEST(AgentChatStateTexts, EveryURLErrorGetsItsTextAndOnlyTheNineCountAsLostConnections) {
    const struct {
        URLErrorCode code;
        std::string_view text;  // empty: the error's own sentence
        bool connection;
    } cases[] = {
        {URLErrorCode::notConnectedToInternet, noConnection, true},
        {URLErrorCode::dataNotAllowed, noConnection, true},
        {URLErrorCode::internationalRoamingOff, noConnection, true},
        {URLErrorCode::timedOut, dropped, true},
        {URLErrorCode::networkConnectionLost, dropped, true},
        {URLErrorCode::cannotConnectToHost, dropped, true},
        {URLErrorCode::cannotFindHost, dropped, true},
        {URLErrorCode::dnsLookupFailed, dropped, true},
        {URLErrorCode::secureConnectionFailed, dropped, true},
        {URLErrorCode::unknown, "", false},
        {URLErrorCode::cancelled, "", false},
        {URLErrorCode::badURL, "", false},
        {URLErrorCode::unsupportedURL, "", false},
        {URLErrorCode::httpTooManyRedirects, "", false},
        {URLErrorCode::badServerResponse, "", false},
        {URLErrorCode::dataLengthExceedsMaximum, "", false},
        {URLErrorCode::serverCertificateUntrusted, "", false},
        {URLErrorCode::nonPublicAddress, "", false},
    };
    for (const auto& c : cases) {
        const URLError error(c.code);
        const auto pointer = std::make_exception_ptr(error);
        const std::string expected = c.text.empty() ? std::string(error.what()) : std::string(c.text);
        // An empty what() would otherwise match an empty failure text and hide a message the user
        // never sees.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(AgentChatState::failureText(pointer), expected) << error.errorCode();
        // The overload taking the error directly must agree with the one that unpacks an
        // exception_ptr.
        EXPECT_EQ(AgentChatState::failureText(error), expected) << error.errorCode();
        EXPECT_EQ(AgentChatState::isConnectionFailure(pointer), c.connection) << error.errorCode();
    }
}

TEST(AgentChatStateTexts, ModelServiceAndOtherErrorsGetTheirTexts) {
    using IE = IntelligenceError;
    // For upstream errors the status and body decide together. 500 and 503 mean trouble; 429 means
    // limiting, as does "quota" in any letter case in the body, even with 402 or 400. The 400 and
    // 404 without that word read as an unreadable answer. A retry delay of 7.4 is shown as 7s. Of
    // these rows only networkUnavailable counts as a connection failure.
    const struct {
        std::exception_ptr error;
        std::string text;
        bool connection;
    } cases[] = {
        {std::make_exception_ptr(LLMError::upstream(503, "Service Unavailable")), std::string(trouble), false},
        {std::make_exception_ptr(LLMError::upstream(500, "")), std::string(trouble), false},
        {std::make_exception_ptr(LLMError::upstream(429, "slow down")), std::string(limiting), false},
        {std::make_exception_ptr(LLMError::upstream(402, "Monthly Quota exceeded")), std::string(limiting), false},
        {std::make_exception_ptr(LLMError::upstream(400, "quOTA")), std::string(limiting), false},
        {std::make_exception_ptr(LLMError::upstream(400, "bad request")), std::string(unreadable), false},
        {std::make_exception_ptr(LLMError::upstream(404, "")), std::string(unreadable), false},
        {std::make_exception_ptr(LLMError::invalidResponse("the response was not JSON")), std::string(unreadable),
         false},
        {std::make_exception_ptr(LLMError::emptyResponse()), std::string(unreadable), false},
        {std::make_exception_ptr(LLMError::rateLimited(std::nullopt)), "The model is rate limited. Try again shortly.",
         false},
        {std::make_exception_ptr(LLMError::rateLimited(7.4)), "The model is rate limited. Try again in 7s.", false},
        {std::make_exception_ptr(LLMError::allowanceExhausted("The free allowance is used up.")),
         "The free allowance is used up.", false},
        {std::make_exception_ptr(LLMError::notSignedIn()), "Set up Tovu Intelligence in Settings to use this.", false},
        {std::make_exception_ptr(LLMError::unauthorized()),
         "Your OpenAI key is no longer valid. Update it in Settings.", false},
        {std::make_exception_ptr(LLMError::serviceRefused()),
         "Tovu Intelligence couldn\u2019t confirm this device. Try again in a moment.", false},
        {std::make_exception_ptr(IE(IE::Case::networkUnavailable)), "This needs a network connection.", true},
        {std::make_exception_ptr(AgentSession::SessionError(AgentSession::SessionErrorCode::ranOutOfSteps)),
         "The assistant kept working without finishing. Nothing further was run.", false},
        {std::make_exception_ptr(AgentSession::SessionError(AgentSession::SessionErrorCode::ranOutOfToolCalls)),
         "The assistant reached this turn's tool-call limit. Nothing further was run.", false},
        {std::make_exception_ptr(platform::CancellationError()), "You stopped this answer.", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AgentChatState::failureText(c.error), c.text) << c.text;
        EXPECT_EQ(AgentChatState::isConnectionFailure(c.error), c.connection) << c.text;
    }
}

TEST(AgentChatStateTexts, EveryIntelligenceErrorShowsItsOwnSentence) {
    using IE = IntelligenceError;
    // Here rateLimited and quotaExceeded keep their own sentences; the shared limiting text is
    // expected only for upstream model errors.
    const std::vector<IE> errors{
        IE::unavailable("offline model missing"),
        IE::requiresSetup("Sign in first."),
        IE::contextTooLarge(9000, 4096),
        IE::generationFailed("broke"),
        IE(IE::Case::unsupportedDevice),
        IE(IE::Case::modelNotReady),
        IE(IE::Case::unsupportedOS),
        IE(IE::Case::unsupportedLanguage),
        IE(IE::Case::refused),
        IE(IE::Case::rateLimited),
        IE(IE::Case::quotaExceeded),
        IE(IE::Case::networkUnavailable),
        IE(IE::Case::emptyResponse),
    };
    for (const auto& error : errors) {
        EXPECT_EQ(AgentChatState::failureText(std::make_exception_ptr(error)), error.what()) << error.logName();
        // Passes the error itself rather than a pointer, which covers the other way of calling
        // isConnectionFailure.
        EXPECT_EQ(AgentChatState::isConnectionFailure(error), error.errorCase() == IE::Case::networkUnavailable)
            << error.logName();
    }
}

TEST(AgentChatStateTexts, UndoNotices) {
    using Kind = AgentVaultWriter::UndoOutcomeKind;
    using Outcome = AgentVaultWriter::UndoOutcome;
    const Outcome undone{Kind::undone, {}};
    const Outcome kept{Kind::keptBecauseItHasNewerContent, {}};
    const Outcome missing{Kind::noteMissing, {}};
    const Outcome nothing{Kind::nothingToUndo, {}};
    // The second field is where the newer version was saved. Such an outcome still counts as
    // undone, so one plain undo and two of these make "Undone 3 changes."
    const auto copy = [](std::string path) { return Outcome{Kind::undonePreservingNewerVersion, std::move(path)}; };
    // The third field names the note that was left alone, whereas the plain kept outcome above
    // leaves it unset.
    const auto keptAt = [](std::string path) {
        return Outcome{Kind::keptBecauseItHasNewerContent, {}, std::move(path)};
    };
    // Missing notes and empty undos are not mentioned unless nothing else happened. The undone
    // part comes first, then the saved copies, then the kept notes, whatever the order of the
    // outcomes. Kept notes are listed by path only if every one of them has a path: one named and
    // one unnamed give just the count of 2. With only kept notes, "Undone" is left out.
    const struct {
        std::vector<Outcome> outcomes;
        std::string notice;
    } cases[] = {
        {{}, "There was nothing to undo."},
        {{missing}, "There was nothing to undo."},
        {{missing, nothing, nothing}, "There was nothing to undo."},
        {{undone}, "Undone."},
        {{undone, missing}, "Undone."},
        {{undone, undone}, "Undone 2 changes."},
        {{copy("a.md")}, "Undone. What the notes had become since is kept at a.md."},
        {{undone, copy("a.md"), copy("b/c.md")},
         "Undone 3 changes. What the notes had become since is kept at a.md, b/c.md."},
        {{undone, kept, kept}, "Undone. 2 notes were kept because they have been written in since."},
        {{kept}, "One note was kept because it has been written in since."},
        {{kept, copy("x.md"), nothing},
         "Undone. What the notes had become since is kept at x.md. One note was kept "
         "because it has been written in since."},
        // The notes kept are named when the outcomes say which they are.
        {{keptAt("Notes/Plan.md")}, "Notes/Plan.md was kept because it has been written in since."},
        {{undone, keptAt("a.md"), keptAt("b/c.md")},
         "Undone. 2 notes were kept because they have been written in since: a.md, b/c.md."},
        {{keptAt("a.md"), kept}, "2 notes were kept because they have been written in since."},
    };
    for (const auto& c : cases) EXPECT_EQ(AgentChatState::describe(c.outcomes), c.notice) << c.notice;
}

}  // namespace
}  // namespace tovu
