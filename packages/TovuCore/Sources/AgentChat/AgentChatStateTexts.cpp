/*
 * Words the texts of the chat: the instructions sent to the model, fallback titles, failure
 * messages, and the reports on undone or interrupted changes. The functions work from their
 * arguments and touch no conversation, so the turn code can call them from inside its main-queue
 * steps. Errors are told apart by their dynamic type, and the exception_ptr forms unwrap the error
 * and hand it to the plain ones. The connection check shares its URL code groups with the failure
 * texts, so for URL errors the wording and the decision to ask again later agree.
 */
#include "TovuCore/AgentChat/AgentChatState.h"

#include "TovuCore/AgentChat/AgentInstructions.h"
#include "TovuCore/Intelligence/IntelligenceError.h"
#include "TovuCore/LLM/LLMClient.h"
#include "TovuNetwork/URLLoading/URLError.h"
#include "TovuPlatform/queues/CancellationToken.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Graphemes.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstddef>

namespace tovu {
namespace {

using platform::URLErrorCode;

// The model reads these exactly as written, wide gaps included.
constexpr std::string_view folderLead = "\n\nThe user is looking at the folder \u201c";
constexpr std::string_view folderTail =
    "\u201d. Unless they name                 somewhere else, they are asking about the notes filed in it."
    "                 Look there first, and say so when the answer came from outside it.";
constexpr std::string_view noteLead = "\n\nThe user is reading the note \u201c";
constexpr std::string_view noteMiddle = "\u201d (";
constexpr std::string_view noteTail =
    "). Unless they                 name another note, \"this note\", \"it\", and \"here\" all mean that"
    "                 one \u2014 read it before answering, and write to that note rather"
    "                 than making a new one when they ask for a change.";

constexpr std::string_view noConnection = "No internet connection, so the question was not answered.";
constexpr std::string_view connectionDropped = "The connection dropped before the answer arrived.";
constexpr std::string_view serviceTrouble = "OpenAI had trouble answering. Try again in a moment.";
constexpr std::string_view serviceLimiting = "OpenAI is limiting requests right now. Try again in a moment.";
constexpr std::string_view unreadable = "The answer didn\u2019t come back in a form Tovu could read. Try again.";

// Both limits count graphemes, not bytes. The second is the fewest characters a cut at a word may
// leave; a shorter cut is given up for one at the full length.
constexpr std::size_t titleLength = 42;
constexpr std::size_t titleWordCutMinimum = 21;

// Codes that mean the device itself has no usable connection, as opposed to isDropped(), where the
// attempt to reach the host failed.
bool isOffline(URLErrorCode code) {
    return code == URLErrorCode::notConnectedToInternet || code == URLErrorCode::dataNotAllowed ||
           code == URLErrorCode::internationalRoamingOff;
}

bool isDropped(URLErrorCode code) {
    switch (code) {
        case URLErrorCode::timedOut:
        case URLErrorCode::networkConnectionLost:
        case URLErrorCode::cannotConnectToHost:
        case URLErrorCode::cannotFindHost:
        case URLErrorCode::dnsLookupFailed:
        case URLErrorCode::secureConnectionFailed:
            return true;
        default:
            return false;
    }
}

// The order decides overlapping cases: a status of 503 whose text mentions a quota is reported as
// trouble, while 403 with "Quota exceeded" is reported as limiting because the text is lowercased
// first. A 400 without that word ends as unreadable.
std::string llmFailureText(const LLMError& error) {
    switch (error.errorCase()) {
        case LLMError::Case::upstream: {
            if (error.status() >= 500) return std::string(serviceTrouble);
            if (error.status() == 429) return std::string(serviceLimiting);
            if (platform::lowercased(error.text()).find("quota") != std::string::npos)
                return std::string(serviceLimiting);
            return std::string(unreadable);
        }
        case LLMError::Case::invalidResponse:
        case LLMError::Case::emptyResponse:
            return std::string(unreadable);
        default:
            return error.errorDescription();
    }
}

}  // namespace

std::string AgentChatState::instructions(const ChatScope& scope) {
    std::string text = AgentInstructions::defaultInstructions();
    switch (scope.kind) {
        case ChatScope::Kind::folder:
            // An empty path names no folder, so the default instructions go out unchanged.
            if (scope.path && !scope.path->empty()) {
                text.append(folderLead).append(*scope.path).append(folderTail);
            }
            break;
        case ChatScope::Kind::note:
            if (scope.path) {
                // A note without a title is introduced by its path, which then appears twice: once
                // in the quotation marks and once in the parentheses.
                text.append(noteLead)
                    .append(scope.title ? *scope.title : *scope.path)
                    .append(noteMiddle)
                    .append(*scope.path)
                    .append(noteTail);
            }
            break;
        case ChatScope::Kind::vault:
            break;
    }
    return text;
}

std::string AgentChatState::fallbackTitle(std::string_view firstMessage) {
    // Only line feeds split here; other line breaks stay inside the line, and trimming leaves
    // them, as they are not white space.
    std::string_view line;
    // Finds the first line that is not empty. For "\n\nHi" the start moves from 0 to 1 to 2, and
    // the line is "Hi". When no line feed is left, end is the size and the next start lies beyond
    // it, which ends the loop.
    for (std::size_t start = 0; start <= firstMessage.size();) {
        const std::size_t end = std::min(firstMessage.find('\n', start), firstMessage.size());
        if (end > start) {
            line = firstMessage.substr(start, end - start);
            break;
        }
        start = end + 1;
    }
    line = platform::trimming(line, platform::CharacterClass::whitespace);
    if (line.empty()) return std::string(untitled);

    // Byte offsets of where each grapheme ends. Cutting only at these keeps an accented letter or
    // an emoji of several code points whole.
    const std::vector<std::size_t> ends = platform::graphemeEnds(line);
    if (ends.size() <= titleLength) return std::string(line);

    // The cut used when no suitable space is found: exactly 42 characters, whatever word they end
    // in.
    std::string_view kept = line.substr(0, ends[titleLength - 1]);
    // The last character that is a lone space, and how many characters stand before it.
    for (std::size_t index = titleLength; index-- > titleWordCutMinimum;) {
        // The index runs from 41 down to 21. With spaces at character positions 10 and 30 of a
        // 60-character line, the one at 30 is taken and 30 characters are kept; with a space only
        // at 10, the full 42 stay.
        const std::size_t begin = ends[index - 1];
        if (ends[index] - begin == 1 && line[begin] == ' ') {
            kept = line.substr(0, begin);
            break;
        }
    }
    // Trimmed once more because a run of spaces leaves some before the cut, which would otherwise
    // stand in front of the ellipsis.
    std::string title(platform::trimming(kept, platform::CharacterClass::whitespace));
    title.append("\u2026");
    return title;
}

// Known types get fixed wording; a URL error outside both groups, and any other exception, speaks
// with its own what(). The message is for the user, while the log records the raw text separately.
std::string AgentChatState::failureText(const std::exception& error) {
    if (const auto* url = dynamic_cast<const platform::URLError*>(&error)) {
        if (isOffline(url->code())) return std::string(noConnection);
        if (isDropped(url->code())) return std::string(connectionDropped);
        return url->what();
    }
    if (const auto* llm = dynamic_cast<const LLMError*>(&error)) return llmFailureText(*llm);
    // Only the user's stop cancels a turn whose end is still shown.
    if (dynamic_cast<const platform::CancellationError*>(&error)) return std::string(stoppedText);
    return error.what();
}

// An exception_ptr can be examined only by rethrowing it. Null and things thrown that are not
// std::exception share the unreadable text, so the caller gets a sentence in each case.
std::string AgentChatState::failureText(const std::exception_ptr& error) {
    if (!error) return std::string(unreadable);
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return failureText(caught);
    } catch (...) {
        return std::string(unreadable);
    }
}

