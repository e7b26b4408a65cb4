/*
 * Checks that a workspace index hands back graphs that later changes leave alone, and that its own
 * lookups agree with them, also while another thread is updating it.
 */
#include "TovuCore/Search/WorkspaceIndex.h"

#include <gtest/gtest.h>

#include <thread>

namespace tovu {
namespace {

// The id is derived from the title, so two entries with one title are the same note, and an update
// replaces it instead of adding another.
NoteIndex::Entry note(const std::string& title, std::vector<std::string> tags = {}) {
    return {
        platform::Uuid::fromSHA256(title), title, std::move(tags), {}, std::nullopt, title + ".md", {}, std::nullopt};
}

TEST(WorkspaceIndex, ChangesHandBackIndependentGraphs) {
    WorkspaceIndex workspace({note("Plan", {"work"})});
    EXPECT_FALSE(workspace.apply({note("Plan", {"work"})}, {}));
    const NoteIndex unchanged = workspace.update(note("Plan", {"work"}));
    EXPECT_EQ(unchanged.count(), 1);

    // Removing an unknown id changes nothing, so the title generation stays as it was.
    const NoteIndex before = workspace.remove(platform::Uuid::random());
    EXPECT_EQ(before.titleGeneration(), unchanged.titleGeneration());

    const NoteIndex after = workspace.update(note("Meeting", {"work/team"}));
    // This graph was taken before the meeting was added and still counts one note.
    EXPECT_EQ(before.count(), 1);
    EXPECT_EQ(after.count(), 2);
    EXPECT_TRUE(workspace.apply({}, {note("Plan").id}));
    EXPECT_EQ(workspace.resolve("meeting")->title, "Meeting");
    EXPECT_FALSE(workspace.resolve("plan"));
    EXPECT_EQ(workspace.resolveLink("Meeting.md", std::nullopt)->title, "Meeting");

    const NoteIndex emptied = workspace.replace({});
    EXPECT_TRUE(emptied.isEmpty());
    EXPECT_FALSE(workspace.resolve("meeting"));
}

TEST(WorkspaceIndex, ReadsAgreeWithTheGraphWhileChangesRunOnOtherThreads) {
    std::vector<NoteIndex::Entry> entries;
    for (int i = 0; i < 200; ++i) entries.push_back(note("Note " + std::to_string(i), {"t/" + std::to_string(i % 7)}));
    WorkspaceIndex workspace(entries);
    std::thread writer([&] {
        for (int i = 200; i < 400; ++i) workspace.update(note("Note " + std::to_string(i), {"t/x"}));
    });
    for (int i = 0; i < 50; ++i) {
        // Note 1, 10 to 19 and 100 to 199 are there from the start, so the limit of 3 is reached
        // however far the writer has come.
        EXPECT_EQ(workspace.completionsForTitle("note 1", 3).size(), 3u);
        EXPECT_FALSE(workspace.completionsForTag("t/", 5).empty());
    }
    // The comparisons below need all 400 notes in place, so the writer must finish first.
    writer.join();
    // Note 0 already has this tag, so the update only serves to obtain the current graph.
    const NoteIndex graph = workspace.update(note("Note 0", {"t/0"}));
    EXPECT_EQ(graph.count(), 400);
    EXPECT_EQ(workspace.completionsForTitle("note 39", 20), graph.completionsForTitle("note 39", 20));
    EXPECT_EQ(workspace.completionsForTag("t", 20), graph.completionsForTag("t", 20));
}

}  // namespace
}  // namespace tovu
