#pragma once

#include "TovuMarkdown/Places/MarkdownLocation.h"
#include "TovuMarkdown/Places/MarkdownMapItem.h"
#include "TovuMarkdown/Places/MarkdownMapPlace.h"
#include "TovuMarkdown/Places/MarkdownPlaceCandidate.h"

#include <functional>
#include <optional>
#include <vector>

namespace tovu {

// The look-ups that turn the map service's answers (MarkdownPlaceServices) into candidates: the
// places near the user and the details behind a map link.
//
// Contract:
// - `details` and `nearby` are replaceable; their defaults are the live look-ups over
//   MarkdownPlaceServices::current(). Each blocks its caller while the service answers (callers
//   run them off the main thread) and reports failure as none or an empty list.
// - Replacing one while another thread calls it is not allowed: tests and hosts set them up
//   before use.
namespace MarkdownPlaceLookup {

using Details = std::function<std::optional<MarkdownPlaceCandidate>(const MarkdownMapPlace&)>;
using Nearby = std::function<std::vector<MarkdownPlaceCandidate>(const MarkdownLocation&)>;

inline constexpr double pointsOfInterestRadius = 250;

Details& details();
Nearby& nearby();

// The candidate of a named item (none for a nameless one): its identifier or name@coordinate as
// id, its one-line address tidied to single spaces unless it only repeats the name.
std::optional<MarkdownPlaceCandidate> candidate(const MarkdownMapItem& item, MarkdownPlaceCandidate::Kind kind);
// The item behind the place's identifier, else the area at its coordinate, which keeps the place
// itself and its name as the title.
std::optional<MarkdownPlaceCandidate> liveDetails(const MarkdownMapPlace& place);
// The points of interest within 250 m, nearest first, then the city around the location.
std::vector<MarkdownPlaceCandidate> liveNearby(const MarkdownLocation& location);
// The businesses with their distances, sorted by distance (ties keep their order), followed by
// the `here` candidates whose id is not among them yet.
std::vector<MarkdownPlaceCandidate> arrange(const std::vector<MarkdownPlaceCandidate>& here,
                                            std::vector<MarkdownPlaceCandidate> businesses,
                                            const MarkdownLocation& from);

}  // namespace MarkdownPlaceLookup
}  // namespace tovu
