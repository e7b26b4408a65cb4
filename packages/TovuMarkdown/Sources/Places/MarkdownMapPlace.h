#pragma once

#include "TovuMarkdown/Model/MarkdownRichLink.h"
#include "TovuMarkdown/Places/LocationCoordinate2D.h"
#include "TovuNetwork/URLLoading/URL.h"

#include <optional>
#include <string>
#include <string_view>

namespace tovu {

namespace platform {
struct URLComponents;
}

// A place on a map as a map link gives it: a full Apple Maps link, or a Google Maps link in its
// usual forms. Written back as one canonical Apple Maps place link. Hosts come from
// MarkdownServiceHosts; only http and https links are read, so a "javascript:" address with a map
// host is never a place. Pure functions of their inputs: no network, no state.
struct MarkdownMapPlace {
    enum class Provider { apple, google };

    // Degrees; both 0 when the link named a place without coordinates.
    double latitude = 0;
    double longitude = 0;
    std::optional<std::string> name;
    // The Apple Maps place identifier ("place-id").
    std::optional<std::string> placeID;
    Provider provider = Provider::apple;
    // Whether the coordinates came from the link.
    bool isLocated = false;

    LocationCoordinate2D coordinate() const { return {latitude, longitude}; }

    // The place a map link denotes; none for any other address. A Google Maps short link gives
    // an unlocated Google place: it has to be followed before it tells more.
    static std::optional<MarkdownMapPlace> make(const platform::URL& url);
    // The place of a card's address.
    static std::optional<MarkdownMapPlace> make(const MarkdownRichLink& link);

    // The canonical place link: "https://" the Apple Maps host "/place?" then "place-id" (when
    // there is one), "coordinate" (always) and "name" (when there is one). Values are escaped so
    // that `make` reads back the same texts; "+" stays as it is.
    platform::URL url() const;

    // A map short link of either service, which only the network can turn into a place.
    static bool isShortLink(const platform::URL& url);
    static bool isGoogleShortLink(const platform::URL& url);

    // A coordinate as links, snapshot names and place identities write it: at most five
    // decimals, trailing zeros dropped, never "-0". Independent of the locale.
    static std::string format(double value);
    // "latitude,longitude" (empty pieces between commas skipped, spaces and tabs around each
    // number ignored), |latitude| <= 90 and |longitude| <= 180; none otherwise. Locale-free.
    static std::optional<LocationCoordinate2D> coordinate(std::string_view text);
    // A full Google Maps link's place: a name from "/place/NAME", coordinates from "!3d…!4d…",
    // else "@lat,lon", else the query's "query", "q", "ll" or "center".
    static std::optional<MarkdownMapPlace> google(const platform::URL& url);

    static std::optional<Provider> providerFromRawValue(std::string_view text);
    static std::string_view rawValue(Provider provider);

    friend bool operator==(const MarkdownMapPlace&, const MarkdownMapPlace&) = default;

private:
    static std::optional<MarkdownMapPlace> googlePlace(const platform::URLComponents& components);
};

}  // namespace tovu
