#pragma once

#include <functional>

// A shared library loaded while the process exits can have a dependency's initialiser run again
// after its finaliser (glibc resets both as it finalises), which GObject answers with an abort.
// Libraries opened lazily (audio, speech) may be asked for by a pool thread just then, so every
// such load runs here: under a lock that an exit handler takes too, and not at all once exit has
// begun.
namespace tovu::platform {

// Runs `load` (its dlopen and lookups) and returns true; returns false without running it once
// the process has begun to exit. Loads run one at a time. Safe from any thread.
bool loadUnlessExiting(const std::function<void()>& load);

}  // namespace tovu::platform
