#pragma once

#include "TovuPlatform/libraries/LibraryLoading.h"

#include <JavaScriptCore/JavaScript.h>
#include <jsc/jsc.h>

// Exported by JavaScriptCore but declared only in its private headers.
extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef ctx, void* context);
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                   JSShouldTerminateCallback callback, void* context);
JS_EXPORT void JSContextGroupClearExecutionTimeLimit(JSContextGroupRef group);
}

// JavaScriptCore, opened by its soname when the first JavaScript context is made, not with the
// program: it maps tens of megabytes that a program drawing no formula or diagram should not map.
// For the JavaScript context's source only; a function it newly calls is added to the list below
// (called directly, it fails to link).
//
// `javaScriptCore()` loads on first use from any thread (as LibraryLoading.h says); it throws
// MediaLibraryError when the library or one of its functions is missing, every later call again.
namespace tovu::platform::detail {

// clang-format off
#define TOVU_JAVASCRIPTCORE_FUNCTIONS(F)       \
    F(JSClassCreate)                           \
    F(JSClassRelease)                          \
    F(JSContextGetGlobalObject)                \
    F(JSContextGetGroup)                       \
    F(JSContextGroupClearExecutionTimeLimit)   \
    F(JSContextGroupSetExecutionTimeLimit)     \
    F(JSEvaluateScript)                        \
    F(JSGarbageCollect)                        \
    F(JSGlobalContextCreate)                   \
    F(JSGlobalContextRelease)                  \
    F(JSObjectCallAsFunction)                  \
    F(JSObjectGetPrivate)                      \
    F(JSObjectGetProperty)                     \
    F(JSObjectIsFunction)                      \
    F(JSObjectMake)                            \
    F(JSObjectMakeError)                       \
    F(JSObjectSetProperty)                     \
    F(JSStringCreateWithCharacters)            \
    F(JSStringGetCharactersPtr)                \
    F(JSStringGetLength)                       \
    F(JSStringRelease)                         \
    F(JSValueIsBoolean)                        \
    F(JSValueIsNull)                           \
    F(JSValueIsNumber)                         \
    F(JSValueIsObject)                         \
    F(JSValueIsString)                         \
    F(JSValueIsUndefined)                      \
    F(JSValueMakeBoolean)                      \
    F(JSValueMakeNumber)                       \
    F(JSValueMakeString)                       \
    F(JSValueMakeUndefined)                    \
    F(JSValueProtect)                          \
    F(JSValueToBoolean)                        \
    F(JSValueToNumber)                         \
    F(JSValueToObject)                         \
    F(JSValueToStringCopy)                     \
    F(JSValueUnprotect)                        \
    F(jsc_options_set_boolean)
// clang-format on

struct JavaScriptCoreFunctions {
    TOVU_JAVASCRIPTCORE_FUNCTIONS(TOVU_LIBRARY_POINTER)
};

const JavaScriptCoreFunctions& javaScriptCore();

}  // namespace tovu::platform::detail
