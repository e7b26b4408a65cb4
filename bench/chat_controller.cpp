// The chat controller's hot paths at real sizes:
// - a reply streamed as 20,000 pieces into one conversation among 1,000 conversations of 200
//   messages each: the main queue's time for each piece, its p50 and p99 (goal: p99 under 50 µs),
//   and how often the listing announced meanwhile (goal: never);
// - loadStoredChats() of 1,000 chat files (about 60 MB) beside `jq -c . >/dev/null` over the same
//   files, both pinned to the same cores and timed alternately; the ratio is jq's wall time over
//   ours (goal: at least 1), and the longest main-queue turn during the load (goal: under 5 ms);
// - end to end: a question sent through the controller to the real Responses client reading an
//   answer of 20,000 events from a loopback fake, until the turn has ended and its records are in
//   the chat file, beside the bare client's respond() on the same stream, timed alternately on
//   the same cores; "oursOverBare" is our wall time over the bare client's (goal: at most 1.10).
#include "TovuCore/AgentChat/AgentChatState.h"
#include "TovuCore/AgentChat/AgentWorkspace.h"
#include "TovuCore/AgentChat/ChatArchive.h"
#include "TovuCore/Intelligence/IntelligenceService.h"
#include "TovuCore/LLM/CredentialStore.h"
#include "TovuCore/OpenAI/IntelligenceModel.h"
#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuPlatform/queues/MainQueue.h"

#include "ChatProse.h"
#include "OpenAIBenchClient.h"
#include "ResponsesFake.h"
#include "ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace tovu;

using bench::chatProse;
using bench::pinToChatCores;

double since(std::chrono::steady_clock::time_point started) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// A workspace with no tools: the turn only streams.
class Bare : public AgentWorkspace {
public:
    std::vector<AgentToolDefinition> definitions() override { return {}; }
    std::optional<std::string> promptSection() const override { return std::nullopt; }
    AgentToolOutput run(const AgentToolCall&, const platform::Uuid&, AgentConversationContext&,
                        const platform::CancellationToken&) override {
        return {};
    }
    std::vector<AgentCitation> citations(const platform::Uuid&) override { return {}; }
    std::vector<AgentNotePreview> notePreviews(const platform::Uuid&) override { return {}; }
    bool changedTheVault(const platform::Uuid&) override { return false; }
    std::vector<AgentVaultWriter::UndoOutcome> undoTurn(const platform::Uuid&) override { return {}; }
    void restore(AgentConversationContext&, const std::vector<AgentMessage>&) override {}
};

class SignedIn : public IntelligenceAccount {
public:
    bool hasOwnCredentials() const override { return true; }
    bool isSignedIn() const override { return true; }
    void setOnChange(std::function<void()>) override {}
};

// Streams its pieces one at a time, each once the main queue has taken the one before.
class Streamer : public AgentModelClient {
public:
    explicit Streamer(int pieces) : pieces_(pieces) {}
    std::string provider() const override { return "bench"; }
    AgentTurnResponse respond(const AgentTurnRequest& request, const platform::CancellationToken& token) override {
        return respond(request, {}, token);
    }
    AgentTurnResponse respond(const AgentTurnRequest&, const TextDeltaListener& onTextDelta,
                              const platform::CancellationToken&) override {
        for (int piece = 0; piece < pieces_; ++piece) {
            {
                std::unique_lock guard(lock);
                taken.wait(guard, [&] { return acknowledged == posted; });
                ++posted;
            }
            onTextDelta("word ");
        }
        // The turn's end comes after the last piece was taken, not with it.
        {
            std::unique_lock guard(lock);
            taken.wait(guard, [&] { return acknowledged == posted; });
        }
        AgentTurnResponse response;
        response.text = "done";
        return response;
    }
    void acknowledge() {
        std::lock_guard guard(lock);
        acknowledged = posted;
        taken.notify_all();
    }

