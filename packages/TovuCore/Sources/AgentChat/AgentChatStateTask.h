#pragma once

#include "TovuCore/AgentChat/AgentChatState.h"
#include "TovuPlatform/queues/MainQueue.h"

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>

namespace tovu {

// One asynchronous operation of the chat controller, as its own thread sees it: the controller
// held weakly and the main queue its steps go to.
//
// Contract: used only on the task's thread. on() posts a step and blocks until the main queue ran
// it; a step never runs once the controller is gone, and on() then answers none (also when the
// queue was destroyed with the step still in it). A task whose on() answered none stops: the
// controller it served is gone.
struct AgentChatState::Task {
    std::weak_ptr<AgentChatState> owner;
    platform::MainQueue* main = nullptr;

    // Runs `body` on a new thread of its own with a task of the controller.
    static void start(AgentChatState& controller, std::function<void(Task&)> body);

    template <typename Step>
    auto on(Step step) -> std::optional<std::conditional_t<std::is_void_v<std::invoke_result_t<Step, AgentChatState&>>,
                                                           bool, std::invoke_result_t<Step, AgentChatState&>>> {
        using Result = std::invoke_result_t<Step, AgentChatState&>;
        using Value = std::conditional_t<std::is_void_v<Result>, bool, Result>;
        auto promise = std::make_shared<std::promise<std::optional<Value>>>();
        auto future = promise->get_future();
        main->async([owner = owner, promise, step = std::move(step)]() mutable {
            const auto self = owner.lock();
            if (!self) {
                promise->set_value(std::nullopt);
                return;
            }
            try {
                if constexpr (std::is_void_v<Result>) {
                    step(*self);
                    promise->set_value(true);
                } else {
                    promise->set_value(std::optional<Value>(step(*self)));
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        try {
            return future.get();
        } catch (const std::future_error&) {
            return std::nullopt;
        }
    }
};

// Changes the first conversation with the id through a copy when `apply` answers true; false when
// there is no such conversation.
template <typename Change>
bool AgentChatState::change(const platform::Uuid& id, Change&& apply) {
    const auto index = slot(id);
    if (!index) return false;
    Conversation changed = *conversations_[*index];
    if (!apply(changed)) return true;
    store(*index, std::move(changed));
    return true;
}

}  // namespace tovu
