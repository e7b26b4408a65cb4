#include "TovuPlatform/js/JavaScriptContext.h"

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

TEST(JavaScriptContext, TheTimeLimitEndsARunawayScriptAndTheNextOneRuns) {
    JavaScriptContext js;
    js.setTimeLimit(0.3s);
    const auto start = std::chrono::steady_clock::now();
    try {
        js.evaluate("for (;;) {}");
        ADD_FAILURE();
    } catch (const JavaScriptError& error) {
        EXPECT_TRUE(error.timedOut());
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 250ms);
    EXPECT_LT(elapsed, testing::scaled(5s));  // far above the limit, for a loaded machine
    EXPECT_EQ(js.evaluate("1 + 1").toNumber(), 2);
    const JavaScriptValue spin = js.evaluate("(function () { for (;;) {} })");
    EXPECT_THROW(js.call(spin, {}), JavaScriptError);
    js.setTimeLimit(std::nullopt);
    EXPECT_EQ(js.evaluate("let n = 0; for (let i = 0; i < 1e6; ++i) n += i; n").toNumber(), 499999500000.0);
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
