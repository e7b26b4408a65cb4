/*
 * Pins the plain value types of the feature: the raw names of tasks and tiers, the mapping between
 * them, and the slot that remembers which model served an operation. The first test walks the task
 * list and cross-checks the two directions of the tier mapping. The second shows that a model note
 * reaches only the innermost collecting call running on the same thread.
 */
#include "TovuCore/Intelligence/IntelligenceTask.h"
#include "TovuCore/Intelligence/ServedModel.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace tovu {
namespace {

TEST(IntelligenceTask, RawValuesAndTiersAgree) {
    std::vector<std::string> names;
    for (auto task : IntelligenceTasks::allCases) {
        names.emplace_back(IntelligenceTasks::rawValue(task));
        // The log name must parse back to its task, so it has to stay equal to the raw value.
        EXPECT_EQ(IntelligenceTasks::fromRawValue(IntelligenceTasks::logName(task)), task);
        // Counts how often the task is listed across the tiers. A task left out gives 0 and one
        // listed twice gives 2, and both fail below.
        int tiers = 0;
        for (auto tier : IntelligenceTiers::allCases) {
            for (auto member : IntelligenceTiers::tasks(tier)) {
                if (member == task) {
                    ++tiers;
                    EXPECT_EQ(IntelligenceTiers::tier(task), tier);
                }
            }
        }
        EXPECT_EQ(tiers, 1) << names.back();
    }
    // Vector equality also compares order, so reordering the cases fails here as much as renaming
    // one.
    EXPECT_EQ(names, (std::vector<std::string>{"cleanTranscript", "generateTitle", "summarize", "extractMetadata",
                                               "structureNote", "titleChat", "sortSpokenRequest"}));
    // Parsing is exact: a different case, a stray space, an empty string or another spelling gives
    // no task.
    for (const char* near : {"Summarize", " summarize", "summarize ", "", "summarise"}) {
        EXPECT_EQ(IntelligenceTasks::fromRawValue(near), std::nullopt) << near;
    }
    auto primary = IntelligenceTiers::tasks(IntelligenceTier::primary);
    EXPECT_EQ(primary.front(), IntelligenceTask::summarize);
    EXPECT_EQ(primary.back(), IntelligenceTask::cleanTranscript);
    EXPECT_EQ(IntelligenceTiers::label(IntelligenceTier::fast), "Fast");
    EXPECT_EQ(IntelligenceTiers::fromRawValue("primary"), IntelligenceTier::primary);
    EXPECT_EQ(IntelligenceTiers::fromRawValue("Fast"), std::nullopt);
    EXPECT_NE((IntelligenceRequest{IntelligenceTask::summarize, "i", "a"}),
              (IntelligenceRequest{IntelligenceTask::summarize, "i", "b"}));
}

TEST(ServedModel, CollectsTheLastNonEmptyNoteOfItsOwnOperation) {
    ServedModel::note("outside");  // no slot bound: nothing happens
    auto none = ServedModel::collecting([] { return 1; });
    EXPECT_EQ(none.value, 1);
    EXPECT_EQ(none.model, std::nullopt);

    // Empty and absent notes do not erase an earlier one, so "gpt-b" survives the two calls after
    // it.
    auto last = ServedModel::collecting([] {
        ServedModel::note("gpt-a");
        ServedModel::note("gpt-b");
        ServedModel::note("");
        ServedModel::note(std::nullopt);
        return std::string("done");
    });
    EXPECT_EQ(last.model, "gpt-b");

    std::optional<std::string> inner;
    auto outer = ServedModel::collecting([&] {
        ServedModel::note("outer-1");
        // The nested call binds its own slot and restores the outer one, which still holds
        // "outer-1" afterwards.
        inner = ServedModel::collecting([] {
                    ServedModel::note("inner");
                    return 0;
                }).model;
        // Another thread has no slot bound, so its note is not collected.
        std::thread([] { ServedModel::note("other thread"); }).join();
        return 0;
    });
    EXPECT_EQ(inner, "inner");
    EXPECT_EQ(outer.model, "outer-1");

    EXPECT_THROW(ServedModel::collecting([]() -> int {
                     ServedModel::note("x");
                     throw std::logic_error("failed");
                 }),
                 std::logic_error);
    ServedModel::note("after");  // the binding ended with the failed operation
    EXPECT_EQ(ServedModel::collecting([] { return 0; }).model, std::nullopt);
}

}  // namespace
}  // namespace tovu
