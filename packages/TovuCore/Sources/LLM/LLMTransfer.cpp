#include "TovuCore/LLM/LLMTransfer.h"

#include "TovuCore/LLM/EventStream.h"
#include "TovuCore/LLM/LLMClient.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>

namespace tovu::LLMTransfer {

namespace {

// Gathers one data task's events and lets the calling thread wait for the end.
class Load : public platform::URLSessionDelegate {
public:
    Load(const std::function<void(std::string_view)>* onLine,
         const std::function<void(const platform::HTTPURLResponse&)>* onResponse)
        : onLine_(onLine), onResponse_(onResponse) {}

    void didReceiveResponse(platform::URLSessionDataTask&, const platform::HTTPURLResponse& response) override {
        response_ = response;
        // Every success counts, as the callers read them; only a failure's body is cut short.
        ok_ = response.statusCode >= 200 && response.statusCode <= 299;
        if (onResponse_ && *onResponse_) (*onResponse_)(response);
    }

    void didReceiveData(platform::URLSessionDataTask& task, std::string_view data) override {
        if (stopped_) return;
        try {
            if (!ok_) {
                const std::size_t room = maximumErrorBodyBytes - body_.size();
                body_.append(data.substr(0, room));
                // The rest of a long error body is not worth waiting for.
                if (body_.size() >= maximumErrorBodyBytes) stop(task, nullptr, true);
                return;
            }
            if (!onLine_) {
                if (body_.size() + data.size() > maximumBodyBytes) {
                    stop(task, std::make_exception_ptr(LLMError::invalidResponse("the response was too large")));
                    return;
                }
                body_.append(data);
                return;
            }
            lines_.feed(data, [this](std::string_view line) { deliver(line); });
            if (lines_.pendingBytes() > maximumLineBytes) {
                stop(task, std::make_exception_ptr(LLMError::invalidResponse("an event line was too long")));
            }
        } catch (...) {
            stop(task, std::current_exception());
        }
    }

    void didCompleteWithError(platform::URLSessionDataTask&, const std::optional<platform::URLError>& error) override {
        if (!stopped_ && !error && ok_ && onLine_) {
            try {
                lines_.finish([this](std::string_view line) { deliver(line); });
            } catch (...) {
                failure_ = std::current_exception();
            }
        }
        std::lock_guard lock(mutex_);
        if (!stopped_) transportError_ = error;
        done_ = true;
        finished_.notify_all();
    }

    // Waits for the end, cancelling the task once the token is cancelled.
    Answer wait(platform::URLSessionDataTask& task, const platform::CancellationToken& cancellation) {
        std::unique_lock lock(mutex_);
        bool cancelledHere = false;
        while (!done_) {
            if (!cancelledHere && cancellation.isCancelled()) {
                cancelledHere = true;
                lock.unlock();
                task.cancel();
                lock.lock();
                continue;
            }
            finished_.wait_for(lock, std::chrono::milliseconds(20));
        }
        if (failure_) std::rethrow_exception(failure_);
        if (cancelledHere || cancellation.isCancelled()) throw platform::CancellationError();
        if (transportError_) throw *transportError_;
        if (!response_) throw platform::URLError(platform::URLErrorCode::badServerResponse);
        return Answer{std::move(*response_), std::move(body_)};
    }

private:
    void stop(platform::URLSessionDataTask& task, std::exception_ptr failure, bool quietly = false) {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            if (!quietly) failure_ = std::move(failure);
        }
        task.cancel();
    }

    void deliver(std::string_view line) {
        if (line.size() > maximumLineBytes) throw LLMError::invalidResponse("an event line was too long");
        (*onLine_)(line);
    }

    const std::function<void(std::string_view)>* onLine_;
    const std::function<void(const platform::HTTPURLResponse&)>* onResponse_;
    // Written on the loading thread only; read by the waiter after done_.
    std::optional<platform::HTTPURLResponse> response_;
    std::string body_;
    EventStream::LineSplitter lines_;
    bool ok_ = false;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    bool stopped_ = false;
    std::exception_ptr failure_;
    std::optional<platform::URLError> transportError_;
};

Answer run(platform::URLSession& session, const platform::URLRequest& request,
           const platform::CancellationToken& cancellation, const std::function<void(std::string_view)>* onLine,
           const std::function<void(const platform::HTTPURLResponse&)>* onResponse) {
    cancellation.throwIfCancelled();
    auto load = std::make_shared<Load>(onLine, onResponse);
    auto task = session.dataTask(request, load);
    task->resume();
    return load->wait(*task, cancellation);
}

}  // namespace

Answer load(platform::URLSession& session, const platform::URLRequest& request,
            const platform::CancellationToken& cancellation) {
    return run(session, request, cancellation, nullptr, nullptr);
}

Answer stream(platform::URLSession& session, const platform::URLRequest& request,
              const platform::CancellationToken& cancellation, const std::function<void(std::string_view)>& onLine,
              const std::function<void(const platform::HTTPURLResponse&)>& onResponse) {
    return run(session, request, cancellation, &onLine, &onResponse);
}

}  // namespace tovu::LLMTransfer
