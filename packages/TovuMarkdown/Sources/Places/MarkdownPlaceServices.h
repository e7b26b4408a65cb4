#pragma once

#include "TovuMarkdown/Places/LocationCoordinate2D.h"
#include "TovuMarkdown/Places/MarkdownMapItem.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// One suggestion of a search completer: what the user may mean while typing.
struct MarkdownSearchCompletion {
    std::string title;
    std::string subtitle;

    friend bool operator==(const MarkdownSearchCompletion&, const MarkdownSearchCompletion&) = default;
};

// The map service the place code asks: search, completions, points of interest in a radius,
// reverse geocoding and items by identifier. There is no map service on this system, so the
// default one finds nothing; a host or a test installs another.
//
// Contract:
// - Every call blocks its caller until the service answers and may come from any thread; callers
//   on the main thread run it on a worker and come back by the main queue.
// - Failure is an empty answer, never an exception.
class MarkdownPlaceServices {
public:
    virtual ~MarkdownPlaceServices() = default;

    // Addresses and points of interest matching a query; with `near`, within a region 50 km
    // across centred there.
    virtual std::vector<MarkdownMapItem> search(std::string_view query, std::optional<LocationCoordinate2D> near) {
        (void)query;
        (void)near;
        return {};
    }
    // The place a completion stands for.
    virtual std::vector<MarkdownMapItem> search(const MarkdownSearchCompletion& completion) {
        (void)completion;
        return {};
    }
    virtual std::vector<MarkdownSearchCompletion> completions(std::string_view query) {
        (void)query;
        return {};
    }
    // Points of interest within `radius` metres of the centre, of every category.
    virtual std::vector<MarkdownMapItem> pointsOfInterest(LocationCoordinate2D center, double radius) {
        (void)center;
        (void)radius;
        return {};
    }
    // What lies at a coordinate: the address and the city around it.
    virtual std::vector<MarkdownMapItem> reverseGeocode(LocationCoordinate2D coordinate) {
        (void)coordinate;
        return {};
    }
    // Whether the text can name an item at all; the item itself, when the service knows it.
    virtual bool acceptsIdentifier(std::string_view identifier) {
        (void)identifier;
        return false;
    }
    virtual std::optional<MarkdownMapItem> item(std::string_view identifier) {
        (void)identifier;
        return std::nullopt;
    }

    // The services in use (any thread); the caller keeps the one it got while it works.
    static std::shared_ptr<MarkdownPlaceServices> current();
    // Puts others in use (none restores the default) and returns the earlier ones.
    static std::shared_ptr<MarkdownPlaceServices> replace(std::shared_ptr<MarkdownPlaceServices> services);
};

}  // namespace tovu
