/*
 * Runs the settings model for language model access against a loopback server, a credential store
 * that can be made to fail, and a main queue driven by the test. An action starts work on
 * background threads, whose outcome comes back through the main queue, so a test has to run that
 * queue before it can see a result. make builds the model from the fixture's current defaults,
 * store and services. Providers and chosen-model boxes taken from the model share its state and
 * must follow later choices without being made again.
 */
#include "TovuCore/OpenAI/IntelligenceModel.h"

#include "../LLM/LLMTestSupport.h"

#include "TovuCore/LLM/OpenAIAPIHost.h"
#include "TovuCore/OpenAI/OpenAIProvider.h"
#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuPlatform/queues/CancellationToken.h"
#include "TovuPlatform/queues/Clock.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuTestSupport/LoopbackServer.h"
#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tovu {
namespace {

using Field = IntelligenceModel::Field;
using Status = IntelligenceModel::Status;
using Message = IntelligenceModel::Message;
using nlohmann::json;

// Offers the hosted service with a fixed token and ignores the argument of accessToken. The flag
// is atomic because it may be read on a background thread while the test thread owns the object.
class Hosted : public TovuServiceTokenSource {
public:
    bool isSupported() const override { return supported; }
    std::string accessToken(bool) override { return "hosted-token"; }
    std::atomic<bool> supported = true;
};

// A browser sign-in the test finishes: it blocks until the test hands out tokens or cancels it.
class FakeLogin : public InteractiveOpenAILogin {
public:
    ChatGPTTokens signIn() override {
        std::unique_lock lock(mutex);
        // Announced before the wait, so that waitUntilStarted can return while the sign-in is
        // still open.
        started = true;
        changed.notify_all();
        // The predicate looks at stored state, so tokens or a cancellation that arrive before the
        // wait are not lost, and a spurious wake-up does not end it.
        changed.wait(lock, [this] { return tokens.has_value() || cancelled; });
        // Checked before the tokens, so a cancellation wins if both have been set.
        if (cancelled) throw platform::CancellationError();
        return *tokens;
    }
    void cancel() override {
        std::lock_guard lock(mutex);
        cancelled = true;
        changed.notify_all();
    }
    void finish(ChatGPTTokens given) {
        std::lock_guard lock(mutex);
        tokens = std::move(given);
        changed.notify_all();
    }
    void waitUntilStarted() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return started; });
    }
    // Guards started, cancelled and tokens, which the test thread and the sign-in's thread both
    // use.
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool cancelled = false;
    std::optional<ChatGPTTokens> tokens;
};

// Built at each call, so the time an hour ahead still lies in the future when a test uses it. The
// values are positional and must follow the member order of ChatGPTTokens.
ChatGPTTokens signedInTokens() {
    return {
        "access-chatgpt", "refresh-chatgpt", "", "acct-1", "ada@example.com", "plus", Date::now().addingSeconds(3600),
        Date::now()};
}

// Model lists on a loopback server: the public API, the ChatGPT backend and a custom host.
struct ModelLists {
    // The handlers run on the server's threads while the test changes the bodies, hence the lock
    // in each. A body is read when its request arrives, so setAPI and setCustom take effect with
    // the next refresh.
    ModelLists() {
        server.routes().Get("/v1/models", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex);
            response.set_content(apiBody, "application/json");
        });
        server.routes().Get("/backend-api/codex/models", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex);
            response.set_content(chatBody, "application/json");
        });
        server.routes().Get("/custom/v1/models", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            // A request without the header stores an empty text, which is how a test sees that no
            // key was sent.
            customAuthorization = request.get_header_value("Authorization");
            response.set_content(customBody, "application/json");
        });
        // Text tasks of the providers the model makes: the model each asked for, by path.
        for (const char* path : {"/v1/responses", "/hosted/v1/intelligence/responses"}) {
            server.routes().Post(path, [this](const httplib::Request& request, httplib::Response& response) {
                std::lock_guard lock(mutex);
                // A body without a model is recorded as an empty name, so it still counts as a
                // request.
                asked[request.path].push_back(json::parse(request.body, nullptr, false).value("model", ""));
                response.set_content(R"({"output_text":"Done.","model":"served"})", "application/json");
            });
        }
        server.start();
    }
    std::vector<std::string> modelsAsked(const std::string& path) {
        std::lock_guard lock(mutex);
        // Returns a copy made under the lock; a path that was not asked for yields an empty list.
        return asked[path];
    }
    void setAPI(std::string body) {
        std::lock_guard lock(mutex);
        apiBody = std::move(body);
    }
    void setCustom(std::string body) {
        std::lock_guard lock(mutex);
        customBody = std::move(body);
    }
    testing::LoopbackServer server;
    std::mutex mutex;
    // The three lists differ on purpose, so the models shown tell a test which server path
    // answered.
    std::string apiBody = R"({"data":[{"id":"gpt-6-sol"},{"id":"gpt-6-luna"},{"id":"gpt-6-mini"}]})";
    std::string chatBody = R"({"models":[{"slug":"gpt-6-luna","display_name":"Luna"}]})";
    std::string customBody = R"({"data":[]})";
    std::string customAuthorization;
    std::map<std::string, std::vector<std::string>> asked;
};

