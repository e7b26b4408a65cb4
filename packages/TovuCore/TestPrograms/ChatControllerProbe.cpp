// Runs scripted chats through the chat controller as a separate process, so that tests can kill it
// with SIGKILL at any moment and look at the chat files it leaves.
//     ChatControllerProbe <vault> <settings folder> <run> <seed>
// Loads the vault's stored chats, then asks question after question, each into one of them or a
// new chat (at most six in all), until it is killed. Question n of run r reads "q<r>.<n>" and
// filler; the scripted model first reads "Roof.md" with read_file, then streams its reply
// "a<r>.<n>" and filler in pieces. After each turn has ended it writes the question's name and a
// line feed to standard output.
//     ChatControllerProbe <vault> <settings folder> <run> <seed> <port>
// With a port, the model is the real Responses client talking to a loopback server on that port:
// the probe loads the stored chats, asks "Plan the gutter" in a new chat, writes "asked" and runs
// the turn until it is killed (the server decides what the turn does and when it stalls).
#include "TovuCore/AgentChat/AgentChatState.h"
#include "TovuCore/AgentChat/AgentStack.h"
#include "TovuCore/Intelligence/IntelligenceService.h"
#include "TovuCore/LLM/CredentialStore.h"
#include "TovuCore/LLM/OpenAICredentialProvider.h"
#include "TovuCore/LLM/OpenAIUsageClient.h"
#include "TovuCore/OpenAI/IntelligenceModel.h"
#include "TovuCore/OpenAI/OpenAIResponsesClient.h"
#include "TovuCore/Session/VaultSession.h"
#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuPlatform/queues/MainQueue.h"

#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace {

using namespace tovu;

class SignedIn : public IntelligenceAccount {
public:
    bool hasOwnCredentials() const override { return true; }
    bool isSignedIn() const override { return true; }
    void setOnChange(std::function<void()>) override {}
};

