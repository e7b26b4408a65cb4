/*
 * Runs the tool calls of a model and answers each with text, while remembering for every turn
 * which notes were found, read or changed. run stores the turn's path prefix, looks the tool up by
 * name, passes the call to its runner and turns a thrown std::exception into a "tool_error: "
 * answer. citeHits, citeFileIfNote and recordPreview write the turn's records, and citations and
 * notePreviews hand out copies of them. The layout, the records and the counters share one lock,
 * and retain limits the records to the latest turns.
 */
#include "TovuCore/AgentTools/AgentToolbox.h"

#include "TovuCore/AgentTools/AgentToolArguments.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuPlatform/dates/DateFormatter.h"
#include "TovuPlatform/dates/ZoneOffset.h"
#include "TovuPlatform/json/Iso8601.h"
#include "TovuPlatform/text/Collation.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace tovu {

namespace {

// How many turns keep their records; when a 51st is recorded, retain drops the one recorded first.
constexpr std::size_t maximumTurns = 50;

}  // namespace

// These factories pair a code, which tells the cases apart without reading text, with a sentence
// meant for the model. When one is thrown from a runner, run puts "tool_error: ", the tool's name
// and "did not work: " in front, so the sentence needs neither.
AgentToolbox::VersionError AgentToolbox::VersionError::notANote(const std::string& path) {
    return VersionError(VersionErrorCode::notANote, path + " is not a note; only notes keep versions");
}
AgentToolbox::VersionError AgentToolbox::VersionError::noHistory(const std::string& path) {
    return VersionError(VersionErrorCode::noHistory, path + " has no saved versions yet");
}
// Names list_versions so that the model has a next step instead of guessing another ID.
AgentToolbox::VersionError AgentToolbox::VersionError::unknownVersion(const std::string& id, const std::string& path) {
    return VersionError(VersionErrorCode::unknownVersion,
                        path + " has no version " + id + "; call list_versions for its IDs");
}
// For an ID given only by its beginning when several versions share that beginning; a longer piece
// of it settles the matter.
AgentToolbox::VersionError AgentToolbox::VersionError::ambiguousVersion(const std::string& id) {
    return VersionError(VersionErrorCode::ambiguousVersion,
                        "more than one version starts with " + id + "; give more of its ID");
}

// State is filled by position: the layout, then the empty records, then the two counters at zero.
// A field added to State has to be given its value here at the same position.
AgentToolbox::AgentToolbox(NoteStore& noteStore, std::shared_ptr<const SearchIndex> searchIndex,
                           std::shared_ptr<AgentVaultWriter> writer, std::shared_ptr<NoteHistory> history,
                           VaultLayout layout, Services services)
    : noteStore_(noteStore),
      searchIndex_(std::move(searchIndex)),
      writer_(std::move(writer)),
      history_(std::move(history)),
      services_(std::move(services)),
      state_(State{std::move(layout), {}, {}, {}, {}, {}, 0, 0}) {}

// The lock is released before the writer is called, so the writer's work never runs while the
// toolbox's state is held.
void AgentToolbox::updateLayout(const VaultLayout& layout) {
    state_.withLock([&](State& state) { state.layout = layout; });
    // The writer's store guards the folders the layout names: after the user renames the chats or
    // recordings folder, the new one is protected and the old one is not.
    writer_->updateLayout(layout);
}

// Failures of a tool come back as content and not as exceptions, so the model can read them and
// try something else. Only something thrown that is not a std::exception, or an error outside the
// try block, reaches the caller.
AgentToolOutput AgentToolbox::run(const AgentToolCall& call, const platform::Uuid& turnID,
                                  const std::string& pathPrefix, const std::optional<std::string>& noteOnScreen,
                                  const platform::CancellationToken& token, std::optional<std::int64_t> outputCap) {
    // Done before the tool runs, because runners read the prefix back through shown. An empty
    // prefix erases the one an earlier call of the same turn may have left; prefix then answers
    // with an empty string.
    state_.withLock([&](State& state) {
        if (pathPrefix.empty()) {
            state.pathPrefixByTurn.erase(turnID);
        } else {
            // A stored prefix is a record like the others, so the turn is put in the order that
            // retain trims; otherwise it would never be dropped.
            state.pathPrefixByTurn[turnID] = pathPrefix;
            retain(state, turnID);
        }
    });
    const auto tool = agentToolName(call.name);
    if (!tool) return AgentToolOutput{"tool_error: there is no tool called " + call.name, {}};
    try {
        token.throwIfCancelled();
        switch (*tool) {
            // Handled here and not in runText because the search also takes the note on screen,
            // which runText is not given.
            case ToolName::searchNotes:
            case ToolName::legacySearch:
                return AgentToolOutput{runSearchNotes(call, turnID, noteOnScreen, token), {}};
            case ToolName::readAttachment:
                // Returned whole, since this is the tool whose output can carry attachments; the
                // others are wrapped with an empty list.
                return runReadAttachment(call, turnID);
            default:
                return AgentToolOutput{runText(*tool, call, turnID, token, outputCap), {}};
        }
    } catch (const std::exception& error) {
        return AgentToolOutput{
            "tool_error: " + call.name + " did not work: " + writer_->fileStore().describedInVault(error), {}};
    }
}

