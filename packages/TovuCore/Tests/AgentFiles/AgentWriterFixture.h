#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "../History/NoteHistoryFixture.h"
#include "TovuCore/AgentFiles/AgentVaultWriter.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuTestSupport/TemporaryDirectory.h"

namespace tovu::testing {

// A vault with its note store, history and agent journal, and a writer over them.
class WriterVault {
public:
    WriterVault() {
        std::filesystem::create_directories(root());
        history_ = std::shared_ptr<NoteHistory>(historyVault_.history("deva"));
        // The store keeps the same history, as the vault session composes them.
        store_ = std::make_unique<NoteStore>(root(), std::nullopt, NoteStoreServices{history_});
        journal_ = std::make_shared<AgentJournal>(historyVault_.root().parent_path() / "journal");
        writer_ = std::make_unique<AgentVaultWriter>(root(), *store_, journal_, history_, VersionCause::askVault);
    }

    std::filesystem::path root() const { return historyVault_.root(); }
    // A writer over a fresh journal object on the same folder, as the next process opens it.
    std::unique_ptr<AgentVaultWriter> reopenedWriter() {
        return std::make_unique<AgentVaultWriter>(root(), *store_,
                                                  std::make_shared<AgentJournal>(journal_->directoryURL()), history_,
                                                  VersionCause::askVault);
    }
    AgentVaultWriter& writer() { return *writer_; }
    AgentJournal& journal() { return *journal_; }
    NoteHistory& history() { return *history_; }
    NoteStore& store() { return *store_; }
    // The history's dates and timers, moved by hand (compaction waits for it).
    HistoryTestClock& clock() { return historyVault_.clock(); }

    void write(const std::string& path, std::string_view bytes) const { testing::writeFile(root() / path, bytes); }
    std::string read(const std::string& path) const { return testing::readFile(root() / path); }
    static VaultFileRevision revision(std::string_view bytes) { return VaultFileRevision::bytes(bytes); }

    // Every file of the vault outside hidden folders, with its digest: what "the vault is as it
    // was" means byte for byte.
    std::map<std::string, std::string> manifest() const {
        std::map<std::string, std::string> files;
        for (auto it = std::filesystem::recursive_directory_iterator(root());
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            const auto name = it->path().filename().string();
            if (!name.empty() && name.front() == '.') {
                if (it->is_directory()) it.disable_recursion_pending();
                continue;
            }
            const auto relative = std::filesystem::relative(it->path(), root()).string();
            files[relative] = it->is_directory() ? "folder" : platform::sha256Hex(testing::readFile(it->path()));
        }
        return files;
    }

private:
    HistoryVault historyVault_;
    std::unique_ptr<NoteStore> store_;
    std::shared_ptr<NoteHistory> history_;
    std::shared_ptr<AgentJournal> journal_;
    std::unique_ptr<AgentVaultWriter> writer_;
};

}  // namespace tovu::testing
