/*
 * Covers the JSON files under .tovu/shared that tie a shared note to a path inside a vault.
 * Bindings are saved, listed, looked up by path, updated and removed in a temporary vault, and the
 * tests compare both the returned values and the files themselves. The fixture also records the
 * vault named by each movedNotification on the default center, which shows when followNotes
 * announces a change and when it stays silent.
 */
#include "PrivateJsonFile.h"
#include "TovuCore/Sharing/SharedNoteBinding.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/json/Iso8601.h"
#include "TovuPlatform/log/LogStore.h"
#include "TovuPlatform/notifications/NotificationCenter.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using Reason = SharedNoteBinding::Disconnection::Reason;

// The parse result is dereferenced unchecked, so the text must be a valid ISO 8601 date.
Date bindingDate(std::string_view text) { return *platform::parseIso8601(text); }

class SharedNoteBindings : public ::testing::Test {
protected:
    SharedNoteBindings() : root(directory / "Vault") {
        fs::create_directories(root);
        token = platform::NotificationCenter::defaultCenter().addObserver(
            std::string(SharedNoteBinding::movedNotification), nullptr,
            [this](const platform::Notification& n) { posted.push_back(n.userInfo.at("vault")); });
    }
    // The observer captures this fixture, while the default center lives on after it. Left
    // registered, it would write into a destroyed vector when a later test posts.
    ~SharedNoteBindings() override { platform::NotificationCenter::defaultCenter().removeObserver(*token); }

    // Owner, key and join date are fixed, so two bindings made here differ just in note and path.
    SharedNoteBinding make(std::string note, std::string path) const {
        return SharedNoteBinding(std::move(note), std::move(path), "owner@example", "note-key",
                                 bindingDate("2026-03-07T14:05:09Z"));
    }
    // Sorted, so that the tests don't depend on the order in which all() lists the files.
    std::vector<std::string> notes() const {
        std::vector<std::string> out;
        for (const auto& binding : SharedNoteBinding::all(root)) out.push_back(binding.note + "=" + binding.path);
        std::sort(out.begin(), out.end());
        return out;
    }

    testing::TemporaryDirectory directory;
    fs::path root;
    std::vector<std::string> posted;
    std::optional<platform::NotificationCenter::Token> token;
};

TEST_F(SharedNoteBindings, WritesTheFileFormAndReadsItBack) {
    auto full = make("full", "Projects/a.md");
    full.landed = std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}};
    full.disconnected =
        SharedNoteBinding::Disconnection{Reason::everyoneLeft, "someone", bindingDate("2026-04-01T08:00:00Z")};
    full.save(root);
    const auto plain = make("plain", "b.md");
    plain.save(root);

    const fs::path file = root / ".tovu/shared/full.json";
    // A root spelled with a trailing "." leads to the same file.
    EXPECT_EQ(SharedNoteBinding::url("full", root / "."), file);
    // Compared as parsed JSON, so key order and spacing are free, but names, value types and the
    // date form are fixed.
    EXPECT_EQ(nlohmann::json::parse(testing::readFile(file)),
              (nlohmann::json{
                  {"disconnected", {{"at", "2026-04-01T08:00:00Z"}, {"by", "someone"}, {"reason", "everyoneLeft"}}},
                  {"joinedAt", "2026-03-07T14:05:09Z"},
                  {"key", "note-key"},
                  {"landed", {{"a", "1"}, {"b", "2"}}},
                  {"note", "full"},
                  {"owner", "owner@example"},
                  {"path", "Projects/a.md"},
                  {"version", 2}}));
    const std::string plainText = testing::readFile(root / ".tovu/shared/plain.json");
    // Optional parts that aren't set are left out of the file, not written as null. Reading
    // accepts both, as the null case in the next test shows.
    EXPECT_EQ(plainText.find("landed"), std::string::npos);
    EXPECT_EQ(plainText.find("disconnected"), std::string::npos);
    testing::expectPrivateJsonFile(file);

    EXPECT_EQ(SharedNoteBinding::binding("Projects/a.md", root), full);
    EXPECT_EQ(SharedNoteBinding::binding("b.md", root), plain);
    // Paths are matched by exact letter case: "B.md" doesn't find the binding for "b.md".
    EXPECT_FALSE(SharedNoteBinding::binding("B.md", root));
}

