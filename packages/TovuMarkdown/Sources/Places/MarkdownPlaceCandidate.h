#pragma once

#include "TovuMarkdown/Model/MarkdownRichLink.h"
#include "TovuMarkdown/Places/MarkdownMapPlace.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/dates/TimeZone.h"

#include <optional>
#include <string>

namespace tovu {

// A place the editor may offer or turn into a card: a point of interest or an area, its title,
// a one-line address, the map place, and in the nearby list its distance from the user.
struct MarkdownPlaceCandidate {
    enum class Kind { pointOfInterest, area };

    // The service's identifier; else name "@" latitude "," longitude; "city:" and the city for
    // the area around a location.
    std::string id;
    std::string title;
    // None when it would only repeat the title.
    std::optional<std::string> address;
    MarkdownMapPlace place;
    Kind kind = Kind::pointOfInterest;
    // Metres from the user's location; only the nearby arrangement sets it.
    std::optional<double> distance;

    // The place card of the candidate, visited at `date` and written in the zone's offset.
    MarkdownRichLink card(Date date, const platform::TimeZone& timeZone) const {
        return MarkdownRichLink::place(place, title, address, date, timeZone);
    }

    friend bool operator==(const MarkdownPlaceCandidate&, const MarkdownPlaceCandidate&) = default;
};

}  // namespace tovu
