/*
 * Runs URL loads for a session, either as tasks on the shared thread pool or directly on the
 * caller's thread through data(). A task registers with the SessionCore in resume(), is confirmed
 * by start() when the pool reaches it, and is removed when run() leaves. Its events go from the
 * loader through TaskEvents to a delegate, by way of the session's delegate queue if there is one.
 * Session and tasks share the core, so configuration and connections outlive the session object
 * while a task needs them. Destroying the session cancels its tasks and waits for those already
 * loading.
 */
#include "TovuNetwork/URLLoading/URLSession.h"

#include "TovuNetwork/URLLoading/CurlConnections.h"
#include "TovuNetwork/URLLoading/LoadCancellation.h"
#include "TovuNetwork/URLLoading/URLLoader.h"
#include "TovuPlatform/queues/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace tovu::platform {
namespace detail {

// What a session's tasks share with it, kept alive by them beyond the session object.
class SessionCore {
public:
    SessionCore(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
                DelegateQueue delegateQueue)
        : configuration(std::move(configuration)),
          delegate(std::move(delegate)),
          delegateQueue(std::move(delegateQueue)) {}

    // These members are const because pool threads read them without taking the mutex.
    const URLSessionConfiguration configuration;
    const std::shared_ptr<URLSessionDelegate> delegate;
    const DelegateQueue delegateQueue;
    // Kept while any task of the session runs, so the connections outlive every transfer.
    const CurlConnections connections;

    // Without a queue the event runs at once on the calling thread, and the load does not go on
    // until it returns.
    void deliver(std::function<void()> event) const {
        if (delegateQueue) {
            delegateQueue(std::move(event));
        } else {
            event();
        }
    }

    // False once the session is gone: the task then does not start.
    bool begin(const std::shared_ptr<LoadCancellation>& load) {
        // The flag and the list share one lock, so a task is either listed before the session is
        // invalidated, and then cancelled with it, or refused here.
        std::lock_guard lock(mutex_);
        if (invalidated_) return false;
        running_.push_back({load, false});
        return true;
    }

    // Called when the pool reaches the task: true when it may load. False once the session went
    // meanwhile; it no longer counts the task then, which never loads.
    bool start(const std::shared_ptr<LoadCancellation>& load) {
        std::lock_guard lock(mutex_);
        const auto found =
            std::find_if(running_.begin(), running_.end(), [&](const Running& entry) { return entry.load == load; });
        // invalidateAndCancel() removes entries that have not started, so a missing entry means
        // the session went while the task was queued.
        if (found == running_.end()) return false;
        found->started = true;
        return true;
    }

    void end(const std::shared_ptr<LoadCancellation>& load) {
        std::lock_guard lock(mutex_);
        // Does nothing to the list when the entry is already gone.
        std::erase_if(running_, [&](const Running& entry) { return entry.load == load; });
        if (running_.empty()) idle_.notify_all();
    }

    void invalidateAndCancel() {
        std::unique_lock lock(mutex_);
        // Set before the entries are cancelled, and under the lock, so no task can join the list
        // behind the loop.
        invalidated_ = true;
        for (const auto& entry : running_) entry.load->cancel();
        // Tasks still waiting for the pool will not load; waiting for them could wait for work
        // queued behind the caller's own pool thread.
        std::erase_if(running_, [](const Running& entry) { return !entry.started; });
        // A task's own callback may drop the last reference to the session; it cannot wait for itself.
        if (currentTaskCore == this) return;
        // Waiting releases the lock, which the remaining tasks need in end() to take themselves
        // off the list.
        idle_.wait(lock, [this] { return running_.empty(); });
    }

    // The core whose task the current thread is running, null outside of tasks. It is only
    // compared, never followed.
    static thread_local const SessionCore* currentTaskCore;

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    bool invalidated_ = false;
    struct Running {
        // Identifies the task in the list: each task creates its own LoadCancellation and
        // registers it at most once.
        std::shared_ptr<LoadCancellation> load;
        bool started = false;
    };
    std::vector<Running> running_;
};

thread_local const SessionCore* SessionCore::currentTaskCore = nullptr;

}  // namespace detail

