#include "TovuPlatform/js/JavaScriptContext.h"

#include "TovuPlatform/text/Utf.h"

#include "TovuPlatform/libraries/JavaScriptCoreLibrary.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

namespace tovu::platform {

namespace {

// The engine's functions, loaded when the first context is made; every other use comes after.
const detail::JavaScriptCoreFunctions& jsc() { return detail::javaScriptCore(); }

// Keeps the global context alive while any value of it is held.
struct ContextHandle {
    JSGlobalContextRef context;
    explicit ContextHandle(JSGlobalContextRef c) : context(c) {}
    ~ContextHandle() { jsc().JSGlobalContextRelease(context); }
};

// Strings cross as UTF-16, so that text holding U+0000 arrives whole.
std::string text(JSStringRef string) {
    const JSChar* units = jsc().JSStringGetCharactersPtr(string);
    return toUTF8(std::u16string_view(reinterpret_cast<const char16_t*>(units), jsc().JSStringGetLength(string)));
}

JSStringRef makeString(std::string_view s) {
    const std::u16string units = toUTF16(s);
    return jsc().JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(units.data()), units.size());
}

struct OwnedString {
    JSStringRef ref;
    explicit OwnedString(std::string_view s) : ref(makeString(s)) {}
    ~OwnedString() { jsc().JSStringRelease(ref); }
    OwnedString(const OwnedString&) = delete;
    OwnedString& operator=(const OwnedString&) = delete;
};

double clockSeconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string describe(JSContextRef context, JSValueRef value) {
    if (!value) return "";
    JSStringRef string = jsc().JSValueToStringCopy(context, value, nullptr);
    if (!string) return "";
    std::string out = text(string);
    jsc().JSStringRelease(string);
    return out;
}

}  // namespace

