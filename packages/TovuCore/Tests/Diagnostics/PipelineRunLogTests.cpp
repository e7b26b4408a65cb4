/*
 * Turns a flat list of begin and end events into pipeline runs and checks what each run says about
 * itself. The helpers build events for a run id at a given second, and PipelineRunLog::runs groups
 * them by id and pairs them into spans. Totals, the slowest span and the open stage are then
 * worked out from these spans. Questions that depend on the present take the time as an argument,
 * so the tests never wait.
 */
#include "TovuCore/Diagnostics/PipelineRunLog.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using platform::Uuid;
using Mark = DeveloperStageEvent::Mark;
using Stage = DeveloperPipelineStage;

Date at(double seconds) { return Date::fromReferenceDate(seconds); }

// A begin event carries no failure; only the end helper can set one.
DeveloperStageEvent begin(const Uuid& run, Stage stage, double seconds, std::optional<std::string> detail = {}) {
    return {run, stage, Mark::begin, at(seconds), std::move(detail), std::nullopt};
}

DeveloperStageEvent end(const Uuid& run, Stage stage, double seconds, std::optional<std::string> detail = {},
                        std::optional<std::string> failure = {}) {
    return {run, stage, Mark::end, at(seconds), std::move(detail), std::move(failure)};
}

// Fixed ids make failures easy to tell apart. parse returns an optional that is dereferenced
// unchecked, so both texts must stay valid UUIDs.
const Uuid runA = *Uuid::parse("00000000-0000-4000-8000-00000000000A");
const Uuid runB = *Uuid::parse("00000000-0000-4000-8000-00000000000B");

TEST(PipelineRunLog, noEventsAndEndsAloneGiveNoRuns) {
    EXPECT_TRUE(PipelineRunLog::runs({}).empty());
    // An end without a begin has no span to close, and it does not create a run either.
    EXPECT_TRUE(PipelineRunLog::runs({end(runA, Stage::paste, 1), end(runA, Stage::record, 2)}).empty());
}

TEST(PipelineRunLog, repeatedBeginsOfAStagePairLastInFirstOut) {
    const auto runs = PipelineRunLog::runs({
        begin(runA, Stage::transcribe, 0, "first"),
        begin(runA, Stage::transcribe, 1, "second"),
        end(runA, Stage::transcribe, 2),
    });
    ASSERT_EQ(runs.size(), 1U);
    const PipelineRun& run = runs[0];
    EXPECT_EQ(run.id, runA);
    EXPECT_EQ(run.startedAt, at(0));
    ASSERT_EQ(run.spans.size(), 2U);
    EXPECT_EQ(run.spans[0], (PipelineSpan{Stage::transcribe, at(0), std::nullopt, "first", std::nullopt}));
    // The end at 2 closes the begin at 1, the latest one still open. The begin at 0 stays open, so
    // the run is unfinished although one span has ended, and the spans keep the order of their
    // starts.
    EXPECT_EQ(run.spans[1], (PipelineSpan{Stage::transcribe, at(1), at(2), "second", std::nullopt}));
    EXPECT_FALSE(run.isFinished());
    EXPECT_EQ(run.openStage(), Stage::transcribe);
}

TEST(PipelineRunLog, anEndsDetailOverridesTheBeginsAndAMissingOneKeepsIt) {
    const auto runs = PipelineRunLog::runs({
        begin(runA, Stage::record, 0, "mic"),
        end(runA, Stage::record, 1, "mic and system"),
        begin(runA, Stage::paste, 2, "clipboard"),
        end(runA, Stage::paste, 3),
    });
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_EQ(runs[0].spans[0].detail, "mic and system");
    EXPECT_EQ(runs[0].spans[1].detail, "clipboard");
    EXPECT_TRUE(runs[0].isFinished());
    EXPECT_EQ(runs[0].openStage(), std::nullopt);
}

// A failed stage does not close the run: echoCancel ended with a failure at 1, and attribute,
// begun at 2, is still open.
TEST(PipelineRunLog, aRunReportsItsFailureAndItsOpenStageTogether) {
    const auto runs = PipelineRunLog::runs({
        begin(runA, Stage::echoCancel, 0),
        end(runA, Stage::echoCancel, 1, std::nullopt, "no reference"),
        begin(runA, Stage::attribute, 2),
    });
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_EQ(runs[0].failure(), "no reference");
    EXPECT_EQ(runs[0].openStage(), Stage::attribute);
}

