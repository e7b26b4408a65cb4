/*
 * Makers each fill one kind of event, and encode turns whatever is filled into one JSON object.
 */
#include "VeskHelper/Event.h"

#include <nlohmann/json.hpp>

namespace tovu::vesk {

Event Event::makeDelta(std::string piece) {
    Event event;
    event.delta = std::move(piece);
    return event;
}

Event Event::makeText(std::string whole) {
    Event event;
    event.text = std::move(whole);
    return event;
}

Event Event::makeError(std::string sentence) {
    Event event;
    event.error = std::move(sentence);
    return event;
}

Event Event::makeLoaded() {
    Event event;
    event.loaded = true;
    return event;
}

Event Event::makeStats(std::int64_t active, std::int64_t cache, std::int64_t peak) {
    Event event;
    event.stats = true;
    event.activeMemory = active;
    event.cacheMemory = cache;
    event.peakMemory = peak;
    return event;
}

std::string Event::encode() const {
    // The ordered type keeps insertion order, so the sequence of put calls below is the key order
    // the host sees; the plain json type would sort the keys by name.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    // Asks whether the optional is set, not whether its content is empty or zero: an empty text
    // still gives {"text":""}, and a count of 0 is written.
    const auto put = [&json](const char* key, const auto& value) {
        if (value) {
            json[key] = *value;
        }
    };
    put("delta", delta);
    put("text", text);
    put("error", error);
    put("loaded", loaded);
    put("stats", stats);
    put("activeMemory", activeMemory);
    put("cacheMemory", cacheMemory);
    put("peakMemory", peakMemory);
    // Error sentences may quote file names that are not UTF-8; such bytes become U+FFFD.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tovu::vesk
