#pragma once

#include "TovuCore/AgentChat/AgentChatState.h"
#include "TovuCore/AgentChat/AgentSession.h"
#include "TovuCore/AgentChat/AgentStack.h"
#include "TovuCore/AgentChat/ChatArchive.h"
#include "TovuCore/AgentChat/SingleVaultAgentWorkspace.h"
#include "TovuCore/Intelligence/IntelligenceService.h"
#include "TovuCore/LLM/CredentialStore.h"
#include "TovuCore/OpenAI/IntelligenceModel.h"
#include "TovuCore/Session/VaultSession.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuPlatform/queues/MainQueue.h"

#include "../Intelligence/ScriptedProvider.h"
#include "../LLM/LLMTestSupport.h"
#include "VaultManifest.h"

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovu::chattest {

namespace fs = std::filesystem;

// The model of a chat test: each call takes the next step of its script; a step may stream,
// ask for tools, block until released or throw. The requests are kept.
class ChatModel : public AgentModelClient {
public:
    using Step = std::function<AgentTurnResponse(const AgentTurnRequest&, const TextDeltaListener&)>;

    std::string provider() const override { return "chat-test"; }
    AgentTurnResponse respond(const AgentTurnRequest& request, const platform::CancellationToken& token) override {
        return respond(request, {}, token);
    }
    AgentTurnResponse respond(const AgentTurnRequest& request, const TextDeltaListener& onTextDelta,
                              const platform::CancellationToken&) override {
        Step step;
        {
            std::lock_guard guard(lock);
            requests.push_back(request);
            if (steps.empty()) throw std::runtime_error("the script has no further step");
            step = std::move(steps.front());
            steps.pop_front();
        }
        return step(request, onTextDelta);
    }
    void then(Step step) {
        std::lock_guard guard(lock);
        steps.push_back(std::move(step));
    }
    std::size_t calls() {
        std::lock_guard guard(lock);
        return requests.size();
    }

    std::mutex lock;
    std::deque<Step> steps;
    std::vector<AgentTurnRequest> requests;
};

// Streams the pieces, then answers with their text and the tool calls.
inline ChatModel::Step answer(std::vector<std::string> pieces, std::vector<AgentToolCall> calls = {}) {
    return [pieces, calls](const AgentTurnRequest&, const AgentModelClient::TextDeltaListener& onTextDelta) {
        std::string text;
        for (const auto& piece : pieces) {
            if (onTextDelta) onTextDelta(piece);
            text += piece;
        }
        AgentTurnResponse response;
        if (!text.empty()) response.text = text;
        response.toolCalls = calls;
        return response;
    };
}

template <typename Error>
ChatModel::Step failWith(Error error) {
    return [error](const AgentTurnRequest&, const AgentModelClient::TextDeltaListener&) -> AgentTurnResponse {
        throw error;
    };
}

// A gate a step waits at until the test opens it.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;
    void pass() {
        std::unique_lock guard(lock);
        ++waiting;
        changed.notify_all();
        changed.wait(guard, [&] { return open; });
    }
    void release() {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
    bool reached() {
        std::lock_guard guard(lock);
        return waiting > 0;
    }
};

// The real archive, with a chosen append failing: the failAt-th (from 1) of the records whose kind
// is failKind ("transcript", "shown"...), or of all records when failKind is empty.
class FailingArchive : public ChatArchiving {
public:
    explicit FailingArchive(std::shared_ptr<ChatArchive> real) : real_(std::move(real)) {}
    const fs::path& rootURL() const override { return real_->rootURL(); }
    void append(const ChatRecord& record, const platform::Uuid& chat,
                const std::function<ChatHeader()>& header) override {
        if (failKind.empty() || record.kind() == failKind) {
            if (++appends == failAt) throw ChatArchiveError("test.jsonl");
        }
        real_->append(record, chat, header);
    }
    std::vector<ChatFile> list() override { return real_->list(); }
    std::optional<ChatFile> readRelativePath(std::string_view path) override { return real_->readRelativePath(path); }
    std::optional<std::string> relativePath(const platform::Uuid& chat) const override {
        return real_->relativePath(chat);
    }

    std::atomic<int> appends{0};
    std::atomic<int> failAt{0};
    std::string failKind;

private:
    std::shared_ptr<ChatArchive> real_;
};

class SignedIn : public IntelligenceAccount {
public:
    std::atomic<bool> signedIn{true};
    bool hasOwnCredentials() const override { return true; }
    bool isSignedIn() const override { return signedIn; }
    void setOnChange(std::function<void()>) override {}
};

using agenttest::manifest;

// A controller on a manual main queue over a real vault session's agent parts and chat archive,
// with the scripted model behind the intelligence service.
struct ChatRig {
    testing::TemporaryDirectory folder;
    testing::ScopedEnvironment environment{{{"XDG_DATA_HOME", (folder.path() / "data").string()},
                                            {"XDG_CONFIG_HOME", (folder.path() / "config").string()},
                                            {"TOVU_AGENT_TRACE", std::nullopt}}};
    fs::path root = folder.path() / "Vault";
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::MainQueue main{clock};
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<platform::URLSession> urlSession = llmtest::loopbackSession();
    std::shared_ptr<ChatModel> model = std::make_shared<ChatModel>();
    std::shared_ptr<testing::ScriptedProvider> titles = std::make_shared<testing::ScriptedProvider>();
    std::shared_ptr<SignedIn> account = std::make_shared<SignedIn>();
    std::shared_ptr<IntelligenceModel> intelligence;
    std::shared_ptr<IntelligenceService> service;
    std::shared_ptr<VaultSession> vault;
    std::shared_ptr<AgentStack::Parts> parts;
    std::shared_ptr<FailingArchive> archive;
    std::shared_ptr<AgentChatState> chat;

    // The controller's streamed text spacing: none on the rig's clock, which stands still, so that
    // a piece a test waits for is not held until the test moves the clock.
    platform::Clock::Duration spacing = platform::Clock::Duration::zero();

    // Over the scripted model, or the given client; `hosted` offers the product's hosted service,
    // which the model uses once its switch is on and no credential is stored.
    // Without `opensVault` the vault folder is left to the test until it calls openExisting().
    explicit ChatRig(std::shared_ptr<AgentModelClient> client = nullptr,
                     std::shared_ptr<TovuServiceTokenSource> hosted = nullptr,
                     std::optional<platform::Clock::Duration> streamedTextSpacing = std::nullopt,
                     bool opensVault = true) {
        if (streamedTextSpacing) spacing = *streamedTextSpacing;
        fs::create_directories(folder.path() / "prefs");
        defaults = std::make_unique<platform::UserDefaults>(folder.path() / "prefs", "app.tovu.mac");
        titles->reply = "";
        IntelligenceModel::Connection connection;
        connection.session = urlSession.get();
        connection.main = &main;
        connection.retryDelays = {};
        intelligence = IntelligenceModel::make(*defaults, std::make_shared<InMemoryCredentialStore>(), nullptr,
                                               std::move(hosted), connection);
        IntelligenceService::RouteOptions routes{
            {IntelligenceRoute::openAI, {{titles}, client ? std::move(client) : model}}};
        service = IntelligenceService::make(IntelligenceRouter(), routes, account, *defaults);
        chat = AgentChatState::make(intelligence, service, *defaults, AgentChatState::Services{&main, spacing});
        if (opensVault) openVault();
    }
    ~ChatRig() {
        chat.reset();
        testing::settleMainQueue(main);
        parts.reset();
        if (vault) vault->close();
    }

    void openVault() {
        testing::writeFile(root / "Roof.md", "# Roof\n\nThe gutter leaks.\n");
        openExisting();
    }
    void openExisting() {
        vault = VaultSession::open(root);
        parts = agent(*vault);
        archive = std::make_shared<FailingArchive>(parts->archive);
        chat->reset(parts->toolbox, parts->writer, parts->journal, archive);
    }

    // What the title (and route) questions are answered with from now on; title tasks may be
    // asking meanwhile.
    void answerTitlesWith(std::string reply) {
        std::lock_guard guard(titles->lock);
        titles->reply = std::move(reply);
    }

    // Another controller over the same settings, service and vault.
    std::shared_ptr<AgentChatState> another() {
        auto made = AgentChatState::make(intelligence, service, *defaults, AgentChatState::Services{&main, spacing});
        made->reset(parts->toolbox, parts->writer, parts->journal, archive);
        return made;
    }

    template <typename Condition>
    bool until(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return testing::runMainQueueUntil(main, condition, limit);
    }

    // Sends into the conversation (or the active one) and runs the queue until the turn ended.
    bool send(const std::string& text, std::optional<platform::Uuid> conversation = std::nullopt,
              ChatScope scope = ChatScope::vault()) {
        std::optional<bool> taken;
        chat->send(text, scope, std::nullopt, std::nullopt, conversation, [&](bool value) { taken = value; });
        EXPECT_TRUE(until([&] { return taken.has_value(); }));
        return taken.value_or(false);
    }

    // The lines of the conversation's chat file as JSON, in order.
    std::vector<nlohmann::json> lines(const platform::Uuid& id) {
        std::vector<nlohmann::json> parsed;
        const auto path = parts->archive->relativePath(id);
        if (!path) return parsed;
        std::string text = testing::readFile(root / *path);
        std::size_t start = 0;
        while (start < text.size()) {
            const auto end = text.find('\n', start);
            parsed.push_back(nlohmann::json::parse(text.substr(start, end - start)));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return parsed;
    }
    // The "record" kinds of those lines, with the role of each shown one ("shown:user").
    std::vector<std::string> kinds(const platform::Uuid& id) {
        std::vector<std::string> found;
        for (const auto& line : lines(id)) {
            std::string kind = line["record"];
            if (kind == "shown") kind += ":" + line["role"].get<std::string>();
            if (kind == "transcript") kind += ":" + line["kind"].get<std::string>();
            found.push_back(kind);
        }
        return found;
    }
    // The same without the header lines after the first: a title's header comes whenever the
    // title is made.
    std::vector<std::string> body(const platform::Uuid& id) {
        auto found = kinds(id);
        if (!found.empty()) found.erase(std::remove(found.begin() + 1, found.end(), "header"), found.end());
        return found;
    }
    std::vector<std::string> texts(const platform::Uuid& id) {
        std::vector<std::string> found;
        if (const auto conversation = chat->conversation(id)) {
            for (const auto& message : conversation->messages) found.push_back(message->text);
        }
        return found;
    }
};

inline AgentToolCall createNote(const std::string& id, const std::string& title, const std::string& body) {
    return AgentToolCall{id, "create_note", nlohmann::json{{"title", title}, {"body", body}}.dump()};
}

}  // namespace tovu::chattest