namespace {

struct CollectedResponse {
    std::string data;
    std::optional<HTTPURLResponse> response;
};

// Gathers a whole load in memory for the data() calls, which use neither the delegate nor its
// queue.
class Collector final : public URLLoadingEvents {
public:
    void didReceiveResponse(const HTTPURLResponse& response) override { collected.response = response; }
    void didReceiveData(std::string_view data) override { collected.data.append(data); }
    CollectedResponse collected;
};

// Turns a task's events into one call of a completion handler.
class CompletionDelegate final : public URLSessionDelegate {
public:
    // Holds the state of a single load, so each task with a completion handler gets its own
    // instance.
    explicit CompletionDelegate(URLSession::CompletionHandler handler) : handler_(std::move(handler)) {}

    void didReceiveResponse(URLSessionDataTask&, const HTTPURLResponse& response) override {
        collected_.response = response;
    }
    void didReceiveData(URLSessionDataTask&, std::string_view data) override { collected_.data.append(data); }
    void didCompleteWithError(URLSessionDataTask&, const std::optional<URLError>& error) override {
        if (error) {
            // Data and response that arrived before the failure are dropped; the handler gets
            // either an error or a result, not both.
            handler_({}, std::nullopt, error);
        } else {
            handler_(std::move(collected_.data), std::move(collected_.response), std::nullopt);
        }
    }

private:
    URLSession::CompletionHandler handler_;
    CollectedResponse collected_;
};

// Hands a running task's load events to its delegate, through the session's delegate queue.
class TaskEvents final : public URLLoadingEvents {
public:
    TaskEvents(std::shared_ptr<URLSessionDataTask> task, const detail::SessionCore& core,
               std::shared_ptr<URLSessionDelegate> delegate)
        : task_(std::move(task)), core_(core), delegate_(std::move(delegate)) {}

    void didReceiveResponse(const HTTPURLResponse& response) override {
        if (!delegate_) return;
        // The response is copied and the task and delegate are held by shared pointers, because a
        // queue may run the event after this call has returned.
        core_.deliver(
            [task = task_, delegate = delegate_, response] { delegate->didReceiveResponse(*task, response); });
    }

    void didReceiveData(std::string_view data) override {
        if (!delegate_) return;
        // The view is not relied on after this call, so a queued event needs its own copy of the
        // bytes. Called directly, the delegate can read them in place without that copy.
        if (core_.delegateQueue) {
            core_.delegateQueue([task = task_, delegate = delegate_, data = std::string(data)] {
                delegate->didReceiveData(*task, data);
            });
        } else {
            delegate_->didReceiveData(*task_, data);
        }
    }

    void complete(std::optional<URLError> error) {
        // With no delegate for the task and none for the session, even the completion goes
        // unreported.
        if (!delegate_) return;
        core_.deliver([task = task_, delegate = delegate_, error = std::move(error)] {
            delegate->didCompleteWithError(*task, error);
        });
    }

private:
    std::shared_ptr<URLSessionDataTask> task_;
    const detail::SessionCore& core_;
    std::shared_ptr<URLSessionDelegate> delegate_;
};

}  // namespace

URLSessionDataTask::URLSessionDataTask(PassKey, std::shared_ptr<detail::SessionCore> core, URLRequest request,
                                       std::shared_ptr<URLSessionDelegate> delegate)
    : core_(std::move(core)),
      request_(std::move(request)),
      delegate_(std::move(delegate)),
      cancellation_(std::make_shared<LoadCancellation>()) {}

void URLSessionDataTask::resume() {
    // The exchange lets one caller through, even when several threads resume at once; later calls
    // do nothing.
    if (resumed_.exchange(true)) return;
    if (!core_->begin(cancellation_)) {
        // The delegate still hears of a refused task, and without a delegate queue it does so
        // before resume() returns.
        TaskEvents(shared_from_this(), *core_, delegate_).complete(URLError(URLErrorCode::cancelled));
        return;
    }
    // The captured pointer keeps the task alive until it has run, even if the caller drops its
    // own.
    ThreadPool::shared().async([task = shared_from_this()] { task->run(); });
}

// Reports nothing itself. The completion comes from run() or resume(), so a task that is never
// resumed does not complete.
void URLSessionDataTask::cancel() { cancellation_->cancel(); }

