#include "TovuMarkdown/Places/MarkdownLocation.h"

#include <GeographicLib/Geodesic.hpp>

namespace tovu {

double geodesicDistance(LocationCoordinate2D from, LocationCoordinate2D to) {
    double metres = 0;
    GeographicLib::Geodesic::WGS84().Inverse(from.latitude, from.longitude, to.latitude, to.longitude, metres);
    return metres;
}

double MarkdownLocation::distance(LocationCoordinate2D to) const { return geodesicDistance(coordinate, to); }

}  // namespace tovu
