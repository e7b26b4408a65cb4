#include "TovuMarkdown/Places/MarkdownGeoClueLocationProvider.h"

#include "TovuPlatform/bundle/MainBundle.h"
#include "TovuPlatform/location/GeoClueClient.h"

#include <utility>
#include <vector>

namespace tovu {

using Access = platform::GeoClueClient::Access;

// Main-thread state, shared with the client's callbacks so that they can tell the provider went.
struct MarkdownGeoClueLocationProvider::State {
    MarkdownLocationAuthorization status = MarkdownLocationAuthorization::notDetermined;
    std::optional<MarkdownLocation> last;
    bool running = false;
    bool decided = false;  // the running request's start was answered
    std::vector<std::function<void()>> waitingToDecide;
    std::vector<std::function<void(std::optional<MarkdownLocation>)>> waitingForFix;
    // A fix that a permission request brought and no location request has taken yet.
    std::optional<MarkdownLocation> unclaimed;
    platform::Clock::TimePoint unclaimedAt;
};

namespace {

constexpr auto unclaimedFixLifetime = std::chrono::minutes(1);

MarkdownLocation locationFrom(const platform::GeoClueClient::Fix& fix) {
    return {{fix.latitude, fix.longitude}, fix.accuracy, fix.timestamp ? Date::fromUnix(*fix.timestamp) : Date::now()};
}

}  // namespace

MarkdownGeoClueLocationProvider::MarkdownGeoClueLocationProvider(platform::MainQueue& mainQueue, std::string desktopId,
                                                                 std::chrono::milliseconds fixTimeout)
    : mainQueue_(mainQueue), state_(std::make_shared<State>()) {
    platform::GeoClueClient::Options options;
    options.desktopId = std::move(desktopId);
    // About a hundred metres.
    options.accuracy = platform::GeoClueClient::Level::street;
    options.fixTimeout = fixTimeout;
    client_ = std::make_unique<platform::GeoClueClient>(std::move(options));
}

MarkdownGeoClueLocationProvider::~MarkdownGeoClueLocationProvider() = default;

std::string MarkdownGeoClueLocationProvider::defaultDesktopId() {
    return platform::MainBundle::object("CFBundleIdentifier").value_or("app.tovu");
}

MarkdownLocationAuthorization MarkdownGeoClueLocationProvider::authorizationStatus() { return state_->status; }

void MarkdownGeoClueLocationProvider::requestWhenInUseAuthorization(std::function<void()> done) {
    auto& state = *state_;
    if (state.running && state.decided) {
        mainQueue_.async(std::move(done));
        return;
    }
    state.waitingToDecide.push_back(std::move(done));
    begin();
}

MarkdownLocationAccuracy MarkdownGeoClueLocationProvider::accuracyAuthorization() {
    const auto& last = state_->last;
    return last && last->horizontalAccuracy > reducedAccuracyBeyond ? MarkdownLocationAccuracy::reduced
                                                                    : MarkdownLocationAccuracy::full;
}

void MarkdownGeoClueLocationProvider::requestLocation(std::function<void(std::optional<MarkdownLocation>)> done) {
    auto& state = *state_;
    if (state.unclaimed) {
        auto fix = std::exchange(state.unclaimed, std::nullopt);
        if (mainQueue_.clock().now() - state.unclaimedAt < unclaimedFixLifetime) {
            mainQueue_.async([done = std::move(done), fix] { done(fix); });
            return;
        }
    }
    state.waitingForFix.push_back(std::move(done));
    begin();
}

std::optional<MarkdownLocation> MarkdownGeoClueLocationProvider::lastLocation() { return state_->last; }

void MarkdownGeoClueLocationProvider::begin() {
    auto& state = *state_;
    if (state.running) return;
    state.running = true;
    state.decided = false;
    std::weak_ptr<State> weak = state_;
    auto& queue = mainQueue_;
    client_->locate(
        [weak, &queue](Access access) {
            queue.async([weak, access] {
                const auto state = weak.lock();
                if (!state) return;
                if (access == Access::granted) state->status = MarkdownLocationAuthorization::authorizedWhenInUse;
                if (access == Access::refused) state->status = MarkdownLocationAuthorization::denied;
                state->decided = true;
                for (auto& done : std::exchange(state->waitingToDecide, {})) done();
            });
        },
        [weak, &queue](std::optional<platform::GeoClueClient::Fix> fix) {
            queue.async([weak, &queue, fix] {
                const auto state = weak.lock();
                if (!state) return;
                state->running = false;
                std::optional<MarkdownLocation> location;
                if (fix) location = state->last = locationFrom(*fix);
                auto waiting = std::exchange(state->waitingForFix, {});
                if (waiting.empty() && location) {
                    state->unclaimed = location;
                    state->unclaimedAt = queue.clock().now();
                }
                for (auto& done : waiting) done(location);
            });
        });
}

}  // namespace tovu
