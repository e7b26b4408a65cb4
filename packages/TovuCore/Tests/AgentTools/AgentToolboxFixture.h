/*
 * Lets tests call agent tools by name against a vault on disk and then look at the files that
 * result. Construction goes from the files to the session, its index, the writer and last the tool
 * box, and destruction takes the same way back. Calls through text share one turn made for the
 * fixture, while run takes the turn from the test. The helpers write, read, revision and manifest
 * go straight to the disk, past the writer and the journal.
 */
#pragma once

#include "TovuCore/AgentFiles/AgentJournalService.h"
#include "TovuCore/AgentTools/AgentToolbox.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuCore/Search/SearchIndexer.h"
#include "TovuCore/Session/VaultSession.h"
#include "TovuCore/Vault/VaultLayout.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuTestSupport/PinnedTimeZone.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace tovu::testing {

// A real vault opened as a session (its SQLite index, history and note store), the writer over
// its journal, and a tool box over all of them. The files given are written before the session
// opens and indexed.
class ToolboxVault {
public:
    // With withIndex false the tool box gets no search index, although the session still has one
    // and fills it.
    explicit ToolboxVault(const std::map<std::string, std::string>& files = {}, AgentToolbox::Services services = {},
                          bool withIndex = true)
        : zone_("Europe/Berlin") {
        std::filesystem::create_directories(root());
        // Written a minute ago, so that the index trusts what it indexed (a file changed within its
        // timestamps' grain counts as changed since).
        const auto written = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1);
        for (const auto& [path, text] : files) {
            writeFile(root() / path, text);
            // Set after the text is written, since writing would bring the time back to now.
            std::filesystem::last_write_time(root() / path, written);
        }
        session_ = VaultSession::open(root(), {.applicationSupport = support_.path()});
        const auto notes = session_->notes()->listNotes(false);
        std::unordered_map<std::string, SearchFingerprint> listed;
        for (const auto& note : notes) listed[note.relativePath] = SearchIndexer::listedFingerprint(note);
        // Notes are indexed once, here. A file added later through write is not indexed by this
        // class.
        session_->indexer()->reconcile(notes, listed);
        writer_ = std::make_shared<AgentVaultWriter>(root(), *session_->notes(), session_->service(agentJournalService),
                                                     session_->history(), VersionCause::askVault);
        // Without a fetcher from the test each page request throws, so a forgotten stub shows up
        // as an error and does not reach the network.
        if (!services.webPageFetcher) {
            services.webPageFetcher = [](const platform::URL& url, const platform::CancellationToken&) -> WebPage {
                throw Error("no page at " + url.absoluteString());
            };
        }
        toolbox_ = std::make_unique<AgentToolbox>(
            *session_->notes(), withIndex ? std::shared_ptr<const SearchIndex>(session_->searchIndex()) : nullptr,
            writer_, session_->history(), VaultLayout::load(root()), std::move(services));
    }
    // The tool box and the writer were built on the session's note store and history, so they go
    // before the session is closed.
    ~ToolboxVault() {
        toolbox_.reset();
        writer_.reset();
        if (session_) session_->close();
    }

    std::filesystem::path root() const { return parent_ / "Vault"; }
    AgentToolbox& toolbox() { return *toolbox_; }
    AgentVaultWriter& writer() { return *writer_; }
    VaultSession& session() { return *session_; }

    // Each call carries the same call identifier; the turn is what tells groups of calls apart.
    AgentToolOutput run(const std::string& name, const std::string& arguments, const platform::Uuid& turn,
                        const std::string& prefix = "", const std::optional<std::string>& onScreen = std::nullopt) {
        return toolbox_->run(AgentToolCall{"call", name, arguments}, turn, prefix, onScreen);
    }
    std::string text(const std::string& name, const std::string& arguments, const std::string& prefix = "") {
        return run(name, arguments, turn_, prefix).content;
    }
    const platform::Uuid& turn() const { return turn_; }

    void write(const std::string& path, std::string_view bytes) const { writeFile(root() / path, bytes); }
    std::string read(const std::string& path) const { return readFile(root() / path); }
    // Computed from the bytes on disk at this moment, so it has to be asked for again after a
    // change.
    std::string revision(const std::string& path) const { return VaultFileRevision::bytes(read(path)).rawValue; }

    // Every file outside hidden folders with its digest.
    std::map<std::string, std::string> manifest() const {
        std::map<std::string, std::string> files;
        for (auto it = std::filesystem::recursive_directory_iterator(root());
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            const auto name = it->path().filename().string();
            if (!name.empty() && name.front() == '.') {
                // Skips what lies inside a hidden folder. It has to come before the loop's
                // increment, which would otherwise step into it; hidden files are left out too.
                if (it->is_directory()) it.disable_recursion_pending();
                continue;
            }
            // Folders are listed with a fixed word in place of a digest, so a new or removed empty
            // folder also changes the result.
            files[std::filesystem::relative(it->path(), root()).string()] =
                it->is_directory() ? "folder" : platform::sha256Hex(readFile(it->path()));
        }
        return files;
    }

private:
    // Members are destroyed in reverse order, so the time zone and both temporary folders outlast
    // the session, the writer and the tool box that use them.
    PinnedTimeZone zone_;
    TemporaryDirectory parent_;
    TemporaryDirectory support_;
    std::shared_ptr<VaultSession> session_;
    std::shared_ptr<AgentVaultWriter> writer_;
    std::unique_ptr<AgentToolbox> toolbox_;
    platform::Uuid turn_ = platform::Uuid::random();
};

}  // namespace tovu::testing