// A plain form of run that gives only the text, so files from read_attachment are dropped. Passing
// an empty prefix also clears one stored earlier for this turn.
std::string AgentToolbox::execute(const AgentToolCall& call, const platform::Uuid& turnID) {
    return run(call, turnID, "", std::nullopt).content;
}

// Sends a call to its runner, for tools that answer in text alone. run handles the search and
// attachment cases itself, so those matter only to another caller, which gets no note on screen
// and no files. The token goes to the searches, the glob and the two web fetches; outputCap goes
// to list_directory alone.
std::string AgentToolbox::runText(ToolName tool, const AgentToolCall& call, const platform::Uuid& turnID,
                                  const platform::CancellationToken& token, std::optional<std::int64_t> outputCap) {
    switch (tool) {
        case ToolName::searchNotes:
        case ToolName::legacySearch:
            return runSearchNotes(call, turnID, std::nullopt, token);
        case ToolName::listDirectory:
            return runListDirectory(call, turnID, outputCap);
        case ToolName::fileInfo:
            return runFileInfo(call, turnID);
        case ToolName::globFiles:
            return runGlobFiles(call, turnID, token);
        case ToolName::searchText:
            return runSearchText(call, turnID, token);
        case ToolName::readFile:
            return runReadFile(call, turnID);
        case ToolName::readAttachment:
            return runReadAttachment(call, turnID).content;
        case ToolName::listRecentNotes:
            return runListRecent(call, turnID);
        case ToolName::listVersions:
            return runListVersions(call, turnID);
        case ToolName::readVersion:
            return runReadVersion(call, turnID);
        case ToolName::restoreVersion:
            return runRestoreVersion(call, turnID);
        case ToolName::enrichRichLink:
            return runEnrichRichLink(call, token);
        case ToolName::diagramGuide:
            return runDiagramGuide(call);
        case ToolName::checkDiagram:
            return runCheckDiagram(call);
        case ToolName::findPlace:
            return runFindPlace(call);
        case ToolName::listCalendarEvents:
            return runListCalendarEvents(call);
        case ToolName::readCalendarEvent:
            return runReadCalendarEvent(call);
        case ToolName::readWebPage:
            return runReadWebPage(call, token);
        case ToolName::createNote:
            return runCreateNote(call, turnID);
        case ToolName::appendToNote:
            return runAppendToNote(call, turnID);
        case ToolName::editFile:
            return runEditFile(call, turnID);
        case ToolName::writeFile:
            return runWriteFile(call, turnID);
        case ToolName::createDirectory:
            return runCreateDirectory(call, turnID);
        case ToolName::copyFile:
            return runCopyFile(call, turnID);
        case ToolName::moveFile:
            return runMoveFile(call, turnID);
        case ToolName::deleteFile:
            return runDeleteFile(call, turnID);
        case ToolName::applyFileChanges:
            return runApplyFileChanges(call, turnID);
        case ToolName::legacyReadNote:
            return runLegacyReadNote(call, turnID);
    }
    // Every enumerator returns from its case, so this is reached only by a value outside the enum.
    return "tool_error: there is no tool called " + call.name;
}

// Decoding comes first, so arguments of the wrong shape are reported as such even where no place
// finder is supplied.
std::string AgentToolbox::runFindPlace(const AgentToolCall& call) {
    const auto arguments = AgentToolArguments::decode<AgentToolArguments::FindPlaceArguments>(call);
    // The finder is an optional service. Its absence is returned as a finished sentence, so run
    // does not add "did not work" to it.
    if (!services_.placeFinder) return "tool_error: places cannot be looked up here";
    // A missing near_me counts as false. Both keys may be missing; the finder then gets no query
    // and false, and the answer is up to it.
    return services_.placeFinder(arguments.query, arguments.near_me.value_or(false));
}

// --- Per-turn records ---

