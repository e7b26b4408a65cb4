/*
 * Turns one request of the place tool into text, by one of two paths. A near-me request loads a
 * MarkdownNearbyPlaces model and words the state it ends in; a query goes to a worker, where
 * liveSearch asks the map service, and its text comes back through the main queue. When there are
 * places to list, both paths end in render, which writes the numbered lines and card blocks.
 * Requests that can't be served are answered at once, before any lookup.
 */
#include "TovuMarkdown/Places/MarkdownPlaceFinder.h"

#include "TovuMarkdown/Places/MarkdownLocationProvider.h"
#include "TovuMarkdown/Places/MarkdownNearbyPlaces.h"
#include "TovuMarkdown/Places/MarkdownPlaceLookup.h"
#include "TovuMarkdown/Places/MarkdownPlaceServices.h"
#include "TovuPlatform/queues/ThreadPool.h"
#include "TovuPlatform/text/CharacterClasses.h"

#include <fmt/format.h>

#include <cmath>
#include <memory>

namespace tovu::MarkdownPlaceFinder {
namespace {

constexpr std::string_view cannotTell =
    "tool_error: this device can't tell where the user is. Ask them where they are, or search by name.";
constexpr std::string_view locationOff =
    "tool_error: location is off for Tovu. Tell the user they can turn it on in Settings, or search by name.";
constexpr std::string_view locationUnavailable =
    "tool_error: the user's location isn't available right now. Search by name instead.";
// Carries no error prefix: the load did end as `found`, only with an empty list.
constexpr std::string_view nothingNearby = "No places found near the user. Search by name instead.";
constexpr std::string_view needsQuery = "tool_error: find_place needs a query, or near_me for where the user is";
constexpr std::string_view nearbyHeading = "Places near the user, where they are first";

void answerNearby(std::function<void(std::string)> done, platform::MainQueue& mainQueue) {
    // Kept alive by its own completion until the load has ended.
    auto nearby = std::make_shared<MarkdownNearbyPlaces>(mainQueue);
    nearby->load([nearby, done = std::move(done)]() mutable {
        using Case = MarkdownNearbyPlaces::State::Case;
        const auto& state = nearby->state();
        std::string text;
        if (state.kind == Case::off) {
            text = locationOff;
        } else if (state.kind != Case::found) {
            // Covers `finding` as well as `unavailable`, so a state other than `found` and `off`
            // still gets an answer.
            text = locationUnavailable;
        } else if (state.places.empty()) {
            text = nothingNearby;
        } else {
            // Taking the smaller count keeps the end iterator inside the list: 3 places give 3, 8
            // places give 5.
            std::vector<MarkdownPlaceCandidate> first(
                state.places.begin(), state.places.begin() + std::min(state.places.size(), listedPlaces));
            text = render(first, nearbyHeading, Date::now());
        }
        // The model goes after this call: release it from its own completion later.
        auto finished = std::move(done);
        // `state` refers into the model, so the text has to be complete before this line; `text`
        // and `finished` are locals and outlast it.
        nearby.reset();
        finished(std::move(text));
    });
}

}  // namespace

void answer(const std::optional<std::string>& query, bool nearMe, bool allowsLocation,
            std::function<void(std::string)> done, platform::MainQueue& mainQueue) {
    // A missing query and one of white space only both become empty here, so the single test below
    // covers them.
    const std::string trimmed(platform::trimming(query.value_or(""), platform::CharacterClass::whitespaceAndNewlines));
    // Near-me wins over a query given with it. A refusal here calls `done` before `answer`
    // returns, not later through the queue.
    if (nearMe) {
        if (!allowsLocation) return done(std::string(cannotTell));
        return answerNearby(std::move(done), mainQueue);
    }
    if (trimmed.empty()) return done(std::string(needsQuery));
    std::optional<MarkdownLocation> near;
    if (allowsLocation) {
        // No prompt and no new fix here: the last one known, when permission was given.
        const auto provider = MarkdownLocationProvider::current();
        if (isAuthorized(provider->authorizationStatus())) near = provider->lastLocation();
    }
    // The job takes its own copies of the query and location, as it may run after `answer` has
    // returned. The queue is held by reference and must outlive the job.
    platform::ThreadPool::shared().async([trimmed, near, done = std::move(done), &mainQueue] {
        const auto places = liveSearch(trimmed, near);
        std::string text = places.empty() ? "No Apple Maps places found for \"" + trimmed + "\"."
                                          : render(places, "Apple Maps places for \"" + trimmed + "\"", std::nullopt);
        mainQueue.async([done, text = std::move(text)] { done(text); });
    });
}

std::vector<MarkdownPlaceCandidate> liveSearch(std::string_view query, const std::optional<MarkdownLocation>& near) {
    const auto services = MarkdownPlaceServices::current();
    auto items = services->search(query, near ? std::optional(near->coordinate) : std::nullopt);
    // Cut before the conversion: a nameless item among the first five shortens the list, and the
    // sixth doesn't move up.
    if (items.size() > listedPlaces) items.resize(listedPlaces);
    std::vector<MarkdownPlaceCandidate> found;
    for (const auto& item : items) {
        const auto kind = item.pointOfInterestCategory ? MarkdownPlaceCandidate::Kind::pointOfInterest
                                                       : MarkdownPlaceCandidate::Kind::area;
        auto candidate = MarkdownPlaceLookup::candidate(item, kind);
        if (!candidate) continue;
        // The distance is only noted; the results stay in the order the service gave them.
        if (near) candidate->distance = near->distance(candidate->place.coordinate());
        found.push_back(std::move(*candidate));
    }
    return found;
}

std::string render(const std::vector<MarkdownPlaceCandidate>& places, std::string_view heading,
                   std::optional<Date> now) {
    std::string text =
        std::string(heading) + ". Copy the chosen place's block into the note unchanged; it draws as a map card.";
    // Read once, so that all cards of one answer are written in the same zone.
    const auto zone = platform::TimeZone::current();
    for (std::size_t index = 0; index < places.size(); ++index) {
        const auto& place = places[index];
        // Title "Cafe", address "Main St 5" and distance 119.6 give "1. Cafe — Main St 5 (120 m
        // away)"; a part that is not known is left out with its punctuation.
        text += fmt::format("\n\n{}. {}", index + 1, place.title);
        if (place.address) text += " \u2014 " + *place.address;
        // std::round rounds halves away from zero.
        if (place.distance) text += fmt::format(" ({} m away)", static_cast<long long>(std::round(*place.distance)));
        auto card = MarkdownRichLink::place(place.place, place.title, place.address, now, zone);
        std::string block = card.markdown();
        while (!block.empty() && (block.back() == '\n' || block.back() == '\r')) block.pop_back();
        text += "\n" + block;
    }
    return text;
}

}  // namespace tovu::MarkdownPlaceFinder
