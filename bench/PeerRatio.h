#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace tovu::bench {

// Wall-clock seconds per iteration since `started`, for a ratio to a peer timed beside it.
inline double secondsPerIteration(std::chrono::steady_clock::time_point started, const benchmark::State& state) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return seconds / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

}  // namespace tovu::bench
