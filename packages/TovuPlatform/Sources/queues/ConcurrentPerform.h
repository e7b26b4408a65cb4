#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace tovu::platform {

class ThreadPool;

// Runs body(0) ... body(count - 1) in parallel on the shared thread pool and returns when all
// have run. The calling thread takes part, so the work finishes even when every pool thread is
// busy (or is the caller). The first exception a body throws is rethrown once all have ended.
void concurrentPerform(std::size_t count, const std::function<void(std::size_t)>& body);

// The same with each index on a thread of its own: body(0) on the calling thread and body(i) on
// threads[i - 1] (at least count - 1 of them). Work that reads the same data under the same index
// on every call then finds it in that core's caches, where the shared pool hands it to whichever
// thread is free. The caller runs any index whose thread has not begun it by the time the
// caller's own is done, so a thread busy with other work never holds the call up.
void concurrentPerform(std::size_t count, const std::function<void(std::size_t)>& body,
                       const std::vector<std::shared_ptr<ThreadPool>>& threads);

}  // namespace tovu::platform