// Decides whether a failed question is parked until the connection returns. It also accepts the
// intelligence error for an unavailable network, which failureText() does not word specially.
bool AgentChatState::isConnectionFailure(const std::exception& error) {
    if (const auto* url = dynamic_cast<const platform::URLError*>(&error)) {
        return isOffline(url->code()) || isDropped(url->code());
    }
    if (const auto* intelligence = dynamic_cast<const IntelligenceError*>(&error)) {
        return intelligence->errorCase() == IntelligenceError::Case::networkUnavailable;
    }
    return false;
}

bool AgentChatState::isConnectionFailure(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return isConnectionFailure(caught);
    } catch (...) {
        return false;
    }
}

// Builds one notice from the outcomes of an undo. Two plain undos and one kept note a.md give
// "Undone 2 changes. a.md was kept because it has been written in since."
std::string AgentChatState::describe(const std::vector<AgentVaultWriter::UndoOutcome>& outcomes) {
    using Kind = AgentVaultWriter::UndoOutcomeKind;
    std::size_t undone = 0;
    std::size_t kept = 0;
    std::vector<std::string> copies;
    std::vector<std::string> keptPaths;
    for (const auto& outcome : outcomes) {
        switch (outcome.kind) {
            case Kind::undone:
                ++undone;
                break;
            case Kind::undonePreservingNewerVersion:
                // Counts as undone as well; the newer text survives in the conflict copy, which
                // the notice names.
                ++undone;
                copies.push_back(outcome.conflictCopy);
                break;
            case Kind::keptBecauseItHasNewerContent:
                ++kept;
                if (!outcome.keptPath.empty()) keptPaths.push_back(outcome.keptPath);
                break;
            case Kind::noteMissing:
            case Kind::nothingToUndo:
                break;
        }
    }
    std::vector<std::string> sentences;
    if (undone == 1) sentences.emplace_back("Undone.");
    if (undone > 1) sentences.push_back(fmt::format("Undone {} changes.", undone));
    if (!copies.empty()) {
        sentences.push_back(fmt::format("What the notes had become since is kept at {}.", fmt::join(copies, ", ")));
    }
    // The notes kept are named, as the copies are, when every outcome says which it was.
    const bool named = keptPaths.size() == kept;
    // Names are used only if there are as many paths as kept notes. Two kept with one path known
    // gives just the count, as a partial list would look complete. For a single kept note the same
    // check guarantees that front() exists.
    if (kept == 1) {
        sentences.push_back(named ? fmt::format("{} was kept because it has been written in since.", keptPaths.front())
                                  : "One note was kept because it has been written in since.");
    }
    if (kept > 1) {
        std::string sentence = fmt::format("{} notes were kept because they have been written in since", kept);
        if (named) sentence += fmt::format(": {}", fmt::join(keptPaths, ", "));
        sentences.push_back(sentence + ".");
    }
    // Covers an empty list as well as one holding only missing notes and entries with nothing to
    // undo, which add no sentence.
    if (sentences.empty()) return "There was nothing to undo.";
    return fmt::format("{}", fmt::join(sentences, " "));
}

