#include "TovuPlatform/js/JavaScriptContext.h"

#include "TovuTestSupport/BusyCore.h"
#include "TovuTestSupport/Slowdown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tovu::platform {
namespace {

using namespace std::chrono_literals;

TEST(JavaScriptContext, EvaluatesCallsAndConvertsValues) {
    JavaScriptContext js;
    const JavaScriptValue object = js.evaluate("({n: 1.5, s: 'a\\u0000b\\u00e9', f(x, y) { return x + y; }, t: true})");
    EXPECT_TRUE(object.isObject());
    EXPECT_EQ(object.property("n").toNumber(), 1.5);
    EXPECT_EQ(object.property("s").toString(), std::string("a\0b\xC3\xA9", 5));
    EXPECT_TRUE(object.property("t").toBoolean());
    EXPECT_TRUE(object.property("missing").isUndefined());
    EXPECT_TRUE(js.undefined().property("x").isUndefined());
    const JavaScriptValue sum = js.call(object.property("f"), {js.string("x\xE2\x82\xAC"), js.number(2)});
    EXPECT_TRUE(sum.isString());
    EXPECT_EQ(sum.toString(),
              "x\xE2\x82\xAC"
              "2");
    EXPECT_THROW(js.call(js.number(1), {}), JavaScriptError);
    // Held values survive collections.
    js.evaluate("var kept = {a: [1, 2, 3]}; kept = null;");
    js.collectGarbage();
    EXPECT_EQ(object.property("n").toNumber(), 1.5);
}

TEST(JavaScriptContext, ExceptionsThrowAndLeaveTheContextUsable) {
    JavaScriptContext js;
    try {
        js.evaluate("throw new TypeError('bad input')");
        ADD_FAILURE();
    } catch (const JavaScriptError& error) {
        EXPECT_STREQ(error.what(), "TypeError: bad input");
        EXPECT_FALSE(error.timedOut());
    }
    EXPECT_THROW(js.evaluate("this is not javascript"), JavaScriptError);
    EXPECT_EQ(js.evaluate("6 * 7").toNumber(), 42);
}

TEST(JavaScriptContext, NativeFunctionsTakeArgumentsAndThrowIntoTheScript) {
    JavaScriptContext js;
    int calls = 0;
    js.defineFunction("measure", [&](JavaScriptContext& context, const std::vector<JavaScriptValue>& args) {
        ++calls;
        if (args.size() < 2) throw std::runtime_error("two arguments, please");
        return context.number(static_cast<double>(args[0].toString().size()) * args[1].toNumber());
    });
    EXPECT_EQ(js.evaluate("measure('abc', 2) + measure('', 5)").toNumber(), 6);
    EXPECT_EQ(js.evaluate("try { measure(); } catch (e) { e.message }").toString(), "two arguments, please");
    EXPECT_EQ(calls, 3);
    // Promise jobs run when the outermost call returns.
    js.evaluate("var done = 0; Promise.resolve().then(() => { done = measure('x', 1); });");
    EXPECT_EQ(js.global("done").toNumber(), 1);
}

// A global `processorSeconds()` that tells the processor time of the thread running the script,
// and `spend(seconds)`, a script function that spins until the thread has spent that much more.
void defineSpending(JavaScriptContext& js) {
    js.defineFunction("processorSeconds", [](JavaScriptContext& context, const std::vector<JavaScriptValue>&) {
        return context.number(testing::threadProcessorSeconds());
    });
    js.evaluate("function spend(s) { const end = processorSeconds() + s; while (processorSeconds() < end) {} }");
}

TEST(JavaScriptContext, TheTimeLimitEndsARunawayScriptByItsProcessorTimeAndTheNextOneRuns) {
    JavaScriptContext js;
    js.setTimeLimit(0.3s);
    const double spentBefore = testing::threadProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    try {
        js.evaluate("for (;;) {}");
        ADD_FAILURE();
    } catch (const JavaScriptError& error) {
        EXPECT_TRUE(error.timedOut());
    }
    const double spent = testing::threadProcessorSeconds() - spentBefore;
    const auto took = std::chrono::steady_clock::now() - start;
    // Ended by the processor time it spent, unless the machine starved it of the processor until
    // the backstop, thirty times the limit, ended it first.
    EXPECT_TRUE(spent >= 0.29 || took >= 9s) << spent << " s spent";
    // The watchdog looks in every sixteenth of the limit: the loop ends soon after it.
    EXPECT_LT(spent, testing::scaled(3.0));
    EXPECT_LT(took, testing::scaled(60s));  // hangs otherwise
    EXPECT_EQ(js.evaluate("1 + 1").toNumber(), 2);
    const JavaScriptValue spin = js.evaluate("(function () { for (;;) {} })");
    EXPECT_THROW(js.call(spin, {}), JavaScriptError);
    js.setTimeLimit(std::nullopt);
    EXPECT_EQ(js.evaluate("let n = 0; for (let i = 0; i < 1e6; ++i) n += i; n").toNumber(), 499999500000.0);
}

// The limit is the script's own processor time: on a core shared with four busy threads a script
// that spends 0.4 s takes about 2 s by the wall clock, twice its limit, and still finishes.
TEST(JavaScriptContext, AScriptWithinItsLimitFinishesOnABusyCore) {
    JavaScriptContext js;
    defineSpending(js);
    js.setTimeLimit(1s, 60s);
    const testing::BusyCore busy(4);
    const auto start = std::chrono::steady_clock::now();
    std::string ending;
    try {
        ending = js.evaluate("spend(0.4); 'finished'").toString();
    } catch (const JavaScriptError& error) {
        ending = error.what();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(ending, "finished");
    EXPECT_GT(took, 1s) << "the busy threads did not share the core, so this proves nothing";
}

// A script that spends little processor time but never ends (it waits in a native function
// again and again) is ended by the wall-clock backstop.
TEST(JavaScriptContext, TheBackstopEndsAScriptThatWaitsWithoutSpending) {
    JavaScriptContext js;
    js.defineFunction("pause", [](JavaScriptContext& context, const std::vector<JavaScriptValue>&) {
        std::this_thread::sleep_for(5ms);
        return context.undefined();
    });
    js.setTimeLimit(0.2s, 1s);
    const double spentBefore = testing::threadProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    try {
        js.evaluate("for (;;) pause();");
        ADD_FAILURE();
    } catch (const JavaScriptError& error) {
        EXPECT_TRUE(error.timedOut());
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 1s);
    EXPECT_LT(took, testing::scaled(30s));
    EXPECT_LT(testing::threadProcessorSeconds() - spentBefore, 0.2);
}

// Calls inside a timed run share its limit: two calls of 0.2 s each fit a limit of 0.3 s alone,
// but not together.
TEST(JavaScriptContext, CallsOfATimedRunShareItsLimit) {
    JavaScriptContext js;
    defineSpending(js);
    // A backstop no starved call reaches, so that only the processor time ends a call.
    js.setTimeLimit(0.3s, testing::scaled(300s));
    const JavaScriptValue spend = js.global("spend");
    js.call(spend, {js.number(0.2)});
    js.call(spend, {js.number(0.2)});
    const JavaScriptContext::TimedRun run(js);
    EXPECT_FALSE(run.expired());
    js.call(spend, {js.number(0.2)});
    try {
        js.call(spend, {js.number(0.2)});
        ADD_FAILURE() << "the second call of the run was not ended";
    } catch (const JavaScriptError& error) {
        EXPECT_TRUE(error.timedOut());
    }
    EXPECT_TRUE(run.expired());
}

TEST(JavaScriptContext, TwoContextsRunAtOnce) {
    // Each context has a group of its own: a busy one does not hold up the other. The busy script
    // spins until the test lets it go; should the other context wait for it, it would answer only
    // once the busy one's time limit ended it.
    JavaScriptContext busy;
    busy.setTimeLimit(testing::scaled(20s));
    std::atomic<bool> started = false, release = false, busyEnded = false;
    busy.defineFunction("started", [&](JavaScriptContext& context, const std::vector<JavaScriptValue>&) {
        started = true;
        return context.undefined();
    });
    busy.defineFunction("released", [&](JavaScriptContext& context, const std::vector<JavaScriptValue>&) {
        return context.boolean(release);
    });
    std::thread worker([&] {
        std::string ending;
        try {
            ending = busy.evaluate("started(); let spins = 0; while (!released()) ++spins; 'let go'").toString();
        } catch (const JavaScriptError& error) {
            ending = error.what();
        }
        EXPECT_EQ(ending, "let go");
        busyEnded = true;
    });
    while (!started) std::this_thread::yield();
    JavaScriptContext other;
    EXPECT_EQ(other.evaluate("'ok'").toString(), "ok");
    EXPECT_FALSE(busyEnded) << "the other context answered only once the busy one had ended";
    release = true;
    worker.join();
}

}  // namespace
}  // namespace tovu::platform
