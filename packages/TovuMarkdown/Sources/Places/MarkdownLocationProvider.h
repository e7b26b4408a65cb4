#pragma once

#include "TovuMarkdown/Places/MarkdownLocation.h"

#include <functional>
#include <memory>
#include <optional>

namespace tovu {

enum class MarkdownLocationAuthorization { notDetermined, restricted, denied, authorizedAlways, authorizedWhenInUse };
enum class MarkdownLocationAccuracy { full, reduced };

// Where the device is, as a location service tells it: the user's permission, how exact a fix may
// be, one fix on request and the last one known.
//
// Contract:
// - Main thread. Each request calls its `done` exactly once, on the main thread, also when the
//   service is missing or the user never answers (then the status stays not determined).
// - This base knows of no location service: the status stays not determined, a permission
//   request ends at once undecided and no fix comes. It is the provider in use under the test
//   runner; elsewhere the GeoClue one is (MarkdownGeoClueLocationProvider), which behaves the same
//   way when no GeoClue service answers.
class MarkdownLocationProvider {
public:
    virtual ~MarkdownLocationProvider() = default;

    virtual MarkdownLocationAuthorization authorizationStatus() { return MarkdownLocationAuthorization::notDetermined; }
    // Asks for when-in-use permission; `done` when the request has ended, however.
    // NOLINTNEXTLINE(performance-unnecessary-value-param): the providers that wait keep it
    virtual void requestWhenInUseAuthorization(std::function<void()> done) { done(); }
    virtual MarkdownLocationAccuracy accuracyAuthorization() { return MarkdownLocationAccuracy::full; }
    // One fix of about 100 m, or none.
    // NOLINTNEXTLINE(performance-unnecessary-value-param): the providers that wait keep it
    virtual void requestLocation(std::function<void(std::optional<MarkdownLocation>)> done) { done(std::nullopt); }
    virtual std::optional<MarkdownLocation> lastLocation() { return std::nullopt; }

    // The provider in use (main thread) and its replacement (none restores this base).
    static std::shared_ptr<MarkdownLocationProvider> current();
    static std::shared_ptr<MarkdownLocationProvider> replace(std::shared_ptr<MarkdownLocationProvider> provider);
};

inline bool isAuthorized(MarkdownLocationAuthorization status) {
    return status == MarkdownLocationAuthorization::authorizedAlways ||
           status == MarkdownLocationAuthorization::authorizedWhenInUse;
}

}  // namespace tovu