void AgentToolbox::retain(State& state, const platform::Uuid& turnID) {
    // The caller must already hold the state lock, as the reference to State implies. A turn
    // already listed keeps its place, so age goes by the first record and not by the latest use.
    if (std::find(state.turnOrder.begin(), state.turnOrder.end(), turnID) == state.turnOrder.end()) {
        state.turnOrder.push_back(turnID);
    }
    while (state.turnOrder.size() > maximumTurns) {
        // Copied, because erasing the front would leave a reference to it pointing at something
        // else.
        const auto oldest = state.turnOrder.front();
        state.turnOrder.erase(state.turnOrder.begin());
        // Every map keyed by turn has to be cleared here; one added to State without a line here
        // would grow without limit.
        state.citationsByTurn.erase(oldest);
        state.previewsByTurn.erase(oldest);
        state.pathPrefixByTurn.erase(oldest);
    }
}

std::vector<AgentCitation> AgentToolbox::citations(const platform::Uuid& turnID) const {
    // Notes that were only found are held back: a search hit is listed once the note has been
    // read. Looking the turn up with find, not with brackets, keeps a mere question from adding an
    // empty entry.
    auto read = state_.withLock([&](State& state) {
        std::vector<AgentCitation> kept;
        if (const auto found = state.citationsByTurn.find(turnID); found != state.citationsByTurn.end()) {
            std::copy_if(found->second.begin(), found->second.end(), std::back_inserter(kept),
                         [](const AgentCitation& citation) { return citation.wasRead; });
        }
        return kept;
    });
    // Sorting works on the copy, outside the lock, so slow comparisons hold nobody up. Being
    // stable, it leaves notes whose titles compare equal in the order they were recorded.
    std::stable_sort(read.begin(), read.end(), [](const AgentCitation& a, const AgentCitation& b) {
        return platform::localizedCaseInsensitiveCompare(a.title, b.title) < 0;
    });
    return read;
}

// Gives a copy in the order the notes were first changed, or an empty list for a turn with no
// records or one already dropped.
std::vector<AgentNotePreview> AgentToolbox::notePreviews(const platform::Uuid& turnID) const {
    return state_.withLock([&](State& state) {
        const auto found = state.previewsByTurn.find(turnID);
        return found == state.previewsByTurn.end() ? std::vector<AgentNotePreview>{} : found->second;
    });
}

void AgentToolbox::recordPreview(const NoteFile& note, AgentNotePreview::Change change,
                                 const NoteLineChange& lineChange, const platform::Uuid& turnID) {
    state_.withLock([&](State& state) {
        auto& previews = state.previewsByTurn[turnID];
        // One preview per note, matched by ID and not by path. On a repeat, path and title come
        // from the newest change, while the kind of change stays that of the first.
        const auto found = std::find_if(previews.begin(), previews.end(),
                                        [&](const AgentNotePreview& preview) { return preview.noteID == note.id; });
        if (found != previews.end()) {
            // A note created and then edited in one turn stays created; its counts add up.
            *found = AgentNotePreview{note.id,       note.relativePath, note.title, found->lineChange + lineChange,
                                      found->change, std::nullopt};
        } else {
            previews.push_back(
                AgentNotePreview{note.id, note.relativePath, note.title, lineChange, change, std::nullopt});
        }
        retain(state, turnID);
    });
}

void AgentToolbox::previewIfNote(const std::string& path, AgentNotePreview::Change change,
                                 const NoteLineChange& lineChange, const platform::Uuid& turnID) {
    // Paths that are not notes are passed over silently, so this can be called for any changed
    // file.
    if (const auto note = noteIfNote(path)) recordPreview(*note, change, lineChange, turnID);
}

// Records a note once per turn. Found by a search and then read, its entry turns from false to
// true; read first and found later, it stays true.
void AgentToolbox::citeFileIfNote(const std::string& path, bool wasRead, const platform::Uuid& turnID) {
    // Looked up before the lock is taken, because noteIfNote asks for the layout, which takes the
    // same lock.
    const auto note = noteIfNote(path);
    if (!note) return;
    state_.withLock([&](State& state) {
        auto& citations = state.citationsByTurn[turnID];
        const auto found = std::find_if(citations.begin(), citations.end(),
                                        [&](const AgentCitation& citation) { return citation.noteID == note->id; });
        if (found != citations.end()) {
            // Found can become read, never the other way round.
            if (!wasRead || found->wasRead) return;
            *found = AgentCitation{note->id, path, note->title, true, std::nullopt};
        } else {
            citations.push_back(AgentCitation{note->id, path, note->title, wasRead, std::nullopt});
        }
        retain(state, turnID);
    });
}