TEST(PipelineRunLog, totalGrowsWhileASpanIsOpenAndIsFixedOnceAllEnded) {
    auto runs = PipelineRunLog::runs(
        {begin(runA, Stage::record, 10), end(runA, Stage::record, 12), begin(runA, Stage::transcribe, 11)});
    ASSERT_EQ(runs.size(), 1U);
    // transcribe is open, so the total runs from the first start at 10 to the time passed in: 20 -
    // 10 = 10.
    EXPECT_DOUBLE_EQ(runs[0].total(at(20)), 10);
    EXPECT_DOUBLE_EQ(runs[0].total(at(30)), 20);

    runs = PipelineRunLog::runs({begin(runA, Stage::record, 10), end(runA, Stage::record, 12),
                                 begin(runA, Stage::transcribe, 11), end(runA, Stage::transcribe, 15)});
    // The total is the time from first start to last end, 15 - 10 = 5. Adding up the spans would
    // give 2 + 4 = 6, because they overlap between 11 and 12.
    EXPECT_DOUBLE_EQ(runs[0].total(at(20)), 5);
    EXPECT_DOUBLE_EQ(runs[0].total(at(99)), 5);
    EXPECT_DOUBLE_EQ(PipelineRun{}.total(at(99)), 0);
}

TEST(PipelineRunLog, theSlowestSpanIsTheEarliestAmongEquals) {
    const auto runs = PipelineRunLog::runs({
        begin(runA, Stage::paste, 5),
        end(runA, Stage::paste, 7),
        begin(runA, Stage::record, 1),
        end(runA, Stage::record, 3),
        begin(runA, Stage::queue, 3),
        end(runA, Stage::queue, 4),
    });
    ASSERT_EQ(runs.size(), 1U);
    // paste and record both last two seconds. record wins because it started at 1, although the
    // events of paste come first in the list.
    EXPECT_EQ(runs[0].slowest(at(10))->stage, Stage::record);
    EXPECT_EQ(PipelineRun{}.slowest(at(10)), std::nullopt);
    // An open span counts up to now.
    const auto open = PipelineRunLog::runs(
        {begin(runA, Stage::record, 1), end(runA, Stage::record, 3), begin(runA, Stage::veskLoad, 4)});
    // At 7 the open span has lasted three seconds, longer than the two of record.
    EXPECT_EQ(open[0].slowest(at(7))->stage, Stage::veskLoad);
}

TEST(PipelineRunLog, runsAreNewestFirstAndEqualStartsKeepFirstEventOrder) {
    const Uuid runC = Uuid::random();
    const auto runs = PipelineRunLog::runs({
        begin(runA, Stage::record, 5),
        begin(runB, Stage::record, 5),
        begin(runC, Stage::record, 9),
        end(runA, Stage::record, 6),
    });
    // runC started last, at 9, and leads. runA and runB both started at 5, so the order of their
    // first events decides.
    ASSERT_EQ(runs.size(), 3U);
    EXPECT_EQ(runs[0].id, runC);
    EXPECT_EQ(runs[1].id, runA);
    EXPECT_EQ(runs[2].id, runB);
}

// The seconds are written with as few digits as needed and without an exponent, so -2 gets no
// ".0". The two dashes in "record--2" are the separator and the minus sign.
TEST(PipelineRunLog, spanIdentityIsTheStageAndTheShortestStartSeconds) {
    const auto identity = [](Stage stage, double seconds) {
        return PipelineSpan{stage, at(seconds), std::nullopt, std::nullopt, std::nullopt}.id();
    };
    EXPECT_EQ(identity(Stage::transcribe, 1.5), "transcribe-1.5");
    EXPECT_EQ(identity(Stage::veskGenerate, 789012345.125), "veskGenerate-789012345.125");
    EXPECT_EQ(identity(Stage::record, -2), "record--2");
}

}  // namespace
}  // namespace tovu
