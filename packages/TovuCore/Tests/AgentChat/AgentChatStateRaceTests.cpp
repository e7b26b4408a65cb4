/*
 * Drives the chat controller through random schedules of sends, resends, reconnect retries, spoken
 * requests, undos and resets while a slow model answers from other threads. Each completion handed
 * to the controller gets a ticket, and at the end of a schedule each ticket must have been called
 * exactly once. The test thread alone picks the steps and pumps the main queue, so work in flight
 * lands between steps at varying points. Conversations dropped by a reset must not come back, and
 * those that remain must alternate question and answer.
 */
#include "AgentChatStateFixture.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace tovu {
namespace {

using namespace chattest;
using Role = AgentChatState::Message::Role;
using platform::Uuid;

// A slow model that answers, fails for want of a connection, or writes a note first, at random.
class SlowModel : public AgentModelClient {
public:
    std::string provider() const override { return "slow"; }
    AgentTurnResponse respond(const AgentTurnRequest& request, const platform::CancellationToken& token) override {
        return respond(request, {}, token);
    }
    AgentTurnResponse respond(const AgentTurnRequest& request, const TextDeltaListener& onTextDelta,
                              const platform::CancellationToken&) override {
        int roll = 0;
        int pause = 0;
        {
            // Turns of different conversations can ask at the same time, and the generator is not
            // made for concurrent use. Both numbers are drawn under the lock, and the sleep comes
            // after it so that one slow turn does not hold up another.
            std::lock_guard guard(lock_);
            roll = std::uniform_int_distribution<int>(0, 99)(random_);
            pause = std::uniform_int_distribution<int>(0, 3)(random_);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        AgentTurnResponse response;
        // A request that ends in a tool result is the second pass of a turn. It gets a plain
        // answer, so a turn makes at most one tool call and cannot go on for ever.
        const bool afterTool = !request.messages.empty() &&
                               std::holds_alternative<AgentMessage::ToolResult>(request.messages.back().value);
        // Of a hundred rolls on a first pass, 0 to 24 lose the connection, 25 to 39 write a note
        // and 40 to 99 answer. The connection error is the kind that gives retryAfterReconnect
        // something to do.
        if (!afterTool && roll < 25) throw platform::URLError(platform::URLErrorCode::networkConnectionLost);
        if (!afterTool && roll < 40) {
            // The random part of the title keeps notes from different turns and schedules apart,
            // since they share one vault.
            response.toolCalls.push_back(
                createNote("c" + std::to_string(roll), "Note " + Uuid::random().uuidString(), "x\n"));
            return response;
        }
        if (onTextDelta) {
            onTextDelta("Answer ");
            onTextDelta("given.");
        }
        response.text = "Answer given.";
        return response;
    }
    void seed(unsigned value) {
        std::lock_guard guard(lock_);
        random_.seed(value);
    }

private:
    std::mutex lock_;
    std::mt19937 random_;
};

// Questions and their answers take turns in every conversation; only a question whose turn never
// ran (a spoken request not answered) may stand alone at the end.
void expectTakingTurns(const AgentChatState::Conversation& conversation) {
    const auto& messages = conversation.messages;
    for (std::size_t at = 0; at < messages.size(); ++at) {
        // Positions 0, 2, 4 and so on must be questions. A failure notice counts as an answer, so
        // question, failure, question, answer passes, while two questions in a row fail at the
        // second.
        const bool question = messages[at]->role == Role::user;
        EXPECT_EQ(question, at % 2 == 0) << conversation.id.uuidString() << " at " << at;
    }
}

// Two hundred schedules in eight shards of 25, each its own test, so that they run side by side:
// one after another they took minutes under the sanitizers. SEED=n runs the schedules from seed
// n on, shard k taking n + 25k to n + 25k + 24.
constexpr unsigned schedulesPerShard = 25;

class AgentChatStateRaces : public ::testing::TestWithParam<unsigned> {};

TEST_P(AgentChatStateRaces, SeededSchedulesKeepOneTurnPerConversationAndResumeEveryWaiterOnce) {
    const auto slow = std::make_shared<SlowModel>();
    ChatRig rig(slow);
    auto& chat = *rig.chat;
    // With SEED=100, shard 3 starts at 100 + 3 * 25 = 175 and runs 175 to 199. Without SEED each
    // shard draws its own start, which is printed below so that a failing run can be repeated.
    const unsigned base =
        (std::getenv("SEED") ? std::stoul(std::getenv("SEED")) : static_cast<unsigned>(std::random_device{}())) +
        GetParam() * schedulesPerShard;
    std::printf("race schedules from seed %u\n", base);
    int finishedTurns = 0;
    for (unsigned schedule = 0; schedule < schedulesPerShard; ++schedule) {
        const unsigned seed = base + schedule;
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The model and the steps start from the same seed, but thread timing still varies, so a
        // repeated seed need not give the same interleaving.
        slow->seed(seed);
        std::mt19937 random(seed);
        // Gives 0 to below - 1, so below must be at least 1. The callers index lists with it, and
        // those are never empty here.
        const auto pick = [&](int below) { return std::uniform_int_distribution<int>(0, below - 1)(random); };

        chat.reset(rig.parts->toolbox, rig.parts->writer, rig.parts->journal, rig.archive);
        // Typed questions go to the two chats; spoken requests are answered in their own.
        std::vector<Uuid> live{chat.newConversation(ChatScope::vault()), chat.newConversation(ChatScope::vault())};
        // Holds the two typed chats plus each spoken conversation once it has begun. Steps that
        // may hit either kind pick from this list, while typed questions pick from live.
        std::vector<Uuid> every = live;
        std::set<Uuid> dropped;
        int issued = 0;
        // Shared with the callbacks, so one that is called late still has a map to count in and
        // shows up as a second call.
        auto completions = std::make_shared<std::map<int, int>>();
        const auto waiter = [&] {
            const int ticket = issued++;
            (*completions)[ticket] = 0;
            return [completions, ticket] { ++(*completions)[ticket]; };
        };
        // Picks a random message of the role, or nothing when the conversation is gone or has
        // none.
        const auto someMessage = [&](const Uuid& id, Role role) -> std::optional<Uuid> {
            const auto conversation = chat.conversation(id);
            if (!conversation) return std::nullopt;
            std::vector<Uuid> found;
            for (const auto& message : conversation->messages) {
                if (message->role == role) found.push_back(message->id);
            }
            if (found.empty()) return std::nullopt;
            return found[static_cast<std::size_t>(pick(static_cast<int>(found.size())))];
        };
        const auto check = [&] {
            for (const auto& conversation : chat.conversations()) EXPECT_FALSE(dropped.contains(conversation->id));
            for (const auto& [id, state] : chat.listing().states()) EXPECT_FALSE(dropped.contains(id));
        };

        for (int step = 0; step < 14; ++step) {
            const Uuid typed = live[static_cast<std::size_t>(pick(static_cast<int>(live.size())))];
            const Uuid target = every[static_cast<std::size_t>(pick(static_cast<int>(every.size())))];
            // Ranges out of 100: 30 send, 15 resend, 10 retry, 10 begin a spoken request, 10
            // answer one, 10 undo, 5 reset. The last 10 start nothing and only let the queue run.
            const int kind = pick(100);
            if (kind < 30) {
                auto done = waiter();
                chat.send("Question " + std::to_string(step), ChatScope::vault(), std::nullopt, std::nullopt, typed,
                          [done](bool) { done(); });
            } else if (kind < 45) {
                auto done = waiter();
                // Sometimes with a question typed while the resend waits for its file and session.
                const bool typedMeanwhile = pick(2) == 0;
                const Uuid where = typedMeanwhile ? typed : target;
                // Mostly the question a failure ends the chat with: the resend that waits longest.
                auto question = someMessage(where, Role::user);
                if (const auto conversation = chat.conversation(where); conversation && pick(4) != 0) {
                    const auto& messages = conversation->messages;
                    // The size test comes first because size() - 2 would wrap around on a shorter
                    // list.
                    if (messages.size() >= 2 && messages.back()->role == Role::failure)
                        question = messages[messages.size() - 2]->id;
                }
                // An unknown id stands in when there is no question, because a refused resend has
                // to call its waiter too.
                chat.resend(question.value_or(Uuid::random()), where, std::nullopt, std::nullopt, done);
                if (typedMeanwhile) {
                    auto sent = waiter();
                    chat.send("Typed meanwhile", ChatScope::vault(), std::nullopt, std::nullopt, where,
                              [sent](bool) { sent(); });
                }
            } else if (kind < 55) {
                chat.retryAfterReconnect(waiter());
            } else if (kind < 65) {
                auto done = waiter();
                chat.beginSpokenRequest("Spoken " + std::to_string(step), [&, done](auto begun) {
                    // Runs on a later pump of the queue and writes to a local by reference, which
                    // is one reason the schedule waits for its tickets before it ends.
                    if (begun) every.push_back(begun->first);
                    done();
                });
            } else if (kind < 75) {
                auto done = waiter();
                chat.answerSpokenRequest(target, std::nullopt, std::nullopt, [done](auto) { done(); });
            } else if (kind < 85) {
                chat.select(target);
                std::optional<Uuid> turn;
                if (const auto conversation = chat.conversation(target)) {
                    for (const auto& message : conversation->messages) {
                        if (message->undoableTurn) turn = message->undoableTurn;
                    }
                }
                chat.undo(turn.value_or(Uuid::random()), waiter());
            } else if (kind < 90) {
                // Noted before the reset, while the list still names them. From here on check()
                // fails if late work brings one of them back.
                for (const auto& conversation : chat.conversations()) dropped.insert(conversation->id);
                chat.reset(rig.parts->toolbox, rig.parts->writer, rig.parts->journal, rig.archive);
                live = {chat.newConversation(ChatScope::vault()), chat.newConversation(ChatScope::vault())};
                every = live;
            }
            // Let some of the work under way reach the main queue before the next step.
            for (int turn = pick(40); turn > 0; --turn) {
                rig.main.runDue();
                // The pause, up to 399 microseconds, gives the worker threads time to post, so
                // steps meet turns at different stages.
                std::this_thread::sleep_for(std::chrono::microseconds(pick(400)));
            }
            check();
        }
        const auto allDone = [&] {
            for (const auto& [ticket, count] : *completions) {
                if (count == 0) return false;
            }
            return true;
        };
        ASSERT_TRUE(rig.until(allDone, std::chrono::seconds(60)));
        // All tickets are called by now, but a second call could still be queued. Settling first
        // lets it be counted.
        testing::settleMainQueue(rig.main);
        for (const auto& [ticket, count] : *completions) EXPECT_EQ(count, 1) << "waiter " << ticket;
        check();
        for (const auto& conversation : chat.conversations()) {
            EXPECT_FALSE(conversation->isResponding);
            expectTakingTurns(*conversation);
            // Integer division leaves out a lone question at the end: three messages count as one
            // finished turn.
            finishedTurns += static_cast<int>(conversation->messages.size() / 2);
        }
        if (::testing::Test::HasFailure()) break;
    }
    // Guards against a run that passes because nothing happened: 25 schedules must finish at least
    // 26 turns between them.
    EXPECT_GT(finishedTurns, static_cast<int>(schedulesPerShard));
}

// Range leaves out its end, so the parameters are 0 to 7.
INSTANTIATE_TEST_SUITE_P(Shards, AgentChatStateRaces, ::testing::Range(0u, 8u));

}  // namespace
}  // namespace tovu
