#pragma once

#include "TovuNetwork/URLLoading/URLError.h"
#include "TovuPlatform/queues/CancellationToken.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace tovu::platform {

class URLSessionDataTask;

// The end of a streamed data task, for a caller that blocks until it comes: the delegate's
// didCompleteWithError calls complete(), the caller waits. Safe across the two threads.
class TaskCompletion {
public:
    void complete(const std::optional<URLError>& error);

    // Blocks until complete() has been called and returns its error. Once the token is cancelled
    // the task is cancelled (once), and the wait goes on until the task has ended.
    std::optional<URLError> wait(URLSessionDataTask& task, const CancellationToken& token);

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::optional<URLError> error_;
};

}  // namespace tovu::platform
