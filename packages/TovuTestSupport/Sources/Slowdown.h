#pragma once

// How many times slower code runs in this test build than in a plain one.
//
// A test that bounds wall-clock time (a refusal that must come quickly, a cancelled wait) holds
// the plain build to the real bound; under a sanitizer, on a busy machine, the same code may take
// several times as long, and there the bound only has to tell "answers" from "hangs". Pass such
// bounds through `scaled`, the one place that knows the factor; never use it to loosen a result.
// `sanitized` says whether this build runs under AddressSanitizer or ThreadSanitizer, for the few
// tests that leave out a step only a plain build can afford.

#include <chrono>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOVU_TEST_SANITIZED 1
#elif defined(__has_feature)
// clang says so through __has_feature rather than GCC's macros.
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TOVU_TEST_SANITIZED 1
#endif
#endif
#ifndef TOVU_TEST_SANITIZED
#define TOVU_TEST_SANITIZED 0
#endif

namespace tovu::testing {

inline constexpr bool sanitized = TOVU_TEST_SANITIZED;
inline constexpr int sanitizerSlowdown = sanitized ? 5 : 1;

// A wall-clock bound of a plain build, stretched for this one.
template <typename Rep, typename Period>
constexpr std::chrono::duration<Rep, Period> scaled(std::chrono::duration<Rep, Period> bound) {
    return bound * sanitizerSlowdown;
}

// The same for a bound counted in seconds (processor time, a figure a component reports).
constexpr double scaled(double seconds) { return seconds * sanitizerSlowdown; }

}  // namespace tovu::testing
