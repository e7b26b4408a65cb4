#pragma once

#include "TovuMarkdown/Places/LocationCoordinate2D.h"

#include <optional>
#include <string>

namespace tovu {

// One place as a map service answers it: a point of interest, an address or an area.
struct MarkdownMapItem {
    std::optional<std::string> name;
    LocationCoordinate2D coordinate;
    // The full address on one line, without the region.
    std::optional<std::string> fullAddress;
    std::optional<std::string> shortAddress;
    // The service's stable identifier of the place.
    std::optional<std::string> identifier;
    std::optional<std::string> pointOfInterestCategory;
    // The city with its region or country as the service words it ("Vienna, Austria"), as a
    // reverse geocoding gives it.
    std::optional<std::string> cityWithContext;

    friend bool operator==(const MarkdownMapItem&, const MarkdownMapItem&) = default;
};

}  // namespace tovu