// Answers a question with one read_file call, then with the reply, streamed in pieces.
class ScriptedModel : public AgentModelClient {
public:
    explicit ScriptedModel(unsigned seed) : random_(seed) {}
    std::string provider() const override { return "probe"; }
    AgentTurnResponse respond(const AgentTurnRequest& request, const platform::CancellationToken& token) override {
        return respond(request, {}, token);
    }
    AgentTurnResponse respond(const AgentTurnRequest& request, const TextDeltaListener& onTextDelta,
                              const platform::CancellationToken&) override {
        AgentTurnResponse response;
        if (request.messages.empty()) return response;
        const AgentMessage& last = request.messages.back();
        if (const auto* asked = std::get_if<AgentMessage::User>(&last.value)) {
            const std::string name = asked->text.substr(0, asked->text.find(' '));
            response.toolCalls = {{"call-" + name, "read_file", R"({"path":"Roof.md"})"}};
            return response;
        }
        const auto* result = std::get_if<AgentMessage::ToolResult>(&last.value);
        if (!result) return response;
        const std::string name = "a" + result->callID.substr(std::string_view("call-q").size());
        std::size_t pieces = 0, filler = 0;
        {
            std::lock_guard guard(lock_);
            pieces = 1 + random_() % 12;
            filler = random_() % 16 == 0 ? random_() % (32 * 1024) : random_() % 1500;
        }
        std::string text = name + " " + std::string(filler, 'r');
        const std::size_t step = text.size() / pieces + 1;
        for (std::size_t at = 0; at < text.size(); at += step) {
            if (onTextDelta) onTextDelta(text.substr(at, step));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        response.text = text;
        return response;
    }

private:
    std::mutex lock_;
    std::mt19937 random_;
};

class NoUsageLimit : public OpenAIUsageChecking {
public:
    OpenAIQuotaStatus quotaStatus(const ChatGPTTokens&) override { return {}; }
};

// The real Responses client with an API key, against the loopback server on `port`, without
// retry pauses.
std::shared_ptr<AgentModelClient> loopbackClient(platform::URLSession& session, int port) {
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    const OpenAIEndpoints endpoints{*platform::URL::parse(base + "/backend-api/codex"),
                                    *platform::URL::parse(base + "/v1"), *platform::URL::parse(base),
                                    "app_TESTCLIENTabcdefghijklmnop", *platform::URL::parse(base + "/hosted/v1")};
    auto provider = std::make_shared<OpenAICredentialProvider>(
        std::make_shared<InMemoryCredentialStore>(OpenAICredentialBundle{std::nullopt, "sk-test", std::nullopt}),
        session, std::make_shared<NoUsageLimit>(), true, nullptr, false, endpoints);
    return std::make_shared<OpenAIResponsesClient>(provider, session, std::vector<double>{0, 0, 0}, endpoints);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::cerr << "usage: ChatControllerProbe <vault> <settings folder> <run> <seed> [<port>]\n";
        return 2;
    }
    const std::string run = argv[3];
    const auto seed = static_cast<unsigned>(std::stoul(argv[4]));
    const bool overTheWire = argc == 6;
    platform::MainQueue main;
    platform::UserDefaults defaults(argv[2], "app.tovu.mac");
    IntelligenceModel::Connection connection;
    connection.main = &main;
    auto intelligence =
        IntelligenceModel::make(defaults, std::make_shared<InMemoryCredentialStore>(), nullptr, nullptr, connection);
    platform::URLSessionConfiguration configuration;
    const auto urlSession = TovuNetwork::session(configuration);
    std::shared_ptr<AgentModelClient> model;
    if (overTheWire) {
        model = loopbackClient(*urlSession, std::stoi(argv[5]));
    } else {
        model = std::make_shared<ScriptedModel>(seed);
    }
    IntelligenceService::RouteOptions routes{{IntelligenceRoute::openAI, {{}, model}}};
    auto service = IntelligenceService::make(IntelligenceRouter(), routes, std::make_shared<SignedIn>(), defaults);
    auto chat = AgentChatState::make(intelligence, service, defaults, AgentChatState::Services{&main, std::nullopt});
    auto session = VaultSession::open(argv[1]);
    auto parts = agent(*session);
    chat->reset(parts->toolbox, parts->writer, parts->journal, parts->archive);

    const auto runUntil = [&](const std::function<bool()>& condition) {
        while (!condition()) {
            if (main.runDue() == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    };
    bool loaded = false;
    chat->loadStoredChats([&] { loaded = true; });
    runUntil([&] { return loaded; });

    if (overTheWire) {
        const auto into = chat->newConversation(ChatScope::vault());
        chat->send("Plan the gutter", ChatScope::vault(), std::nullopt, std::nullopt, into, [](bool) {});
        const std::string asked = "asked\n";
        if (::write(STDOUT_FILENO, asked.data(), asked.size()) != static_cast<ssize_t>(asked.size())) return 1;
        runUntil([] { return false; });
    }

    std::mt19937 random(seed);
    for (int number = 1;; ++number) {
        std::optional<platform::Uuid> into;
        const auto& conversations = chat->conversations();
        if (conversations.size() < 6 && (conversations.empty() || random() % 3 == 0)) {
            into = chat->newConversation(ChatScope::vault());
        } else {
            into = conversations[random() % conversations.size()]->id;
        }
        const std::string name = "q" + run + "." + std::to_string(number);
        const std::size_t filler = random() % 16 == 0 ? random() % (32 * 1024) : random() % 600;
        bool ended = false;
        chat->send(name + " " + std::string(filler, 'q'), ChatScope::vault(), std::nullopt, std::nullopt, into,
                   [&](bool) { ended = true; });
        runUntil([&] {
            const auto conversation = chat->conversation(*into);
            return ended && conversation && !conversation->isResponding;
        });
        const std::string ack = name + "\n";
        if (::write(STDOUT_FILENO, ack.data(), ack.size()) != static_cast<ssize_t>(ack.size())) return 1;
    }
}
