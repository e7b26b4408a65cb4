/*
 * Guards a conversation's mutable state with one mutex and turns the approver's call into a
 * blocking yes or no. approve() starts a detached thread that runs the approver and posts its
 * decision to a shared PendingAnswer, while the caller polls that record and the cancellation
 * token. The two sides meet under the record's own mutex; lock_ is taken afterwards, just to add
 * the waited time.
 */
#include "TovuCore/AgentChat/AgentConversationContext.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>

namespace tovu {

AgentConversationContext::AgentConversationContext(Approver approver, std::optional<std::string> declinedMessage)
    : approver_(std::move(approver)), declinedMessage_(std::move(declinedMessage)) {}

std::optional<std::string> AgentConversationContext::noteOnScreen() const {
    std::lock_guard guard(lock_);
    return onScreen_;
}

void AgentConversationContext::setNoteOnScreen(std::optional<std::string> path) {
    std::lock_guard guard(lock_);
    onScreen_ = std::move(path);
}

std::set<std::string> AgentConversationContext::vaultsRead() const {
    std::lock_guard guard(lock_);
    return readVaults_;
}

void AgentConversationContext::addVaultRead(const std::string& vaultID) {
    std::lock_guard guard(lock_);
    readVaults_.insert(vaultID);
}

double AgentConversationContext::approvalWait() const {
    std::lock_guard guard(lock_);
    return approvalWait_;
}

namespace {

// Where the approver's thread leaves its answer; outlives the wait when the wait ends first.
struct PendingAnswer {
    std::mutex lock;
    std::condition_variable answered;
    std::optional<AgentChangeDecision> decision;
};

}  // namespace

bool AgentConversationContext::approve(const AgentChangeRequest& request,
                                       const platform::CancellationToken& cancellation) {
    if (!approver_) return false;
    const auto started = std::chrono::steady_clock::now();
    auto pending = std::make_shared<PendingAnswer>();
    // The thread is detached and may outlive this call and even the object, so it captures copies
    // and its own share of pending, never `this` or a reference.
    std::thread([pending, approver = approver_, request, cancellation] {
        // Starts as a refusal so that a throw leaves one; an exception escaping a thread function
        // would terminate the process.
        AgentChangeDecision decision = AgentChangeDecision::decline;
        try {
            decision = approver(request, cancellation);
        } catch (...) {
            // An approver that fails has refused.
        }
        std::lock_guard guard(pending->lock);
        pending->decision = decision;
        pending->answered.notify_all();
    }).detach();

    std::optional<AgentChangeDecision> decision;
    {
        std::unique_lock guard(pending->lock);
        // The token has no way to wake a waiter, so the wait looks at it every few milliseconds.
        while (!pending->decision && !cancellation.isCancelled()) {
            pending->answered.wait_for(guard, std::chrono::milliseconds(10));
        }
        // An answer already posted counts even if the token was cancelled meanwhile; an empty
        // value becomes false below.
        decision = pending->decision;
    }
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    {
        std::lock_guard guard(lock_);
        approvalWait_ += waited;
    }
    return decision && *decision != AgentChangeDecision::decline;
}

}  // namespace tovu
