/*
 * Converts the map service's items into candidates, for two questions: what is behind a map link,
 * and what lies near a location. Both replaceable operations start as the live versions, which
 * take the current services once and keep them for the whole lookup. `candidate` does the
 * conversion for named items, while the city around a location is built by hand in reverseGeocode.
 * The nearby lookup asks for city and businesses in parallel, then `arrange` merges them into one
 * list.
 */
#include "TovuMarkdown/Places/MarkdownPlaceLookup.h"

#include "TovuMarkdown/Model/CollapsedSpaces.h"
#include "TovuMarkdown/Places/MarkdownPlaceServices.h"
#include "TovuPlatform/text/CharacterClasses.h"

#include <algorithm>
#include <future>
#include <limits>
#include <set>

namespace tovu::MarkdownPlaceLookup {
namespace {

using Kind = MarkdownPlaceCandidate::Kind;

bool isSpaceOrBreak(char32_t scalar) {
    return platform::isMember(scalar, platform::CharacterClass::whitespaceAndNewlines);
}

// Every run of white space (line breaks included) as one space, the ends dropped.
std::string tidied(std::string_view text) { return collapsingSpaces(text, isSpaceOrBreak); }

// Uses only the first item, and only its city; no item, or no city text, gives an empty list. The
// place gets the user's own coordinate, not the item's.
std::vector<MarkdownPlaceCandidate> reverseGeocode(MarkdownPlaceServices& services, const MarkdownLocation& location) {
    const auto items = services.reverseGeocode(location.coordinate);
    if (items.empty() || !items.front().cityWithContext || items.front().cityWithContext->empty()) return {};
    const std::string& city = *items.front().cityWithContext;
    MarkdownMapPlace place{location.coordinate.latitude,
                           location.coordinate.longitude,
                           city,
                           std::nullopt,
                           MarkdownMapPlace::Provider::apple,
                           true};
    // The "city:" prefix sets this id apart from the name@coordinate form, which matters because
    // `arrange` drops a `here` candidate whose id is already taken. The distance stays unset.
    return {MarkdownPlaceCandidate{"city:" + city, city, std::nullopt, std::move(place), Kind::area, std::nullopt}};
}

std::vector<MarkdownPlaceCandidate> pointsOfInterest(MarkdownPlaceServices& services,
                                                     const MarkdownLocation& location) {
    std::vector<MarkdownPlaceCandidate> found;
    for (const auto& item : services.pointsOfInterest(location.coordinate, pointsOfInterestRadius)) {
        if (auto c = candidate(item, Kind::pointOfInterest)) found.push_back(std::move(*c));
    }
    return found;
}

}  // namespace

// Never destroyed: lookups on the shared pool may still call them when the process exits.
Details& details() {
    // Returns a reference to the stored function, so a host or test replaces the operation by
    // assigning to the result. The first call installs the live version.
    static Details& operation = *new Details(liveDetails);
    return operation;
}

Nearby& nearby() {
    static Nearby& operation = *new Nearby(liveNearby);
    return operation;
}

std::optional<MarkdownPlaceCandidate> candidate(const MarkdownMapItem& item, Kind kind) {
    if (!item.name || item.name->empty()) return std::nullopt;
    const std::string& name = *item.name;
    std::optional<std::string> addressText = item.fullAddress;
    // An empty full address counts as missing, so the short one gets its chance.
    if (!addressText || addressText->empty()) addressText = item.shortAddress;
    MarkdownMapPlace place{item.coordinate.latitude, item.coordinate.longitude,         name,
                           item.identifier,          MarkdownMapPlace::Provider::apple, true};
    MarkdownPlaceCandidate result;
    // Without an identifier, name and coordinate together form the id, so two branches of one
    // chain at different coordinates stay apart.
    result.id = item.identifier ? *item.identifier
                                : name + "@" + MarkdownMapPlace::format(item.coordinate.latitude) + "," +
                                      MarkdownMapPlace::format(item.coordinate.longitude);
    result.title = name;
    // "Main St 5\nBerlin" becomes "Main St 5 Berlin"; text of white space only tidies to nothing
    // and leaves the address unset.
    if (addressText && *addressText != name) {
        std::string address = tidied(*addressText);
        if (!address.empty()) result.address = std::move(address);
    }
    result.place = std::move(place);
    result.kind = kind;
    return result;
}

std::optional<MarkdownPlaceCandidate> liveDetails(const MarkdownMapPlace& place) {
    const auto services = MarkdownPlaceServices::current();
    // The identifier is tried first. If it is missing, not accepted, unknown to the service or
    // leads to a nameless item, control falls through to the coordinate below.
    if (place.placeID && services->acceptsIdentifier(*place.placeID)) {
        if (const auto item = services->item(*place.placeID)) {
            if (auto found = candidate(*item, Kind::pointOfInterest)) return found;
        }
    }
    const auto items = services->reverseGeocode(place.coordinate());
    if (items.empty()) return std::nullopt;
    auto area = candidate(items.front(), Kind::area);
    if (!area) return std::nullopt;
    // The linked place replaces the geocoded one, so the card keeps its coordinate and identifier.
    // The candidate's id and address still come from the geocoded item, and so does the title when
    // the link has no name.
    area->place = place;
    if (place.name) area->title = *place.name;
    return area;
}

std::vector<MarkdownPlaceCandidate> liveNearby(const MarkdownLocation& location) {
    const auto services = MarkdownPlaceServices::current();
    // The two look-ups wait on the service side by side.
    auto city = std::async(std::launch::async, [&] { return reverseGeocode(*services, location); });
    auto businesses = pointsOfInterest(*services, location);
    // `get` waits for the city thread, which uses `services` and `location` by reference, so both
    // must stay in scope until it has ended.
    return arrange(city.get(), std::move(businesses), location);
}

std::vector<MarkdownPlaceCandidate> arrange(const std::vector<MarkdownPlaceCandidate>& here,
                                            std::vector<MarkdownPlaceCandidate> businesses,
                                            const MarkdownLocation& from) {
    // Distances come first because the sort below reads them; a business without one would sort
    // last.
    for (auto& business : businesses) business.distance = from.distance(business.place.coordinate());
    std::stable_sort(businesses.begin(), businesses.end(), [](const auto& a, const auto& b) {
        return a.distance.value_or(std::numeric_limits<double>::infinity()) <
               b.distance.value_or(std::numeric_limits<double>::infinity());
    });
    std::set<std::string, std::less<>> ids;
    for (const auto& business : businesses) ids.insert(business.id);
    for (const auto& candidate : here) {
        // `insert` reports whether the id was new, so this also drops repeats within `here`;
        // businesses sharing an id all stay. Businesses at 180 m and 40 m plus a city give 40 m,
        // 180 m, city.
        if (ids.insert(candidate.id).second) businesses.push_back(candidate);
    }
    return businesses;
}

}  // namespace tovu::MarkdownPlaceLookup
