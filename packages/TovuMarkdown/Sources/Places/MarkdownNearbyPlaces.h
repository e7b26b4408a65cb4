#pragma once

#include "TovuMarkdown/Places/MarkdownLocationProvider.h"
#include "TovuMarkdown/Places/MarkdownPlaceCandidate.h"
#include "TovuPlatform/queues/CancellationToken.h"
#include "TovuPlatform/queues/MainQueue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tovu {

// Where the user is and what lies around: asks for permission the first time, takes one fix,
// hands it to MarkdownPlaceLookup::nearby and publishes the outcome as a state that views watch.
//
// Contract:
// - Main thread (the queue given). Observers hear every change of `state`.
// - A load always ends: a permission request that ends undecided gives `unavailable`, a fix that
//   has not come after 30 seconds gives `unavailable` too. A load asked for while one runs waits
//   for it and ends with it.
// - With reduced accuracy only the areas (the city) are kept, never the points of interest.
// - The lookup runs on the shared pool; the object may go while it runs (nothing is then changed).
class MarkdownNearbyPlaces {
public:
    struct State {
        enum class Case { found, finding, off, unavailable };
        Case kind = Case::finding;
        std::vector<MarkdownPlaceCandidate> places;  // only for `found`

        static State found(std::vector<MarkdownPlaceCandidate> places) { return {Case::found, std::move(places)}; }
        friend bool operator==(const State&, const State&) = default;
    };

    static constexpr std::chrono::seconds fixTimeout{30};

    explicit MarkdownNearbyPlaces(
        platform::MainQueue& mainQueue = platform::MainQueue::shared(),
        std::shared_ptr<MarkdownLocationProvider> provider = MarkdownLocationProvider::current());
    ~MarkdownNearbyPlaces();
    MarkdownNearbyPlaces(const MarkdownNearbyPlaces&) = delete;
    MarkdownNearbyPlaces& operator=(const MarkdownNearbyPlaces&) = delete;

    const State& state() const { return state_; }
    const std::optional<MarkdownLocation>& location() const { return location_; }

    std::uint64_t addObserver(std::function<void()> observer);
    void removeObserver(std::uint64_t id);

    // Runs one lookup; `done` (optional) once it has ended and `state` holds its outcome.
    void load(std::function<void()> done = nullptr);

private:
    void finish(State state);
    void afterAuthorization();
    void takeFix();

    platform::MainQueue& mainQueue_;
    std::shared_ptr<MarkdownLocationProvider> provider_;
    State state_;
    std::optional<MarkdownLocation> location_;
    bool loading_ = false;
    std::vector<std::function<void()>> waiting_;
    std::map<std::uint64_t, std::function<void()>> observers_;
    std::uint64_t nextObserver_ = 1;
    std::uint64_t fixRequest_ = 0;
    platform::CancellationToken fixTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovu
