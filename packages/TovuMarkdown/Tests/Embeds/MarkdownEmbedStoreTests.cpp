/*
 * Checks the store that looks up embed targets through hooks, remembers what it found and keeps
 * the heights reserved for embeds. The hooks are plain function members that may be unset, and the
 * tests count the calls to them to tell a remembered answer from a fresh lookup. Lookups come
 * before heights where recordings matter, because a recording is recognized by its resolved path.
 */
#include "TovuMarkdown/Embeds/MarkdownEmbedStore.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovu {
namespace {

using Path = std::filesystem::path;

TEST(MarkdownEmbedStoreTests, remembersResolutionsOfFilesButNotOfNotes) {
    MarkdownEmbedStore store;
    EXPECT_EQ(store.url("lost.png"), std::nullopt);  // no hook: nothing kept
    std::vector<std::string> asked;
    store.resolve = [&](const std::string& target) -> std::optional<Path> {
        asked.push_back(target);
        if (target == "cat.png") return Path("/vault/cat.png");
        return std::nullopt;
    };
    int noteLookups = 0;
    store.resolveNote = [&](const std::string&) -> std::optional<Path> {
        ++noteLookups;
        return Path("/vault/Note.md");
    };

    // The lookup made before the hook was set left no trace, so this one does reach the hook.
    EXPECT_EQ(store.url("lost.png"), std::nullopt);
    EXPECT_EQ(store.url("lost.png"), std::nullopt);
    EXPECT_EQ(store.url("cat.png"), Path("/vault/cat.png"));
    EXPECT_EQ(store.url("cat.png"), Path("/vault/cat.png"));
    // Four calls make two lookups: a miss is remembered just like a hit.
    EXPECT_EQ(asked, (std::vector<std::string>{"lost.png", "cat.png"}));

    // Returns the targets whose lookup failed and drops them, so a second call has nothing to
    // return.
    EXPECT_EQ(store.forgetUnresolved(), std::set<std::string>{"lost.png"});
    EXPECT_EQ(store.forgetUnresolved(), std::set<std::string>{});
    // The forgotten miss is asked for again, while the found file is still answered from memory.
    store.url("lost.png");
    store.url("cat.png");
    EXPECT_EQ(asked, (std::vector<std::string>{"lost.png", "cat.png", "lost.png"}));

    // A note goes to its own hook and is looked up on both calls; the count of file lookups stays
    // at 3.
    store.url("Note");
    store.url("Note");
    EXPECT_EQ(noteLookups, 2);
    EXPECT_EQ(asked.size(), 3u);
    // The lookup repeated above failed again, which put the target back among the unresolved.
    EXPECT_EQ(store.forgetUnresolved(), std::set<std::string>{"lost.png"});
}

TEST(MarkdownEmbedStoreTests, reservesHeightsPerKindRecordingAndReport) {
    MarkdownEmbedStore store;
    store.resolve = [](const std::string& target) { return std::optional<Path>("/vault/" + target); };
    store.recognizesRecording = [](const Path& file) { return file.filename() == "take.m4a"; };
    // The recording must be looked up first: 96 is for a file the hook recognized, 74 for other
    // audio.
    store.url("take.m4a");
    store.url("song.m4a");
    EXPECT_EQ(store.height("take.m4a", MarkdownEmbedKind::audio), 96);
    EXPECT_EQ(store.height("song.m4a", MarkdownEmbedKind::audio), 74);
    EXPECT_EQ(store.height("paper.pdf", MarkdownEmbedKind::pdf), 260);
    EXPECT_EQ(store.height("Note", MarkdownEmbedKind::note), 52);

    std::vector<std::string> told;
    store.onHeightChange = [&](const std::string& target) { told.push_back(target); };
    struct Step {
        double height;
        bool changed;
        double kept;
    };
    // Heights are raised to at least 24 and rounded to whole numbers, and a change is told by the
    // rounded value. From 100, a report of 100.4 rounds back to 100 and changes nothing, while
    // 100.6 gives 101.
    const Step steps[] = {
        {10, true, 24}, {100, true, 100}, {100.4, false, 100}, {100.6, true, 101}, {101.5, true, 102}};
    for (const auto& step : steps) {
        EXPECT_EQ(store.setHeight(step.height, "take.m4a"), step.changed) << step.height;
        EXPECT_EQ(store.height("take.m4a", MarkdownEmbedKind::audio), step.kept) << step.height;
    }
    // One call for each of the four steps that changed the height, none for 100.4.
    EXPECT_EQ(told.size(), 4u);

    store.forget("take.m4a");
    EXPECT_EQ(store.height("take.m4a", MarkdownEmbedKind::audio), 102);  // heights outlive forget
    // Drops the reported height, and the target no longer counts as a recording either: the answer
    // is 74, not the 96 from the start.
    store.reset();
    EXPECT_EQ(store.height("take.m4a", MarkdownEmbedKind::audio), 74);
}

TEST(MarkdownEmbedStoreTests, readsTheFileNameOfALink) {
    // The link is cut at "|" or "#" and then trimmed, in that order, since the cut can leave a
    // blank at the end: " a b.png #x" becomes " a b.png " and then "a b.png". What remains needs a
    // name before the dot and an extension of at most eight ASCII letters or digits; "abcdefgh"
    // passes and "abcdefghi" does not. Notes give nullopt, with or without ".md".
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"scan.pdf|Scan", "scan.pdf"},
        {" a b.png #x", "a b.png"},
        {"Notes/Paper.PDF#page=2", "Notes/Paper.PDF"},
        {"\ta.tar.gz\t", "a.tar.gz"},
        {"Note", std::nullopt},
        {"Note.md", std::nullopt},
        {"file.abcdefghi", std::nullopt},
        {"file.abcdefgh", "file.abcdefgh"},
        {"x.t-z", std::nullopt},
        {"x.p\u00e9", std::nullopt},
        {"#Heading", std::nullopt},
        {".png", std::nullopt},
    };
    for (const auto& [link, name] : cases) EXPECT_EQ(MarkdownEmbedStore::fileName(link), name) << link;
}

