#pragma once

#include "TovuPlatform/queues/MainQueue.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::platform {

// One message broadcast inside the process.
struct Notification {
    std::string name;
    // The sender, compared by identity only; observers that know its type may cast it back.
    const void* object = nullptr;
    // Small values the sender attaches, as a JSON object; observers always get an object, empty
    // when the sender attached nothing.
    nlohmann::json userInfo = nlohmann::json::object();
};

// Broadcasts notifications to the observers registered for their name, on the main queue: a post
// on the main thread reaches the observers before post() returns; a post from any other thread is
// queued and reaches them when the main queue runs.
class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    // Identifies one registration for removeObserver.
    class Token {
    public:
        friend bool operator==(const Token&, const Token&) = default;

    private:
        friend class NotificationCenter;
        explicit Token(std::uint64_t id) : id_(id) {}
        std::uint64_t id_;
    };

    // The process's center, delivering on MainQueue::shared().
    static NotificationCenter& defaultCenter();

    explicit NotificationCenter(MainQueue& mainQueue) : mainQueue_(mainQueue) {}
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Observes notifications named `name`; from `object` only, or from any sender when it is null.
    Token addObserver(std::string name, const void* object, Observer observer);

    // After this returns the observer gets nothing more, also not notifications already queued for
    // it; only a delivery already running on the main thread while another thread removes it ends.
    void removeObserver(const Token& token);

    void post(Notification notification);

    // Whether any observer is registered for `name` now: a sender whose notification costs a copy
    // of something large may leave it out when nobody would get it.
    bool isObserved(std::string_view name);

private:
    struct Registration {
        std::uint64_t id;
        std::string name;
        const void* object;
        Observer observer;
        std::atomic<bool> active{true};
    };
    using Deliveries = std::vector<std::shared_ptr<const Registration>>;

    static void deliver(const Deliveries& registrations, const Notification& notification);

    MainQueue& mainQueue_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Registration>> registrations_;
    std::uint64_t nextId_ = 1;
};

}  // namespace tovu::platform
