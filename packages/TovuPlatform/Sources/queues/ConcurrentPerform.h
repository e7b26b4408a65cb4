#pragma once

#include <cstddef>
#include <functional>

namespace tovu::platform {

// Runs body(0) ... body(count - 1) in parallel on the shared thread pool and returns when all
// have run. The calling thread takes part, so the work finishes even when every pool thread is
// busy (or is the caller). The first exception a body throws is rethrown once all have ended.
void concurrentPerform(std::size_t count, const std::function<void(std::size_t)>& body);

}  // namespace tovu::platform
