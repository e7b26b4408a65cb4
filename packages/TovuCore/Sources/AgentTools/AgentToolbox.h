#pragma once

#include "TovuCore/AgentFiles/AgentVaultWriter.h"
#include "TovuCore/AgentModel/AgentCalendarSource.h"
#include "TovuCore/AgentTools/AgentAttachmentLoader.h"
#include "TovuCore/AgentTools/AgentCitation.h"
#include "TovuCore/AgentTools/AgentToolDefinitions.h"
#include "TovuCore/AgentTools/AgentToolOutput.h"
#include "TovuCore/AgentWebReader/WebPage.h"
#include "TovuCore/History/HistoryVersion.h"
#include "TovuCore/Notes/NoteFile.h"
#include "TovuCore/Search/SearchIndex.h"
#include "TovuCore/Vault/VaultLayout.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/base/Error.h"
#include "TovuPlatform/base/Locked.h"
#include "TovuPlatform/dates/Calendar.h"
#include "TovuPlatform/dates/TimeZone.h"
#include "TovuPlatform/queues/CancellationToken.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovu {

class NoteHistory;
class NoteStore;

// The agent's tools over one vault: decodes each call, runs its tool and answers the text the
// model reads (read_attachment also the files that go with it), keeping per turn the notes the
// turn cited and the notes it created or changed.
//
// Contract:
// - Thread-safe, one per vault. The per-turn maps, the page cache, the layout and the counters sit
//   under one mutex that is never held across the writer, the stores, the index, the history, a
//   closure or the calendar: the writer's follow-up step calls back into the tool box mid-batch,
//   and calls of different turns run side by side.
// - run() never throws: an unknown name answers "tool_error: there is no tool called <name>"; a
//   thrown failure (arguments that do not decode included) "tool_error: <name> did not work: "
//   and its sentence, with no attachments; a cancelled token the cancellation's sentence.
// - Tool texts show vault paths with the turn's prefix in front; the records kept (citations,
//   previews) hold the plain vault-relative path. At most 50 turns keep records, in the order they
//   were first retained.
// - Files change only through the writer, journaled under the turn id, so undoing the turn undoes
//   them.
class AgentToolbox {
public:
    using ToolName = AgentToolName;
    using RichLinkEnricher = std::function<std::string(const platform::URL&, const platform::CancellationToken&)>;
    using DiagramChecker = std::function<std::string(const std::string&)>;
    using PlaceFinder = std::function<std::string(const std::optional<std::string>&, bool nearMe)>;
    // Throws (with a sentence for the model) when the page cannot be read.
    using WebPageFetcher = std::function<WebPage(const platform::URL&, const platform::CancellationToken&)>;

    struct Services {
        RichLinkEnricher richLinkEnricher;
        // Absent: check_diagram answers that diagrams cannot be checked here.
        DiagramChecker diagramChecker;
        // Absent: find_place answers that places cannot be looked up here.
        PlaceFinder placeFinder;
        // None: the calendar tools answer that the calendar cannot be read here. Not owned.
        AgentCalendarSource* calendar = nullptr;
        // WebPageReader::fetch when none.
        WebPageFetcher webPageFetcher;
        // Prepares attachments (AgentAttachmentLoader::attachment of TovuAgentMedia where the
        // program links it). Without it documents go as they are, a picture that would be passed
        // on unchanged goes as its header reads (AgentPictureHeader), and no other can be sent.
        AgentAttachmentLoader::Preparing prepareAttachment;
        // The clock of the page cache.
        std::function<Date()> now = Date::now;
        // The zone dates are written in; the process's current zone when none.
        std::optional<platform::TimeZone> timeZone;
        // The user's calendar for the calendar tools; platform::Calendar::current() when none.
        std::function<platform::Calendar()> userCalendar;
        // While the search index is still being brought up to date, a sentence that says so (and
        // names search_text); none once it is ready. search_notes adds it to what it answers.
        std::function<std::optional<std::string>()> searchIndexNotice;
    };

    struct RankedNotes {
        std::vector<SearchHit> titled;
        std::vector<SearchHit> onScreen;
        std::vector<SearchHit> active;
        std::vector<SearchHit> archived;
        bool isEmpty() const { return titled.empty() && onScreen.empty() && active.empty() && archived.empty(); }
    };

    enum class VersionErrorCode { notANote, noHistory, unknownVersion, ambiguousVersion };
    class VersionError : public CodedError<VersionErrorCode> {
    public:
        static VersionError notANote(const std::string& path);
        static VersionError noHistory(const std::string& path);
        static VersionError unknownVersion(const std::string& id, const std::string& path);
        static VersionError ambiguousVersion(const std::string& id);

    private:
        using CodedError::CodedError;
    };

    struct CarriedChanges {
        std::vector<AgentVaultWriter::FileMutationResult> results;
        std::vector<std::string> carriedInto;
    };

