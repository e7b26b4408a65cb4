#pragma once

#include "TovuNetwork/URLLoading/URLError.h"
#include "TovuNetwork/URLLoading/URLRequest.h"
#include "TovuNetwork/URLLoading/URLSessionConfiguration.h"
#include "TovuPlatform/queues/CancellationToken.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tovu::platform {

class LoadCancellation;
class URLSessionDataTask;
namespace detail {
class SessionCore;
}

// Runs a session's callbacks: any executor, such as a serial queue's async. A session without
// one calls back on the task's own loading thread.
using DelegateQueue = std::function<void(std::function<void()>)>;

// Receives a data task's events, in order: at most one response, its data chunk by chunk as it
// arrives, then the completion, which comes exactly once.
class URLSessionDelegate {
public:
    virtual ~URLSessionDelegate() = default;
    virtual void didReceiveResponse(URLSessionDataTask&, const HTTPURLResponse&) {}
    virtual void didReceiveData(URLSessionDataTask&, std::string_view) {}
    virtual void didCompleteWithError(URLSessionDataTask&, const std::optional<URLError>&) {}
};

// One load, run on the shared pool (ThreadPool::shared()): the load waits on the network there,
// which the pool's contract allows. Made suspended; nothing happens before resume(). A task whose
// session is destroyed before the pool reached it completes with `cancelled` without loading, so
// a session destroyed on a pool thread never waits for work queued behind it.
class URLSessionDataTask : public std::enable_shared_from_this<URLSessionDataTask> {
    struct PassKey {};

public:
    URLSessionDataTask(PassKey, std::shared_ptr<detail::SessionCore> core, URLRequest request,
                       std::shared_ptr<URLSessionDelegate> delegate);

    const URLRequest& originalRequest() const { return request_; }
    void resume();
    // Stops the load at once wherever it is; the task then completes with `cancelled` unless it
    // had already completed.
    void cancel();

private:
    friend class URLSession;
    void run();

    std::shared_ptr<detail::SessionCore> core_;
    URLRequest request_;
    std::shared_ptr<URLSessionDelegate> delegate_;
    std::shared_ptr<LoadCancellation> cancellation_;
    std::atomic<bool> resumed_ = false;
};

// Loads URL requests as its configuration says. Safe to use from any thread. Destroying a session
// cancels its running tasks and waits until their loads have ended.
class URLSession {
public:
    explicit URLSession(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate = nullptr,
                        DelegateQueue delegateQueue = nullptr);
    ~URLSession();
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    const URLSessionConfiguration& configuration() const;
    const std::shared_ptr<URLSessionDelegate>& delegate() const;

    // Loads on the calling thread and returns the body and response; throws URLError.
    std::pair<std::string, HTTPURLResponse> data(const URLRequest& request) const;
    // The same, stopped as `cancelled` soon after the token is cancelled (it is looked at every
    // 20 ms, since a token cannot wake anyone), or at once when it already is.
    std::pair<std::string, HTTPURLResponse> data(const URLRequest& request, const CancellationToken& token) const;

    // Called once with the whole body and the response, or with the failure and nothing else.
    using CompletionHandler =
        std::function<void(std::string data, std::optional<HTTPURLResponse> response, std::optional<URLError> error)>;
    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, CompletionHandler completionHandler);

    // Streams: the events go to the given delegate, or to the session's when none is given.
    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request,
                                                 std::shared_ptr<URLSessionDelegate> delegate = nullptr);

private:
    std::shared_ptr<detail::SessionCore> core_;
};

}  // namespace tovu::platform
