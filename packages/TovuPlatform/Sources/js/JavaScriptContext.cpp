#include "TovuPlatform/js/JavaScriptContext.h"

#include "TovuPlatform/text/Utf.h"

#include <JavaScriptCore/JavaScript.h>
#include <jsc/jsc.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

// Exported by JavaScriptCore but declared only in its private headers.
extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef ctx, void* context);
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                   JSShouldTerminateCallback callback, void* context);
JS_EXPORT void JSContextGroupClearExecutionTimeLimit(JSContextGroupRef group);
}

namespace tovu::platform {

namespace {

// Keeps the global context alive while any value of it is held.
struct ContextHandle {
    JSGlobalContextRef context;
    explicit ContextHandle(JSGlobalContextRef c) : context(c) {}
    ~ContextHandle() { JSGlobalContextRelease(context); }
};

// Strings cross as UTF-16, so that text holding U+0000 arrives whole.
std::string text(JSStringRef string) {
    const JSChar* units = JSStringGetCharactersPtr(string);
    return toUTF8(std::u16string_view(reinterpret_cast<const char16_t*>(units), JSStringGetLength(string)));
}

JSStringRef makeString(std::string_view s) {
    const std::u16string units = toUTF16(s);
    return JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(units.data()), units.size());
}

struct OwnedString {
    JSStringRef ref;
    explicit OwnedString(std::string_view s) : ref(makeString(s)) {}
    ~OwnedString() { JSStringRelease(ref); }
    OwnedString(const OwnedString&) = delete;
    OwnedString& operator=(const OwnedString&) = delete;
};

std::string describe(JSContextRef context, JSValueRef value) {
    if (!value) return "";
    JSStringRef string = JSValueToStringCopy(context, value, nullptr);
    if (!string) return "";
    std::string out = text(string);
    JSStringRelease(string);
    return out;
}

}  // namespace

