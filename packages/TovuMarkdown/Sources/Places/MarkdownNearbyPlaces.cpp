#include "TovuMarkdown/Places/MarkdownNearbyPlaces.h"

#include "TovuMarkdown/Places/MarkdownPlaceLookup.h"
#include "TovuPlatform/queues/ThreadPool.h"

#include <algorithm>
#include <utility>

namespace tovu {

using Authorization = MarkdownLocationAuthorization;

MarkdownNearbyPlaces::MarkdownNearbyPlaces(platform::MainQueue& mainQueue,
                                           std::shared_ptr<MarkdownLocationProvider> provider)
    : mainQueue_(mainQueue), provider_(provider ? std::move(provider) : std::make_shared<MarkdownLocationProvider>()) {}

MarkdownNearbyPlaces::~MarkdownNearbyPlaces() {
    *alive_ = false;
    fixTimer_.cancel();
}

std::uint64_t MarkdownNearbyPlaces::addObserver(std::function<void()> observer) {
    observers_.emplace(nextObserver_, std::move(observer));
    return nextObserver_++;
}

void MarkdownNearbyPlaces::removeObserver(std::uint64_t id) { observers_.erase(id); }

void MarkdownNearbyPlaces::load(std::function<void()> done) {
    if (done) waiting_.push_back(std::move(done));
    // A second load waits for the first instead of taking its place.
    if (loading_) return;
    loading_ = true;
    const auto status = provider_->authorizationStatus();
    if (status == Authorization::restricted || status == Authorization::denied) return finish({State::Case::off, {}});
    if (status == Authorization::notDetermined) {
        std::weak_ptr<bool> alive = alive_;
        provider_->requestWhenInUseAuthorization([this, alive] {
            if (alive.expired()) return;
            afterAuthorization();
        });
        return;
    }
    takeFix();
}

void MarkdownNearbyPlaces::afterAuthorization() {
    const auto status = provider_->authorizationStatus();
    if (status == Authorization::notDetermined) return finish({State::Case::unavailable, {}});
    if (status == Authorization::restricted || status == Authorization::denied) return finish({State::Case::off, {}});
    takeFix();
}

void MarkdownNearbyPlaces::takeFix() {
    const std::uint64_t request = ++fixRequest_;
    std::weak_ptr<bool> alive = alive_;
    // Whichever comes first, the fix or the time-out, ends the wait; the other finds it ended.
    auto delivered = [this, alive, request](std::optional<MarkdownLocation> fix) {
        if (alive.expired() || request != fixRequest_) return;
        ++fixRequest_;
        fixTimer_.cancel();
        if (!fix) return finish({State::Case::unavailable, {}});
        location_ = fix;
        const bool reduced = provider_->accuracyAuthorization() == MarkdownLocationAccuracy::reduced;
        const auto nearby = MarkdownPlaceLookup::nearby();
        platform::ThreadPool::shared().async([this, alive, nearby, reduced, at = *fix, &queue = mainQueue_] {
            auto places = nearby ? nearby(at) : std::vector<MarkdownPlaceCandidate>();
            if (reduced) {
                std::erase_if(places, [](const auto& c) { return c.kind != MarkdownPlaceCandidate::Kind::area; });
            }
            queue.async([this, alive, places = std::move(places)]() mutable {
                if (!alive.expired()) finish(State::found(std::move(places)));
            });
        });
    };
    fixTimer_ = mainQueue_.asyncAfter(fixTimeout, [delivered] { delivered(std::nullopt); });
    provider_->requestLocation(delivered);
}

void MarkdownNearbyPlaces::finish(State state) {
    loading_ = false;
    state_ = std::move(state);
    for (const auto& [id, observer] : std::map(observers_)) observer();
    auto waiting = std::exchange(waiting_, {});
    for (auto& done : waiting) done();
}

}  // namespace tovu
