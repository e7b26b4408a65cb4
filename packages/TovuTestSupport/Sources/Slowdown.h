#pragma once

// How many times slower code runs in this test build than in a plain one.
//
// A test that bounds wall-clock time (a refusal that must come quickly, a cancelled wait) holds
// the plain build to the real bound; under AddressSanitizer, on a busy machine, the same code may
// take several times as long, and there the bound only has to tell "answers" from "hangs".
// Multiply such bounds by `sanitizerSlowdown`; never use it to loosen a result.

namespace tovu::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int sanitizerSlowdown = 5;
#else
inline constexpr int sanitizerSlowdown = 1;
#endif

}  // namespace tovu::testing
