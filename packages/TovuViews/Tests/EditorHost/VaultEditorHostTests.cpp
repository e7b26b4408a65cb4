#include "TovuViews/EditorHost/VaultEditorHost.h"

#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Session/VaultSession.h"
#include "TovuTestSupport/PeakResident.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

std::vector<std::string> completed(const MarkdownEditorHost& host, MarkdownCompletionContext::Kind kind,
                                   const std::u16string& query) {
    std::promise<std::vector<MarkdownCompletionItem>> answer;
    auto future = answer.get_future();
    host.completions({.kind = kind, .query = query, .range = {}},
                     [&](std::vector<MarkdownCompletionItem> items) { answer.set_value(std::move(items)); });
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return {"(no answer)"};
    std::vector<std::string> texts;
    for (const auto& item : future.get()) texts.push_back(item.text);
    return texts;
}

std::optional<MarkdownRecordingEmbed> described(const MarkdownEditorHost& host, const fs::path& file) {
    std::promise<std::optional<MarkdownRecordingEmbed>> answer;
    auto future = answer.get_future();
    host.describeRecording(file,
                           [&](std::optional<MarkdownRecordingEmbed> embed) { answer.set_value(std::move(embed)); });
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return future.get();
}

// The editor's host port over a real vault: notes saved through the session's store resolve and
// complete, pasted files land in the attachments folder and resolve back, recordings are told
// from other audio, the program's link openers pass through, and a closed session answers nothing.
TEST(VaultEditorHost, ABoundSessionAnswersTheEditorFromItsVault) {
    TemporaryDirectory parent;
    TemporaryDirectory support;
    const fs::path root = parent / "Vault";
    writeFile(root / "Recordings" / "2026-03-01 09.00.00" / "transcript.json", "{}");
    writeFile(root / "Recordings" / "2026-03-01 09.00.00" / "audio.m4a", "");
    writeFile(parent / "Elsewhere" / "transcript.json", "{}");
    writeFile(parent / "Elsewhere" / "audio.m4a", "");
    auto session = VaultSession::open(root, {.applicationSupport = support.path()});
    session->notes()->create("Plans", "Next steps #work/q2", "");
    session->notes()->create("Planets", "", "Space");

    std::vector<std::string> opened;
    MarkdownEditorHost links;
    links.allowsRemoteImages = false;
    links.onOpenWikilink = [&](const std::string& target) { opened.push_back(target); };
    const MarkdownEditorHost host = vaultEditorHost(session, "Space/Planets.md", std::move(links));

    EXPECT_EQ(host.resolveNote("Plans"), root / "Plans.md");
    EXPECT_EQ(host.resolveNote("Space/Planets"), root / "Space" / "Planets.md");
    EXPECT_EQ(host.resolveNote("Nowhere"), std::nullopt);
    EXPECT_FALSE(host.knowsEveryNote) << "the session cannot vouch that its index holds every note";

    EXPECT_EQ(completed(host, MarkdownCompletionContext::Kind::wikilink, u"Pla"),
              (std::vector<std::string>{"Plans", "Planets"}));
    EXPECT_EQ(completed(host, MarkdownCompletionContext::Kind::tag, u"wo"),
              (std::vector<std::string>{"work", "work/q2"}));
    EXPECT_TRUE(completed(host, MarkdownCompletionContext::Kind::fenceLanguage, u"py").empty());

    EXPECT_EQ(host.writeAttachment(MarkdownAttachment::fromData("png bytes", "photo.png")), "photo.png");
    EXPECT_EQ(host.writeAttachment(MarkdownAttachment::fromData("other", "photo.png")), "photo 2.png");
    writeFile(parent / "outside.pdf", "%PDF");
    EXPECT_EQ(host.writeAttachment(MarkdownAttachment::fromFile(parent / "outside.pdf")), "outside.pdf");
    EXPECT_EQ(host.resolveImage("photo 2.png"), root / "Attachments" / "photo 2.png");
    EXPECT_EQ(testing::readFile(root / "Attachments" / "photo 2.png"), "other");
    EXPECT_EQ(host.resolveImage("missing.png"), std::nullopt);

    EXPECT_TRUE(host.recognizesRecording(root / "Recordings" / "2026-03-01 09.00.00" / "audio.m4a"));
    EXPECT_FALSE(host.recognizesRecording(parent / "Elsewhere" / "audio.m4a")) << "outside the vault";
    EXPECT_FALSE(host.recognizesRecording(root / "Attachments" / "photo.png"));
    EXPECT_EQ(described(host, root / "Attachments" / "photo.png"), std::nullopt);

    EXPECT_FALSE(host.allowsRemoteImages);
    host.onOpenWikilink("Plans");
    EXPECT_EQ(opened, std::vector<std::string>{"Plans"});

    session->close();
    EXPECT_EQ(host.resolveNote("Plans"), std::nullopt);
    EXPECT_EQ(host.resolveImage("photo.png"), std::nullopt);
    EXPECT_EQ(host.writeAttachment(MarkdownAttachment::fromData("late", "late.png")), std::nullopt);
    EXPECT_FALSE(fs::exists(root / "Attachments" / "late.png"));
    EXPECT_TRUE(completed(host, MarkdownCompletionContext::Kind::wikilink, u"Pla").empty());
}

