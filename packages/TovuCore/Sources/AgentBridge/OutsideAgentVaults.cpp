#include "TovuCore/AgentBridge/OutsideAgentVaults.h"

#include "TovuCore/AgentBridge/StandardizedPath.h"
#include "TovuCore/AgentBridge/TovuMCPServer.h"
#include "TovuCore/AgentChat/AgentStack.h"
#include "TovuCore/AgentChat/MultiVaultAgentWorkspace.h"
#include "TovuCore/AgentChat/SingleVaultAgentWorkspace.h"
#include "TovuCore/AgentTools/AgentToolbox.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Session/VaultSession.h"
#include "TovuCore/Vault/VaultIdentity.h"
#include "TovuCore/Vault/VaultLayout.h"
#include "TovuCore/Vault/VaultRegistry.h"
#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/paths/StandardPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace tovu::OutsideAgentVaults {

namespace fs = std::filesystem;

namespace {

bool isReadableFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error) && ::access(path.c_str(), R_OK | X_OK) == 0;
}

std::string quotedName(const Vault& vault) { return "\u201C" + vault.name + "\u201D"; }

// The tool calls being answered, for the vaults' catch-up to wait for a pause in them: an index
// that is there answers searches while it catches up, and the catch-up's listing of every note
// would take the cores from the calls. It waits at most catchUpPatience.
constexpr auto pauseBetweenCalls = std::chrono::milliseconds(50);
constexpr auto catchUpPatience = std::chrono::seconds(1);

struct CallsUnderWay {
    std::atomic<int> running = 0;
    std::atomic<std::chrono::steady_clock::rep> lastEnded{0};