    // search_notes refuses a query of more bytes, or of more different terms (words, phrases, title
    // and tag terms, filters), naming the bound: each term is a phrase of its own to the index,
    // matched on every note and, on each note shown, compared with every other one's matches.
    static constexpr std::size_t maximumSearchQueryBytes = 32 * 1024;
    static constexpr std::size_t maximumSearchTerms = 256;
    // search_text refuses a regular expression of more bytes, naming the bound: compiling one takes
    // time that grows with the square of its length for nested repeats such as "(a*)*", and cannot
    // be cancelled. Exact strings have no such bound; they are found in linear time.
    static constexpr std::size_t maximumRegexBytes = 8 * 1024;
    // The query search_notes searches for `text`: its words, the last one whole. Throws
    // AgentToolError past either bound, in time linear in the text.
    static SearchQuery searchNotesQuery(std::string_view text);

    // `searchIndex` may be null (ranked search is then off, and link carrying finds the vault's
    // existing index); `history` may be null (no versions).
    AgentToolbox(NoteStore& noteStore, std::shared_ptr<const SearchIndex> searchIndex,
                 std::shared_ptr<AgentVaultWriter> writer, std::shared_ptr<NoteHistory> history, VaultLayout layout,
                 Services services);

    // Replaces the layout of the tool box and the protected folders of the writer's file store.
    void updateLayout(const VaultLayout& layout);

    static const std::vector<AgentToolDefinition>& definitions() { return agentToolDefinitions(); }

    // `outputCap`: the characters the caller keeps of a listing's answer. list_directory then
    // makes only the lines that fit, ending in a notice of how many of the entries it shows and
    // how to reach the rest; without it, every line.
    AgentToolOutput run(const AgentToolCall& call, const platform::Uuid& turnID, const std::string& pathPrefix,
                        const std::optional<std::string>& noteOnScreen, const platform::CancellationToken& token = {},
                        std::optional<std::int64_t> outputCap = std::nullopt);
    // run() with no prefix and no note on screen, the text alone.
    std::string execute(const AgentToolCall& call, const platform::Uuid& turnID);

    // The turn's read citations ordered by title (case-insensitive in the user's locale, stable).
    std::vector<AgentCitation> citations(const platform::Uuid& turnID) const;
    std::vector<AgentNotePreview> notePreviews(const platform::Uuid& turnID) const;

    // Models' ways of naming a note: a path with or without ".md", "./" or "/" in front, a wiki
    // link, an "obsidian" link with a file item, a title. None when nothing answers.
    std::optional<NoteFile> resolveLoosely(const std::string& reference);
    std::optional<NoteFile> resolve(const std::string& reference);
    std::optional<NoteFile> existingNote(const std::string& exactPath) const;

    // The ranked notes in their groups (titled as `wanted`, on screen, active, archived); none
    // without an index. Only the first `limit` of them in that group order carry highlights and
    // snippets, as a caller showing `limit` of them needs.
    // Throws CancellationError once `cancellation` is cancelled, the index's work stopped.
    std::optional<RankedNotes> rankedNotes(const SearchQuery& query, const std::string& wanted, std::int64_t limit,
                                           const std::optional<std::string>& onScreen,
                                           const platform::CancellationToken& cancellation = {}) const;
    std::optional<std::string> propertyVocabulary(const SearchQuery& query) const;
    // What Services::searchIndexNotice says now; none without one.
    std::optional<std::string> searchIndexNotice() const;

    // Applies the changes as one batch of the turn and carries wiki links to moved notes into
    // the notes that link to them, in the same batch.
    CarriedChanges applyCarryingWikilinks(const std::vector<AgentVaultWriter::FileChange>& changes,
                                          const platform::Uuid& turnID);

    // The one way the tool box writes a moment: ISO 8601 to whole seconds with the zone's offset.
    static std::string timestamp(Date date, const platform::TimeZone& zone);
    // The answer of read_attachment for a PDF read as text.
    static std::string formatPDFText(const PDFTextRead& read, const std::string& shownPath);

    // Records a preview of the turn for the note at `path` when it is a note the store can
    // describe (a Markdown file outside the non-note folders).
    void previewIfNote(const std::string& path, AgentNotePreview::Change change, const NoteLineChange& lineChange,
                       const platform::Uuid& turnID);
    // Every note of the vault, archive included, newest first; counted in vaultWalks().
    std::vector<NoteFile> listEveryNote();

    // Diagnostics: note texts the last link carrying read, and listings of every note made.
    std::int64_t renameBodyReads() const;
    std::int64_t vaultWalks() const;

private:
    struct CachedPage {
        std::string requestedURL;
        Date fetchedAt;
        WebPage page;
    };
    struct State {
        VaultLayout layout;
        std::map<platform::Uuid, std::vector<AgentCitation>> citationsByTurn;
        std::map<platform::Uuid, std::vector<AgentNotePreview>> previewsByTurn;
        std::vector<platform::Uuid> turnOrder;
        std::map<platform::Uuid, std::string> pathPrefixByTurn;
        std::vector<CachedPage> recentWebPages;
        std::int64_t renameBodyReads = 0;
        std::int64_t vaultWalks = 0;
    };
    struct Rename {
        std::string source;
        std::string destination;
    };

    std::string runText(ToolName tool, const AgentToolCall& call, const platform::Uuid& turnID,
                        const platform::CancellationToken& token, std::optional<std::int64_t> outputCap);