void URLSessionDataTask::run() {
    // Declared before the guard below and so destroyed after it: the task pointer it holds keeps
    // the references in that guard valid.
    TaskEvents events(shared_from_this(), *core_, delegate_);
    if (!core_->start(cancellation_)) {
        events.complete(URLError(URLErrorCode::cancelled));
        return;
    }
    // The pool thread runs other work afterwards: it is this session's task thread only meanwhile,
    // and the session stops counting the task even when a callback throws.
    struct Running {
        const std::shared_ptr<detail::SessionCore>& core;
        const std::shared_ptr<LoadCancellation>& load;
        // Read when the guard is made, before the new core is set below. A run nested inside
        // another task on the same thread thus puts back the outer core.
        const detail::SessionCore* outer = detail::SessionCore::currentTaskCore;
        ~Running() {
            detail::SessionCore::currentTaskCore = outer;
            core->end(load);
        }
    } running{core_, cancellation_};
    detail::SessionCore::currentTaskCore = core_.get();
    // The completion is handed over while the guard still stands. A callback run directly may
    // therefore drop the session without waiting for itself, and a session destroyed elsewhere
    // waits until that callback has returned.
    events.complete(loadURLRequest(request_, core_->configuration, *cancellation_, events, &core_->connections));
}

URLSession::URLSession(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
                       DelegateQueue delegateQueue)
    : core_(std::make_shared<detail::SessionCore>(std::move(configuration), std::move(delegate),
                                                  std::move(delegateQueue))) {}

// Blocks until the tasks already loading have ended, unless it runs inside one of this session's
// own tasks.
URLSession::~URLSession() { core_->invalidateAndCancel(); }

const URLSessionConfiguration& URLSession::configuration() const { return core_->configuration; }

const std::shared_ptr<URLSessionDelegate>& URLSession::delegate() const { return core_->delegate; }

// Loads on the calling thread and is not listed in the core, so the destructor neither cancels nor
// awaits it; the session must stay alive until it returns. Nothing else holds this cancellation,
// so this form cannot be cancelled.
std::pair<std::string, HTTPURLResponse> URLSession::data(const URLRequest& request) const {
    LoadCancellation cancellation;
    Collector collector;
    if (auto failure = loadURLRequest(request, core_->configuration, cancellation, collector, &core_->connections))
        throw std::move(*failure);
    // The response can be dereferenced because a load without a failure has delivered one.
    return {std::move(collector.collected.data), std::move(*collector.collected.response)};
}

std::pair<std::string, HTTPURLResponse> URLSession::data(const URLRequest& request,
                                                         const CancellationToken& token) const {
    if (token.isCancelled()) throw URLError(URLErrorCode::cancelled);
    LoadCancellation cancellation;
    std::mutex mutex;
    std::condition_variable_any stopped;
    // The token is polled, so a second thread asks it about every 20 milliseconds and passes a
    // cancellation on to the load. It is declared after the locals it refers to: if the load
    // throws, the jthread is stopped and joined before they are destroyed.
    std::jthread watcher([&](const std::stop_token& stop) {
        std::unique_lock lock(mutex);
        while (!stop.stop_requested()) {
            if (token.isCancelled()) {
                cancellation.cancel();
                return;
            }
            // The predicate is never true, so the wait ends either after its interval or early on
            // a stop request, and a finished load need not sit out the 20 milliseconds.
            stopped.wait_for(lock, stop, std::chrono::milliseconds(20), [] { return false; });
        }
    });
    Collector collector;
    auto failure = loadURLRequest(request, core_->configuration, cancellation, collector, &core_->connections);
    watcher.request_stop();
    watcher.join();
    // Only the load's own outcome counts: a token cancelled after the load succeeded does not
    // discard the result.
    if (failure) throw std::move(*failure);
    return {std::move(collector.collected.data), std::move(*collector.collected.response)};
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request, CompletionHandler completionHandler) {
    // The handler takes the delegate's place, so the session's own delegate hears nothing of this
    // task.
    return dataTask(std::move(request), std::make_shared<CompletionDelegate>(std::move(completionHandler)));
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request,
                                                         std::shared_ptr<URLSessionDelegate> delegate) {
    if (!delegate) delegate = core_->delegate;
    // The task must be owned by a shared pointer, since resume() and run() call
    // shared_from_this(). It does nothing until resumed.
    return std::make_shared<URLSessionDataTask>(URLSessionDataTask::PassKey{}, core_, std::move(request),
                                                std::move(delegate));
}

}  // namespace tovu::platform
