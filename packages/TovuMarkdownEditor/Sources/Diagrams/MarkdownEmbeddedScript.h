#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>

// Defines `std::string_view function()` giving the bytes of the file TOVU_JS_BUNDLE names (the
// build sets it for the one source that uses this), placed in the program by the assembler.
#define TOVU_EMBED_SCRIPT(function)                  \
    asm(".section .rodata\n"                         \
        ".balign 16\n" #function                     \
        "Start:\n"                                   \
        ".incbin \"" TOVU_JS_BUNDLE "\"\n" #function \
        "End:\n"                                     \
        ".previous\n");                              \
    extern "C" const char function##Start[];         \
    extern "C" const char function##End[];           \
    std::string_view function() { return {function##Start, static_cast<std::size_t>(function##End - function##Start)}; }

namespace tovu {

// One engine per process, made on first use by `make` and kept, or remembered as unavailable;
// `use` runs with it under a lock (the engine's queue calls one at a time anyway). With
// `usesPerEngine` above 0 the engine is dropped after that many uses and the next use makes a
// new one: a JavaScript heap grows over hundreds of renders, and only a new context gives the
// memory back. What an engine remembers between renders (measured widths) is only a cache.
template <typename Engine>
class MarkdownSharedEngine {
public:
    explicit MarkdownSharedEngine(int usesPerEngine = 0) : usesPerEngine_(usesPerEngine) {}

    template <typename Make, typename Use, typename Unavailable>
    auto with(Make make, Use use, Unavailable unavailable) {
        std::lock_guard lock(mutex_);
        if (engine_ && usesPerEngine_ > 0 && uses_ >= usesPerEngine_) {
            engine_.reset();
            uses_ = 0;
        }
        if (!engine_ && !unavailable_) {
            engine_ = make();
            unavailable_ = !engine_;
        }
        if (!engine_) return unavailable();
        ++uses_;
        return use(*engine_);
    }

private:
    std::mutex mutex_;
    std::unique_ptr<Engine> engine_;
    bool unavailable_ = false;
    const int usesPerEngine_;
    int uses_ = 0;
};

}  // namespace tovu