    void waitForPause(const platform::CancellationToken& cancellation) const {
        using Clock = std::chrono::steady_clock;
        const auto started = Clock::now();
        for (;;) {
            const auto now = Clock::now();
            const Clock::time_point ended{Clock::duration(lastEnded.load())};
            if (cancellation.isCancelled() || now - started >= catchUpPatience ||
                (running == 0 && now - ended >= pauseBetweenCalls)) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

// One registered vault, the folder it was found in and the session it is served through, if any.
// The folder is held from the start, so that a vault moved before its first use is still told
// apart from one that vanished; the session is opened on the vault's first use.
class Entry {
public:
    Entry(Vault vault, std::optional<VaultSessionOptions::SeparateHistory> history,
          std::shared_ptr<const CallsUnderWay> calls)
        : vault_(std::move(vault)), history_(std::move(history)), calls_(std::move(calls)) {
        std::lock_guard guard(lock_);
        try {
            hold();
        } catch (const std::exception&) {
            // Looked at again on first use.
        }
    }
    ~Entry() { retire(); }

    const Vault& vault() const { return vault_; }

    // Looks at the vault's folder again and serves what is there, opening its session when none
    // is open: none when the vault can be worked on through parts(), else why not.
    std::optional<std::string> refresh(const AgentComposition& composition) {
        auto found = look(composition);
        std::lock_guard guard(lock_);
        lastLook_ = found;
        return found;
    }

    // What the last refresh() found, without looking again: a call looks at every vault once, as
    // it starts, and is answered from that look as it reaches one.
    std::optional<std::string> lastLook() {
        std::lock_guard guard(lock_);
        return lastLook_;
    }

    std::optional<std::string> look(const AgentComposition& composition) {
        struct stat now {};
        const bool there = ::stat(vault_.url.c_str(), &now) == 0 && S_ISDIR(now.st_mode);
        std::lock_guard guard(lock_);
        const bool same = held_ && there && now.st_dev == device_ && now.st_ino == inode_;
        if (session_ && same) return std::nullopt;
        if (closed_) return quotedName(vault_) + " is no longer served";
        if (there) {
            // Served the first time, or a folder there again: restored, re-synced, remounted, or
            // moved back. It is opened anew; its history is the one inside it.
            if (!same) retire();
            try {
                if (!held_) hold();
                open(composition);
                return std::nullopt;
            } catch (const std::exception& error) {
                retire();
                absent_ = false;
                reason_ = "the vault " + quotedName(vault_) + " at " + vault_.url.string() +
                          " cannot be opened: " + error.what() + ". Nothing was read or changed";
                return reason_;
            }
        }
        if (held_) {
            // A moved folder stays held, so that each call looks again at where it is now: moved
            // on, or deleted there, the answer follows.
            if (const auto movedTo = whereTheServedFolderIs()) {
                parts_.reset();
                session_.reset();
                absent_ = false;
                reason_ = "the vault " + quotedName(vault_) + " was moved from " + vault_.url.string() + " to " +
                          movedTo->string() +
                          " while this helper ran, so nothing was read or changed. It is served again once it is "
                          "back at " +
                          vault_.url.string() + "; to work on it where it is now, add it there in Tovu and start again";
                return reason_;
            }
            retire();
            absent_ = true;
            reason_ = "the vault " + quotedName(vault_) + " is not available: its folder " + vault_.url.string() +
                      " is gone (deleted, moved, or on a drive that is not mounted), so nothing was read or "
                      "changed. It is served again as soon as the folder is back";
        } else if (!absent_) {
            // Whatever was said before (a folder that could not be opened) no longer holds.
            absent_ = true;
            reason_ = "the vault " + quotedName(vault_) + " is not available: its folder " + vault_.url.string() +
                      " is not there, so nothing was read or changed";
        }
        return reason_;
    }

    // The parts served now, none while the vault is unavailable; with the number of the opening
    // they came from.
    std::pair<std::shared_ptr<AgentStack::Parts>, std::uint64_t> parts() {
        std::lock_guard guard(lock_);
        return {parts_, opening_};
    }

    // What search_notes adds while the served session brings its index up to date.
    std::optional<std::string> indexNotice() {
        std::shared_ptr<VaultSession> held;
        {
            std::lock_guard guard(lock_);
            held = session_;
        }
        if (!held) return std::nullopt;
        using State = SearchIndexProgress::State;
        try {
            const auto state = held->indexProgress().state;
            if (state != State::building && state != State::catchingUp) return std::nullopt;
        } catch (const std::logic_error&) {
            return std::nullopt;  // closed meanwhile
        }
        return "the search index of this vault is still being brought up to date, so notes may be missing from "
               "these results; search_text reads the files themselves and finds every word";
    }

    void close() {
        std::lock_guard guard(lock_);
        closed_ = true;
        retire();
    }

private:
    // Holds the folder at the vault's path and takes its identity (lock held).
    void hold() {
        platform::FileDescriptor held(::open(vault_.url.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat status {};
        if (!held || ::fstat(held.get(), &status) != 0) {
            throw std::runtime_error(std::string("its folder cannot be opened: ") + std::strerror(errno));
        }
        identity_ = VaultIdentity::ofVault(vault_.url);
        held_ = std::move(held);
        device_ = status.st_dev;
        inode_ = status.st_ino;
    }

    // Opens the session of the folder held (lock held).
    void open(const AgentComposition& composition) {
        VaultSessionOptions options;
        options.separateHistory = history_;
        options.beforeCatchingUp = [calls = calls_](const platform::CancellationToken& cancellation) {
            calls->waitForPause(cancellation);
        };
        session_ = VaultSession::open(vault_.url, std::move(options));
        session_->startWatching();
        parts_ = composition.parts(*session_);
        reason_.clear();
        absent_ = false;
        ++opening_;
    }

    // Where the folder served is now, found through the descriptor held on it; none when it was
    // deleted or cannot be found.
    std::optional<fs::path> whereTheServedFolderIs() const {
        char target[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(held_.get());
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0) return std::nullopt;
        const fs::path path(std::string(target, static_cast<std::size_t>(length)));
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0 || status.st_dev != device_ || status.st_ino != inode_) {
            return std::nullopt;
        }
        if (VaultIdentity::stored(path) != identity_) return std::nullopt;
        return path;
    }

    // Lets go of the session served (lock held).
    void retire() {
        parts_.reset();
        session_.reset();
        held_ = platform::FileDescriptor();
    }

    const Vault vault_;
    const std::optional<VaultSessionOptions::SeparateHistory> history_;
    const std::shared_ptr<const CallsUnderWay> calls_;
    std::mutex lock_;
    std::shared_ptr<VaultSession> session_;
    std::shared_ptr<AgentStack::Parts> parts_;
    platform::FileDescriptor held_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::optional<platform::Uuid> identity_;
    std::uint64_t opening_ = 0;
    std::string reason_;
    std::optional<std::string> lastLook_;
    bool absent_ = false;  // reason_ says the folder is not there
    bool closed_ = false;
};

}  // namespace

struct Served::Vaults {
    Vaults(Registry registry, fs::path journalDirectory,
           const std::optional<VaultSessionOptions::SeparateHistory>& history)
        : journalDirectory(std::move(journalDirectory)),
          home(registry.home ? std::optional(registry.home->url.string()) : std::nullopt),
          composition(AgentBindings{
              .versionCause = VersionCause::outside,
              .readsRichLinks = false,
              .journalFolder =
                  [folder = this->journalDirectory](VaultSession& session) {
                      return folder / VaultIdentity::ofPath(session.rootURL().string()).uuidString();
                  },
              .searchIndexNotice = [this](VaultSession& session) -> std::function<std::optional<std::string>()> {
                  for (const auto& entry : entries) {
                      if (entry->vault().url == session.rootURL()) {
                          return [entry = entry.get()] { return entry->indexNotice(); };
                      }
                  }
                  return {};
              },
          }) {
        for (const Vault& vault : registry.vaults) entries.push_back(std::make_unique<Entry>(vault, history, calls));
    }
    ~Vaults() { close(); }

    void openInBackground() {
        std::lock_guard guard(openerLock);
        if (opener.joinable() || closing) return;
        opener = std::thread([this] {
            for (const auto& entry : entries) {
                if (closing) return;
                (void)entry->refresh(composition);
            }
        });
    }

    void close() {
        std::thread opened;
        {
            std::lock_guard guard(openerLock);
            closing = true;
            opened = std::move(opener);
        }
        // An opening under way ends first; the opener finds every later vault closed.
        for (const auto& entry : entries) entry->close();
        if (opened.joinable()) opened.join();
    }

    const fs::path journalDirectory;
    const std::optional<std::string> home;
    const std::shared_ptr<CallsUnderWay> calls = std::make_shared<CallsUnderWay>();
    std::vector<std::unique_ptr<Entry>> entries;
    const AgentComposition composition;

    std::mutex openerLock;
    std::thread opener;
    std::atomic<bool> closing = false;
};

namespace {

AgentVaultTag tagOf(const Entry& entry) { return {entry.vault().url.string(), entry.vault().name}; }

// The workspace over the served vaults, made again from their parts whenever a vault is served
// from another session than before. Its prompt section and tool list are known without the parts,
// so that the answers to initialize and tools/list open no vault.
class ServedWorkspace final : public AgentWorkspace {
public:
    ServedWorkspace(std::shared_ptr<Served::Vaults> vaults, std::string crossVaultInstructions)
        : vaults_(std::move(vaults)), crossVaultInstructions_(std::move(crossVaultInstructions)) {
        // One vault is worked on through its own workspace, which adds no section.
        if (vaults_->entries.size() != 1) {
            std::vector<AgentVaultTag> tags;
            for (const auto& entry : vaults_->entries) tags.push_back(tagOf(*entry));
            promptSection_ = MultiVaultAgentWorkspace::promptSection(tags, vaults_->home, crossVaultInstructions_);
        }
    }

    // What either kind of workspace over the vaults lists.
    std::vector<AgentToolDefinition> definitions() override {
        if (vaults_->entries.empty()) return {};
        return AgentToolbox::definitions();
    }
    std::optional<std::string> promptSection() const override { return promptSection_; }

    AgentToolOutput run(const AgentToolCall& call, const platform::Uuid& turnID, AgentConversationContext& context,
                        const platform::CancellationToken& cancellation) override {
        struct Running {
            CallsUnderWay& calls;
            explicit Running(CallsUnderWay& under) : calls(under) { ++calls.running; }
            ~Running() {
                calls.lastEnded = std::chrono::steady_clock::now().time_since_epoch().count();
                --calls.running;
            }
        } running(*vaults_->calls);
        const auto built = current();
        if (vaults_->entries.size() == 1) {
            if (auto reason = vaults_->entries.front()->lastLook()) {
                return {"tool_error: " + *reason, {}};
            }
        }
        return built->workspace->run(call, turnID, context, cancellation);
    }
    std::vector<AgentCitation> citations(const platform::Uuid& turnID) override {
        return current()->workspace->citations(turnID);
    }
    std::vector<AgentNotePreview> notePreviews(const platform::Uuid& turnID) override {
        return current()->workspace->notePreviews(turnID);
    }
    bool changedTheVault(const platform::Uuid& turnID) override {
        return current()->workspace->changedTheVault(turnID);
    }
    std::vector<AgentVaultWriter::UndoOutcome> undoTurn(const platform::Uuid& turnID) override {
        return current()->workspace->undoTurn(turnID);
    }
    void restore(AgentConversationContext& context, const std::vector<AgentMessage>& messages) override {
        current()->workspace->restore(context, messages);
    }

private:
    struct Built {
        std::vector<std::uint64_t> openings;
        std::vector<std::shared_ptr<AgentStack::Parts>> parts;  // they keep their note stores alive
        std::unique_ptr<AgentWorkspace> workspace;
    };

    // The workspace over the parts served now.
    std::shared_ptr<const Built> current() {
        std::vector<std::uint64_t> openings;
        std::vector<std::shared_ptr<AgentStack::Parts>> parts;
        for (const auto& entry : vaults_->entries) {
            (void)entry->refresh(vaults_->composition);
            auto [served, opening] = entry->parts();
            parts.push_back(std::move(served));
            openings.push_back(opening);
        }
        std::lock_guard guard(lock_);
        if (built_ && built_->openings == openings) return built_;
        auto made = std::make_shared<Built>();
        made->openings = std::move(openings);
        if (vaults_->entries.size() == 1 && parts.front()) {
            const auto& one = *parts.front();
            made->workspace = std::make_unique<SingleVaultAgentWorkspace>(one.toolbox, one.journal, one.writer,
                                                                          AgentToolOutputCap::defaultCharacters);
        } else {
            std::vector<MultiVaultAgentWorkspace::Member> members;
            for (std::size_t index = 0; index < vaults_->entries.size(); ++index) {
                Entry* entry = vaults_->entries[index].get();
                // A vault whose folder was never there to open still has its place and name.
                const AgentStack::Parts held = parts[index] ? *parts[index] : AgentStack::Parts{};
                members.push_back({tagOf(*entry), held, [entry] { return entry->lastLook(); }});
            }
            made->workspace = std::make_unique<MultiVaultAgentWorkspace>(
                std::move(members), vaults_->home, AgentToolOutputCap::defaultCharacters, crossVaultInstructions_);
        }
        made->parts = std::move(parts);
        built_ = made;
        return made;
    }

    const std::shared_ptr<Served::Vaults> vaults_;
    const std::string crossVaultInstructions_;
    std::optional<std::string> promptSection_;
    std::mutex lock_;
    std::shared_ptr<const Built> built_;
};

}  // namespace

Served::Served(Registry registry, fs::path journalDirectory,
               const std::optional<VaultSessionOptions::SeparateHistory>& history)
    : vaults_(std::make_shared<Vaults>(std::move(registry), std::move(journalDirectory), history)) {}

Served::~Served() { close(); }

std::shared_ptr<AgentWorkspace> Served::workspace(const std::string& crossVaultInstructions) {
    return std::make_shared<ServedWorkspace>(vaults_, crossVaultInstructions);
}

void Served::openInBackground() { vaults_->openInBackground(); }

void Served::close() { vaults_->close(); }

std::shared_ptr<AgentWorkspace> workspace(const Registry& registry, const fs::path& journalDirectory,
                                          const std::string& crossVaultInstructions) {
    auto served = std::make_shared<Served>(registry, journalDirectory);
    auto made = served->workspace(crossVaultInstructions);
    struct Held {
        std::shared_ptr<Served> served;
        std::shared_ptr<AgentWorkspace> workspace;
    };
    auto held = std::make_shared<Held>(Held{std::move(served), std::move(made)});
    AgentWorkspace* workspace = held->workspace.get();
    return std::shared_ptr<AgentWorkspace>(held, workspace);
}

Vault::Vault(const fs::path& url, std::string name) : url(standardizedPath(url)), name(std::move(name)) {}

Registry registry(const platform::UserDefaults& defaults) {
    std::vector<fs::path> known;
    if (std::optional<nlohmann::json> paths = defaults.array(DefaultsKey::vaultPaths)) {
        for (const nlohmann::json& path : *paths) {
            if (path.is_string()) {
                known.emplace_back(path.get<std::string>());
            }
        }
    }
    const fs::path fallback = platform::homeDirectory() / "Documents" / "Tovu";
    auto pathAt = [&](std::string_view key) -> std::optional<fs::path> {
        std::optional<nlohmann::json> value = defaults.object(key);
        if (value && value->is_string()) {
            return fs::path(value->get<std::string>());
        }
        return std::nullopt;
    };
    VaultRegistry listed(known, pathAt(DefaultsKey::vaultPath), pathAt(DefaultsKey::defaultVaultPath), fallback);

    std::vector<fs::path> ordered = {standardizedPath(listed.active())};
    for (const fs::path& vault : listed.vaults()) {
        fs::path path = standardizedPath(vault);
        if (std::find(ordered.begin(), ordered.end(), path) == ordered.end()) {
            ordered.push_back(path);
        }
    }
    Registry result;
    for (const fs::path& path : ordered) {
        if (isReadableFolder(path)) {
            std::optional<std::string> name = VaultLayout::load(path).name;
            result.vaults.emplace_back(path, name ? *name : path.filename().string());
        }
    }
    const fs::path home = standardizedPath(listed.defaultVault());
    for (const Vault& vault : result.vaults) {
        if (vault.url == home) {
            result.home = vault;
            break;
        }
    }
    if (!result.home && !result.vaults.empty()) {
        result.home = result.vaults.front();
    }
    return result;
}

const std::vector<std::string>& toolNames() { return TovuMCPServer::toolNames(); }

}  // namespace tovu::OutsideAgentVaults
