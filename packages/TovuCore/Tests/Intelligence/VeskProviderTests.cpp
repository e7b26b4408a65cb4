/*
 * Checks transcript clean-up by a local model at two levels. The first tests drive VeskProvider
 * through a scripted runtime, so the exact prompt, the token limit and the trimmed reply can be
 * compared without a model. The fixture tests start helper processes, mostly on a generated model,
 * kill some of them and compare process ids to see whether a helper was kept or replaced. Requests
 * that might hang run on detached threads, which share the runtime and a mutex-guarded outcome
 * with the test, while the test waits on a condition variable with a time limit.
 */
#include "TovuCore/Intelligence/DictationTone.h"
#include "TovuCore/Intelligence/IntelligenceService.h"
#include "TovuCore/Intelligence/VeskDownloader.h"
#include "TovuCore/Intelligence/VeskProvider.h"
#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include "Support/GeneratedModel.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <signal.h>
#include <sys/wait.h>

namespace tovu {
namespace {

using testing::TemporaryDirectory;

// A runtime that answers from the test and remembers what it was asked.
class ScriptedRuntime : public VeskRuntime {
public:
    // Returned as it stands and not built from the pieces, so a test that wants the two to agree
    // must set both.
    std::string reply;
    std::vector<std::string> pieces;
    std::string prompt;
    // Starts at -1, which no expected limit equals, so a request that never reached the runtime
    // cannot pass for one that did.
    std::int64_t maxTokens = -1;
    IntelligenceAvailability availability() override { return IntelligenceAvailability::available(); }
    std::string generate(const std::string& givenPrompt, std::int64_t tokens,
                         const IntelligenceProvider::DeltaHandler& onDelta) override {
        prompt = givenPrompt;
        maxTokens = tokens;
        for (const auto& piece : pieces) {
            // The pieces go out in order before the whole reply is returned. With no pieces the
            // handler is not called at all, so it may then be empty.
            onDelta(piece);
        }
        return reply;
    }
};

TEST(VeskProvider, PromptControlAndTokenLimit) {
    auto runtime = std::make_shared<ScriptedRuntime>();
    int controlCalls = 0;
    // The control is given as a callable here, and the counter shows how often the provider asks
    // for it.
    VeskProvider provider(runtime, [&] {
        ++controlCalls;
        return VeskControl{VeskControl::Styling::casual, VeskControl::Structure::lists, VeskControl::Context::email};
    });
    EXPECT_EQ(VeskProvider::systemPrompt.size(), 230U);
    EXPECT_EQ(VeskControl::dictation().line(), "[Styling: semi-formal] [Structure: prose] [Context: general]");
    EXPECT_EQ(VeskControl::stylingNamed("semi-formal"), VeskControl::Styling::semiFormal);
    EXPECT_EQ(VeskControl::stylingNamed("Semi-formal"), std::nullopt);

    struct Row {
        std::string input;
        std::string transcript;
        std::int64_t maxTokens;
    };
    // The limit is twice the transcript's bytes divided by three and rounded up, plus 256. For
    // 1000 bytes that is 2 * 334 + 256 = 924, counted after the heading is removed; with the
    // heading's 13 bytes it would be 932. The heading goes only when it stands at the very start
    // with both line breaks, and only once, so the doubled one leaves 14 bytes, or 5 thirds. The
    // last row gives 2 * 15232 + 256 = 30720.
    const std::vector<Row> rows{
        {"Transcript:\n\n" + std::string(1000, 'a'), std::string(1000, 'a'), 924},
        {"", "", 256},
        {"Transcript:\nx", "Transcript:\nx", 2 * 5 + 256},
        {" Transcript:\n\nx", " Transcript:\n\nx", 2 * 5 + 256},
        {"Transcript:\n\nTranscript:\n\nx", "Transcript:\n\nx", 2 * 5 + 256},
        {std::string(45694, 'b'), std::string(45694, 'b'), 30720},
    };
    for (const auto& row : rows) {
        runtime->reply = "x";
        provider.generateText({IntelligenceTask::cleanTranscript, "ignored", row.input});
        // The whole prompt is compared, so the request's own instructions, "ignored", must not
        // turn up anywhere in it. The control line comes right before the transcript, and the
        // thinking block is already closed where the answer is to begin.
        EXPECT_EQ(runtime->prompt,
                  "<|im_start|>system\n" + std::string(VeskProvider::systemPrompt) +
                      "<|im_end|>\n<|im_start|>user\n[Styling: casual] [Structure: lists] [Context: email]\n" +
                      row.transcript + "<|im_end|>\n<|im_start|>assistant\n<think>\n\n</think>\n\n");
        EXPECT_EQ(runtime->maxTokens, row.maxTokens) << row.input.size();
    }
    // One call per request: the control is asked for anew each time, not kept from the first
    // request.
    EXPECT_EQ(controlCalls, static_cast<int>(rows.size()));

    // The text up to and including the first closing think mark is cut, then white space is
    // trimmed at both ends. A second mark belongs to the answer and stays, and a reply of nothing
    // but white space becomes an empty string, not an error.
    const std::vector<std::pair<std::string, std::string>> replies{
        {"thinking</think>\n  The sentence.  \n", "The sentence."},
        {"  no think block \n", "no think block"},
        {"a</think>b</think>c", "b</think>c"},
        {" \n\t ", ""},
    };
    for (const auto& [reply, cleaned] : replies) {
        runtime->reply = reply;
        EXPECT_EQ(provider.generateText({IntelligenceTask::cleanTranscript, "", "x"}), cleaned);
    }
    // Cleared so that a prompt left over from the replies above cannot hide whether a refused task
    // reached the runtime.
    runtime->prompt.clear();
    for (auto task : {IntelligenceTask::summarize, IntelligenceTask::generateTitle}) {
        try {
            provider.generateText({task, "", "x"});
            // Reached only if the call returns; without it a task that was wrongly accepted would
            // pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const IntelligenceError& error) {
            EXPECT_EQ(error, IntelligenceError::unavailable("Vesk only cleans up transcripts."));
        }
    }
    EXPECT_THROW(provider.generateMetadata({IntelligenceTask::extractMetadata, "", "x"}), IntelligenceError);
    EXPECT_TRUE(runtime->prompt.empty()) << "refused before the control or the runtime";
    // Six rows and four replies make ten calls, so the three refused requests added none.
    EXPECT_EQ(controlCalls, static_cast<int>(rows.size() + replies.size()));
}

TEST(VeskProvider, ServiceCleanUpReturnsTheTextAfterTheThinkingBlock) {
    TemporaryDirectory folder;
    platform::UserDefaults defaults(folder.path(), "app.tovu.mac");
    auto runtime = std::make_shared<ScriptedRuntime>();
    // Joined, these pieces give exactly the reply below. The think marks and outer spaces show
    // that streaming hands them on untouched while the final value is cleaned.
    runtime->pieces = {"<think>", "</think>\n", " Clean text. "};
    runtime->reply = "<think></think>\n Clean text. ";
    auto service = IntelligenceService::make(
        IntelligenceRouter({std::make_shared<VeskProvider>(runtime, VeskControl::dictation())}), std::nullopt, nullptr,
        defaults);
    std::vector<std::string> deltas;
    auto outcome = service->cleanUpTranscript("um so clean text", [&](std::string_view d) { deltas.emplace_back(d); });
    EXPECT_EQ(outcome.value, "Clean text.");
    EXPECT_EQ(outcome.provenance, (IntelligenceProvenance{"quillhaven", "vesk"}));
    EXPECT_EQ(deltas, runtime->pieces) << "the raw pieces, as the model wrote them";
    EXPECT_NE(runtime->prompt.find("\num so clean text<|im_end|>"), std::string::npos);
}

TEST(DictationTone, StoredValuesAndStylingByApplication) {
    using Styling = VeskControl::Styling;
    // Nothing stored, an empty string, a wrong capital and an underscore in place of the hyphen
    // all fall back to dynamic: stored values match exactly or not at all.
    for (std::optional<std::string_view> stored :
         {std::optional<std::string_view>(), std::optional<std::string_view>(""),
          std::optional<std::string_view>("Formal"), std::optional<std::string_view>("semi_formal")}) {
        EXPECT_EQ(DictationTones::fromStoredValue(stored), DictationTone::dynamic);
    }
    EXPECT_EQ(DictationTones::fromStoredValue("semi-formal"), DictationTone::semiFormal);
    // Only the dynamic tone looks at the application, and its identifier is compared with case:
    // the lower-case spelling gets the same semi-formal styling as no application. A fixed tone
    // such as formal keeps its styling even in an application that dynamic treats differently.
    EXPECT_EQ(DictationTones::styling(DictationTone::dynamic, "com.apple.MobileSMS"), Styling::semiCasual);
    EXPECT_EQ(DictationTones::styling(DictationTone::dynamic, "com.apple.mobilesms"), Styling::semiFormal);
    EXPECT_EQ(DictationTones::styling(DictationTone::dynamic, std::nullopt), Styling::semiFormal);
    EXPECT_EQ(DictationTones::styling(DictationTone::formal, "com.apple.MobileSMS"), Styling::formal);
    // Only the styling changes, from semi-formal to casual; structure and context are those of the
    // control passed in.
    EXPECT_EQ(DictationTones::control(DictationTone::casual, std::nullopt, VeskControl::dictation()),
              (VeskControl{Styling::casual, VeskControl::Structure::prose, VeskControl::Context::general}));
    EXPECT_EQ(DictationTones::label(DictationTone::semiCasual), "Semi-casual");
}

// A generated model taken in by the downloader, as one from an earlier download is, so that the
// runtime finds it vouched for.
class VeskHelperTest : public ::testing::Test {
protected:
    TemporaryDirectory folder;
    // Built from folder, so it must stay declared after it: members are initialised in the order
    // of their declaration.
    std::filesystem::path model = folder / "vesk";
    void SetUp() override {
        const auto snapshot = folder / "legacy" / "snapshots" / "one";
        vesk::testing::GeneratedModel{}.write(snapshot);
        testing::writeFile(snapshot / "chat_template.jinja", "{{ messages }}");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // model that was not adopted.
        ASSERT_TRUE(VeskDownloader::adoptLegacyDownload(folder / "legacy", model));
    }
};

TEST_F(VeskHelperTest, StreamsPiecesBeforeTheTextAndReplacesAHelperThatDiedIdle) {
    VeskProcessRuntime runtime(TOVU_VESK_HELPER, model);
    EXPECT_TRUE(runtime.availability().isAvailable());
    EXPECT_FALSE(VeskProcessRuntime(TOVU_VESK_HELPER, folder / "missing").availability().isAvailable());

    std::string streamed;
    const auto text = runtime.generate(VeskProvider::prompt("hello", VeskControl::dictation()), 12,
                                       [&](std::string_view piece) { streamed += piece; });
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(streamed, text) << "every piece arrives before the whole text";

    // The helper dies while idle: the next request is answered on a new helper, at once (killed
    // and reaped by the system a moment later) or after it is gone for good.
    for (const bool waitForTheEnd : {false, true}) {
        SCOPED_TRACE(waitForTheEnd ? "asked once it is gone" : "asked right after the kill");
        const int before = runtime.helperProcessID();
        // The id is -1 when there is no helper, and kill with -1 signals every process the user
        // may signal, so the test has to stop here unless the id is positive.
        ASSERT_GT(before, 0);
        ::kill(before, SIGKILL);
        if (waitForTheEnd) {
            siginfo_t info{};
            // Blocks until the helper has exited. WNOWAIT leaves it waitable, so the runtime that
            // started it can still collect its exit status.
            ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(before), &info, WEXITED | WNOWAIT), 0);
        }
        std::string again;
        EXPECT_FALSE(runtime
                         .generate(VeskProvider::prompt("hello again", VeskControl::dictation()), 4,
                                   [&](std::string_view piece) { again += piece; })
                         .empty());
        EXPECT_FALSE(again.empty()) << "the pieces stream from the new helper";
        EXPECT_NE(runtime.helperProcessID(), before);
        EXPECT_GT(runtime.helperProcessID(), 0);
    }