// Tells what an interrupted turn had already changed, so the user can decide about undoing it.
// Expects the changes newest first and names at most eight.
std::string AgentChatState::interruptionText(const std::vector<AgentAction>& changes) {
    using Operation = AgentAction::Operation;
    constexpr std::size_t named = 8;
    if (changes.empty()) return std::string(interruptedText);
    std::vector<std::string> said;
    // The journal lists the newest first; the notice tells them in the order they were made.
    for (auto change = changes.rbegin(); change != changes.rend() && said.size() < named; ++change) {
        const std::string& path = change->relativePath;
        // Used by copy and move only; for the other operations it stays unread, so an absent
        // destination may become an empty string.
        const std::string destination = change->destinationPath.value_or("");
        switch (change->operation) {
            case Operation::create:
                said.push_back("created " + path);
                break;
            case Operation::append:
                said.push_back("added to " + path);
                break;
            case Operation::write:
                // A file that held nothing before was new.
                said.push_back((change->priorContentFile || change->priorVersion ? "changed " : "wrote ") + path);
                break;
            case Operation::rewrite:
            case Operation::edit:
                said.push_back("changed " + path);
                break;
            case Operation::createDirectory:
                said.push_back("made the folder " + path);
                break;
            case Operation::copy:
                said.push_back(fmt::format("copied {} to {}", path, destination));
                break;
            case Operation::move:
                said.push_back(fmt::format("moved {} to {}", path, destination));
                break;
            case Operation::delete_:
                said.push_back("deleted " + path);
                break;
        }
    }
    std::string list = fmt::format("{}", fmt::join(said, ", "));
    // Each change visited adds one phrase, so the difference is exactly what the limit left out.
    // Ten changes give the eight oldest, then "and 2 more", while the count in the sentence still
    // says 10.
    if (changes.size() > said.size()) list += fmt::format(" and {} more", changes.size() - said.size());
    const std::string count = changes.size() == 1 ? "one change" : fmt::format("{} changes", changes.size());
    return fmt::format("{} It had made {} to the vault: {}. Undo takes {} back.", interruptedText, count, list,
                       changes.size() == 1 ? "it" : "them");
}

}  // namespace tovu
