/*
 * Runs the intelligence service against a scripted provider and checks which route it takes, what
 * text it sends and what it records. Each service test keeps its stored settings in a temporary
 * folder, builds a service from providers that echo a name or a fixed reply, then reads the
 * result, the provider's recorded requests and the service's run log. Routes depend on three
 * things together: the stored choice, the options the service was made with and the account's
 * state. The last tests exercise the helpers alone: echoed labels, the run log, trace files and
 * spoken request routing.
 */
#include "TovuCore/Intelligence/AgentTrace.h"
#include "TovuCore/Intelligence/IntelligencePrompts.h"
#include "TovuCore/Intelligence/IntelligenceService.h"
#include "TovuCore/Vocabulary/TranscriptCorrector.h"
#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include "ScriptedProvider.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

namespace tovu {
namespace {

using testing::ScriptedProvider;
using testing::TemporaryDirectory;
using Route = IntelligenceRoute;

// The two flags are plain fields, so setting one tells nobody. A test that changes a flag calls
// the stored handler itself to play the account's notice, which works only once a service has
// registered its callback through setOnChange.
class FakeAccount : public IntelligenceAccount {
public:
    bool ownCredentials = false;
    bool signedIn = false;
    std::function<void()> handler;
    bool hasOwnCredentials() const override { return ownCredentials; }
    bool isSignedIn() const override { return signedIn; }
    void setOnChange(std::function<void()> changed) override { handler = std::move(changed); }
};

// The name is what tests look for later: it comes back as provenance.provider, and the model is
// called name plus "-model", so "openai" gives "openai-model".
std::shared_ptr<ScriptedProvider> provider(std::string name, std::string reply = "ok") {
    auto made = std::make_shared<ScriptedProvider>();
    made->name = std::move(name);
    made->reply = std::move(reply);
    return made;
}

TEST(IntelligenceService, StoredRouteAndItsMigration) {
    // chosen is what the service reports, storedAfter the raw string left in the defaults. They
    // differ when a stored value can't be used: it is passed over, not erased.
    struct Row {
        const char* what;
        nlohmann::json stored;
        bool bothRoutes;
        Route chosen;
        std::optional<std::string> storedAfter;
    };
    // A legacy switch that is on becomes a stored route only where none is stored yet, and one
    // that is off stores nothing. A stored name must match exactly, so "PrivateCloudCompute"
    // leaves the choice at openAI while the string itself stays as it was.
    const std::vector<Row> rows{
        {"nothing stored", nlohmann::json::object(), true, Route::openAI, std::nullopt},
        {"legacy switch on",
         {{"intelligenceUsesPrivateCloudCompute", true}},
         true,
         Route::privateCloudCompute,
         "privateCloudCompute"},
        {"legacy never overwrites",
         {{"privateCloudComputeTesting", true}, {"intelligenceRoute", "openAI"}},
         true,
         Route::openAI,
         "openAI"},
        {"legacy switch off", {{"privateCloudComputeTesting", false}}, true, Route::openAI, std::nullopt},
        {"route without an option",
         {{"intelligenceRoute", "privateCloudCompute"}},
         false,
         Route::openAI,
         "privateCloudCompute"},
        {"wrong case", {{"intelligenceRoute", "PrivateCloudCompute"}}, true, Route::openAI, "PrivateCloudCompute"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TemporaryDirectory folder;
        platform::UserDefaults defaults(folder.path(), "app.tovu.mac");
        for (auto& [key, value] : row.stored.items()) {
            defaults.set(key, value);
        }
        // Seeded in every row, so that the check below proves the key is removed and doesn't pass
        // just because it was never there.
        defaults.set("intelligenceTaskPins", nlohmann::json::array());
        IntelligenceService::RouteOptions options{{Route::openAI, {{provider("a")}}}};
        if (row.bothRoutes) {
            options[Route::privateCloudCompute] = {{provider("pcc")}};
        }
        auto service = IntelligenceService::make(IntelligenceRouter(), options, nullptr, defaults);
        EXPECT_EQ(service->chosenRoute(), row.chosen);
        EXPECT_EQ(defaults.string("intelligenceRoute"), row.storedAfter);
        // The old keys go in every case, also when the switch was off or an already stored route
        // won over it.
        EXPECT_FALSE(defaults.object("privateCloudComputeTesting"));
        EXPECT_FALSE(defaults.object("intelligenceUsesPrivateCloudCompute"));
        EXPECT_FALSE(defaults.object("intelligenceTaskPins"));
    }
}

TEST(IntelligenceService, OwnCredentialsHoldTheRouteOnOpenAI) {
    TemporaryDirectory folder;
    platform::UserDefaults defaults(folder.path(), "app.tovu.mac");
    defaults.set("intelligenceRoute", "privateCloudCompute");
    auto account = std::make_shared<FakeAccount>();
    account->ownCredentials = true;
    auto pcc = provider("pcc");
    IntelligenceService::RouteOptions options{{Route::openAI, {{provider("a")}}},
                                              {Route::privateCloudCompute, {{pcc}}}};
    auto service = IntelligenceService::make(IntelligenceRouter(), options, account, defaults);
    // The stored choice and the route in effect are separate: own credentials force route() to
    // openAI but leave chosenRoute() alone, so the choice comes back once the credentials are
    // gone.
    EXPECT_EQ(service->chosenRoute(), Route::privateCloudCompute);
    EXPECT_EQ(service->route(), Route::openAI);
    EXPECT_FALSE(service->canAnswer());
    // No handler call follows here, so canAnswer() has to read the sign-in state when it is asked
    // and not from a copy taken in make.
    account->signedIn = true;
    EXPECT_TRUE(service->canAnswer());
    // Nothing has called refresh() on this service, so no availability is known yet and supports()
    // answers false, although the provider has every ability. The second service below is
    // refreshed first and answers true.
    EXPECT_EQ(service->availability(), std::nullopt);
    EXPECT_FALSE(service->supports(IntelligenceTask::summarize));

    account->ownCredentials = false;
    account->handler();
    EXPECT_EQ(service->route(), Route::privateCloudCompute);
    // The provider's name in the provenance shows that a real run reaches the new route, not only
    // that route() reports it.
    EXPECT_EQ(service->cleanUpTranscript("hi").provenance.provider, "pcc");

    // These defaults still hold "privateCloudCompute" from the start of the test, so this service
    // has to cope with a stored route it doesn't offer, and then with being asked for that route
    // outright.
    auto onlyOpenAI = IntelligenceService::make(IntelligenceRouter({provider("a")}), std::nullopt, nullptr, defaults);
    EXPECT_EQ(onlyOpenAI->availableRoutes(), std::vector<Route>{Route::openAI});
    onlyOpenAI->setRoute(Route::privateCloudCompute);
    EXPECT_EQ(onlyOpenAI->route(), Route::openAI);
    onlyOpenAI->refresh();
    EXPECT_EQ(onlyOpenAI->availability(), IntelligenceAvailability::available());
    EXPECT_TRUE(onlyOpenAI->supports(IntelligenceTask::summarize));
}

// An agent client that answers with its own name.
TEST(IntelligenceService, ObserversBesideTheSlotAreToldBeforeEachChangeUntilRemoved) {
    TemporaryDirectory folder;
    platform::UserDefaults defaults(folder.path(), "app.tovu.mac");
    IntelligenceService::RouteOptions options{{Route::openAI, {{provider("a")}}},
                                              {Route::privateCloudCompute, {{provider("pcc")}}}};
    auto service = IntelligenceService::make(IntelligenceRouter(), options, nullptr, defaults);
    std::vector<std::string> told;
    // The setWillChange slot and the observer list are separate: the slot is told first, then the
    // observers in the order they were added. Each callback here keeps only notices about the
    // route, so a notice about another field can't upset the expected list.
    service->setWillChange([&](IntelligenceService::Field field) {
        if (field == IntelligenceService::Field::route) told.push_back("slot");
    });
    const int first = service->addObserver([&](IntelligenceService::Field field) {
        // Told before the change: the route still reads the old one.
        if (field == IntelligenceService::Field::route) {
            told.push_back(service->route() == Route::openAI ? "first before" : "first after");
        }
    });
    // Declared before the call because the callback needs its own id, which exists only when
    // addObserver returns. The lambda captures the variable by reference and so reads the real id
    // by the time it is told.
    int second = -1;
    second = service->addObserver([&](IntelligenceService::Field field) {
        if (field != IntelligenceService::Field::route) return;
        told.push_back("second");
        // Removing itself while told is allowed.
        service->removeObserver(second);
    });
    service->setRoute(Route::privateCloudCompute);
    EXPECT_EQ(told, (std::vector<std::string>{"slot", "first before", "second"}));

    told.clear();
    // The second observer has already removed itself, so with the first gone only the slot is left
    // to hear of the change back.
    service->removeObserver(first);
    service->setRoute(Route::openAI);
    EXPECT_EQ(told, std::vector<std::string>{"slot"});
}

// Gives its name both as provider() and as the text of a response, so a test can tell which client
// was named and which one really answered.
class NamedAgentClient : public AgentModelClient {
public:
    explicit NamedAgentClient(std::string name) : name_(std::move(name)) {}
    std::string provider() const override { return name_; }
    AgentTurnResponse respond(const AgentTurnRequest&, const platform::CancellationToken&) override {
        AgentTurnResponse response;
        response.text = name_;
        return response;
    }

private:
    std::string name_;
};

TEST(IntelligenceService, AgentClientFollowsTheRouteInEffect) {
    TemporaryDirectory folder;
    platform::UserDefaults defaults(folder.path(), "app.tovu.mac");
    auto account = std::make_shared<FakeAccount>();
    IntelligenceService::RouteOptions options{
        {Route::openAI, {{provider("a")}, std::make_shared<NamedAgentClient>("openai")}},
        {Route::privateCloudCompute, {{provider("pcc")}, std::make_shared<NamedAgentClient>("cloud")}}};
    auto service = IntelligenceService::make(IntelligenceRouter(), options, account, defaults);
    // Taken once and kept through every route change below. The same object must answer as
    // "openai", then "cloud", then "openai" again, so it has to look up the route at each call and
    // not hold on to the client it started with.
    const auto client = service->agentClient();
    const platform::CancellationToken token;
    EXPECT_EQ(client->provider(), "openai");
    service->setRoute(Route::privateCloudCompute);
    EXPECT_EQ(client->provider(), "cloud");
    EXPECT_EQ(client->respond(AgentTurnRequest{}, token).text, "cloud");
    // The user's own key moves the route, and the agent with it, back to OpenAI.
    account->ownCredentials = true;
    account->handler();
    EXPECT_EQ(client->respond(AgentTurnRequest{}, token).text, "openai");

    // A route without an agent client.
    auto bare = IntelligenceService::make(IntelligenceRouter({provider("a")}), std::nullopt, nullptr, defaults);
    // With no client behind the route, agentClient() still returns an object that can name its
    // provider; the error comes only when it is asked to respond.
    EXPECT_EQ(bare->agentClient()->provider(), "openAI");
    EXPECT_THROW(bare->agentClient()->respond(AgentTurnRequest{}, token), IntelligenceError);
}

// The order of the fields matters: members are initialised in the order they are declared,
// defaults needs the folder, and service needs both model and defaults. GoogleTest builds a new
// fixture for each test, so no run log or recorded request carries over.
class ServiceRunTest : public ::testing::Test {
protected:
    TemporaryDirectory folder;
    platform::UserDefaults defaults{folder.path(), "app.tovu.mac"};
    std::shared_ptr<ScriptedProvider> model = provider("openai");
    std::shared_ptr<IntelligenceService> service =
        IntelligenceService::make(IntelligenceRouter({model}), std::nullopt, nullptr, defaults);
};

TEST_F(ServiceRunTest, TextTasksLabelTheirInputAndDropAnEchoedLabel) {
    // The echoed label differs from the one sent in case, markup and surrounding space, and must
    // still be recognised and dropped.
    model->reply = "  **TRANSCRIPT:**\n\nHello there.";
    auto outcome = service->cleanUpTranscript("  hello \n");
    EXPECT_EQ(outcome.value, "Hello there.");
    EXPECT_EQ(model->requests.back().input, "Transcript:\n\nhello");
    EXPECT_EQ(model->requests.back().instructions, IntelligencePrompts::transcriptCleanup());
    auto log = service->runLog();
    ASSERT_EQ(log.runs.size(), 1U);
    // Counts are taken from the labelled, trimmed input and the cleaned output: "Transcript:" is
    // 11, two newlines make 13 and "hello" makes 18, while "Hello there." is 12.
    EXPECT_EQ(log.runs[0].inputCharacters, 18);
    EXPECT_EQ(log.runs[0].outputCharacters, 12);
    EXPECT_EQ(log.runs[0].outcome, IntelligenceRun::Outcome::succeeded());

    EXPECT_THROW(service->cleanUpTranscript(" \n "), IntelligenceError);
    EXPECT_EQ(service->runLog().runs.size(), 1U) << "an empty argument records no run";

    // The reply is nothing but the echoed label, so dropping it leaves no text. Unlike the empty
    // argument above, the provider was asked here, so a failed run is recorded; the newest run is
    // at the front of the log.
    model->reply = "*Dictated note:*";
    try {
        service->structureNote("x");
        ADD_FAILURE() << "no error";
    } catch (const IntelligenceError& error) {
        EXPECT_EQ(error.errorCase(), IntelligenceError::Case::emptyResponse);
    }
    EXPECT_EQ(service->runLog().runs.front().outcome, IntelligenceRun::Outcome::failed("emptyResponse"));

    // Makes the provider throw a plain std::runtime_error. Callers must still see an
    // IntelligenceError, so the service has to translate errors of other types.
    model->reply = "!other";
    try {
        service->cleanUpTranscript("x");
        ADD_FAILURE() << "no error";
    } catch (const IntelligenceError& error) {
        EXPECT_EQ(error, IntelligenceError::generationFailed(""));
    }
    // Two quote marks and nothing between them: the reply isn't empty, but it leaves no title.
    model->reply = "\"\"";
    EXPECT_THROW(service->generateTitle("note", TranscriptReplacements::empty()), IntelligenceError);

    model->servedModel = "gpt-served";
    model->reply = "Fine";
    auto served = service->cleanUpTranscript("x");
    EXPECT_EQ(served.provenance, (IntelligenceProvenance{"openai", "gpt-served"}));
    EXPECT_EQ(service->runLog().runs.front().model, "gpt-served");
    // The scripted provider notes its served model before it throws, so "gpt-served" was known
    // during this run too. The log must nevertheless name the model from the provider's own
    // provenance.
    model->reply = "!fail";
    EXPECT_THROW(service->cleanUpTranscript("x"), IntelligenceError);
    EXPECT_EQ(service->runLog().runs.front().model, "openai-model") << "a failed run names the provider's model";

    // Goes past the log's limit of 20 runs. The last reply is "run 20", 6 characters long, which
    // is what the front entry must show.
    for (int i = 0; i < 21; ++i) {
        model->reply = "run " + std::to_string(i);
        service->cleanUpTranscript("x");
    }
    log = service->runLog();
    EXPECT_EQ(log.runs.size(), 20U);
    EXPECT_EQ(log.runs.front().outputCharacters, 6);
}

TEST_F(ServiceRunTest, ChatTitlesAndSpokenRequestsNeverFail) {
    // The title is taken from the first line that has text, without its quotes; the blank line
    // before it and the line after it are ignored.
    model->reply = "\n\"Trip to Lisbon\"\nmore";
    EXPECT_EQ(service->chatTitle("Plan a trip"), "Trip to Lisbon");
    // Remembered so the next check can show that a blank message is turned away without a run
    // being recorded.
    const auto runs = service->runLog().runs.size();
    EXPECT_EQ(service->chatTitle("  \n"), std::nullopt);
    EXPECT_EQ(service->runLog().runs.size(), runs);
    model->reply = "Chat.";
    EXPECT_EQ(service->spokenRequestRoute("find my notes"), SpokenRequestRoute::chat);
    model->reply = "maybe";
    EXPECT_EQ(service->spokenRequestRoute("hm"), std::nullopt);
    // An empty router gives the service no provider to ask. A chat title is optional, so the
    // answer is nullopt and not an exception.
    auto empty = IntelligenceService::make(IntelligenceRouter(), std::nullopt, nullptr, defaults);
    EXPECT_EQ(empty->chatTitle("hello"), std::nullopt);

    model->reply =
        R"({"topics":["a","b","c"],"people":["p","q","r","s","t"],"organizations":[],"places":[],"suggestedTags":[]})";
    auto metadata = service->extractMetadata("note");
    EXPECT_EQ(metadata.value.people.size(), 5U);
    // For metadata the logged figure isn't the length of the JSON: it is 3 here, matching the
    // three topics and not the five people.
    EXPECT_EQ(service->runLog().runs.front().outputCharacters, 3);
}

TEST_F(ServiceRunTest, SummaryRequestsMergeOnlyIntoARealNote) {
    // A note of nothing but white space counts as no note, so the input has no merge section. A
    // real note is trimmed and placed after the transcript under its own heading.
    auto plain = service->summaryRequest("talk", "Write it up.", std::string(" \n "));
    EXPECT_EQ(plain.input, "Transcript:\n\ntalk");
    EXPECT_EQ(plain.instructions, "Write it up.\n\n" + IntelligencePrompts::fidelityRules());
    auto merging = service->summaryRequest("talk", "Merge it.", std::string("\n# Mine\n"));
    EXPECT_EQ(merging.input, "Transcript:\n\ntalk\n\nThe note as it stands:\n\n# Mine");
}

// The transcript of a long meeting, in paragraphs.
std::string longTranscript(std::size_t characters) {
    // The fixed seed repeats the same text on every run with the same standard library. Other
    // libraries may draw different words, because the standard leaves the algorithm of
    // uniform_int_distribution open, so tests must not rely on exact content.
    std::mt19937 random(3);
    const char* words[] = {"we", "agreed", "to", "ship", "the", "café", "plan", "👋🏽", "tomorrow", "and"};
    std::uniform_int_distribution<int> pick(0, 9), length(20, 80);
    std::string text;
    std::size_t count = 0;
    while (count < characters) {
        for (int n = length(random); n > 0 && count < characters; --n) {
            const std::string word = words[pick(random)];
            text += word + " ";
            // Counts characters as a reader sees them, not bytes: "café" is 4 plus a space, though
            // 5 bytes in UTF-8, and the waving hand with its skin tone is 1 plus a space, though 8
            // bytes. The result ends at most 10 characters past the length asked for: up to 8 from
            // the last word and 2 for the newlines.
            count += word == "café" ? 5 : word == "👋🏽" ? 2 : word.size() + 1;
        }
        text += "\n\n";
        count += 2;
    }
    return text;
}

TEST_F(ServiceRunTest, LongSummaryIsSummarisedInPartsAndMergedInOneRunWithATrace) {
    // Has to be in place before the summary runs: it switches tracing on and sends the file into
    // the temporary folder.
    testing::ScopedEnvironment environment({{"TOVU_AGENT_TRACE", "1"}, {"XDG_DATA_HOME", (folder / "data").string()}});
    model->budget = ContextBudget::make(16000, 4000, 3.0);  // 12,000 tokens of input: 36,000 characters
    model->reply = "part summary";
    const std::string transcript = longTranscript(150'000);
    std::vector<std::string> deltas;
    auto outcome =
        service->summarize(transcript, "Summarise the meeting.", std::nullopt, TranscriptReplacements::empty(),
                           [&](std::string_view delta) { deltas.emplace_back(delta); });
    const auto& requests = model->requests;
    // 150,000 characters at no more than 36,000 a request need at least five parts, and the merge
    // makes six. The instructions and the header take room as well, so there may be more.
    ASSERT_GE(requests.size(), 6U);
    const std::size_t parts = requests.size() - 1;
    for (std::size_t i = 0; i < parts; ++i) {
        // Each header names the total, so the text must be fully split before the first part is
        // sent. Comparing request i with part i + 1 also requires the parts to arrive in order.
        const std::string header =
            "Part " + std::to_string(i + 1) + " of " + std::to_string(parts) + " of the recording:\n\n";
        EXPECT_TRUE(requests[i].input.starts_with(header)) << i;
        // The limit covers instructions and input together, with the header included, so a split
        // that measured only the transcript text could go over it.
        EXPECT_LE(
            model->budget.estimatedTokens(requests[i].instructions) + model->budget.estimatedTokens(requests[i].input),
            model->budget.inputTokenLimit());
    }
    EXPECT_EQ(requests.back().instructions, IntelligencePrompts::summarySynthesis());
    EXPECT_TRUE(requests.back().input.starts_with("Part 1:\n\npart summary\n\nPart 2:"));
    EXPECT_EQ(deltas, std::vector<std::string>{"part summary"}) << "only the merge streams";
    EXPECT_EQ(outcome.value, "part summary");

    const auto log = service->runLog();
    // The provider was asked once for each part and once for the merge, but the caller made one
    // summary, so one run is logged.
    ASSERT_EQ(log.runs.size(), 1U);
    EXPECT_EQ(log.runs[0].fit, ContextFit::requiresChunking);
    EXPECT_TRUE(log.runs[0].summary().find(" · chunked · ok") != std::string::npos) << log.runs[0].summary();

    // The trace is written in the background; wait for it without a bound shorter than minutes.
    const auto traces = folder / "data" / "Tovu" / "TaskTraces";
    const auto file = traces / AgentTrace::fileName(log.runs[0].startedAt);
    // 60,000 rounds of 5 ms allow about five minutes; the loop ends as soon as the file is there.
    for (int i = 0; i < 60'000 && !std::filesystem::exists(file); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(std::filesystem::exists(file));
    // Python keeps the keys in the order of the file, so printing them checks that they are
    // sorted. The length check shows that the trace holds the whole transcript and not the input
    // of one part.
    auto checked = testing::runCommand(
        "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(list(d)); print(d[\"fit\"], "
        "d[\"task\"], d[\"input\"].startswith(\"Transcript:\"), len(d[\"input\"]) > 150000)' '" +
        file.string() + "'");
    EXPECT_EQ(checked.output,
              "['fit', 'input', 'instructions', 'model', 'output', 'provider', 'seconds', "
              "'startedAt', 'task', 'usedFallback']\nrequiresChunking summarize True True\n");
}

TEST_F(ServiceRunTest, FailedPartFailsTheWholeSummary) {
    // At one character a token, a request holds at most 1,000 characters, so 5,000 need several
    // parts. The queue answers the first and fails the second; "never" would answer a third
    // request if one were made.
    model->budget = ContextBudget::make(1000, 0, 1.0);
    model->replies = {"one", "!fail"};
    model->reply = "never";
    EXPECT_THROW(service->summarize(longTranscript(5000), "S.", std::nullopt, TranscriptReplacements::empty()),
                 IntelligenceError);
    EXPECT_EQ(model->requests.size(), 2U) << "no further part and no merge";
    EXPECT_EQ(service->runLog().runs.front().outcome, IntelligenceRun::Outcome::failed("rateLimited"));
}

TEST(IntelligenceService, WithoutEchoedLabel) {
    struct Row {
        std::string reply, input, expected;
    };
    // A first line is dropped only if it is the input's own label standing alone, whatever its
    // case or markup. Text after the colon, an input whose first line has no colon, or a label
    // other than the input's leaves the reply as it is.
    const std::vector<Row> rows{
        {"  TRANSCRIPT:\n\nThe sentence.", "Transcript:\n\nx", "The sentence."},
        {"Transcript: and more words\nrest", "Transcript:\n\nx", "Transcript: and more words\nrest"},
        {"## _Transcript:_ \nBody ", "\n\nTranscript:\n\nx", "Body"},
        {"Transcript\nBody", "Transcript\n\nx", "Transcript\nBody"},
        {"Note:\nBody", "Transcript:\n\nx", "Note:\nBody"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(IntelligenceService::withoutEchoedLabel(row.reply, row.input), row.expected) << row.reply;
    }
}

TEST(IntelligenceRunLog, KeepsTheNewestAndSummarises) {
    auto log = IntelligenceRunLog::withLimit(3);
    // Five runs into a log of three leave "4", "3" and "2", newest first.
    for (int i = 0; i < 5; ++i) {
        IntelligenceRun run;
        run.model = std::to_string(i);
        log.record(run);
    }
    ASSERT_EQ(log.runs.size(), 3U);
    EXPECT_EQ(log.runs.front().model, "4");
    EXPECT_EQ(log.runs.back().model, "2");
    // A limit of 0 is raised to 1, so a log can hold at least the latest run.
    EXPECT_EQ(IntelligenceRunLog::withLimit(0).limit, 1);
    log.clear();
    EXPECT_TRUE(log.runs.empty());
    EXPECT_EQ(log.limit, 3);

    IntelligenceRun run;
    run.task = IntelligenceTask::summarize;
    run.provider = "openai";
    run.model = "model-a";
    // Seconds become whole milliseconds with halves rounded up: 1234.5 reads 1235ms, and 0.0025 s
    // below is 2.5 and reads 3ms, where rounding halves to even would give 2.
    run.duration = 1.2345;
    run.inputCharacters = 1200;
    run.outputCharacters = 300;
    run.fit = ContextFit::requiresChunking;
    EXPECT_EQ(run.summary(), "summarize · openai/model-a · 1235ms · in 1200 chars · out 300 chars · chunked · ok");
    run.duration = 0.0025;
    // A request that fits adds no word to the summary, a fallback adds "fallback", and the name of
    // the failure stands where "ok" would be.
    run.fit = ContextFit::fits;
    run.usedFallback = true;
    run.outcome = IntelligenceRun::Outcome::failed("emptyResponse");
    EXPECT_EQ(run.summary(),
              "summarize · openai/model-a · 3ms · in 1200 chars · out 300 chars · fallback · emptyResponse");
    run.duration = 0.0004;
    EXPECT_NE(run.summary().find(" · 0ms · "), std::string::npos);
}

TEST(AgentTrace, WritesNamedSortedFilesAndKeepsTheNewest500) {
    TemporaryDirectory folder;
    const auto traces = folder / "deep" / "TaskTraces";
    const Date date = Date::fromUnix(1738314900.123);  // 2025-01-31T09:15:00.123Z
    EXPECT_EQ(AgentTrace::fileName(date), "2025-01-31T09-15-00.123Z.json");
    // Neither "deep" nor "TaskTraces" exists yet, so write has to create the whole path; the check
    // below wants the folder open to its owner alone.
    ASSERT_TRUE(AgentTrace::write({{"b", 1}, {"a", "x/y"}}, date, traces));
    EXPECT_EQ(testing::readFile(traces / "2025-01-31T09-15-00.123Z.json"), "{\n  \"a\": \"x/y\",\n  \"b\": 1\n}");
    EXPECT_EQ(std::filesystem::status(traces).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    testing::writeFile(traces / "notes.txt", "keep");
    testing::writeFile(traces / "README", "keep");
    // With the first file this makes 502 traces, so two must go: the first and the one a second
    // later. Each step adds a second because the name comes from the date, and equal dates would
    // give the same file.
    for (int i = 1; i <= 501; ++i) {
        ASSERT_TRUE(AgentTrace::write({{"i", i}}, date.addingSeconds(i), traces));
    }
    std::size_t json = 0, other = 0;
    for (const auto& entry : std::filesystem::directory_iterator(traces)) {
        (entry.path().extension() == ".json" ? json : other) += 1;
    }
    EXPECT_EQ(json, 500U);
    EXPECT_EQ(other, 2U);
    EXPECT_FALSE(std::filesystem::exists(traces / "2025-01-31T09-15-00.123Z.json")) << "the oldest name goes first";
    // JSON has no NaN, and nlohmann::json would write it as null when dumped; write reports
    // failure instead.
    EXPECT_FALSE(AgentTrace::write({{"bad", std::nan("")}}, date, traces));

    // Only the exact value "1" counts, so a leading space leaves tracing off. The configuration
    // folder is moved as well, to keep the settings of whoever runs the tests out of the result.
    testing::ScopedEnvironment off({{"TOVU_AGENT_TRACE", " 1"}, {"XDG_CONFIG_HOME", (folder / "config").string()}});
    EXPECT_FALSE(AgentTrace::isEnabled());
    testing::ScopedEnvironment on({{"TOVU_AGENT_TRACE", std::optional<std::string>("1")}});
    EXPECT_TRUE(AgentTrace::isEnabled());
}

TEST(SpokenRequestNote, RoutesByTheReplysFirstWord) {
    EXPECT_EQ(SpokenRequestNote::routingInstructions().size(), 450U);
    const std::vector<std::pair<std::string, std::optional<SpokenRequestRoute>>> rows{
        {"Chat.", SpokenRequestRoute::chat},
        {"  NOTE\n", SpokenRequestRoute::note},
        {"\"notes\"", SpokenRequestRoute::note},
        {"I think chat", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [reply, route] : rows) {
        EXPECT_EQ(SpokenRequestNote::route(reply), route) << reply;
    }
}

}  // namespace
}  // namespace tovu