    // An error the helper reports itself keeps that helper running.
    VeskProcessRuntime broken(TOVU_VESK_HELPER, folder / "missing");
    EXPECT_THROW(broken.generate("x", 4, nullptr), IntelligenceError);
    // The failed request left its helper alive; the second failure must come from the same process
    // and not from a fresh one.
    const int reporting = broken.helperProcessID();
    EXPECT_GT(reporting, 0);
    EXPECT_THROW(broken.generate("x", 4, nullptr), IntelligenceError);
    EXPECT_EQ(broken.helperProcessID(), reporting);
}

// Two requests arrive together after the helper died while idle: both are answered, one after
// the other, on one new helper. A helper killed while it answers fails that request at once, and
// the next request is answered again.
TEST_F(VeskHelperTest, AHelperKilledIdleOrWhileAnsweringNeverLeavesARequestHanging) {
    auto runtime = std::make_shared<VeskProcessRuntime>(TOVU_VESK_HELPER, model);
    const std::string hello = VeskProvider::prompt("hello", VeskControl::dictation());
    // Starts the first helper, so that there is an idle one to kill.
    ASSERT_FALSE(runtime->generate(hello, 4, nullptr).empty());
    const int killed = runtime->helperProcessID();
    ::kill(killed, SIGKILL);

    struct Outcome {
        std::mutex lock;
        std::condition_variable changed;
        // Counts ended requests, answered or failed, over the whole test and is never reset.
        int done = 0;
        std::vector<std::string> answers, errors;
    };
    auto outcome = std::make_shared<Outcome>();
    // Everything is captured by value: a detached thread may outlive the test body, and its shared
    // pointers keep the runtime and the outcome alive until it ends.
    const auto ask = [runtime, outcome, hello](const IntelligenceProvider::DeltaHandler& onDelta) {
        std::string answer, error;
        try {
            answer = runtime->generate(hello, 12, onDelta);
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        // The result and the count change under one lock, so whoever sees the new count also finds
        // the result that belongs to it.
        std::lock_guard guard(outcome->lock);
        (error.empty() ? outcome->answers : outcome->errors).push_back(error.empty() ? answer : error);
        ++outcome->done;
        outcome->changed.notify_all();
    };
    // The count is a running total: 2 for the pair that arrives together, then 3 once the killed
    // request has ended too.
    const auto waitFor = [&](int count) {
        std::unique_lock guard(outcome->lock);
        // A request that hangs holds its thread for ever: it is left behind, detached.
        return outcome->changed.wait_for(guard, std::chrono::seconds(60), [&] { return outcome->done >= count; });
    };
    std::thread(ask, nullptr).detach();
    std::thread(ask, nullptr).detach();
    ASSERT_TRUE(waitFor(2)) << "a request never ended";
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(outcome->errors.empty()) << outcome->errors.front();
    EXPECT_EQ(outcome->answers.size(), 2u);
    const int replacement = runtime->helperProcessID();
    EXPECT_NE(replacement, killed);
    EXPECT_GT(replacement, 0);

    // Killed at its first piece of the answer. A quick helper may have written the whole answer
    // before the kill reaches it, and that answer is then read to its end; otherwise the request
    // fails at once, saying so.
    std::thread(ask, [runtime](std::string_view) {
        // Runs inside the request's own delta handler, so the runtime must give out the id while
        // it is answering. The test for a positive id keeps kill from being called with -1.
        if (const int helper = runtime->helperProcessID(); helper > 0) ::kill(helper, SIGKILL);
    }).detach();
    ASSERT_TRUE(waitFor(3)) << "the request whose helper was killed never ended";
    ASSERT_LE(outcome->errors.size(), 1u);
    if (!outcome->errors.empty()) {
        EXPECT_EQ(outcome->errors.front(), "The request failed: The local model stopped.");
    }
    EXPECT_FALSE(runtime->generate(hello, 4, nullptr).empty());
    // Whether the third request was answered or failed, its helper was sent the kill, so the same
    // id here would mean a dead helper was kept.
    EXPECT_NE(runtime->helperProcessID(), replacement);
}

// A delta listener that asks the runtime about itself, as a host showing progress might: the
// request goes on to its end.
TEST_F(VeskHelperTest, ADeltaListenerMayCallBackIntoTheRuntime) {
    auto runtime = std::make_shared<VeskProcessRuntime>(TOVU_VESK_HELPER, model);
    struct Outcome {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
        std::string text;
        std::vector<int> helperIDs;
        // Combined with the answer at each piece, so a single "not available" sticks until the
        // end.
        bool available = true;
    };
    auto outcome = std::make_shared<Outcome>();
    std::thread([runtime, outcome] {
        auto text =
            runtime->generate(VeskProvider::prompt("hello", VeskControl::dictation()), 12, [&](std::string_view) {
                // The runtime is asked before the outcome's lock is taken, so the test's own mutex
                // is never held during a call into the runtime and cannot cause the deadlock being
                // looked for.
                const int helper = runtime->helperProcessID();
                const bool available = runtime->availability().isAvailable();
                std::lock_guard guard(outcome->lock);
                outcome->helperIDs.push_back(helper);
                outcome->available = outcome->available && available;
            });
        std::lock_guard guard(outcome->lock);
        outcome->text = std::move(text);
        outcome->done = true;
        outcome->changed.notify_all();
    }).detach();
    // Held until the test ends, except while waiting, so the checks below read the outcome under
    // its lock.
    std::unique_lock guard(outcome->lock);
    // A deadlocked request would hold its thread for ever: it is left behind, detached.
    ASSERT_TRUE(outcome->changed.wait_for(guard, std::chrono::seconds(60), [&] { return outcome->done; }))
        << "the request never ended";
    EXPECT_FALSE(outcome->text.empty());
    // Without a single piece the listener never ran, and available would still be true from its
    // start value.
    ASSERT_FALSE(outcome->helperIDs.empty());
    EXPECT_GT(outcome->helperIDs.front(), 0);
    EXPECT_TRUE(outcome->available);
}

TEST_F(VeskHelperTest, AHelperOutsideTheProtocolFailsItsRequest) {
    // A stand-in helper that writes plenty to standard error and then a line that is not an event.
    const auto script = folder / "chatty.sh";
    // A million bytes are far more than a pipe commonly buffers, so the script would block before
    // its answer if standard error went to a pipe nobody read. The last read keeps it running
    // after the bad line, so the request fails because of that line and not because the helper
    // ended.
    testing::writeFile(script, "#!/bin/sh\nhead -c 1000000 /dev/zero >&2\nread line\necho 'not json'\nread line\n");
    // A file needs the execute right before it can be started as a program.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    VeskProcessRuntime runtime(script, model);
    try {
        runtime.generate("x", 4, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const IntelligenceError& error) {
        EXPECT_EQ(std::string(error.what()), "The request failed: The local model answered out of turn.");
    }
    EXPECT_EQ(runtime.helperProcessID(), -1) << "the helper is dropped";
}

}  // namespace
}  // namespace tovu
