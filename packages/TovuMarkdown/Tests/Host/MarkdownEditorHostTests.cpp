#include "TovuMarkdown/Host/MarkdownEditorHost.h"

#include "FakeEditorHost.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tovu {
namespace {

namespace fs = std::filesystem;

// An editor's embed store asks its host: note lookups follow the host record the editor holds
// now, picture and recording lookups keep the record it was made with.
TEST(MarkdownEditorHost, TheEmbedStoreAsksTheNewestHostForNotesAndTheFirstForFiles) {
    testing::FakeEditorHost first;
    first.notes = {{"Plans", "/v/Plans.md"}};
    first.files = {{"photo.png", "/v/Attachments/photo.png"}};
    first.recordings = {"/v/Recordings/a/audio.m4a"};
    testing::FakeEditorHost second;
    second.notes = {{"Plans", "/v/Archive/Plans.md"}};
    second.knowsEveryNote = true;

    std::shared_ptr<const MarkdownEditorHost> current = first.host();
    MarkdownEmbedStore store;
    MarkdownEditorHost::connect(store, [&] { return current; });

    EXPECT_EQ(store.url("Plans"), fs::path("/v/Plans.md"));
    EXPECT_EQ(store.url("photo.png"), fs::path("/v/Attachments/photo.png"));
    EXPECT_TRUE(store.recognizesRecording(fs::path("/v/Recordings/a/audio.m4a")));
    EXPECT_FALSE(store.isMissingNote("Gone")) << "the first host does not know every note";

    current = second.host();
    EXPECT_EQ(store.url("Plans"), fs::path("/v/Archive/Plans.md")) << "note lookups ask the newest host";
    EXPECT_TRUE(store.isMissingNote("Gone"));
    EXPECT_FALSE(store.isMissingNote("Plans"));
    EXPECT_EQ(store.url("photo.png"), fs::path("/v/Attachments/photo.png")) << "files keep the first host";
    EXPECT_EQ(first.askedNotes, std::vector<std::string>{"Plans"});

    // Once the editor holds no host, notes answer none and nothing counts as missing.
    current = nullptr;
    EXPECT_EQ(store.url("Plans"), std::nullopt);
    EXPECT_FALSE(store.isMissingNote("Gone"));
}

// A host that offers nothing leaves every lookup unanswered, and the store never marks a note missing.
TEST(MarkdownEditorHost, AnEmptyHostAnswersNothing) {
    const auto empty = std::make_shared<const MarkdownEditorHost>();
    MarkdownEmbedStore store;
    MarkdownEditorHost::connect(store, [&] { return empty; });
    EXPECT_EQ(store.url("Plans"), std::nullopt);
    EXPECT_EQ(store.url("photo.png"), std::nullopt);
    EXPECT_FALSE(store.isMissingNote("Plans"));
    EXPECT_FALSE(store.recognizesRecording);
    EXPECT_TRUE(empty->allowsRemoteImages);
}

}  // namespace
}  // namespace tovu
