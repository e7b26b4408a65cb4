#pragma once

#include "TovuMarkdown/Places/LocationCoordinate2D.h"
#include "TovuPlatform/base/Date.h"

namespace tovu {

// A fix of the device's position: where, how far off it may be (metres), and when.
struct MarkdownLocation {
    LocationCoordinate2D coordinate;
    double horizontalAccuracy = 0;
    Date timestamp;

    // The distance in metres along the WGS 84 ellipsoid to a coordinate.
    double distance(LocationCoordinate2D to) const;

    friend bool operator==(const MarkdownLocation&, const MarkdownLocation&) = default;
};

// The geodesic distance in metres between two coordinates on the WGS 84 ellipsoid.
double geodesicDistance(LocationCoordinate2D from, LocationCoordinate2D to);

}  // namespace tovu
