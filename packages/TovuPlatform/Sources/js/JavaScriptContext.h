#pragma once

#include "TovuPlatform/base/Error.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::platform {

class JavaScriptContext;

// A JavaScript value held for C++: it stays alive (protected from the collector) while any copy
// of it exists, and is used only with the context that made it.
class JavaScriptValue {
public:
    JavaScriptValue() = default;  // undefined, of no context

    bool isUndefined() const;
    bool isNull() const;
    bool isString() const;
    bool isNumber() const;
    bool isBoolean() const;
    bool isObject() const;
    bool isFunction() const;
    // The value converted as JavaScript's String(), Number() and Boolean() would; a conversion
    // that throws gives "", NaN or false.
    std::string toString() const;
    double toNumber() const;
    bool toBoolean() const;
    // A property of an object (undefined for anything else, or when reading it throws).
    JavaScriptValue property(std::string_view name) const;

private:
    friend class JavaScriptContext;
    struct Held;
    explicit JavaScriptValue(std::shared_ptr<Held> held) : held_(std::move(held)) {}
    std::shared_ptr<Held> held_;
};

// What a script threw: its message (the thrown value as text), or that it ran past the time limit.
class JavaScriptError : public Error {
public:
    JavaScriptError(const std::string& message, bool timedOut) : Error(message), timedOut_(timedOut) {}
    bool timedOut() const { return timedOut_; }

private:
    bool timedOut_;
};

// One JavaScriptCore global context in a context group of its own, so that two contexts run at
// the same time on two threads without waiting for each other.
//
// Contract:
// - Use from one thread at a time (the owner's serial queue); values must not outlive it.
// - evaluate and call throw JavaScriptError for an exception, a time-out included; the context
//   stays usable afterwards.
// - The engine's library is opened when the first context is made; when it cannot be, the
//   constructor throws JavaScriptError naming the library and why.
// - With a time limit set, a script (or call) is ended once the thread running it has spent the
//   limit of processor time on it, or once its wall-clock backstop has passed. Jobs queued by
//   promises run when the outermost call returns, inside it; a chain of short jobs that never
//   ends is not stopped.
// - The engine's last optimising tier is off for the whole process: our scripts are renders of
//   many different, short inputs, for which its compiles cost more CPU than they save. Its code
//   polls for the time limit's checks rather than being interrupted by signals, process-wide too.
class JavaScriptContext {
public:
    using NativeFunction =
        std::function<JavaScriptValue(JavaScriptContext& context, const std::vector<JavaScriptValue>& arguments)>;

    JavaScriptContext();
    ~JavaScriptContext();
    JavaScriptContext(const JavaScriptContext&) = delete;
    JavaScriptContext& operator=(const JavaScriptContext&) = delete;

    JavaScriptValue evaluate(std::string_view script, std::string_view sourceName = "");
    // Calls `function` with `this` undefined.
    JavaScriptValue call(const JavaScriptValue& function, const std::vector<JavaScriptValue>& arguments);
    JavaScriptValue global(std::string_view name);
    void setGlobal(std::string_view name, const JavaScriptValue& value);
    // A global function that runs `function` in C++. What it throws becomes a JavaScript error.
    void defineFunction(std::string_view name, NativeFunction function);

    JavaScriptValue string(std::string_view text);
    JavaScriptValue number(double value);
    JavaScriptValue boolean(bool value);
    JavaScriptValue undefined();

    // A script or call is ended once the thread running it has spent `limit` of processor time
    // on it: a busy machine stretches the wall clock, not that, so a script that would finish in
    // its limit is not cut off because other programs had the processor meanwhile. It is ended
    // too once `backstop` of wall-clock time has passed, whatever it spent (one starved of the
    // processor, or waiting in a native function it calls again and again); by default thirty
    // times the limit, which a script that gets a thirtieth of a core still finishes in. Without
    // a limit nothing ends them.
    void setTimeLimit(std::optional<std::chrono::duration<double>> limit,
                      std::optional<std::chrono::duration<double>> backstop = std::nullopt);

    // While one lives, the scripts and calls of its context share one time limit, counted from
    // its start, rather than each having its own: a piece of work made of many calls (a render
    // that turns a timer loop) is ended as a whole.
    class TimedRun {
    public:
        explicit TimedRun(JavaScriptContext& context);
        ~TimedRun();
        TimedRun(const TimedRun&) = delete;
        TimedRun& operator=(const TimedRun&) = delete;
        // Whether the run has spent its limit or passed its backstop; false without a limit.
        bool expired() const;

    private:
        JavaScriptContext& context_;
    };
    // Asks the collector to run now.
    void collectGarbage();

private:
    struct Impl;
    JavaScriptValue wrap(const void* value);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tovu::platform