// The model's background work, each piece on a thread of its own, all joined when the fixture
// ends: a piece that outlived the test would post its outcome to the fixture's main queue after
// that queue was destroyed.
class JoinedBackground {
public:
    // Running work may start more work through runner, which takes the same mutex. Joining with
    // the lock held would therefore deadlock, so each batch is moved out and joined unlocked, and
    // the loop goes round until no new threads have been added.
    ~JoinedBackground() {
        std::unique_lock lock(mutex_);
        while (!threads_.empty()) {
            std::vector<std::thread> running = std::move(threads_);
            threads_.clear();
            lock.unlock();
            for (auto& thread : running) thread.join();
            lock.lock();
        }
    }
    IntelligenceModel::Connection::Background runner() {
        // Captures this, so the object has to outlive each copy of the runner that may still be
        // called.
        return [this](std::function<void()> work) {
            std::lock_guard lock(mutex_);
            threads_.emplace_back(std::move(work));
        };
    }

private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

// make reads hosted, offerLogin, the defaults and the store, so a test sets these first and calls
// make again after changing them. Members are destroyed in reverse order, which lets the threads
// end while the model, the store, the queue and the session are still there.
class IntelligenceModelTest : public ::testing::Test {
protected:
    testing::TemporaryDirectory dir;
    platform::UserDefaults defaults{dir.path(), "app.tovu.mac"};
    ModelLists lists;
    std::unique_ptr<platform::URLSession> session = llmtest::loopbackSession();
    // The queue runs nothing by itself: tasks wait until the test drives it, which lets a test
    // look at the state between an action and its effect.
    platform::MainQueue main{std::make_shared<platform::ManualClock>()};
    std::shared_ptr<llmtest::FaultyStore> store = std::make_shared<llmtest::FaultyStore>();
    // Left null, the hosted service is not offered.
    std::shared_ptr<Hosted> hosted;
    std::shared_ptr<FakeLogin> login;
    bool offerLogin = true;
    std::shared_ptr<IntelligenceModel> model;
    // Declared after the main queue, so joined before it goes.
    JoinedBackground background;

