#pragma once

#include "TovuMarkdown/Places/MarkdownLocationProvider.h"
#include "TovuPlatform/queues/MainQueue.h"

#include <chrono>
#include <memory>
#include <string>

namespace tovu {
namespace platform {
class GeoClueClient;
}

// Location from the GeoClue2 service of the system bus (platform::GeoClueClient). GeoClue has no
// permission of its own to ask for: whether we may know the position is its answer when our client
// is started, so a permission request starts one and its fix is kept for the location request that
// follows.
//
// Contract (on top of MarkdownLocationProvider's):
// - Main thread (the queue given); every `done` runs there, exactly once.
// - The status is not determined until the service first answers a start: a start it grants makes
//   it authorized when in use, one it refuses denied (for the life of the provider, as a refused
//   permission is). No service, no bus or no answer leaves it as it was, and the request ends.
// - A location request gets the fix of a permission request that ended less than a minute before
//   and that nobody took yet, else one fresh fix, or none when the service refuses, is missing or
//   gives no location within `fixTimeout`.
// - A fix coarser than one kilometre makes the accuracy reduced (GeoClue's agent may allow only
//   city level), a finer one full.
// - The provider may go while a request runs: nothing is then called.
class MarkdownGeoClueLocationProvider final : public MarkdownLocationProvider {
public:
    static constexpr double reducedAccuracyBeyond = 1000;  // metres

    explicit MarkdownGeoClueLocationProvider(platform::MainQueue& mainQueue = platform::MainQueue::shared(),
                                             std::string desktopId = defaultDesktopId(),
                                             std::chrono::milliseconds fixTimeout = std::chrono::seconds(30));
    ~MarkdownGeoClueLocationProvider() override;

    MarkdownLocationAuthorization authorizationStatus() override;
    void requestWhenInUseAuthorization(std::function<void()> done) override;
    MarkdownLocationAccuracy accuracyAuthorization() override;
    void requestLocation(std::function<void(std::optional<MarkdownLocation>)> done) override;
    std::optional<MarkdownLocation> lastLocation() override;

    // The bundle identifier, "app.tovu" without one: the name of the desktop entry agents ask about.
    static std::string defaultDesktopId();

private:
    struct State;
    void begin();

    platform::MainQueue& mainQueue_;
    std::shared_ptr<State> state_;
    std::unique_ptr<platform::GeoClueClient> client_;
};

}  // namespace tovu