struct JavaScriptValue::Held {
    std::shared_ptr<ContextHandle> context;
    JSValueRef value;
    Held(std::shared_ptr<ContextHandle> c, JSValueRef v) : context(std::move(c)), value(v) {
        JSValueProtect(context->context, value);
    }
    ~Held() { JSValueUnprotect(context->context, value); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

bool JavaScriptValue::isUndefined() const {
    return !held_ || JSValueIsUndefined(held_->context->context, held_->value);
}
bool JavaScriptValue::isNull() const { return held_ && JSValueIsNull(held_->context->context, held_->value); }
bool JavaScriptValue::isString() const { return held_ && JSValueIsString(held_->context->context, held_->value); }
bool JavaScriptValue::isNumber() const { return held_ && JSValueIsNumber(held_->context->context, held_->value); }
bool JavaScriptValue::isBoolean() const { return held_ && JSValueIsBoolean(held_->context->context, held_->value); }
bool JavaScriptValue::isObject() const { return held_ && JSValueIsObject(held_->context->context, held_->value); }

bool JavaScriptValue::isFunction() const {
    if (!isObject()) return false;
    JSObjectRef object = JSValueToObject(held_->context->context, held_->value, nullptr);
    return object && JSObjectIsFunction(held_->context->context, object);
}

std::string JavaScriptValue::toString() const {
    if (!held_) return "undefined";
    return describe(held_->context->context, held_->value);
}

double JavaScriptValue::toNumber() const {
    if (!held_) return std::numeric_limits<double>::quiet_NaN();
    JSValueRef exception = nullptr;
    const double n = JSValueToNumber(held_->context->context, held_->value, &exception);
    return exception ? std::numeric_limits<double>::quiet_NaN() : n;
}

bool JavaScriptValue::toBoolean() const { return held_ && JSValueToBoolean(held_->context->context, held_->value); }

JavaScriptValue JavaScriptValue::property(std::string_view name) const {
    if (!isObject()) return {};
    JSContextRef context = held_->context->context;
    JSObjectRef object = JSValueToObject(context, held_->value, nullptr);
    if (!object) return {};
    OwnedString key(name);
    JSValueRef exception = nullptr;
    JSValueRef value = JSObjectGetProperty(context, object, key.ref, &exception);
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
        auto* native = static_cast<Native*>(JSObjectGetPrivate(function));
        if (!native) return JSValueMakeUndefined(ctx);
        try {
            std::vector<JavaScriptValue> values;
            values.reserve(count);
            for (size_t i = 0; i < count; ++i) values.push_back(native->owner->wrap(arguments[i]));
            JavaScriptValue result = native->function(*native->owner, values);
            return result.held_ ? result.held_->value : JSValueMakeUndefined(ctx);
        } catch (const std::exception& error) {
            OwnedString message(error.what());
            JSValueRef text = JSValueMakeString(ctx, message.ref);
            *exception = JSObjectMakeError(ctx, 1, &text, nullptr);
            return JSValueMakeUndefined(ctx);
        }
    }

    static void finalizeNative(JSObjectRef object) { delete static_cast<Native*>(JSObjectGetPrivate(object)); }

    static bool shouldTerminate(JSContextRef, void* data) {
        static_cast<Impl*>(data)->terminated = true;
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
    // Options are read when the engine starts, so this comes before the first context. Measured on
    // 300 first formula renders: a fifth to a third less CPU; warm diagram renders lose about a
    // tenth, and stay about twice as fast as Node's.
    static std::once_flag tiers;
    std::call_once(tiers, [] { jsc_options_set_boolean("useFTLJIT", FALSE); });
    impl_->handle = std::make_shared<ContextHandle>(JSGlobalContextCreate(nullptr));
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.className = "TovuNativeFunction";
    definition.callAsFunction = &Impl::callNative;
    definition.finalize = &Impl::finalizeNative;
    impl_->functionClass = JSClassCreate(&definition);
}

JavaScriptContext::~JavaScriptContext() {
    JSContextGroupClearExecutionTimeLimit(JSContextGetGroup(impl_->context()));
    JSClassRelease(impl_->functionClass);
}

JavaScriptValue JavaScriptContext::wrap(const void* value) {
    return JavaScriptValue(std::make_shared<JavaScriptValue::Held>(impl_->handle, static_cast<JSValueRef>(value)));
}

JavaScriptValue JavaScriptContext::evaluate(std::string_view script, std::string_view sourceName) {
    OwnedString source(script);
    OwnedString name(sourceName);
    JSValueRef exception = nullptr;
    impl_->terminated = false;
    JSValueRef result =
        JSEvaluateScript(impl_->context(), source.ref, nullptr, sourceName.empty() ? nullptr : name.ref, 1, &exception);
    impl_->check(exception);
    return wrap(result ? result : JSValueMakeUndefined(impl_->context()));
}

JavaScriptValue JavaScriptContext::call(const JavaScriptValue& function,
                                        const std::vector<JavaScriptValue>& arguments) {
    if (!function.isFunction()) throw JavaScriptError("The value is not a function.", false);
    JSContextRef context = impl_->context();
    JSObjectRef object = JSValueToObject(context, function.held_->value, nullptr);
    std::vector<JSValueRef> values;
    values.reserve(arguments.size());
    for (const auto& argument : arguments)
        values.push_back(argument.held_ ? argument.held_->value : JSValueMakeUndefined(context));
    JSValueRef exception = nullptr;
    impl_->terminated = false;
    JSValueRef result = JSObjectCallAsFunction(context, object, nullptr, values.size(), values.data(), &exception);
    impl_->check(exception);
    return wrap(result ? result : JSValueMakeUndefined(context));
}

JavaScriptValue JavaScriptContext::global(std::string_view name) {
    JSObjectRef globalObject = JSContextGetGlobalObject(impl_->context());
    return wrap(globalObject).property(name);
}

void JavaScriptContext::setGlobal(std::string_view name, const JavaScriptValue& value) {
    JSContextRef context = impl_->context();
    OwnedString key(name);
    JSObjectSetProperty(context, JSContextGetGlobalObject(context), key.ref,
                        value.held_ ? value.held_->value : JSValueMakeUndefined(context), kJSPropertyAttributeNone,
                        nullptr);
}

void JavaScriptContext::defineFunction(std::string_view name, NativeFunction function) {
    auto* native = new Impl::Native{this, std::move(function)};
    JSObjectRef object = JSObjectMake(impl_->context(), impl_->functionClass, native);
    setGlobal(name, wrap(object));
}

JavaScriptValue JavaScriptContext::string(std::string_view value) {
    OwnedString s(value);
    return wrap(JSValueMakeString(impl_->context(), s.ref));
}

JavaScriptValue JavaScriptContext::number(double value) { return wrap(JSValueMakeNumber(impl_->context(), value)); }
JavaScriptValue JavaScriptContext::boolean(bool value) { return wrap(JSValueMakeBoolean(impl_->context(), value)); }
JavaScriptValue JavaScriptContext::undefined() { return wrap(JSValueMakeUndefined(impl_->context())); }

void JavaScriptContext::setTimeLimit(std::optional<std::chrono::duration<double>> limit) {
    JSContextGroupRef group = JSContextGetGroup(impl_->context());
    if (limit) {
        JSContextGroupSetExecutionTimeLimit(group, limit->count(), &Impl::shouldTerminate, impl_.get());
    } else {
        JSContextGroupClearExecutionTimeLimit(group);
    }
}

void JavaScriptContext::collectGarbage() { JSGarbageCollect(impl_->context()); }

}  // namespace tovu::platform
