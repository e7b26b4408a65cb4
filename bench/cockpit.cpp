// The developer cockpit is called unconditionally from hot paths (every note write, every
// pipeline stage), so a call must stay cheap when it is off, and bounded when it is on and full.
#include "TovuCore/Diagnostics/DeveloperTelemetry.h"

#include <benchmark/benchmark.h>

namespace {

using tovu::Date;
using tovu::DeveloperCounter;
using tovu::DeveloperPipelineStage;
using tovu::DeveloperTelemetry;

void stageEvents(benchmark::State& state, bool enabled) {
    DeveloperTelemetry cockpit;
    cockpit.setEnabled(enabled);
    const auto run = tovu::platform::Uuid::random();
    const Date at = Date::now();
    // Past the cap, so that every call on also drops the oldest event.
    for (std::size_t i = 0; i < DeveloperTelemetry::maxEvents; ++i) {
        cockpit.begin(DeveloperPipelineStage::transcribe, run, std::nullopt, at);
    }
    for (auto _ : state) {
        cockpit.begin(DeveloperPipelineStage::transcribe, run, std::nullopt, at);
        cockpit.end(DeveloperPipelineStage::transcribe, run, std::nullopt, std::nullopt, at);
    }
    state.SetItemsProcessed(state.iterations() * 2);
    benchmark::DoNotOptimize(cockpit.snapshot().droppedEvents);
}

void noteWrites(benchmark::State& state, bool enabled) {
    DeveloperTelemetry cockpit;
    cockpit.setEnabled(enabled);
    const Date at = Date::now();
    for (auto _ : state) {
        cockpit.recordNoteWrite(std::nullopt, at);
        cockpit.count(DeveloperCounter::externalPathsSeen, 3);
    }
    state.SetItemsProcessed(state.iterations() * 2);
    benchmark::DoNotOptimize(cockpit.snapshot().count(DeveloperCounter::noteWrites));
}

void logLines(benchmark::State& state, bool enabled) {
    DeveloperTelemetry cockpit;
    cockpit.setEnabled(enabled);
    const Date at = Date::now();
    for (auto _ : state) {
        cockpit.note("vault", "wrote Projects/Plan.md in 3 ms", at);
    }
    state.SetItemsProcessed(state.iterations());
    benchmark::DoNotOptimize(cockpit.snapshot().log.size());
}

BENCHMARK_CAPTURE(stageEvents, off, false);
BENCHMARK_CAPTURE(stageEvents, on, true);
BENCHMARK_CAPTURE(noteWrites, off, false);
BENCHMARK_CAPTURE(noteWrites, on, true);
BENCHMARK_CAPTURE(logLines, off, false);
BENCHMARK_CAPTURE(logLines, on, true);

}  // namespace