TEST(MarkdownEmbedStoreTests, tellsMissingNotesOnlyWhenTheListIsComplete) {
    MarkdownEmbedStore store;
    bool complete = false;
    store.knowsEveryNote = [&] { return complete; };
    store.resolveNote = [](const std::string& target) -> std::optional<Path> {
        if (target == "Known") return Path("/vault/Known.md");
        return std::nullopt;
    };
    // While the list of notes is incomplete, a failed lookup proves nothing, so the note is not
    // called missing.
    EXPECT_FALSE(store.isMissingNote("Gone"));
    complete = true;
    EXPECT_TRUE(store.isMissingNote("Gone"));
    EXPECT_FALSE(store.isMissingNote("Known"));
    // A link to a heading alone names no note that could be missing.
    EXPECT_FALSE(store.isMissingNote("#Heading"));
    EXPECT_FALSE(store.isMissingNote("lost.pdf"));  // no file lookup: unknown
    EXPECT_EQ(store.attachmentURL("lost.pdf"), std::nullopt);

    store.resolve = [](const std::string& target) -> std::optional<Path> {
        if (target == "here.pdf") return Path("/vault/here.pdf");
        return std::nullopt;
    };
    EXPECT_TRUE(store.isMissingNote("lost.pdf"));
    // The title is cut off before the lookup; the hook knows just the bare "here.pdf".
    EXPECT_FALSE(store.isMissingNote("here.pdf|Title"));
    EXPECT_EQ(store.attachmentURL("here.pdf#page=2"), Path("/vault/here.pdf"));
    // The note exists, but it is not an attachment.
    EXPECT_EQ(store.attachmentURL("Known"), std::nullopt);
}

}  // namespace
}  // namespace tovu