void AgentToolbox::citeHits(const std::vector<SearchHit>& hits, const platform::Uuid& turnID) {
    state_.withLock([&](State& state) {
        auto& citations = state.citationsByTurn[turnID];
        for (const auto& hit : hits) {
            // The check also sees entries added earlier in this loop, so two hits on one note give
            // one citation. A note already cited is left alone, which keeps one marked as read
            // from falling back to found.
            const bool known = std::any_of(citations.begin(), citations.end(), [&](const AgentCitation& citation) {
                return citation.noteID == hit.noteID;
            });
            if (!known)
                citations.push_back(AgentCitation{hit.noteID, hit.relativePath, hit.title, false, std::nullopt});
        }
        retain(state, turnID);
    });
}

std::string AgentToolbox::prefix(const platform::Uuid& turnID) const {
    return state_.withLock([&](State& state) {
        const auto found = state.pathPrefixByTurn.find(turnID);
        return found == state.pathPrefixByTurn.end() ? std::string() : found->second;
    });
}

// The two parts are joined as they are, so the prefix has to bring its own separator: "Work/" and
// "a.md" give "Work/a.md".
std::string AgentToolbox::shown(const std::string& path, const platform::Uuid& turnID) const {
    return prefix(turnID) + path;
}

// Returns a copy, which the caller can use after the lock is gone even if updateLayout replaces
// the original.
VaultLayout AgentToolbox::layout() const {
    return state_.withLock([](State& state) { return state.layout; });
}

bool AgentToolbox::isNote(std::string_view relativePath) const { return NoteStore::isNote(relativePath, layout()); }

std::optional<NoteFile> AgentToolbox::noteIfNote(const std::string& path) {
    // The path is judged by the layout first, so the store is not asked about other files.
    if (!isNote(path)) return std::nullopt;
    try {
        return noteStore_.noteAt(noteStore_.rootURL() / path);
    } catch (const std::exception&) {
        // A note the store cannot describe is simply not recorded.
        return std::nullopt;
    }
}

std::int64_t AgentToolbox::renameBodyReads() const {
    return state_.withLock([](State& state) { return state.renameBodyReads; });
}

std::int64_t AgentToolbox::vaultWalks() const {
    return state_.withLock([](State& state) { return state.vaultWalks; });
}

std::vector<NoteFile> AgentToolbox::listEveryNote() {
    // Counted before the walk, so one that throws counts too. The lock covers only the counter and
    // not the walk itself.
    state_.withLock([](State& state) { ++state.vaultWalks; });
    return noteStore_.listNotes(false);
}

platform::TimeZone AgentToolbox::timeZone() const {
    // A zone set in the services wins; otherwise the device's zone is read afresh on each call.
    return services_.timeZone ? *services_.timeZone : platform::TimeZone::current();
}

platform::Calendar AgentToolbox::calendar() const {
    return services_.userCalendar ? services_.userCalendar() : platform::Calendar::current();
}

std::string AgentToolbox::timestamp(Date date, const platform::TimeZone& zone) {
    // Written by hand rather than by an ICU formatter, which costs many times more, and listings
    // write two moments an entry: the local time in ISO form, then "Z" for a zero offset and
    // "+05:30" otherwise, as the pattern yyyy-MM-dd'T'HH:mm:ssXXX writes them.
    const int offset = platform::secondsFromGMT(zone, date);
    std::string text;
    try {
        // Moving the moment by the offset makes the UTC text show the local clock: 10:00Z at
        // +05:30, an offset of 19800 seconds, is written as 15:30 with a "Z" that is replaced
        // below.
        text = platform::iso8601String(date.addingSeconds(offset));
    } catch (const std::out_of_range&) {
        // For moments the fast writer refuses. The formatter applies the zone itself, so it gets
        // the date without the shift.
        return platform::DateFormatter("yyyy-MM-dd'T'HH:mm:ssXXX", "en_US_POSIX", zone).string(date);
    }
    if (offset == 0) return text;
    text.pop_back();  // the "Z"
    // The sign is written separately, so the digits come from the absolute value. Odd seconds in
    // an offset are dropped, as the pattern has no place for them.
    const int minutes = std::abs(offset) / 60;
    text += offset < 0 ? '-' : '+';
    // Writes hours and minutes digit by digit. For 330 minutes: 330 / 600 is 0, 330 / 60 % 10 is
    // 5, then 30 / 10 is 3 and 30 % 10 is 0, giving "+05:30".
    text += char('0' + minutes / 600);
    text += char('0' + minutes / 60 % 10);
    text += ':';
    text += char('0' + minutes % 60 / 10);
    text += char('0' + minutes % 10);
    return text;
}

}  // namespace tovu
