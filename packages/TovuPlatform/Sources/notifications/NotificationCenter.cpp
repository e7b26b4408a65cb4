/*
 * Delivers named notifications to registered observers on the main queue. The mutex guards the
 * registration list, while posting works on a snapshot of shared pointers taken under it, so
 * observers run without the lock and a registration outlives its removal until pending deliveries
 * are done.
 */
#include "TovuPlatform/notifications/NotificationCenter.h"

#include <algorithm>

namespace tovu::platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed, like the main queue it delivers on.
    static NotificationCenter* const center = new NotificationCenter(MainQueue::shared());
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, const void* object, Observer observer) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextId_++;
    // Filled field by field: a record holding an atomic is no aggregate that clang makes in place.
    auto registration = std::make_shared<Registration>();
    registration->id = id;
    registration->name = std::move(name);
    registration->object = object;
    registration->observer = std::move(observer);
    registrations_.push_back(std::move(registration));
    return Token(id);
}

// Clearing active as well as erasing matters: a delivery already queued still holds the
// registration and checks this flag before calling it. An unknown or already removed token does
// nothing.
void NotificationCenter::removeObserver(const Token& token) {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(registrations_.begin(), registrations_.end(),
                                    [&](const auto& registration) { return registration->id == token.id_; });
    if (found != registrations_.end()) {
        (*found)->active = false;
        registrations_.erase(found);
    }
}

bool NotificationCenter::isObserved(std::string_view name) {
    std::lock_guard lock(mutex_);
    return std::any_of(registrations_.begin(), registrations_.end(),
                       [&](const auto& registration) { return registration->name == name; });
}

void NotificationCenter::post(Notification notification) {
    // The observers are those registered when the notification is posted.
    Deliveries matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& registration : registrations_) {
            // A registration with a null object hears every sender of that name; otherwise the
            // pointers must be equal.
            if (registration->name == notification.name &&
                (registration->object == nullptr || registration->object == notification.object)) {
                matching.push_back(registration);
            }
        }
    }
    if (matching.empty()) {
        return;
    }
    // Observers thus see an empty object instead of null when the poster gave no user info.
    if (notification.userInfo.is_null()) {
        notification.userInfo = nlohmann::json::object();
    }
    // On the main queue the observers run before post returns; from elsewhere they run later, on
    // that queue.
    if (mainQueue_.isCurrent()) {
        deliver(matching, notification);
        return;
    }
    mainQueue_.async(
        [matching = std::move(matching), notification = std::move(notification)] { deliver(matching, notification); });
}

void NotificationCenter::deliver(const Deliveries& registrations, const Notification& notification) {
    for (const auto& registration : registrations) {
        // Checked just before each call, so an observer removed by an earlier one in this same
        // loop is skipped.
        if (registration->active) {
            registration->observer(notification);
        }
    }
}

}  // namespace tovu::platform