    // Hands out plain pointers to the session and the main queue, so the fixture keeps both alive
    // for as long as a model uses them.
    IntelligenceModel::Connection connection() {
        IntelligenceModel::Connection connection;
        connection.session = session.get();
        connection.endpoints = llmtest::endpointsOn(lists.server.port());
        connection.main = &main;
        // No delays means no repeated attempts, so a failing request ends at once instead of
        // holding up the test.
        connection.retryDelays = {};
        connection.background = background.runner();
        return connection;
    }
    std::shared_ptr<IntelligenceModel> make() {
        // An empty factory makes the model report that ChatGPT is not offered.
        IntelligenceModel::LoginFactory factory;
        if (offerLogin) {
            factory = [this] {
                // Each sign-in gets a new object, since a finished or cancelled one keeps its
                // outcome. login points to the newest, and tests use it as soon as
                // signInWithChatGPT has returned, so the factory has to run within that call.
                login = std::make_shared<FakeLogin>();
                return login;
            };
        }
        model = IntelligenceModel::make(defaults, store, factory, hosted, connection());
        return model;
    }
    template <typename Condition>
    void until(Condition condition) {
        // The limit keeps a lost callback from hanging the run. A failed ASSERT leaves this helper
        // and not the test that called it.
        ASSERT_TRUE(testing::runMainQueueUntil(main, condition, std::chrono::seconds(60)));
    }
    void refresh() {
        bool done = false;
        // The callback writes to a local variable, which stays valid because the wait below does
        // not end before the callback has run.
        model->bootstrap([&] { done = true; });
        until([&] { return done; });
    }
    // Runs an action to its end; what it shows on the screen.
    Message act(const std::function<void(IntelligenceModel::Done)>& action) {
        bool done = false;
        Message shown;
        action([&](Message message) {
            // The message is stored before done is set, because done is what ends the wait.
            shown = std::move(message);
            done = true;
        });
        until([&] { return done; });
        return shown;
    }
    std::string customHost() const { return lists.server.url("/custom/v1"); }
};

TEST_F(IntelligenceModelTest, constructionMigratesStoredChoices) {
    struct Row {
        const char* name;
        json stored;  // the defaults before
        std::string primaryModel;
        std::optional<std::string> fastModelChoice;
        bool tovuBetaEnabled;
        json after;  // keys expected afterwards (null: absent)
    };
    // Construction first adopts the older service choice and then migrates, so "openai:gpt-7-sol"
    // is adopted and still ends as gpt-6-luna. The flags show which step covers what: with the
    // first one set, gpt-5.1 still moves but gpt-5.1-codex stays, and with both set gpt-5.1 stays
    // too. The older keys are removed even when their values are not adopted. An untouched default
    // is not written, which is why llmSelectedModel remains absent for empty defaults.
    const std::vector<Row> rows = {
        {"empty defaults",
         json::object(),
         "gpt-6-luna",
         std::nullopt,
         true,
         {{"llmSelectedModel", nullptr}, {"llmQuickDefaultMigrationV1", true}, {"llmQuickDefaultMigrationV2", true}}},
        {"codex moves to the default",
         {{"llmSelectedModel", "gpt-5.1-codex"}},
         "gpt-6-luna",
         std::nullopt,
         true,
         {{"llmSelectedModel", "gpt-6-luna"}}},
        {"a -sol model moves to the default",
         {{"llmSelectedModel", "gpt-7-sol"}},
         "gpt-6-luna",
         std::nullopt,
         true,
         {{"llmSelectedModel", "gpt-6-luna"}}},
        {"gpt-5.1 after the first migration",
         {{"llmSelectedModel", "gpt-5.1"}, {"llmQuickDefaultMigrationV1", true}},
         "gpt-6-luna",
         std::nullopt,
         true,
         {{"llmSelectedModel", "gpt-6-luna"}}},
        {"both migrations done",
         {{"llmSelectedModel", "gpt-5.1"}, {"llmQuickDefaultMigrationV1", true}, {"llmQuickDefaultMigrationV2", true}},
         "gpt-5.1",
         std::nullopt,
         true,
         {{"llmSelectedModel", "gpt-5.1"}}},
        {"codex after the first migration",
         {{"llmSelectedModel", "gpt-5.1-codex"}, {"llmQuickDefaultMigrationV1", true}},
         "gpt-5.1-codex",
         std::nullopt,
         true,
         {{"llmSelectedModel", "gpt-5.1-codex"}}},
        {"a text under the switch counts as on",
         {{"tovuBetaIntelligenceEnabled", "false"}},
         "gpt-6-luna",
         std::nullopt,
         true,
         json::object()},
        {"the switch off",
         {{"tovuBetaIntelligenceEnabled", false}, {"llmFastModel", "gpt-6-nano"}},
         "gpt-6-luna",
         "gpt-6-nano",
         false,
         json::object()},
        {"an older service choice is adopted",
         {{"intelligencePrimaryModel", "openai:gpt-7-nova"},
          {"intelligenceFastModel", "openai:gpt-7-mini"},
          {"llmSelectedModel", "gpt-6-luna"},
          {"llmChatModel", "old"}},
         "gpt-7-nova",
         "gpt-7-mini",
         true,
         {{"llmSelectedModel", "gpt-7-nova"},
          {"llmFastModel", "gpt-7-mini"},
          {"intelligencePrimaryModel", nullptr},
          {"intelligenceFastModel", nullptr},
          {"llmChatModel", nullptr}}},
        {"an adopted -sol choice still migrates",
         {{"intelligencePrimaryModel", "openai:gpt-7-sol"}},
         "gpt-6-luna",
         std::nullopt,
         true,
         {{"llmSelectedModel", "gpt-6-luna"}, {"intelligencePrimaryModel", nullptr}}},
        {"the default itself is not adopted",
         {{"intelligencePrimaryModel", "openai:gpt-6-luna"}, {"llmSelectedModel", "gpt-7-nova"}},
         "gpt-7-nova",
         std::nullopt,
         true,
         {{"intelligencePrimaryModel", nullptr}}},
        {"no prefix, or nothing after it",
         {{"intelligencePrimaryModel", "gpt-7-nova"}, {"intelligenceFastModel", "openai:"}},
         "gpt-6-luna",
         std::nullopt,
         true,
         {{"llmSelectedModel", nullptr},
          {"llmFastModel", nullptr},
          {"intelligencePrimaryModel", nullptr},
          {"intelligenceFastModel", nullptr}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row has its own folder, so migration flags written for one row cannot switch off
        // the migration in the next.
        testing::TemporaryDirectory folder;
        platform::UserDefaults fresh(folder.path(), "app.tovu.mac");
        for (const auto& [key, value] : row.stored.items()) fresh.set(key, value);
        const auto made = IntelligenceModel::make(fresh, store, nullptr, nullptr, connection());
        EXPECT_EQ(made->primaryModel(), row.primaryModel);
        EXPECT_EQ(made->fastModelChoice(), row.fastModelChoice);
        EXPECT_EQ(made->tovuBetaEnabled(), row.tovuBetaEnabled);
        for (const auto& [key, value] : row.after.items()) {
            // An absent key reads as null here, so a null in the table demands that nothing is
            // stored.
            EXPECT_EQ(fresh.object(key).value_or(nullptr), value) << key;
        }
        // Until the first refresh nothing stored shows.
        EXPECT_EQ(made->status(), Status::signedOut());
        EXPECT_FALSE(made->hasAPIKey());
        EXPECT_EQ(made->chosenModels()->selected(), row.primaryModel);
    }
    // Takes one earlier default from the catalog instead of naming it, which requires that set to
    // have at least one entry.
    const auto earlier = *OpenAIModelCatalog::earlierDefaults().begin();
    {
        testing::TemporaryDirectory folder;
        platform::UserDefaults fresh(folder.path(), "app.tovu.mac");
        fresh.set("intelligencePrimaryModel", "openai:" + earlier);
        fresh.set("llmSelectedModel", "gpt-7-nova");
        IntelligenceModel::make(fresh, store, nullptr, nullptr, connection());
        EXPECT_EQ(fresh.string("llmSelectedModel"), "gpt-7-nova") << "an earlier default is not adopted";
    }
    // The store and the server are shared by all rows, so these two counts cover each construction
    // above.
    EXPECT_EQ(store->loads, 0) << "construction reads no credential";
    EXPECT_EQ(lists.server.requestCount(), 0) << "construction sends no request";
}

TEST_F(IntelligenceModelTest, refreshShowsTheThreeStates) {
    // Signed out: nothing stored, the hosted service not offered.
    make();
    refresh();
    EXPECT_EQ(model->status(), Status::signedOut());
    EXPECT_FALSE(model->isSignedIn());
    EXPECT_TRUE(model->availableModels().empty());
    EXPECT_FALSE(model->choosesOwnModels());
    EXPECT_EQ(model->activeModel(), "gpt-6-luna");

    // Own credential: an API key whose list lacks the chosen model moves the choice to the
    // catalog's default and stores it.
    defaults.set("llmSelectedModel", "gpt-7-nova");
    // With both migrations marked as done, construction leaves the choice alone, and any change to
    // it must come from the refresh.
    defaults.set("llmQuickDefaultMigrationV1", true);
    defaults.set("llmQuickDefaultMigrationV2", true);
    // The spaces around the key do not keep it from counting as a usable key.
    store->memory.save({std::nullopt, " sk-test ", std::nullopt});
    make();
    EXPECT_EQ(model->primaryModel(), "gpt-7-nova");
    refresh();
    EXPECT_EQ(model->status(), Status::signedIn("OpenAI API key"));
    EXPECT_TRUE(model->hasAPIKey());
    EXPECT_FALSE(model->hasChatGPT());
    EXPECT_FALSE(model->usesTovuBeta());
    EXPECT_EQ(model->availableModels().size(), 3U);
    EXPECT_EQ(model->primaryModel(), "gpt-6-luna");
    EXPECT_EQ(defaults.string("llmSelectedModel"), "gpt-6-luna");
    EXPECT_EQ(model->chosenModels()->selected(), "gpt-6-luna");
    EXPECT_EQ(model->ownConnectionName(), "Your OpenAI Key");

    // The chosen gpt-6-luna is missing from this list, so the choice has to move again, this time
    // to the one model offered.
    lists.setAPI(R"({"data":[{"id":"gpt-6-sol"}]})");
    refresh();
    EXPECT_EQ(model->primaryModel(), "gpt-6-sol") << "the default among a list without the preferred id";

    // ChatGPT with a key to fall back on (the provider reads the store once, so a new model).
    store->memory.save({signedInTokens(), "sk-test", std::nullopt});
    make();
    refresh();
    EXPECT_TRUE(model->hasChatGPT());
    EXPECT_TRUE(model->hasFallbackAPIKey());
    EXPECT_EQ(model->status().account().value_or("").find("API key fallback") != std::string::npos, true);
    // With both credentials stored the list comes from the ChatGPT backend: one model with its
    // display name, not the three of the API.
    EXPECT_EQ(model->availableModels(), (std::vector<LLMModel>{{"gpt-6-luna", "Luna"}}));

    // Hosted service: nothing stored, the service offered and switched on.
    store->memory.clear();
    hosted = std::make_shared<Hosted>();
    defaults.set("llmSelectedModel", "gpt-7-nova");
    make();
    // The box is kept across the refresh to show that a holder sees "auto" without asking the
    // model again.
    const auto provided = model->chosenModels();  // a provider made before the first refresh
    EXPECT_EQ(provided->selected(), "gpt-7-nova");
    EXPECT_TRUE(model->offersTovuBeta());
    refresh();
    EXPECT_EQ(model->status(), Status::signedIn("Tovu beta"));
    EXPECT_TRUE(model->usesTovuBeta());
    EXPECT_EQ(model->activeModel(), "auto");
    EXPECT_EQ(model->activeFastModel(), "auto");
    EXPECT_EQ(provided->selected(), "auto");
    EXPECT_EQ(provided->fast(), "auto");
    EXPECT_EQ(model->availableModels(), (std::vector<LLMModel>{{"auto", "Tovu"}}));
    // The stored choice is not in the hosted list either, but it has to survive, so that it
    // applies again once the user's own credential is used.
    EXPECT_EQ(model->primaryModel(), "gpt-7-nova") << "no repair while the hosted service answers";
    EXPECT_EQ(model->model(IntelligenceTier::primary), "gpt-7-nova");
}

TEST_F(IntelligenceModelTest, unreadableCredentialsReadAsNoneWithoutAMessage) {
    store->memory.save({std::nullopt, "sk-test", std::nullopt});
    // The key is present but cannot be read. The model treats that as no key, and in the second
    // half the hosted service steps in just as it would with an empty store.
    store->failReads = true;
    make();
    refresh();
    EXPECT_EQ(model->status(), Status::signedOut());
    EXPECT_FALSE(model->hasAPIKey());

    hosted = std::make_shared<Hosted>();
    make();
    refresh();
    EXPECT_EQ(model->status(), Status::signedIn("Tovu beta"));
}

TEST_F(IntelligenceModelTest, theHostedSwitchReachesProvidersMadeEarlier) {
    hosted = std::make_shared<Hosted>();
    defaults.set("tovuBetaIntelligenceEnabled", false);
    make();
    // Taken while the switch is off, so the change to "auto" below must reach an object that
    // already exists.
    const auto provided = model->chosenModels();
    refresh();
    EXPECT_EQ(model->status(), Status::signedOut());
    EXPECT_EQ(provided->selected(), "gpt-6-luna");

    std::vector<Field> told;
    // The first callback runs before an assignment and the second after it; the first is enough
    // here to record which fields change and in what order.
    model->addObserver([&](Field field) { told.push_back(field); }, nullptr);
    model->setTovuBetaEnabled(true);
    EXPECT_EQ(defaults.object("tovuBetaIntelligenceEnabled"), json(true));
    EXPECT_EQ(model->status(), Status::signedOut()) << "the switch returns before its task runs";
    // The switch, the sign-in state and the model list are awaited together, because the list may
    // arrive later than the rest.
    until([&] { return model->usesTovuBeta() && model->isSignedIn() && !model->availableModels().empty(); });
    EXPECT_EQ(provided->selected(), "auto");
    EXPECT_EQ(provided->fast(), "auto");
    EXPECT_EQ(told.front(), Field::tovuBetaEnabled);

    // Assigning the value it has writes nothing and starts nothing.
    defaults.remove("tovuBetaIntelligenceEnabled");
    // The key was removed just before, so a write would bring it back, and a started task would be
    // counted by runDue. Both stay away.
    model->setTovuBetaEnabled(true);
    EXPECT_EQ(defaults.object("tovuBetaIntelligenceEnabled"), std::nullopt);
    EXPECT_EQ(main.runDue(), 0U);

    model->setTovuBetaEnabled(false);
    until([&] { return !model->usesTovuBeta() && !model->isSignedIn(); });
    EXPECT_EQ(provided->selected(), "gpt-6-luna");
}

TEST_F(IntelligenceModelTest, modelChoicesAreStoredAndShared) {
    make();
    const auto provided = model->chosenModels();

    // The chat model is stored on every assignment, also of the value it has.
    defaults.remove("llmSelectedModel");
    // gpt-6-luna is already the value, so the key that was just removed can come back through this
    // assignment alone.
    model->setPrimaryModel("gpt-6-luna");
    EXPECT_EQ(defaults.string("llmSelectedModel"), "gpt-6-luna");
    model->setModel("gpt-7-nova", IntelligenceTier::primary);
    EXPECT_EQ(provided->selected(), "gpt-7-nova");

    // The fast choice is stored only when it changes; none removes the key.
    model->setModel("gpt-6-nano", IntelligenceTier::fast);
    EXPECT_EQ(defaults.string("llmFastModel"), "gpt-6-nano");
    EXPECT_EQ(provided->fast(), "gpt-6-nano");
    defaults.remove("llmFastModel");
    // The key was removed behind the model's back. Assigning the value it already holds must not
    // restore it, which proves that an unchanged fast choice is not written.
    model->setFastModelChoice("gpt-6-nano");
    EXPECT_EQ(defaults.object("llmFastModel"), std::nullopt);
    model->setFastModelChoice(std::nullopt);
    EXPECT_EQ(defaults.object("llmFastModel"), std::nullopt);
    EXPECT_EQ(model->fastModel(), "gpt-7-nova") << "no list and no choice: the chat model";

    // A choice the current list lacks stays stored but is not used.
    store->memory.save({std::nullopt, "sk-test", std::nullopt});
    lists.setAPI(R"({"data":[{"id":"gpt-7-nova"},{"id":"gpt-6-mini"},{"id":"gpt-6-sol"}]})");
    model->setFastModelChoice("gpt-6-nano");
    EXPECT_EQ(model->fastModel(), "gpt-6-nano") << "an empty list uses the choice unchanged";
    refresh();
    // gpt-6-nano is not in the list, so the listed fast model gpt-6-mini is used in its place. The
    // stored choice remains and would apply again if a later list had it.
    EXPECT_EQ(model->fastModel(), "gpt-6-mini");
    EXPECT_EQ(model->model(IntelligenceTier::fast), "gpt-6-mini");
    EXPECT_EQ(provided->fast(), "gpt-6-mini");
    EXPECT_EQ(defaults.string("llmFastModel"), "gpt-6-nano");
    model->setFastModelChoice("gpt-6-sol");
    EXPECT_EQ(model->fastModel(), "gpt-6-sol");
    // Neither the choice nor another fast model is in this list, so the last step of the fallback
    // applies: the chat model gpt-7-nova.
    lists.setAPI(R"({"data":[{"id":"gpt-7-nova"},{"id":"gpt-6-sol"}]})");
    model->setFastModelChoice("gpt-6-nano");
    refresh();
    EXPECT_EQ(model->fastModel(), "gpt-7-nova") << "no fast model listed: the chat model";
}

TEST_F(IntelligenceModelTest, providersFollowTheModelsChoiceAndCredentials) {
    using Strings = std::vector<std::string>;
    // The two tasks stand for the two tiers: a summary asks for the chat model and a title for the
    // fast one.
    const IntelligenceRequest summary{IntelligenceTask::summarize, "Sum up.", "Some text"};
    const IntelligenceRequest title{IntelligenceTask::generateTitle, "Title it.", "Some text"};
    store->memory.save({std::nullopt, "sk-test", std::nullopt});
    hosted = std::make_shared<Hosted>();
    defaults.set("llmSelectedModel", "gpt-7-nova");
    defaults.set("llmFastModel", "gpt-6-mini");
    make();

    // Made before the first refresh, it already asks for the stored choices: the chat model for
    // summaries, the fast one for titles.
    const auto provider = model->makeProvider(*session);
    EXPECT_EQ(provider->provenance().model, "gpt-7-nova");
    EXPECT_EQ(provider->generateText(summary), "Done.");
    EXPECT_EQ(provider->generateText(title), "Done.");
    // The server records the model of each request, so this shows what was really sent and not
    // just what the provider reports.
    EXPECT_EQ(lists.modelsAsked("/v1/responses"), (Strings{"gpt-7-nova", "gpt-6-mini"}));

    // A later choice reaches it without making it again.
    model->setModel("gpt-6-sol", IntelligenceTier::primary);
    provider->generateText(summary);
    EXPECT_EQ(lists.modelsAsked("/v1/responses").back(), "gpt-6-sol");

    // The key removed through the settings: the credential provider they share now hands out the
    // hosted service, which picks the model itself for both tiers.
    EXPECT_EQ(act([&](IntelligenceModel::Done done) { model->removeAPIKey(done); }), std::nullopt);
    ASSERT_TRUE(model->usesTovuBeta());
    provider->generateText(summary);
    provider->generateText(title);
    // The requests arrive at the hosted path, which shows that the endpoint changed along with the
    // model name.
    EXPECT_EQ(lists.modelsAsked("/hosted/v1/intelligence/responses"), (Strings{"auto", "auto"}));
    EXPECT_EQ(provider->provenance().model, "auto");

    // The hosted service switched off too: the provider needs setting up and sends nothing.
    model->setTovuBetaEnabled(false);
    until([&] { return !model->usesTovuBeta() && !model->isSignedIn(); });
    // Counted after the switch has settled, so the refresh it causes is not mistaken for a request
    // by the provider.
    const auto sent = lists.server.requestCount();
    EXPECT_EQ(provider->availability().error(),
              IntelligenceError::requiresSetup(std::string(OpenAIProvider::setUpMessage)));
    EXPECT_THROW(provider->generateText(summary), IntelligenceError);
    EXPECT_EQ(lists.server.requestCount(), sent);

    // It holds the box and the credentials, not the settings model.
    main.runDue();
    model.reset();
    // With the hosted service off, the name is again the user's own choice, gpt-6-sol, read from
    // the shared box after the fixture has let the model go.
    EXPECT_EQ(provider->modelName(IntelligenceTask::summarize), "gpt-6-sol");
}

TEST_F(IntelligenceModelTest, observersHearEveryAssignmentBeforeAndAfter) {
    make();
    std::vector<std::pair<std::string, std::string>> seen;
    // The first callback must still see the old value and the second the new one, so both read the
    // model instead of being handed a value.
    const int token = model->addObserver(
        [&](Field field) {
            if (field == Field::primaryModel) seen.emplace_back("will", model->primaryModel());
        },
        [&](Field field) {
            if (field == Field::primaryModel) seen.emplace_back("did", model->primaryModel());
        });
    model->setPrimaryModel("gpt-7-nova");
    model->setPrimaryModel("gpt-7-nova");
    using Seen = std::vector<std::pair<std::string, std::string>>;
    // The second assignment repeats gpt-7-nova and is still announced, so an observer cannot take
    // a call as proof that the value differs.
    EXPECT_EQ(seen,
              (Seen{{"will", "gpt-6-luna"}, {"did", "gpt-7-nova"}, {"will", "gpt-7-nova"}, {"did", "gpt-7-nova"}}));
    model->removeObserver(token);
    model->setPrimaryModel("gpt-6-luna");
    // The count stays at four, because the token took both callbacks away.
    EXPECT_EQ(seen.size(), 4U);
}

TEST_F(IntelligenceModelTest, apiKeysAndHostsAreStoredWithTheirSentences) {
    make();
    refresh();
    EXPECT_EQ(act([&](auto done) { model->useAPIKey(" \n\t", done); }), "Enter an OpenAI API key.");
    // With no key stored yet, the public API cannot be used without one; the same call succeeds
    // further down, once a key is there.
    EXPECT_EQ(act([&](auto done) { model->saveAPIEndpoint("", " ", done); }), "Enter an OpenAI API key.");
    EXPECT_EQ(store->memory.load(), std::nullopt);

    EXPECT_EQ(act([&](auto done) { model->useAPIKey("  sk-live\n", done); }), std::nullopt);
    EXPECT_EQ(store->memory.load()->apiKey, "sk-live");
    EXPECT_TRUE(model->hasAPIKey());
    EXPECT_EQ(model->status(), Status::signedIn("OpenAI API key"));

    // The public API again with no key: the stored key stays.
    EXPECT_EQ(act([&](auto done) { model->saveAPIEndpoint("", "", done); }), std::nullopt);
    EXPECT_EQ(store->memory.load()->apiKey, "sk-live");

    // A host that cannot serve is refused with its own sentence, and nothing changes.
    const std::string refused = OpenAIAPIHost::Problem(OpenAIAPIHost::ProblemKind::needsHTTPS).what();
    // The address is refused before anything is stored: the key "k" comes with it, and the public
    // API's key must not be replaced by it.
    EXPECT_EQ(act([&](auto done) { model->saveAPIEndpoint("k", "http://models.example.com", done); }), refused);
    EXPECT_EQ(store->memory.load()->apiBaseURL, std::nullopt);

    // A custom host without a key whose list is empty is kept, with a warning.
    model->setPrimaryModel("gpt-7-nova");
    EXPECT_EQ(act([&](auto done) { model->saveAPIEndpoint("", customHost(), done); }),
              "Saved, but no models were found. Check that the server is running.");
    // An empty list says nothing about which models exist, so it is no reason to drop gpt-7-nova.
    EXPECT_EQ(model->primaryModel(), "gpt-7-nova") << "an empty list leaves the choice alone";
    EXPECT_EQ(store->memory.load()->apiBaseURL->absoluteString(), customHost());
    // The stored sk-live belongs to the public API. It is not carried over to another host, and
    // the empty header below shows that it was not sent there either.
    EXPECT_EQ(store->memory.load()->usableKey(), std::nullopt);
    EXPECT_EQ(lists.customAuthorization, "");
    EXPECT_EQ(model->apiHost()->absoluteString(), customHost());
    // A custom host is named by address and port, and this one text serves as account, connection
    // name and destination.
    const std::string hostName = "127.0.0.1:" + std::to_string(lists.server.port());
    EXPECT_EQ(model->status(), Status::signedIn(hostName));
    EXPECT_EQ(model->ownConnectionName(), hostName);
    EXPECT_EQ(model->requestsDestination("Mac"), "Requests are made directly to " + hostName + " from your Mac.");

    lists.setCustom(R"({"data":[{"id":"llama-4"}]})");
    // The key is trimmed before it is stored and sent. This time the list has one entry, so the
    // choice moves from gpt-7-nova to llama-4.
    EXPECT_EQ(act([&](auto done) { model->saveAPIEndpoint(" local-key ", customHost(), done); }), std::nullopt);
    EXPECT_EQ(lists.customAuthorization, "Bearer local-key");
    EXPECT_EQ(model->primaryModel(), "llama-4");

    // Removing the key also forgets the custom host, so nothing stays in the store and the
    // destination names OpenAI again.
    EXPECT_EQ(act([&](auto done) { model->removeAPIKey(done); }), std::nullopt);
    EXPECT_EQ(store->memory.load(), std::nullopt);
    EXPECT_EQ(model->status(), Status::signedOut());
    EXPECT_EQ(model->requestsDestination("Mac"), "Requests are made directly to OpenAI from your Mac.");
}

TEST_F(IntelligenceModelTest, aFailingProviderStepShowsItsSentenceAndLeavesTheStateAlone) {
    store->memory.save({std::nullopt, "sk-live", std::nullopt});
    make();
    refresh();
    // Set after the refresh, so the model starts from a good state and each action below fails at
    // its write.
    store->failWrites = true;
    const std::string locked = platform::KeychainError(-25308).what();
    std::vector<Field> told;
    // A refresh would assign fields and so be heard here; silence means that the failed step ended
    // the action.
    model->addObserver([&](Field field) { told.push_back(field); }, nullptr);
    // All five run against the same model, so a change left behind by one of them would show in
    // the checks after the loop. Signing out of ChatGPT fails as well, although no such sign-in is
    // stored, because it writes to the store all the same.
    for (const auto& action : std::vector<std::function<void(IntelligenceModel::Done)>>{
             [&](auto done) { model->useAPIKey("sk-other", done); },
             [&](auto done) { model->saveAPIEndpoint("k", customHost(), done); },
             [&](auto done) { model->removeAPIKey(done); },
             [&](auto done) { model->signOutOfChatGPT(done); },
             [&](auto done) { model->signOut(done); },
         }) {
        EXPECT_EQ(act(action), locked);
    }
    EXPECT_TRUE(told.empty()) << "no refresh after a failed step";
    EXPECT_EQ(store->memory.load()->apiKey, "sk-live");
    EXPECT_EQ(model->status(), Status::signedIn("OpenAI API key"));
}

TEST_F(IntelligenceModelTest, chatGPTSignIn) {
    // make hands over an empty login factory for this first model; the flag is turned back on
    // before the second one is made.
    offerLogin = false;
    make();
    EXPECT_FALSE(model->offersChatGPT());
    EXPECT_EQ(act([&](auto done) { model->signInWithChatGPT(done); }),
              "Signing in with ChatGPT is not available on this device. Use an API key.");
    model->cancelSignIn();  // nothing running: nothing happens

    offerLogin = true;
    make();
    refresh();
    bool finished = false;
    Message shown;
    // act cannot be used here, since it waits for the end and this sign-in does not end until the
    // test hands out tokens.
    model->signInWithChatGPT([&](Message message) {
        shown = message;
        finished = true;
    });
    // Holds as soon as the call returns, before the main queue runs, so the screen can show the
    // state at once.
    EXPECT_TRUE(model->isSigningIn());
    login->waitUntilStarted();
    // A second sign-in while one runs returns at once and leaves the first alone.
    EXPECT_EQ(act([&](auto done) { model->signInWithChatGPT(done); }), std::nullopt);
    EXPECT_TRUE(model->isSigningIn());
    login->finish(signedInTokens());
    until([&] { return finished; });
    EXPECT_EQ(shown, std::nullopt);
    EXPECT_FALSE(model->isSigningIn());
    EXPECT_TRUE(model->hasChatGPT());
    EXPECT_EQ(store->memory.load()->chatGPT->accessToken, "access-chatgpt");
    EXPECT_TRUE(model->isSignedIn());

    // Cancelled from the screen: the login's failure is shown, nothing is stored.
    EXPECT_EQ(act([&](auto done) { model->signOutOfChatGPT(done); }), std::nullopt);
    EXPECT_FALSE(model->hasChatGPT());
    finished = false;
    model->signInWithChatGPT([&](Message message) {
        shown = message;
        finished = true;
    });
    // Cancelling after the start makes sure that an open sign-in is interrupted, and not one that
    // has yet to begin.
    login->waitUntilStarted();
    model->cancelSignIn();
    until([&] { return finished; });
    EXPECT_EQ(shown, platform::CancellationError().what());
    EXPECT_FALSE(model->isSigningIn());
    EXPECT_EQ(store->memory.load(), std::nullopt);

    // The tokens cannot be stored.
    store->failWrites = true;
    finished = false;
    model->signInWithChatGPT([&](Message message) {
        shown = message;
        finished = true;
    });
    login->waitUntilStarted();
    login->finish(signedInTokens());
    until([&] { return finished; });
    EXPECT_EQ(shown, platform::KeychainError(-25308).what());
    EXPECT_FALSE(model->isSigningIn());
    EXPECT_FALSE(model->hasChatGPT());
}

}  // namespace
}  // namespace tovu
