/*
 * Fixes the behaviour of the developer telemetry: what it records while on, what it ignores while
 * off, and what survives clearing or switching off. Most tests feed a fresh instance through its
 * reporting calls and compare a snapshot taken afterwards. Times are passed in by the caller, so
 * the results don't depend on the clock. A snapshot has to be taken again after further reports,
 * because the earlier one is a separate value.
 */
#include "TovuCore/Diagnostics/DeveloperTelemetry.h"

#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using platform::Uuid;

// One fixed base for all reported times; tests add seconds to it to tell events apart.
const Date t0 = Date::fromUnix(1'767'600'000);

TEST(DeveloperTelemetryRecords, stagesAndCountersKeepTheirNamesAndTitles) {
    EXPECT_EQ(rawValue(DeveloperPipelineStage::echoCancel), "echoCancel");
    EXPECT_EQ(title(DeveloperPipelineStage::queue), "Queued");
    EXPECT_EQ(title(DeveloperPipelineStage::comparison), "Comparison (background)");
    EXPECT_EQ(rawValue(DeveloperCounter::externalChangeBatches), "externalChangeBatches");
    EXPECT_EQ(title(DeveloperCounter::externalChangeBatches), "FS event batches");
    // Each stage must survive the way to its raw name and back, both through the lookup and
    // through JSON. A new stage with a missing or doubled name fails here.
    for (const DeveloperPipelineStage stage : allDeveloperPipelineStages) {
        EXPECT_EQ(developerPipelineStage(rawValue(stage)), stage);
        EXPECT_EQ(nlohmann::json(stage).get<DeveloperPipelineStage>(), stage);
    }
    for (const DeveloperCounter counter : allDeveloperCounters) {
        EXPECT_EQ(developerCounter(rawValue(counter)), counter);
    }
    // Lookups are exact, including case: "Transcribe" is not "transcribe". An unknown name gives
    // an empty optional from the lookup but an exception from the JSON conversion.
    EXPECT_EQ(developerPipelineStage("Transcribe"), std::nullopt);
    EXPECT_EQ(developerCounter("writes"), std::nullopt);
    EXPECT_THROW(nlohmann::json("dictate").get<DeveloperPipelineStage>(), nlohmann::json::exception);
}

// Reports a bit of everything.
void reportEverything(DeveloperTelemetry& cockpit, const Uuid& run) {
    // While recording is on, these calls leave two events, one log line, a counter of 3, one
    // failed write and a gauge of 2. The tests below rely on these numbers.
    cockpit.begin(DeveloperPipelineStage::record, run, "mic", t0);
    cockpit.end(DeveloperPipelineStage::record, run, std::nullopt, "no input", t0.addingSeconds(1));
    cockpit.note("vault", "wrote Plan.md", t0);
    cockpit.count(DeveloperCounter::externalPathsSeen, 3);
    cockpit.recordNoteWrite("disk full", t0);
    cockpit.setDirtyBuffers(2);
}

// No events, lines, counters or failure text: what clearing forgets.
void expectNoEvidence(const DeveloperTelemetrySnapshot& snapshot) {
    EXPECT_TRUE(snapshot.events.empty());
    EXPECT_TRUE(snapshot.log.empty());
    EXPECT_TRUE(snapshot.counters.empty());
    EXPECT_EQ(snapshot.lastWriteFailure, std::nullopt);
    EXPECT_EQ(snapshot.droppedEvents, 0);
}

TEST(DeveloperTelemetry, recordsNothingWhileOffAndDoesNotRecoverItLater) {
    DeveloperTelemetry cockpit;
    EXPECT_FALSE(cockpit.isEnabled());
    reportEverything(cockpit, Uuid::random());
    // Switched on only after the reports, to show that they were discarded and not held back for
    // later.
    cockpit.setEnabled(true);
    const auto snapshot = cockpit.snapshot();
    expectNoEvidence(snapshot);
    EXPECT_EQ(snapshot.dirtyBuffers, 0);
}

TEST(DeveloperTelemetry, recordsEventsLinesCountersAndTheLastWrite) {
    DeveloperTelemetry cockpit;
    cockpit.setEnabled(true);
    const Uuid run = Uuid::random();
    reportEverything(cockpit, run);
    // Counts may be negative: 3 from reportEverything and -1 here make the 2 expected below.
    cockpit.count(DeveloperCounter::externalPathsSeen, -1);

    auto snapshot = cockpit.snapshot();
    ASSERT_EQ(snapshot.events.size(), 2U);
    EXPECT_EQ(snapshot.events[0], (DeveloperStageEvent{run, DeveloperPipelineStage::record,
                                                       DeveloperStageEvent::Mark::begin, t0, "mic", std::nullopt}));
    EXPECT_EQ(snapshot.events[1].failure, "no input");
    EXPECT_EQ(snapshot.log, (std::vector<DeveloperLogLine>{{0, t0, "vault", "wrote Plan.md"}}));
    EXPECT_EQ(snapshot.count(DeveloperCounter::externalPathsSeen), 2);
    // A counter that was never touched reads as 0, even though it has no entry of its own.
    EXPECT_EQ(snapshot.count(DeveloperCounter::editorReloads), 0);
    EXPECT_EQ(snapshot.count(DeveloperCounter::noteWriteFailures), 1);
    EXPECT_EQ(snapshot.lastWriteFailure, "disk full");
    // Only a successful write sets this time. The failure at t0 left its text and raised the
    // failure count, but no time.
    EXPECT_EQ(snapshot.lastWriteAt, std::nullopt);
    EXPECT_EQ(snapshot.dirtyBuffers, 2);

    // A success clears the failure text and keeps the failure count.
    cockpit.recordNoteWrite(std::nullopt, t0.addingSeconds(5));
    snapshot = cockpit.snapshot();
    EXPECT_EQ(snapshot.count(DeveloperCounter::noteWrites), 1);
    EXPECT_EQ(snapshot.count(DeveloperCounter::noteWriteFailures), 1);
    EXPECT_EQ(snapshot.lastWriteFailure, std::nullopt);
    EXPECT_EQ(snapshot.lastWriteAt, t0.addingSeconds(5));
}

TEST(DeveloperTelemetry, keepsTheNewest600EventsAndCountsTheDropped) {
    DeveloperTelemetry cockpit;
    cockpit.setEnabled(true);
    const Uuid run = Uuid::random();
    // Events are stamped t0+0 to t0+601. With room for 600, the two oldest go, so the front is
    // t0+2, the back t0+601 and the dropped count 2.
    for (int i = 0; i < 602; ++i) {
        cockpit.begin(DeveloperPipelineStage::transcribe, run, std::nullopt, t0.addingSeconds(i));
    }
    const auto snapshot = cockpit.snapshot();
    ASSERT_EQ(snapshot.events.size(), 600U);
    EXPECT_EQ(snapshot.events.front().at, t0.addingSeconds(2));
    EXPECT_EQ(snapshot.events.back().at, t0.addingSeconds(601));
    EXPECT_EQ(snapshot.droppedEvents, 2);
}

TEST(DeveloperTelemetry, keepsTheNewest500LogLinesAndNumbersThemAcrossClearing) {
    DeveloperTelemetry cockpit;
    cockpit.setEnabled(true);
    for (int i = 0; i < 501; ++i) {
        cockpit.note("llm", "line", t0);
    }
    auto snapshot = cockpit.snapshot();
    ASSERT_EQ(snapshot.log.size(), 500U);
    // The 501 lines got ids 0 to 500, and the line with id 0 was pushed out.
    EXPECT_EQ(snapshot.log.front().id, 1U);
    EXPECT_EQ(snapshot.log.back().id, 500U);
    // Only lost events are counted here; the log line just dropped doesn't show up.
    EXPECT_EQ(snapshot.droppedEvents, 0);

    cockpit.clear();
    cockpit.note("llm", "after clearing", t0);
    snapshot = cockpit.snapshot();
    ASSERT_EQ(snapshot.log.size(), 1U);
    // Clearing empties the log but doesn't restart the numbering, so an id is not used twice by
    // one instance.
    EXPECT_EQ(snapshot.log[0].id, 501U);
}

TEST(DeveloperTelemetry, switchingOffForgetsTheEvidenceButNotTheLastWriteOrTheGauge) {
    DeveloperTelemetry cockpit;
    cockpit.setEnabled(true);
    reportEverything(cockpit, Uuid::random());
    // The success at +9 comes before the failure at +10, so the test can tell them apart: the
    // failure text must vanish with the evidence, while the time of the last success stays at +9.
    cockpit.recordNoteWrite(std::nullopt, t0.addingSeconds(9));
    cockpit.recordNoteWrite("locked", t0.addingSeconds(10));
    cockpit.setEnabled(false);
    cockpit.setEnabled(true);

    const auto snapshot = cockpit.snapshot();
    expectNoEvidence(snapshot);
    EXPECT_EQ(snapshot.lastWriteAt, t0.addingSeconds(9));
    EXPECT_EQ(snapshot.dirtyBuffers, 2);
}

TEST(DeveloperTelemetry, adoptsTheStoredSwitch) {
    testing::TemporaryDirectory temporary;
    platform::UserDefaults defaults(temporary.path(), "app.tovu.mac");
    DeveloperTelemetry cockpit;
    cockpit.adoptStoredSetting(defaults);
    // With nothing stored under the key, the switch counts as off.
    EXPECT_FALSE(cockpit.isEnabled());
    defaults.set(DeveloperTelemetry::enabledKey, true);
    cockpit.adoptStoredSetting(defaults);
    EXPECT_TRUE(cockpit.isEnabled());
    // Written with the literal key on purpose of the check: it must undo the value stored through
    // enabledKey, which pins the text of the key that existing settings use.
    defaults.set("macDeveloperCockpit", false);
    cockpit.adoptStoredSetting(defaults);
    EXPECT_FALSE(cockpit.isEnabled());
}

TEST(DeveloperTelemetry, sharedIsOneInstance) {
    // Comparing addresses shows that both calls give the same object and not equal copies.
    EXPECT_EQ(&DeveloperTelemetry::shared(), &DeveloperTelemetry::shared());
}

}  // namespace
}  // namespace tovu
