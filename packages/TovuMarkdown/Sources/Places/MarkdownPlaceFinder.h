#pragma once

#include "TovuMarkdown/Places/MarkdownLocation.h"
#include "TovuMarkdown/Places/MarkdownPlaceCandidate.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/queues/MainQueue.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// The text answer of the assistant's place tool: a heading line, then for each place a numbered
// line and its finished card block, which the model copies into the note. Outcomes the model must
// act on begin with "tool_error: ".
//
// Contract: main thread (the queue given); `done` is called exactly once there. Searches and the
// nearby lookup run on the shared pool. Each near-me answer uses a nearby-places model of its own.
namespace MarkdownPlaceFinder {

inline constexpr std::size_t listedPlaces = 5;

void answer(const std::optional<std::string>& query, bool nearMe, bool allowsLocation,
            std::function<void(std::string)> done, platform::MainQueue& mainQueue = platform::MainQueue::shared());

// The first five places the map service finds for a query (points of interest when they have a
// category, areas otherwise), with their distances from `near` when it is given. Blocks.
std::vector<MarkdownPlaceCandidate> liveSearch(std::string_view query, const std::optional<MarkdownLocation>& near);

// The answer for a list: the heading with its instruction, then for each place an empty line, its
// number, title, " — " address and " (N m away)" when known, and its card block, visited at `now`
// in the current time zone when given.
std::string render(const std::vector<MarkdownPlaceCandidate>& places, std::string_view heading,
                   std::optional<Date> now);

}  // namespace MarkdownPlaceFinder
}  // namespace tovu