    std::mutex lock;
    std::condition_variable taken;
    int posted = 0;
    int acknowledged = 0;

private:
    int pieces_;
};

// One controller on its own main queue, driven by the benchmark's thread.
struct Controller {
    bench::ScratchFolder folder{"tovu-bench-chat-controller"};
    platform::MainQueue main;
    platform::UserDefaults defaults{folder.path(), "app.tovu.mac"};
    std::shared_ptr<IntelligenceModel> intelligence;
    std::shared_ptr<IntelligenceService> service;
    std::shared_ptr<AgentChatState> chat;

    explicit Controller(std::shared_ptr<AgentModelClient> client,
                        std::optional<platform::Clock::Duration> streamedTextSpacing = std::nullopt) {
        IntelligenceModel::Connection connection;
        connection.main = &main;
        intelligence = IntelligenceModel::make(defaults, std::make_shared<InMemoryCredentialStore>(), nullptr, nullptr,
                                               connection);
        IntelligenceService::RouteOptions routes{{IntelligenceRoute::openAI, {{}, std::move(client)}}};
        service = IntelligenceService::make(IntelligenceRouter(), routes, std::make_shared<SignedIn>(), defaults);
        chat =
            AgentChatState::make(intelligence, service, defaults, AgentChatState::Services{&main, streamedTextSpacing});
    }
    ~Controller() {
        chat.reset();
        for (int round = 0; round < 50; ++round) {
            main.runDue();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

void BM_StreamedPiecesAmongAThousandChats(benchmark::State& state) {
    pinToChatCores();
    constexpr int pieces = 20000;
    std::vector<double> samples;
    int announced = 0;
    for (auto _ : state) {
        auto streamer = std::make_shared<Streamer>(pieces);
        // Without spacing between hand-offs: the streamer waits for each piece to be taken, so
        // spacing would only add idle time between the steps measured, each of one piece.
        Controller controller(streamer, platform::Clock::Duration::zero());
        auto& chat = *controller.chat;
        chat.reset(std::make_shared<Bare>(), nullptr);
        // The streaming chat last in the list, so every lookup walks all of it.
        const platform::Uuid streaming = chat.newConversation(ChatScope::vault());
        std::mt19937 random(4);
        for (int conversation = 0; conversation < 1000; ++conversation) {
            const platform::Uuid id = conversation == 0 ? streaming : chat.newConversation(ChatScope::vault());
            for (int message = 0; message < 200; ++message) {
                const auto role =
                    message % 2 == 0 ? AgentChatState::Message::Role::user : AgentChatState::Message::Role::assistant;
                chat.appendForTesting(AgentChatState::Message::make(role, chatProse(random, 300), Date::now()), id,
                                      false);
            }
        }
        chat.select(streaming);
        bool ended = false;
        chat.send("Tell me everything", ChatScope::vault(), std::nullopt, std::nullopt, streaming,
                  [&](bool) { ended = true; });
        // Counted while pieces stream, after the turn's start and before its end.
        bool streamingNow = false;
        const int token = chat.listing().addObserver([&] { announced += streamingNow ? 1 : 0; });
        std::size_t length = 0;
        int seen = 0;
        while (!ended) {
            if (!controller.main.nextDue()) {
                std::this_thread::yield();
                continue;
            }
            streamingNow = seen > 0 && seen < pieces;
            const auto started = std::chrono::steady_clock::now();
            controller.main.runDue();
            const double took = since(started);
            const auto conversation = chat.conversation(streaming);
            const auto& last = conversation->messages.back();
            if (last->role == AgentChatState::Message::Role::assistant && last->text.size() > length && seen < pieces &&
                conversation->isResponding) {
                length = last->text.size();
                ++seen;
                samples.push_back(took);
                streamer->acknowledge();
            }
        }
        chat.listing().removeObserver(token);
        state.counters["pieces"] = seen;
    }
    // The first and last pieces share their turn with the turn's own steps.
    state.counters["p50_us"] = bench::percentile(samples, 0.5) * 1e6;
    state.counters["p99_us"] = bench::percentile(samples, 0.99) * 1e6;
    state.counters["listing_announcements"] = announced;
}
BENCHMARK(BM_StreamedPiecesAmongAThousandChats)->Iterations(1)->Unit(benchmark::kMillisecond);

// 1,000 chat files of about 60 KB each, made once.
const fs::path& storedChats() {
    static bench::ScratchFolder folder("tovu-bench-chat-load");
    static const fs::path vault = [] {
        // Written as the controller keeps them: each turn its question and reply shown, its
        // transcript with one tool result, and its timing.
        std::mt19937 random(5);
        ChatArchive archive(folder.path());
        for (int chat = 0; chat < 1000; ++chat) {
            ChatHeader header{1,
                              platform::Uuid::random(),
                              chatProse(random, 30),
                              "gpt-6-luna",
                              Date::fromUnix(1.7e9 + chat * 3600.0),
                              chatProse(random, 2000),
                              ChatScope::vault()};
            archive.begin(header);
            const auto keep = [&](ChatRecord record) { archive.append(record, header.id, [&] { return header; }); };
            for (int turn = 0; turn < 6; ++turn) {
                const auto asked = AgentChatState::Message::make(AgentChatState::Message::Role::user,
                                                                 chatProse(random, 200), header.createdAt);
                auto replied = AgentChatState::Message::make(AgentChatState::Message::Role::assistant,
                                                             chatProse(random, 1500), header.createdAt);
                replied.toolsUsed = {"read_file"};
                keep({asked.stored()});
                keep({AgentMessage{AgentMessage::User{asked.text}}});
                keep({AgentMessage{
                    AgentMessage::Assistant{std::nullopt, {{"c1", "read_file", R"({"path":"Roof.md"})"}}}}});
                keep({AgentMessage{AgentMessage::ToolResult{"c1", "read_file", chatProse(random, 6000), {}}}});
                keep({AgentMessage{AgentMessage::Assistant{replied.text, {}}}});
                keep({replied.stored()});
                AgentTurnTiming timing;
                timing.turnID = platform::Uuid::random();
                timing.startedAt = header.createdAt;
                timing.seconds = 3.5;
                keep({timing});
            }
        }
        return folder.path();
    }();
    return vault;
}

void BM_LoadStoredChatsBesideJq(benchmark::State& state) {
    const auto& vault = storedChats();
    pinToChatCores();
    const std::string command =
        bench::chatCoresTaskset() + "jq -c . '" + (vault / "Chats").string() + "'/*.jsonl >/dev/null";
    double longestTurn = 0;
    std::size_t loaded = 0;
    bool failed = false;
    const auto load = [&] {
        Controller controller(nullptr);
        controller.chat->reset(std::make_shared<Bare>(), std::make_shared<ChatArchive>(vault));
        bool done = false;
        const auto started = std::chrono::steady_clock::now();
        controller.chat->loadStoredChats([&] { done = true; });
        while (!done) {
            const auto turn = std::chrono::steady_clock::now();
            if (controller.main.runDue() > 0) longestTurn = std::max(longestTurn, since(turn));
            std::this_thread::yield();
        }
        const double took = since(started);
        loaded = controller.chat->conversations().size();
        return took;
    };
    const auto jq = [&] {
        const auto started = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) failed = true;
        return since(started);
    };
    const auto [ours, peer] = bench::timeAlternately(state, load, jq);
    if (failed) {
        state.SkipWithError("jq did not run");
        return;
    }
    state.counters["chats"] = static_cast<double>(loaded);
    state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
    state.counters["jq_s"] = peer / static_cast<double>(state.iterations());
    state.counters["ratio"] = peer / ours;
    state.counters["longest_main_turn_ms"] = longestTurn * 1e3;
}
BENCHMARK(BM_LoadStoredChatsBesideJq)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

// Runs the controller's main queue as a host's event loop does: asleep until an item is posted,
// and woken only when asleep, so that a post while it runs costs the posting thread no system call.
class MainLoop {
public:
    explicit MainLoop(platform::MainQueue& main) : main_(main) {
        main_.setWakeHandler([this] {
            pending_.store(true);
            if (sleeping_.load()) {
                std::lock_guard guard(lock_);
                woken_.notify_one();
            }
        });
    }
    ~MainLoop() { main_.setWakeHandler(nullptr); }
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    void runUntil(const bool& done) {
        while (!done) {
            main_.runDue();
            if (pending_.exchange(false)) continue;
            std::unique_lock guard(lock_);
            sleeping_.store(true);
            woken_.wait_for(guard, std::chrono::milliseconds(1), [&] { return pending_.load(); });
            sleeping_.store(false);
        }
    }

private:
    platform::MainQueue& main_;
    std::mutex lock_;
    std::condition_variable woken_;
    std::atomic<bool> pending_{false};
    std::atomic<bool> sleeping_{false};
};

void BM_EndToEndBesideTheBareClient(benchmark::State& state) {
    pinToChatCores();
    // Made once: the fake's own work is not what is compared.
    const auto events = bench::answerEvents(20'000 - 6, bench::wordOf);
    bench::FakeService fake([&] { return events; });
    bench::OpenAIBenchClient bare(fake.baseURL());
    bench::OpenAIBenchClient served(fake.baseURL());
    bench::ScratchFolder vault("tovu-bench-chat-end-to-end");
    Controller controller(served.client);
    auto& chat = *controller.chat;
    chat.reset(std::make_shared<Bare>(), std::make_shared<ChatArchive>(vault.path()));
    MainLoop loop(controller.main);
    std::size_t oursText = 0, bareText = 0;
    const std::string question = "Tell me everything about the meetings";
    const auto ours = [&] {
        const auto started = std::chrono::steady_clock::now();
        const platform::Uuid id = chat.newConversation(ChatScope::vault());
        bool ended = false;
        chat.send(question, ChatScope::vault(), std::nullopt, std::nullopt, id, [&](bool) { ended = true; });
        loop.runUntil(ended);
        const double took = since(started);
        oursText = chat.conversation(id)->messages.back()->text.size();
        return took;
    };
    const auto peer = [&] {
        const auto started = std::chrono::steady_clock::now();
        AgentTurnRequest request;
        request.instructions = "Answer.";
        request.messages = {AgentMessage{AgentMessage::User{question}}};
        request.model = "gpt-6-luna";
        std::size_t handed = 0;
        const auto response = bare.client->respond(
            request, [&](std::string_view piece) { handed += piece.size(); }, platform::CancellationToken());
        benchmark::DoNotOptimize(response);
        bareText = handed;
        return since(started);
    };
    // Each side's times, and the ratio of each pair run one after the other: the machine is shared,
    // so the median of the pairs says more than the totals.
    std::vector<double> oursTimes, bareTimes, ratios;
    bench::timeAlternately(
        state,
        [&] {
            oursTimes.push_back(ours());
            return oursTimes.back();
        },
        [&] {
            bareTimes.push_back(peer());
            return bareTimes.back();
        });
    for (std::size_t pair = 0; pair < oursTimes.size() && pair < bareTimes.size(); ++pair) {
        ratios.push_back(oursTimes[pair] / bareTimes[pair]);
    }
    // Both read the whole answer (ours without the spaces it trims).
    if (oursText + 1 < bareText || bareText == 0) {
        state.SkipWithError("a side did not read the whole answer");
        return;
    }
    state.counters["ours_ms"] = bench::percentile(oursTimes, 0.5) * 1e3;
    state.counters["bare_ms"] = bench::percentile(bareTimes, 0.5) * 1e3;
    state.counters["oursOverBare"] = bench::percentile(ratios, 0.5);
}
BENCHMARK(BM_EndToEndBesideTheBareClient)->Iterations(16)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
