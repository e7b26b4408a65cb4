#pragma once

#include "TovuPlatform/queues/ThreadPool.h"

#include <chrono>

namespace tovu::testing {

// Waits until the work a pool had taken or queued before the call has ended, or until `limit`
// has passed; whether it ended in time. The shared pool by default.
//
// Background work that a test cannot see end (a decode whose answer goes nowhere, a read whose
// store is gone) ends before this returns, so a test waits for exactly that instead of sleeping.
// It posts one item per thread of the pool, each waiting until all of them run at once: the pool
// takes work in order, so by then every earlier item has ended. Work that those earlier items
// post meanwhile comes after, and is not waited for. Not on a thread of the pool.
bool drainThreadPool(std::chrono::milliseconds limit = std::chrono::seconds(20),
                     platform::ThreadPool& pool = platform::ThreadPool::shared());

}  // namespace tovu::testing