// Saves of a note through the host: saves that follow each other become one guarded write once
// typing pauses, naming the text loaded first; a file changed outside meanwhile is kept in a
// conflict copy first; a note deleted outside is kept in a rescue note that later saves go to.
TEST(VaultEditorHost, SavesAreFoldedIntoGuardedWritesAndNeverLoseText) {
    TemporaryDirectory parent;
    TemporaryDirectory support;
    const fs::path root = parent / "Vault";
    writeFile(root / "Diary.md", "day one\n");
    writeFile(root / "Odd.md", std::string("ok \xff\xfe\n"));
    auto session = VaultSession::open(root, {.applicationSupport = support.path()});
    using Kind = MarkdownEditorHost::SaveOutcome::Kind;
    std::vector<MarkdownEditorHost::SaveOutcome> outcomes;
    std::mutex lock;
    const auto reply = [&](MarkdownEditorHost::SaveOutcome outcome) {
        std::lock_guard guard(lock);
        outcomes.push_back(std::move(outcome));
    };
    {
        const MarkdownEditorHost host = vaultEditorHost(session, "Diary.md", {}, {.quiet = 60, .longest = 60});
        EXPECT_EQ(host.load(), (MarkdownEditorHost::LoadedNote{"day one\n", std::nullopt}));
        host.save("day one\na", "day one\n", reply);
        host.save("day one\nab", "day one\na", reply);
        EXPECT_EQ(readFile(root / "Diary.md"), "day one\n") << "held while typing goes on";
        host.flushSaves();
        EXPECT_EQ(readFile(root / "Diary.md"), "day one\nab");
        EXPECT_EQ(outcomes, (std::vector<MarkdownEditorHost::SaveOutcome>{{}, {}}));

        writeFile(root / "Diary.md", "changed outside\n");
        host.save("day one\nabc", "day one\nab", reply);
        host.flushSaves();
        EXPECT_EQ(readFile(root / "Diary.md"), "day one\nabc");
        ASSERT_EQ(outcomes.size(), 3u);
        EXPECT_EQ(outcomes[2].kind, Kind::wroteOverOutsideChange);
        EXPECT_EQ(readFile(root / outcomes[2].detail), "changed outside\n");

        fs::remove(root / "Diary.md");
        host.save("day one\nabcd", "day one\nabc", reply);
        host.flushSaves();
        ASSERT_EQ(outcomes.size(), 4u);
        EXPECT_EQ(outcomes[3].kind, Kind::failed);
        EXPECT_FALSE(fs::exists(root / "Diary.md")) << "a note deleted outside is not made again";
        fs::path rescued;
        for (const auto& entry : fs::directory_iterator(root))
            if (entry.path().filename().string().starts_with("Diary (unsaved ")) rescued = entry.path();
        ASSERT_FALSE(rescued.empty()) << outcomes[3].detail;
        EXPECT_NE(outcomes[3].detail.find(rescued.filename().string()), std::string::npos) << outcomes[3].detail;
        EXPECT_EQ(readFile(rescued), "day one\nabcd");
        // The last save waits for no flush: the host's end writes it.
        host.save("day one\nabcde", "day one\nabcd", reply);
        EXPECT_EQ(host.load().text, "day one\nabcd");
        EXPECT_EQ(readFile(rescued), "day one\nabcd");
    }
    bool found = false;
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.path().filename().string().starts_with("Diary (unsaved ")) {
            EXPECT_EQ(readFile(entry.path()), "day one\nabcde") << "saved to the rescue note from then on";
            found = true;
        }
    EXPECT_TRUE(found);

    const MarkdownEditorHost odd = vaultEditorHost(session, "Odd.md");
    const auto loaded = odd.load();
    EXPECT_EQ(loaded.text, "ok \xEF\xBF\xBD\xEF\xBF\xBD\n");
    EXPECT_TRUE(loaded.readOnlyNotice.has_value());
}

// Saving a long note again and again holds no more memory than its first save did: what each
// write reads, copies and indexes on the saver's thread goes back to the system once it is written.
TEST(VaultEditorHost, SavesOfALongNoteGiveBackWhatTheirWritesTook) {
    // As in the window programs: the test's own copies of the text are mapped and go back when freed.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    TemporaryDirectory parent;
    TemporaryDirectory support;
    const fs::path root = parent / "Vault";
    std::string text;
    for (int word = 0; text.size() < 4'000'000; ++word)
        text += word % 9 == 8 ? "[[Other note]] #topic.\n\n" : "**shared** words ";
    writeFile(root / "Long.md", text);
    // No versions recorded: the history works on each on a queue of its own, and what it holds
    // meanwhile is not the writes'.
    auto session = VaultSession::open(
        root, {.applicationSupport = support.path(), .separateHistory = VaultSession::Options::SeparateHistory{}});
    session->waitForIndex(std::chrono::seconds(60));
    const MarkdownEditorHost host = vaultEditorHost(session, "Long.md", {}, {.quiet = 0, .longest = 0});
    std::string previous = text;
    const auto saveAgain = [&](char typed) {
        std::string next = previous;
        next.insert(next.begin(), typed);
        host.save(next, previous, {});
        host.flushSaves();
        previous = std::move(next);
        // The watcher's look at the written file, once it reached the index.
        session->waitForIndex(std::chrono::seconds(60));
    };
    saveAgain('a');
    const long before = testing::statusKiB("RssAnon:");
    for (const char typed : std::string("bcde")) saveAgain(typed);
    const double grown =
        static_cast<double>(testing::statusKiB("RssAnon:") - before) * 1024 / static_cast<double>(text.size());
    EXPECT_EQ(readFile(root / "Long.md"), previous);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(grown, 0.5) << "texts' worth held after four more saves";
#else
    (void)grown;
#endif
}

}  // namespace
}  // namespace tovu
