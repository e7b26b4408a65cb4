/*
 * Rebuilds pipeline runs from a flat list of begin and end events, and answers questions about a
 * finished or still running run. `runs` groups the events by run, pairs ends with begins, and
 * turns leftover begins into open spans. The queries on a run rely on the span order and start
 * date set there. Those that measure time take `now`, which stands in for the end of an open span.
 */
#include "TovuCore/Diagnostics/PipelineRunLog.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_map>

namespace tovu {

// `to_chars` writes no NUL, so the text is bounded by the returned pointer; 32 characters hold any
// double in shortest form. Spans of one stage with the same start share an id.
std::string PipelineSpan::id() const {
    std::array<char, 32> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), startedAt.referenceDateSeconds());
    return std::string(rawValue(stage)) + "-" + std::string(digits.data(), result.ptr);
}

double PipelineSpan::duration(Date now) const { return endedAt.value_or(now).secondsSince(startedAt); }

bool PipelineRun::isFinished() const {
    return std::none_of(spans.begin(), spans.end(), [](const PipelineSpan& span) { return span.isOpen(); });
}

std::optional<std::string> PipelineRun::failure() const {
    for (const PipelineSpan& span : spans) {
        if (span.failure) {
            return span.failure;
        }
    }
    return std::nullopt;
}

std::optional<DeveloperPipelineStage> PipelineRun::openStage() const {
    for (const PipelineSpan& span : spans) {
        if (span.isOpen()) {
            return span.stage;
        }
    }
    return std::nullopt;
}

// This is elapsed time, not the sum of the durations: spans from 0 to 4 and from 2 to 10 give 10,
// not 12. Gaps between spans count as well.
double PipelineRun::total(Date now) const {
    if (spans.empty()) {
        return 0;
    }
    Date latest = spans.front().endedAt.value_or(now);
    for (const PipelineSpan& span : spans) {
        latest = std::max(latest, span.endedAt.value_or(now));
    }
    return latest.secondsSince(startedAt);
}

std::optional<PipelineSpan> PipelineRun::slowest(Date now) const {
    const PipelineSpan* slowest = nullptr;
    for (const PipelineSpan& span : spans) {
        // Strictly greater, so a tie keeps the earlier span: durations 3, 5, 5 answer the second.
        if (slowest == nullptr || span.duration(now) > slowest->duration(now)) {
            slowest = &span;
        }
    }
    return slowest != nullptr ? std::optional<PipelineSpan>(*slowest) : std::nullopt;
}

std::vector<PipelineRun> PipelineRunLog::runs(const std::vector<DeveloperStageEvent>& events) {
    struct Building {
        std::vector<PipelineSpan> finished;
        std::vector<const DeveloperStageEvent*> open;  // begins waiting for their end, in order
    };
    // The map has no useful iteration order, so the runs are listed here as they first appear.
    std::vector<platform::Uuid> order;
    std::unordered_map<platform::Uuid, Building> building;

    for (const DeveloperStageEvent& event : events) {
        auto [entry, isNew] = building.try_emplace(event.run);
        if (isNew) {
            order.push_back(event.run);
        }
        Building& run = entry->second;
        if (event.mark == DeveloperStageEvent::Mark::begin) {
            run.open.push_back(&event);
            continue;
        }
        // Searching from the back pairs nested executions inside out: with begins of one stage at
        // 1 and 5, an end at 7 closes the one from 5, and a later end at 9 the one from 1.
        const auto begin = std::find_if(run.open.rbegin(), run.open.rend(),
                                        [&](const DeveloperStageEvent* open) { return open->stage == event.stage; });
        if (begin == run.open.rend()) {
            continue;
        }
        const DeveloperStageEvent& started = **begin;
        run.finished.push_back(
            {event.stage, started.at, event.at, event.detail ? event.detail : started.detail, event.failure});
        // The base of a reverse iterator lies one element after the one it refers to; stepping on
        // once first makes it name the matched begin itself.
        run.open.erase(std::next(begin).base());
    }

    std::vector<PipelineRun> runs;
    for (const platform::Uuid& id : order) {
        Building& run = building.at(id);
        std::vector<PipelineSpan> spans = std::move(run.finished);
        for (const DeveloperStageEvent* open : run.open) {
            spans.push_back({open->stage, open->at, std::nullopt, open->detail, std::nullopt});
        }
        // A run whose ends all lacked a begin has no span, and `front()` below needs one.
        if (spans.empty()) {
            continue;
        }
        // Finished spans arrive in order of their ends, with the open ones behind them, so they
        // must be sorted by start before the first is taken as the run's start.
        std::stable_sort(spans.begin(), spans.end(),
                         [](const PipelineSpan& a, const PipelineSpan& b) { return a.startedAt < b.startedAt; });
        const Date startedAt = spans.front().startedAt;
        runs.push_back({id, startedAt, std::move(spans)});
    }
    // Runs with equal starts stay in order of first appearance.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const PipelineRun& a, const PipelineRun& b) { return a.startedAt > b.startedAt; });
    return runs;
}

}  // namespace tovu