    // Reading.
    std::string runSearchNotes(const AgentToolCall& call, const platform::Uuid& turnID,
                               const std::optional<std::string>& noteOnScreen,
                               const platform::CancellationToken& token);
    std::string searchNotesText(const AgentToolCall& call, const platform::Uuid& turnID,
                                const std::optional<std::string>& noteOnScreen,
                                const platform::CancellationToken& token);
    std::string runListDirectory(const AgentToolCall& call, const platform::Uuid& turnID,
                                 std::optional<std::int64_t> outputCap = std::nullopt);
    std::string runFileInfo(const AgentToolCall& call, const platform::Uuid& turnID);
    std::string runGlobFiles(const AgentToolCall& call, const platform::Uuid& turnID,
                             const platform::CancellationToken& token);
    std::string runSearchText(const AgentToolCall& call, const platform::Uuid& turnID,
                              const platform::CancellationToken& token);
    std::string runReadFile(const AgentToolCall& call, const platform::Uuid& turnID);
    std::string runLegacyReadNote(const AgentToolCall& call, const platform::Uuid& turnID);
    AgentToolOutput runReadAttachment(const AgentToolCall& call, const platform::Uuid& turnID);
    std::string runListRecent(const AgentToolCall& call, const platform::Uuid& turnID);
    std::string readFile(const std::string& path, std::int64_t startLine, std::int64_t lineCount,
                         const platform::Uuid& turnID);
    // One listing line; `zone` is the tool box's zone, looked up once per answer.
    std::string formatInfo(const VaultFileInfo& info, const platform::Uuid& turnID,
                           const platform::TimeZone& zone) const;

    // Versions.
    std::pair<VaultFileSnapshot, HistoryListing> versions(const std::string& path) const;
    static HistoryEntry version(const std::string& id, const HistoryListing& listing, const std::string& path);
    std::string describe(const HistoryEntry& entry) const;
    static std::string changes(std::string_view from, std::string_view to, const std::string& heading);
    std::string runListVersions(const AgentToolCall& call, const platform::Uuid& turnID);
    std::string runReadVersion(const AgentToolCall& call, const platform::Uuid& turnID);
    std::string runRestoreVersion(const AgentToolCall& call, const platform::Uuid& turnID);

    // Writing.
    std::string runCreateNote(const AgentToolCall& call, const platform::Uuid& turnID);
    std::string runAppendToNote(const AgentToolCall& call, const platform::Uuid& turnID);
    std::string runEditFile(const AgentToolCall& call, const platform::Uuid& turnID);
    std::string runWriteFile(const AgentToolCall& call, const platform::Uuid& turnID);
    std::string runCreateDirectory(const AgentToolCall& call, const platform::Uuid& turnID);
    std::string runCopyFile(const AgentToolCall& call, const platform::Uuid& turnID);
    std::string runMoveFile(const AgentToolCall& call, const platform::Uuid& turnID);
    std::string runDeleteFile(const AgentToolCall& call, const platform::Uuid& turnID);
    std::string runApplyFileChanges(const AgentToolCall& call, const platform::Uuid& turnID);
    std::vector<AgentVaultWriter::FileChange> wikilinkRewrites(const std::vector<std::string>& paths,
                                                               const std::vector<Rename>& renames);

    // Outside the vault.
    std::string runEnrichRichLink(const AgentToolCall& call, const platform::CancellationToken& token);
    std::string runDiagramGuide(const AgentToolCall& call);
    std::string runCheckDiagram(const AgentToolCall& call);
    std::string runFindPlace(const AgentToolCall& call);
    std::string runReadCalendarEvent(const AgentToolCall& call);
    std::string runListCalendarEvents(const AgentToolCall& call);
    std::string runReadWebPage(const AgentToolCall& call, const platform::CancellationToken& token);
    WebPage webPage(const platform::URL& url, const platform::CancellationToken& token);

    // Per-turn records.
    void recordPreview(const NoteFile& note, AgentNotePreview::Change change, const NoteLineChange& lineChange,
                       const platform::Uuid& turnID);
    void citeFileIfNote(const std::string& path, bool wasRead, const platform::Uuid& turnID);
    void citeHits(const std::vector<SearchHit>& hits, const platform::Uuid& turnID);
    static void retain(State& state, const platform::Uuid& turnID);
    std::string shown(const std::string& path, const platform::Uuid& turnID) const;
    std::string prefix(const platform::Uuid& turnID) const;
    VaultLayout layout() const;
    bool isNote(std::string_view relativePath) const;
    std::optional<NoteFile> noteIfNote(const std::string& path);
    std::optional<NoteFile> newestExistingNote(const std::vector<std::string>& paths) const;
    std::shared_ptr<const SearchIndex> linkIndex() const;
    platform::TimeZone timeZone() const;
    platform::Calendar calendar() const;

    NoteStore& noteStore_;
    std::shared_ptr<const SearchIndex> searchIndex_;
    std::shared_ptr<AgentVaultWriter> writer_;
    std::shared_ptr<NoteHistory> history_;
    Services services_;
    mutable Locked<State> state_;
};

}  // namespace tovu
