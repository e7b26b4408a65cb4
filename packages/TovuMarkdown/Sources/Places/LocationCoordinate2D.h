#pragma once

namespace tovu {

// A point on the earth in degrees: latitude north, longitude east (WGS 84).
struct LocationCoordinate2D {
    double latitude = 0;
    double longitude = 0;

    friend bool operator==(const LocationCoordinate2D&, const LocationCoordinate2D&) = default;
};

}  // namespace tovu