TEST_F(SharedNoteBindings, LeavesOutWhatDoesNotDecode) {
    // The required fields without braces or version, so that a case can put its own fields in
    // front.
    const std::string whole = R"("joinedAt":"2026-03-07T14:05:09Z","key":"k","note":"n","owner":"o","path":"p.md")";
    struct Case {
        const char* what;
        const char* name;
        std::string file;
        bool listed;
    };
    // The refused cases vary the file that is listed first: its version, its ending, one field, or
    // its syntax. The fractional seconds case cuts the text from "key" onwards, which drops the
    // ordinary joinedAt so that the key occurs once in the object.
    const Case cases[] = {
        {"whole", "n.json", R"({"version":2,)" + whole + "}", true},
        {"unknown keys and null optionals", "n.json",
         R"({"version":2,"x":1,"landed":null,"disconnected":null,)" + whole + "}", true},
        {"version 1", "n.json", R"({"version":1,)" + whole + "}", false},
        {"version 3", "n.json", R"({"version":3,)" + whole + "}", false},
        {"capital ending", "n.JSON", R"({"version":2,)" + whole + "}", false},
        {"other ending", "n.json.bak", R"({"version":2,)" + whole + "}", false},
        {"fractional seconds", "n.json",
         R"({"version":2,"joinedAt":"2026-03-07T14:05:09.000Z",)" + whole.substr(whole.find("\"key")) + "}", false},
        {"unknown reason", "n.json",
         R"({"version":2,"disconnected":{"reason":"vanished","at":"2026-03-07T14:05:09Z"},)" + whole + "}", false},
        {"reason without at", "n.json", R"({"version":2,"disconnected":{"reason":"left"},)" + whole + "}", false},
        {"landed value not text", "n.json", R"({"version":2,"landed":{"a":1},)" + whole + "}", false},
        {"missing owner", "n.json",
         R"({"version":2,"joinedAt":"2026-03-07T14:05:09Z","key":"k","note":"n","path":"p.md"})", false},
        {"note with a slash", "n.json",
         R"({"version":2,"joinedAt":"2026-03-07T14:05:09Z","key":"k","note":"../x","owner":"o","path":"p.md"})", false},
        {"not JSON", "n.json", "{", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case wrote, so the count below is about this file alone.
        fs::remove_all(root / ".tovu/shared");
        testing::writeFile(root / ".tovu/shared" / c.name, c.file);
        EXPECT_EQ(SharedNoteBinding::all(root).size(), c.listed ? 1u : 0u);
        // Listing must leave the file byte for byte as it was, even one it can't decode, such as a
        // binding of another version.
        EXPECT_EQ(testing::readFile(root / ".tovu/shared" / c.name), c.file);
    }
    // A vault with no state folder at all reads as having no bindings and isn't an error.
    fs::remove_all(root / ".tovu");
    EXPECT_TRUE(SharedNoteBinding::all(root).empty());
    EXPECT_FALSE(SharedNoteBinding::binding("p.md", root));
}

TEST_F(SharedNoteBindings, RefusesNotesThatAreNoPlainName) {
    // The note becomes part of a file name, so names that would be empty or lead to another folder
    // are refused. For example "../up" would end up at .tovu/up.json, which is checked at the end.
    for (const char* note : {"", ".", "..", "a/b", "../up"}) {
        SCOPED_TRACE(note);
        try {
            make(note, "p.md").save(root);
            ADD_FAILURE() << "saved";
        } catch (const platform::FileError& error) {
            EXPECT_EQ(error.code(), platform::FileErrorCode::invalidPath);
        }
        EXPECT_THROW(SharedNoteBinding::remove(note, root), platform::FileError);
    }
    // The length is given because a string made from the bare literal would stop at the NUL and
    // become the acceptable name "a".
    EXPECT_THROW(make(std::string("a\0b", 3), "p.md").save(root), platform::FileError);
    // The note is checked before anything touches the disk, so a refused save doesn't even create
    // the folder.
    EXPECT_FALSE(fs::exists(root / ".tovu/shared"));
    EXPECT_FALSE(fs::exists(root / ".tovu/up.json"));
}

TEST_F(SharedNoteBindings, SavesIntoAVaultWithoutStateFolderAndRemovesQuietly) {
    // Here the vault root itself is gone, so save has to create the whole chain of folders.
    fs::remove_all(root);
    make("n", "p.md").save(root);
    EXPECT_TRUE(fs::exists(root / ".tovu/shared/n.json"));
    // Removing a binding that doesn't exist is no error.
    SharedNoteBinding::remove("missing", root);
    SharedNoteBinding::remove("n", root);
    EXPECT_FALSE(fs::exists(root / ".tovu/shared/n.json"));
}

TEST_F(SharedNoteBindings, FollowNotesMovesEveryMatchAndPostsOnce) {
    SharedNoteBinding::followNotes(root, {{"a.md", "b.md"}});
    EXPECT_TRUE(posted.empty());

    // Three bindings share one path, and the disconnected one must move along with the others. The
    // fourth differs in letter case alone and has to stay where it is.
    make("one", "a.md").save(root);
    make("two", "a.md").save(root);
    auto gone = make("three", "a.md");
    gone.disconnected =
        SharedNoteBinding::Disconnection{Reason::stopped, std::nullopt, bindingDate("2026-04-01T08:00:00Z")};
    gone.save(root);
    make("other", "A.md").save(root);
    // An empty set of renames posts nothing, since the single entry expected in posted comes from
    // the next call.
    SharedNoteBinding::followNotes(root, {});
    SharedNoteBinding::followNotes(root, {{"a.md", "Moved/a.md"}, {"x.md", "y.md"}});
    EXPECT_EQ(notes(),
              (std::vector<std::string>{"one=Moved/a.md", "other=A.md", "three=Moved/a.md", "two=Moved/a.md"}));
    // There is one notification per call, carrying the vault's path, although three files were
    // rewritten.
    EXPECT_EQ(posted, (std::vector<std::string>{root.string()}));

    SharedNoteBinding::followNotes(root, {{"nothing.md", "b.md"}});
    EXPECT_EQ(posted.size(), 1u);
}

TEST_F(SharedNoteBindings, ABindingThatCannotBeSavedIsLoggedAndPostsNothing) {
    // A file whose note names a folder that sits where its own file would go: its save cannot
    // replace the folder.
    make("sub", "a.md").save(root);
    // The binding is read from whichever .json file holds it, but it is saved under its note's
    // name. After this rename it is read from x.json and would be written to sub.json, where the
    // folder is.
    fs::rename(root / ".tovu/shared/sub.json", root / ".tovu/shared/x.json");
    fs::create_directories(root / ".tovu/shared/sub.json/inside");
    // The log store is shared by the whole process, so entries from before this moment are kept
    // out.
    const Date since = Date::now();
    SharedNoteBinding::followNotes(root, {{"a.md", "b.md"}});
    EXPECT_TRUE(posted.empty());
    const auto log = platform::LogStore::shared().entries("app.tovu.mac", since);
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.back().message.starts_with("Could not follow a shared note's rename: ")) << log.back().message;
    // The failure is logged, but the note's key must not end up in the log.
    EXPECT_EQ(log.back().message.find("note-key"), std::string::npos);
    // The stored file keeps its old path after the failed save, so the binding is still found
    // there.
    EXPECT_EQ(SharedNoteBinding::binding("a.md", root)->note, "sub");
}

TEST_F(SharedNoteBindings, UpdateReadsChangesAndWritesOneBinding) {
    // With no file yet the callback is handed an empty optional. Filling it and returning true
    // creates the binding.
    SharedNoteBinding::update("n", root, [&](std::optional<SharedNoteBinding>& binding) {
        EXPECT_FALSE(binding);
        binding = make("n", "p.md");
        return true;
    });
    // The second call receives what the first one stored, so changing one field keeps the others.
    SharedNoteBinding::update("n", root, [&](std::optional<SharedNoteBinding>& binding) {
        binding->landed = std::map<std::string, std::string>{{"k", "v"}};
        return true;
    });
    EXPECT_EQ(SharedNoteBinding::binding("p.md", root)->landed, (std::map<std::string, std::string>{{"k", "v"}}));
    // The note is checked here as it is in save, even though this callback never fills in a
    // binding.
    EXPECT_THROW(SharedNoteBinding::update("..", root, [](auto&) { return true; }), platform::FileError);
}

}  // namespace
}  // namespace tovu