struct JavaScriptValue::Held {
    std::shared_ptr<ContextHandle> context;
    JSValueRef value;
    Held(std::shared_ptr<ContextHandle> c, JSValueRef v) : context(std::move(c)), value(v) {
        jsc().JSValueProtect(context->context, value);
    }
    ~Held() { jsc().JSValueUnprotect(context->context, value); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

bool JavaScriptValue::isUndefined() const {
    return !held_ || jsc().JSValueIsUndefined(held_->context->context, held_->value);
}
bool JavaScriptValue::isNull() const { return held_ && jsc().JSValueIsNull(held_->context->context, held_->value); }
bool JavaScriptValue::isString() const { return held_ && jsc().JSValueIsString(held_->context->context, held_->value); }
bool JavaScriptValue::isNumber() const { return held_ && jsc().JSValueIsNumber(held_->context->context, held_->value); }
bool JavaScriptValue::isBoolean() const {
    return held_ && jsc().JSValueIsBoolean(held_->context->context, held_->value);
}
bool JavaScriptValue::isObject() const { return held_ && jsc().JSValueIsObject(held_->context->context, held_->value); }

bool JavaScriptValue::isFunction() const {
    if (!isObject()) return false;
    JSObjectRef object = jsc().JSValueToObject(held_->context->context, held_->value, nullptr);
    return object && jsc().JSObjectIsFunction(held_->context->context, object);
}

std::string JavaScriptValue::toString() const {
    if (!held_) return "undefined";
    return describe(held_->context->context, held_->value);
}

double JavaScriptValue::toNumber() const {
    if (!held_) return std::numeric_limits<double>::quiet_NaN();
    JSValueRef exception = nullptr;
    const double n = jsc().JSValueToNumber(held_->context->context, held_->value, &exception);
    return exception ? std::numeric_limits<double>::quiet_NaN() : n;
}

bool JavaScriptValue::toBoolean() const {
    return held_ && jsc().JSValueToBoolean(held_->context->context, held_->value);
}

JavaScriptValue JavaScriptValue::property(std::string_view name) const {
    if (!isObject()) return {};
    JSContextRef context = held_->context->context;
    JSObjectRef object = jsc().JSValueToObject(context, held_->value, nullptr);
    if (!object) return {};
    OwnedString key(name);
    JSValueRef exception = nullptr;
    JSValueRef value = jsc().JSObjectGetProperty(context, object, key.ref, &exception);
    if (exception || !value) return {};
    return JavaScriptValue(std::make_shared<Held>(held_->context, value));
}

struct JavaScriptContext::Impl {
    std::shared_ptr<ContextHandle> handle;
    JSClassRef functionClass = nullptr;
    std::atomic<bool> terminated{false};

    JSGlobalContextRef context() const { return handle->context; }

    struct Native {
        JavaScriptContext* owner;
        NativeFunction function;
    };

    static JSValueRef callNative(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t count,
                                 const JSValueRef arguments[], JSValueRef* exception) {
        auto* native = static_cast<Native*>(jsc().JSObjectGetPrivate(function));
        if (!native) return jsc().JSValueMakeUndefined(ctx);
        try {
            std::vector<JavaScriptValue> values;
            values.reserve(count);
            for (size_t i = 0; i < count; ++i) values.push_back(native->owner->wrap(arguments[i]));
            JavaScriptValue result = native->function(*native->owner, values);
            return result.held_ ? result.held_->value : jsc().JSValueMakeUndefined(ctx);
        } catch (const std::exception& error) {
            OwnedString message(error.what());
            JSValueRef text = jsc().JSValueMakeString(ctx, message.ref);
            *exception = jsc().JSObjectMakeError(ctx, 1, &text, nullptr);
            return jsc().JSValueMakeUndefined(ctx);
        }
    }

    static void finalizeNative(JSObjectRef object) { delete static_cast<Native*>(jsc().JSObjectGetPrivate(object)); }

    // The limit, counted from the start of the outermost script, call or timed run under way, on
    // the thread that started it.
    struct Limit {
        double processorSeconds;
        double wallSeconds;
    };
    std::optional<Limit> limit;
    int depth = 0;
    clockid_t processorClock = CLOCK_THREAD_CPUTIME_ID;
    double processorStart = 0;
    std::chrono::steady_clock::time_point wallStart;

    void enter() {
        if (depth++ > 0) return;
        // The clock of this thread by its id, so that it reads the same whichever thread asks.
        if (::pthread_getcpuclockid(::pthread_self(), &processorClock) != 0) processorClock = CLOCK_THREAD_CPUTIME_ID;
        processorStart = clockSeconds(processorClock);
        wallStart = std::chrono::steady_clock::now();
    }
    void leave() { --depth; }

    bool overLimit() const {
        if (!limit || depth == 0) return false;
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        return clockSeconds(processorClock) - processorStart >= limit->processorSeconds || waited >= limit->wallSeconds;
    }

    // The engine's watchdog counts wall-clock time only, so it is set to look in every
    // `checkInterval` and this decides: a script that has not spent its limit runs on for
    // another interval. The watchdog starts counting again only when its limit is set anew.
    double checkInterval = 0;
    void arm(JSContextGroupRef group) {
        jsc().JSContextGroupSetExecutionTimeLimit(group, checkInterval, &Impl::shouldTerminate, this);
    }
    static bool shouldTerminate(JSContextRef context, void* data) {
        auto* impl = static_cast<Impl*>(data);
        if (!impl->overLimit()) {
            impl->arm(jsc().JSContextGetGroup(context));
            return false;
        }
        impl->terminated = true;
        return true;
    }

    // Throws what `exception` holds, when anything.
    void check(JSValueRef exception) {
        const bool timedOut = terminated.exchange(false);
        if (!exception && !timedOut) return;
        std::string message = describe(context(), exception);
        if (timedOut) message = "The script ran past its time limit.";
        throw JavaScriptError(message.empty() ? "The script threw." : message, timedOut);
    }
};

JavaScriptContext::JavaScriptContext() : impl_(std::make_unique<Impl>()) {
    try {
        jsc();
    } catch (const detail::MediaLibraryError& error) {
        throw JavaScriptError(error.what(), false);
    }
    // Options are read when the engine starts, so this comes before the first context. Measured on
    // 300 first formula renders: a fifth to a third less CPU; warm diagram renders lose about a
    // tenth, and stay about twice as fast as Node's.
    static std::once_flag tiers;
    std::call_once(tiers, [] {
        jsc().jsc_options_set_boolean("useFTLJIT", FALSE);
        // Compiled code looks for the watchdog's checks at every loop and function entry. By
        // default the engine interrupts the thread with signals instead, which a script that calls
        // native functions all the time (a diagram measuring its labels) notices up to a fifth of
        // a second late, and a loaded machine later still.
        jsc().jsc_options_set_boolean("usePollingTraps", TRUE);
    });
    impl_->handle = std::make_shared<ContextHandle>(jsc().JSGlobalContextCreate(nullptr));
    // kJSClassDefinitionEmpty is all zeros; named, it would link the engine to the program.
    JSClassDefinition definition{};
    definition.className = "TovuNativeFunction";
    definition.callAsFunction = &Impl::callNative;
    definition.finalize = &Impl::finalizeNative;
    impl_->functionClass = jsc().JSClassCreate(&definition);
}

JavaScriptContext::~JavaScriptContext() {
    jsc().JSContextGroupClearExecutionTimeLimit(jsc().JSContextGetGroup(impl_->context()));
    jsc().JSClassRelease(impl_->functionClass);
}

JavaScriptValue JavaScriptContext::wrap(const void* value) {
    return JavaScriptValue(std::make_shared<JavaScriptValue::Held>(impl_->handle, static_cast<JSValueRef>(value)));
}

JavaScriptValue JavaScriptContext::evaluate(std::string_view script, std::string_view sourceName) {
    OwnedString source(script);
    OwnedString name(sourceName);
    JSValueRef exception = nullptr;
    impl_->terminated = false;
    const TimedRun run(*this);
    JSValueRef result = jsc().JSEvaluateScript(impl_->context(), source.ref, nullptr,
                                               sourceName.empty() ? nullptr : name.ref, 1, &exception);
    impl_->check(exception);
    return wrap(result ? result : jsc().JSValueMakeUndefined(impl_->context()));
}

JavaScriptValue JavaScriptContext::call(const JavaScriptValue& function,
                                        const std::vector<JavaScriptValue>& arguments) {
    if (!function.isFunction()) throw JavaScriptError("The value is not a function.", false);
    JSContextRef context = impl_->context();
    JSObjectRef object = jsc().JSValueToObject(context, function.held_->value, nullptr);
    std::vector<JSValueRef> values;
    values.reserve(arguments.size());
    for (const auto& argument : arguments)
        values.push_back(argument.held_ ? argument.held_->value : jsc().JSValueMakeUndefined(context));
    JSValueRef exception = nullptr;
    impl_->terminated = false;
    const TimedRun run(*this);
    JSValueRef result =
        jsc().JSObjectCallAsFunction(context, object, nullptr, values.size(), values.data(), &exception);
    impl_->check(exception);
    return wrap(result ? result : jsc().JSValueMakeUndefined(context));
}

JavaScriptValue JavaScriptContext::global(std::string_view name) {
    JSObjectRef globalObject = jsc().JSContextGetGlobalObject(impl_->context());
    return wrap(globalObject).property(name);
}

void JavaScriptContext::setGlobal(std::string_view name, const JavaScriptValue& value) {
    JSContextRef context = impl_->context();
    OwnedString key(name);
    jsc().JSObjectSetProperty(context, jsc().JSContextGetGlobalObject(context), key.ref,
                              value.held_ ? value.held_->value : jsc().JSValueMakeUndefined(context),
                              kJSPropertyAttributeNone, nullptr);
}

void JavaScriptContext::defineFunction(std::string_view name, NativeFunction function) {
    auto* native = new Impl::Native{this, std::move(function)};
    JSObjectRef object = jsc().JSObjectMake(impl_->context(), impl_->functionClass, native);
    setGlobal(name, wrap(object));
}

JavaScriptValue JavaScriptContext::string(std::string_view value) {
    OwnedString s(value);
    return wrap(jsc().JSValueMakeString(impl_->context(), s.ref));
}

JavaScriptValue JavaScriptContext::number(double value) {
    return wrap(jsc().JSValueMakeNumber(impl_->context(), value));
}
JavaScriptValue JavaScriptContext::boolean(bool value) {
    return wrap(jsc().JSValueMakeBoolean(impl_->context(), value));
}
JavaScriptValue JavaScriptContext::undefined() { return wrap(jsc().JSValueMakeUndefined(impl_->context())); }

void JavaScriptContext::setTimeLimit(std::optional<std::chrono::duration<double>> limit,
                                     std::optional<std::chrono::duration<double>> backstop) {
    JSContextGroupRef group = jsc().JSContextGetGroup(impl_->context());
    if (!limit) {
        impl_->limit.reset();
        jsc().JSContextGroupClearExecutionTimeLimit(group);
        return;
    }
    const double processor = limit->count();
    impl_->limit = Impl::Limit{processor, backstop ? backstop->count() : processor * 30};
    // A sixteenth of the limit: a script ends at most that much processor time past it.
    impl_->checkInterval = std::clamp(std::min(processor, impl_->limit->wallSeconds) / 16, 0.001, 0.1);
    impl_->arm(group);
}

JavaScriptContext::TimedRun::TimedRun(JavaScriptContext& context) : context_(context) { context_.impl_->enter(); }

JavaScriptContext::TimedRun::~TimedRun() { context_.impl_->leave(); }

bool JavaScriptContext::TimedRun::expired() const { return context_.impl_->overLimit(); }

void JavaScriptContext::collectGarbage() { jsc().JSGarbageCollect(impl_->context()); }

}  // namespace tovu::platform
