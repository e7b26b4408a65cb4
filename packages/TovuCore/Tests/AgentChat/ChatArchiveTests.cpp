#include "TovuCore/AgentChat/ChatArchive.h"

#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/json/Iso8601.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include "KilledProbe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <random>
#include <set>
#include <thread>

namespace tovu {
namespace {

namespace fs = std::filesystem;

const Date morning = *platform::parseIso8601("2025-03-14T09:26:53Z");

ChatHeader header(Date createdAt = morning, std::string title = "Chat") {
    return ChatHeader{1,           platform::Uuid::random(), std::move(title), "gpt-5", createdAt,
                      "Be brief.", ChatScope::vault()};
}

ChatRecord shown(std::string text, Date at = morning) {
    ChatShownMessage message;
    message.id = platform::Uuid::random();
    message.text = std::move(text);
    message.writtenAt = at;
    return ChatRecord{message};
}

std::vector<std::string> lines(const fs::path& file) {
    std::vector<std::string> result;
    std::ifstream stream(file);
    for (std::string line; std::getline(stream, line);) result.push_back(line);
    return result;
}

// Every line of every chat file below the folder passes `jq -c .`.
void expectJqAccepts(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto checked = testing::runCommand("jq -c . '" + entry.path().string() + "' | wc -l");
        ASSERT_TRUE(checked.succeeded) << entry.path();
        EXPECT_EQ(std::stoul(checked.output), lines(entry.path()).size()) << entry.path();
    }
}

struct Vault {
    testing::TemporaryDirectory folder;
    fs::path root = folder / "vault";
    fs::path chats = root / "Chats";
    Vault() { fs::create_directories(root); }
    void write(const std::string& relative, const std::string& text) const {
        testing::writeFile(root / relative, text);
    }
};

TEST(ChatArchive, AppendsBeginTheChatOnceAndThenAddOneLineEach) {
    Vault vault;
    ChatArchive archive(vault.root / "." / "sub" / "..");
    EXPECT_EQ(archive.rootURL(), vault.root);
    EXPECT_EQ(archive.folderURL(), vault.chats);
    const auto chat = header();
    int calls = 0;
    const auto made = [&] {
        ++calls;
        return chat;
    };
    archive.append(shown("Hello"), chat.id, made);
    EXPECT_EQ(calls, 1);
    const auto file = vault.chats / "2025-03-14T09-26-53Z.jsonl";
    ASSERT_EQ(lines(file).size(), 2u);
    archive.append(ChatRecord{AgentMessage{AgentMessage::User{"Hello"}}}, chat.id, made);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(lines(file).size(), 3u);
    EXPECT_EQ(archive.relativePath(chat.id), "Chats/2025-03-14T09-26-53Z.jsonl");
    EXPECT_EQ(archive.relativePath(platform::Uuid::random()), std::nullopt);
    const auto read = archive.readAt(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->header, chat);
    EXPECT_EQ(read->shown.size(), 1u);
    EXPECT_EQ(read->transcript.size(), 1u);
    EXPECT_EQ(read->relativePath, "Chats/2025-03-14T09-26-53Z.jsonl");
    expectJqAccepts(vault.chats);
}

TEST(ChatArchive, ChatsBegunInOneSecondGetTheirOwnFiles) {
    Vault vault;
    ChatArchive archive(vault.root);
    const auto first = header(morning);
    const auto second = header(morning.addingSeconds(0.4));
    const auto third = header(morning.addingSeconds(0.9));
    EXPECT_EQ(archive.begin(first), vault.chats / "2025-03-14T09-26-53Z.jsonl");
    EXPECT_EQ(archive.begin(second), vault.chats / "2025-03-14T09-26-53Z-2.jsonl");
    EXPECT_EQ(archive.begin(third), vault.chats / "2025-03-14T09-26-53Z-3.jsonl");
    archive.append(shown("to the second"), second.id, [] { return header(); });
    archive.append(shown("to the first"), first.id, [] { return header(); });
    EXPECT_EQ(archive.readAt(vault.chats / "2025-03-14T09-26-53Z-2.jsonl")->shown.front().text, "to the second");
    EXPECT_EQ(archive.readAt(vault.chats / "2025-03-14T09-26-53Z.jsonl")->shown.front().text, "to the first");
    EXPECT_EQ(ChatArchive::timestamp(morning.addingSeconds(0.999)), "2025-03-14T09-26-53Z");

    // Archives that know nothing of each other, racing for the same second.
    Vault shared;
    std::vector<std::unique_ptr<ChatArchive>> archives;
    for (int index = 0; index < 8; ++index) archives.push_back(std::make_unique<ChatArchive>(shared.root));
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    std::vector<fs::path> made(archives.size());
    for (std::size_t index = 0; index < archives.size(); ++index) {
        threads.emplace_back([&, index] {
            while (!go) std::this_thread::yield();
            made[index] = archives[index]->begin(header(morning));
        });
    }
    go = true;
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(std::set<fs::path>(made.begin(), made.end()).size(), archives.size());
    EXPECT_EQ(ChatArchive(shared.root).list().size(), archives.size());
    expectJqAccepts(vault.chats);
    expectJqAccepts(shared.chats);
}

// Appends from several threads to one chat, with lists running meanwhile: every line is one whole
// record, and each thread's records keep their order.
TEST(ChatArchive, AppendsFromManyThreadsNeverInterleave) {
    Vault vault;
    ChatArchive archive(vault.root);
    const auto chat = header();
    std::atomic<int> headerCalls{0};
    std::atomic<bool> done{false};
    std::thread lister([&] {
        while (!done) {
            for (const auto& listed : archive.list()) EXPECT_EQ(listed.id(), chat.id);
        }
    });
    std::vector<std::thread> writers;
    for (int thread = 0; thread < 4; ++thread) {
        writers.emplace_back([&, thread] {
            for (int index = 0; index < 50; ++index) {
                archive.append(shown(std::to_string(thread) + ":" + std::to_string(index) + std::string(3000, 'x')),
                               chat.id, [&] {
                                   ++headerCalls;
                                   return chat;
                               });
            }
        });
    }
    for (auto& writer : writers) writer.join();
    done = true;
    lister.join();
    // Threads that found no file yet may each have asked for the header; only one began the chat.
    EXPECT_GE(headerCalls.load(), 1);
    ASSERT_EQ(fs::directory_iterator(vault.chats)->path().filename(), "2025-03-14T09-26-53Z.jsonl");
    const auto read = archive.list();
    ASSERT_EQ(read.size(), 1u);
    ASSERT_EQ(read.front().shown.size(), 200u);
    EXPECT_EQ(lines(read.front().url).size(), 201u);
    expectJqAccepts(vault.chats);
    std::vector<int> next(4, 0);
    for (const auto& message : read.front().shown) {
        const int thread = message.text[0] - '0';
        EXPECT_EQ(message.text.substr(2, message.text.find('x') - 2), std::to_string(next[thread]++));
    }
}

// The header function and the cloud check run without the archive's lock: calling back into the
// archive from them must not wait for ever.
TEST(ChatArchive, CallbacksMayUseTheArchive) {
    Vault vault;
    std::unique_ptr<ChatArchive> archive;
    const auto chat = header();
    int cloudChecks = 0;
    archive = std::make_unique<ChatArchive>(
        vault.root, std::nullopt,
        [&](const fs::path&) {
            ++cloudChecks;
            archive->append(shown("during the listing"), chat.id, [&] { return chat; });
            return false;
        },
        [](const fs::path&) {});
    auto finished = std::async(std::launch::async, [&] {
        archive->append(shown("first"), chat.id, [&] {
            EXPECT_EQ(archive->relativePath(chat.id), std::nullopt);
            return chat;
        });
        return archive->list();
    });
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the archive waited for itself";
    const auto listed = finished.get();
    EXPECT_EQ(cloudChecks, 1);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(archive->readAt(listed.front().url)->shown.size(), 2u);
}

TEST(ChatArchive, ListsReadableChatsNewestFirstAndRemembersTheirFiles) {
    Vault vault;
    EXPECT_TRUE(ChatArchive(vault.root).list().empty());
    EXPECT_FALSE(fs::exists(vault.chats));
    {
        ChatArchive writer(vault.root);
        // Names sort the other way round from the creation times.
        auto late = header(morning.addingSeconds(7200), "late");
        late.createdAt = morning.addingSeconds(7200);
        writer.begin(header(morning.addingSeconds(3600), "middle"));
        const auto path = writer.begin(late);
        fs::rename(path, vault.chats / "a.jsonl");
        writer.begin(header(morning, "early"));
    }
    const auto sameID = header(morning.addingSeconds(-60), "twin one");
    auto twin = sameID;
    twin.title = "twin two";
    vault.write("Chats/Notes.JSONL", chatRecordLine(ChatRecord{sameID}));
    vault.write("Chats/zz.jsonl", chatRecordLine(ChatRecord{twin}));
    vault.write("Chats/.old.jsonl", chatRecordLine(ChatRecord{header(morning.addingSeconds(99999))}));
    vault.write("Chats/notes.json", chatRecordLine(ChatRecord{header(morning.addingSeconds(99999))}));
    vault.write("Chats/empty.jsonl", chatRecordLine(shown("no header")));
    // A line that is not UTF-8 costs only itself: the chat is listed.
    vault.write("Chats/latin1.jsonl",
                chatRecordLine(ChatRecord{header(morning.addingSeconds(99999), "latin")}) + "\xE9\n");
    fs::create_directories(vault.chats / "folder.jsonl");
    fs::create_symlink(vault.chats / "a.jsonl", vault.chats / "link.jsonl");

    std::vector<fs::path> asked;
    bool cloudOnly = true;
    ChatArchive archive(
        vault.root, std::nullopt, [&](const fs::path& url) { return cloudOnly && url.filename() == "zz.jsonl"; },
        [&](const fs::path& url) { asked.push_back(url); });
    auto chats = archive.list();
    std::vector<std::string> titles;
    for (const auto& chat : chats) titles.push_back(chat.header.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"latin", "late", "middle", "early", "twin one"}));
    EXPECT_EQ(asked, std::vector<fs::path>{vault.chats / "zz.jsonl"});
    EXPECT_EQ(archive.relativePath(sameID.id), "Chats/Notes.JSONL");

    // Once downloaded, both files with one id are listed; the first one known stays remembered.
    cloudOnly = false;
    chats = archive.list();
    EXPECT_EQ(chats.size(), 6u);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(archive.relativePath(sameID.id), "Chats/Notes.JSONL");
    ChatArchive fresh(vault.root);
    const auto listed = fresh.list();
    const auto firstTwin =
        std::find_if(listed.begin(), listed.end(), [&](const ChatFile& chat) { return chat.id() == sameID.id; });
    ASSERT_NE(firstTwin, listed.end());
    EXPECT_EQ(fresh.relativePath(sameID.id), firstTwin->relativePath);
}

TEST(ChatArchive, ReadsAPathFromANoteOnlyAsAChatFileOfTheChatsFolder) {
    Vault vault;
    ChatArchive archive(vault.root);
    const auto chat = header();
    const auto path = archive.begin(chat);
    const auto name = path.filename().string();
    vault.write("Notes/x.jsonl", chatRecordLine(ChatRecord{header()}));
    vault.write("Chats/x.json", chatRecordLine(ChatRecord{header()}));
    vault.write("Chats/.hidden.jsonl", chatRecordLine(ChatRecord{header()}));
    vault.write("Chats/Sub/x.jsonl", chatRecordLine(ChatRecord{header()}));
    vault.write("Chats/headless.jsonl", chatRecordLine(shown("orphan")));
    testing::writeFile(vault.folder / "outside.jsonl", chatRecordLine(ChatRecord{header()}));
    fs::create_symlink(path, vault.chats / "link.jsonl");
    fs::create_symlink(vault.folder.path(), vault.root / "Linked");
    const struct {
        std::string relative;
        bool reads;
    } cases[] = {
        {"Chats/" + name, true},
        {"./Chats//" + name, true},
        {"../outside.jsonl", false},
        {"Chats/../../outside.jsonl", false},
        {"/etc/passwd", false},
        {(vault.chats / name).string(), false},
        {"Chats/link.jsonl", false},
        {"Linked/outside.jsonl", false},
        {"Chats/x.json", false},
        {"Chats/.hidden.jsonl", false},
        {"Chats/Sub/x.jsonl", false},
        {"Notes/x.jsonl", false},
        {"Chats/missing.jsonl", false},
        {"Chats/headless.jsonl", false},
        {"Chats", false},
        {"", false},
    };
    for (const auto& row : cases) {
        ChatArchive reader(vault.root);
        const auto read = reader.readRelativePath(row.relative);
        EXPECT_EQ(read.has_value(), row.reads) << row.relative;
        if (read) {
            EXPECT_EQ(read->header, chat);
            EXPECT_EQ(reader.relativePath(chat.id), "Chats/" + name);
        }
    }
}

// What damaged files read as, and that an append after a torn line starts a line of its own.
TEST(ChatArchive, DamagedFilesReadAsTheFormatSays) {
    Vault vault;
    const auto head = header();
    const auto first = chatRecordLine(ChatRecord{head});
    const auto reply = chatRecordLine(shown("kept"));
    auto fractional = reply;
    fractional.replace(fractional.find("09:26:53Z"), 9, "09:26:53.250Z");
    ChatShownMessage early;
    early.id = platform::Uuid::random();
    early.text = "retracted too early";
    early.writtenAt = morning;
    const struct {
        const char* name;
        std::string text;
        std::optional<std::vector<std::string>> shownTexts;
    } cases[] = {
        {"torn.jsonl", first + reply + reply.substr(0, 40), std::vector<std::string>{"kept"}},
        {"unterminated.jsonl", first + reply.substr(0, reply.size() - 1), std::vector<std::string>{"kept"}},
        {"blank-lines.jsonl", "\n" + first + "\n\n" + reply + "\n", std::vector<std::string>{"kept"}},
        {"bad-header.jsonl", first.substr(0, 30) + "\n" + reply, std::nullopt},
        {"fraction.jsonl", first + fractional + reply, std::vector<std::string>{"kept"}},
        {"early-retraction.jsonl",
         first + chatRecordLine(ChatRecord{ChatRecord::Retracted{early.id}}) + chatRecordLine(ChatRecord{early}),
         std::vector<std::string>{"retracted too early"}},
        // A bad byte in a line that would not decode anyway costs only that line.
        {"not-utf8.jsonl", first + reply + "{\"record\":\"shown\",\"text\":\"\xFF\"}\n",
         std::vector<std::string>{"kept"}},
    };
    ChatArchive archive(vault.root);
    for (const auto& row : cases) {
        vault.write(std::string("Chats/") + row.name, row.text);
        const auto read = archive.readAt(vault.chats / row.name);
        ASSERT_EQ(read.has_value(), row.shownTexts.has_value()) << row.name;
        if (!read) continue;
        std::vector<std::string> texts;
        for (const auto& message : read->shown) texts.push_back(message.text);
        EXPECT_EQ(texts, *row.shownTexts) << row.name;
    }
    // The list leaves out the files that hold no chat.
    EXPECT_EQ(archive.list().size(), 6u);
    archive.append(shown("after the tear"), head.id, [] { return header(); });
    const auto torn = archive.readAt(vault.chats / archive.relativePath(head.id)->substr(6));
    ASSERT_TRUE(torn);
    EXPECT_EQ(torn->shown.back().text, "after the tear");
}

// A long chat with bytes that are not UTF-8 in three of its lines (inside a message's text, in
// a key, and cut off in the middle of a character at a torn end) keeps every other message, reads
// the damaged text with U+FFFD, is listed, and is never rewritten: reading leaves its bytes as
// they were, and the next record goes after them.
TEST(ChatArchive, BytesThatAreNotUTF8CostOnlyTheirOwnLines) {
    Vault vault;
    const auto head = header();
    std::string text = chatRecordLine(ChatRecord{head});
    std::vector<std::string> expected;
    for (int number = 0; number < 1000; ++number) {
        std::string line = chatRecordLine(shown("message " + std::to_string(number)));
        if (number == 10) {
            line.replace(line.find("message 10"), 10, "caf\xE9 10");
            expected.push_back("caf\xEF\xBF\xBD 10");
        } else if (number == 500) {
            line.replace(line.find("\"role\""), 6, "\"r\xFFle\"");
        } else {
            expected.push_back("message " + std::to_string(number));
        }
        text += line;
    }
    text += chatRecordLine(shown("torn")).substr(0, 30) + "\xE2\x80";
    vault.write("Chats/2025-03-14T09-26-53Z.jsonl", text);

    ChatArchive archive(vault.root);
    const auto listed = archive.list();
    ASSERT_EQ(listed.size(), 1u);
    std::vector<std::string> texts;
    for (const auto& message : listed.front().shown) texts.push_back(message.text);
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(listed.front().header, head);
    EXPECT_EQ(testing::readFile(vault.chats / "2025-03-14T09-26-53Z.jsonl"), text);

    archive.append(shown("after"), head.id, [] { return header(); });
    const std::string after = testing::readFile(vault.chats / "2025-03-14T09-26-53Z.jsonl");
    EXPECT_EQ(after.substr(0, text.size()), text);
    const auto read = archive.readAt(vault.chats / "2025-03-14T09-26-53Z.jsonl");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->shown.size(), expected.size() + 1);
    EXPECT_EQ(read->shown.back().text, "after");
}

TEST(ChatArchive, ALineBeyondTheParserLimitIsPassedOver) {
    Vault vault;
    const auto head = header();
    std::string text = chatRecordLine(ChatRecord{head});
    text += "{\"record\":\"shown\",\"text\":\"" + std::string(platform::JsonLimits{}.maxBytes, 'x') + "\"}\n";
    text += chatRecordLine(shown("after"));
    vault.write("Chats/big.jsonl", text);
    const auto read = ChatArchive(vault.root).readAt(vault.chats / "big.jsonl");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->shown.size(), 1u);
    EXPECT_EQ(read->shown.front().text, "after");
}

TEST(ChatArchive, AVanishedFileIsBegunAgainWithTheLatestHeader) {
    Vault vault;
    ChatArchive archive(vault.root);
    auto chat = header();
    const auto path = archive.begin(chat);
    chat.title = "Renamed";
    archive.append(ChatRecord{chat}, chat.id, [] { return header(); });
    fs::remove_all(vault.chats);
    archive.append(shown("still here"), chat.id, [] { return header(); });
    const auto read = archive.readAt(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->header, chat);
    EXPECT_EQ(read->shown.size(), 1u);
    EXPECT_EQ(lines(path).size(), 2u);
    expectJqAccepts(vault.chats);
}

TEST(ChatArchive, AFileThatCannotBeOpenedFailsTheAppendAndStaysAsItWas) {
    Vault vault;
    ChatArchive archive(vault.root);
    const auto chat = header();
    const auto path = archive.begin(chat);
    const auto expectRefused = [&] {
        try {
            archive.append(shown("refused"), chat.id, [] { return header(); });
            ADD_FAILURE() << "the append succeeded";
        } catch (const ChatArchiveError& error) {
            EXPECT_EQ(error, ChatArchiveError("2025-03-14T09-26-53Z.jsonl"));
            EXPECT_STREQ(error.what(), "Could not write the chat at 2025-03-14T09-26-53Z.jsonl.");
        }
    };
    if (::geteuid() != 0) {
        fs::permissions(path, fs::perms::owner_read);
        const auto before = testing::readFile(path);
        expectRefused();
        EXPECT_EQ(testing::readFile(path), before);
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    }
    // Something that is no file has taken its name; permissions do not hold this back from root.
    fs::rename(path, vault.folder / "kept.jsonl");
    fs::create_directory(path);
    expectRefused();
    EXPECT_TRUE(fs::is_empty(path));

    // No chats folder can be made: nothing is remembered, so no later append writes a headless file.
    Vault blocked;
    blocked.write("Chats", "a file where the folder belongs");
    ChatArchive refused(blocked.root);
    const auto other = header();
    EXPECT_THROW(refused.append(shown("x"), other.id, [&] { return other; }), platform::FileError);
    EXPECT_EQ(refused.relativePath(other.id), std::nullopt);
}

// A probe process appends records and is killed at random moments, 200 times: every record whose
// append returned is in the file, and no line holds two records. The runs take turns over a few
// chat files, so that each file sees many kills while every process start reads only a small one.
TEST(ChatArchive, RecordsSurviveAKillAtAnyMoment) {
    Vault vault;
    std::vector<fs::path> paths;
    for (int index = 0; index < 8; ++index) paths.push_back(ChatArchive(vault.root).begin(header()));
    std::mt19937 random(20251227);
    std::set<unsigned long> acknowledged;
    // 200 kills at least, and more, each given longer, until some probe had appended again after
    // its first record: on a loaded machine one append can outlast every delay of the first 200.
    int run = 0;
    for (; run < 200 || (acknowledged.size() <= static_cast<std::size_t>(run) && run < 600); ++run) {
        const auto relative = "Chats/" + paths[static_cast<std::size_t>(run) % paths.size()].filename().string();
        const auto first = std::to_string(static_cast<unsigned long>(run) * 1000000);
        const auto seed = std::to_string(random());
        // Killed at a random moment once it appends: the start of a process takes longer than that.
        const auto delay = std::chrono::microseconds(random() % (3000 * (1 + run / 200)));
        const auto probe =
            testing::runAndKill({TOVU_CHAT_ARCHIVE_PROBE, vault.root.string(), relative, first, seed}, true, delay);
        EXPECT_TRUE(probe.killed) << "run " << run << " ended by itself";
        for (const auto& line : probe.lines) acknowledged.insert(std::stoul(line));
    }
    std::set<unsigned long> found;
    std::size_t undecodable = 0;
    for (const auto& path : paths) {
        std::size_t shownLines = 0;
        for (const auto& line : lines(path)) {
            EXPECT_EQ(line.find("{\"record\"", 1), std::string::npos) << "two records glued together";
            const auto record = decodeChatRecord(line);
            if (!record) {
                ++undecodable;
                continue;
            }
            if (const auto* message = std::get_if<ChatShownMessage>(&record->value)) {
                ++shownLines;
                EXPECT_TRUE(found.insert(std::stoul(message->text.substr(0, message->text.find(':')))).second);
            }
        }
        const auto read = ChatArchive(vault.root).readAt(path);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->shown.size(), shownLines);
    }
    EXPECT_GT(acknowledged.size(), static_cast<std::size_t>(run));
    for (const auto number : acknowledged) EXPECT_TRUE(found.count(number)) << "record " << number << " was lost";
    std::cout << acknowledged.size() << " records acknowledged, " << found.size() << " in the files, " << undecodable
              << " torn lines\n";
}

// A probe process begins chat after chat and is killed at random moments: no kill leaves a chat
// file that does not load (one created but killed before its header was written whole), and every
// chat whose begin returned is there.
TEST(ChatArchive, AKillWhileAChatBeginsLeavesNoFileWithoutItsHeader) {
    Vault vault;
    std::mt19937 random(20261228);
    std::set<std::string> acknowledged;
    // 60 kills at least, and more, each given longer, until some probe had begun a second chat: on
    // a loaded machine one begin can outlast every delay of the first 60.
    int run = 0;
    for (; run < 60 || (acknowledged.size() <= static_cast<std::size_t>(run) && run < 240); ++run) {
        const auto delay = std::chrono::microseconds(random() % (3000 * (1 + run / 60)));
        const auto probe = testing::runAndKill({TOVU_CHAT_ARCHIVE_PROBE, vault.root.string(), "--begin"}, true, delay);
        EXPECT_TRUE(probe.killed) << "run " << run << " ended by itself";
        acknowledged.insert(probe.lines.begin(), probe.lines.end());
    }
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(vault.chats)) {
        const std::string name = entry.path().filename().string();
        if (name.front() == '.') continue;  // a header killed before it took its name
        files.insert(name);
        EXPECT_TRUE(ChatArchive(vault.root).readAt(entry.path())) << name << " does not load";
    }
    EXPECT_GT(acknowledged.size(), static_cast<std::size_t>(run));
    for (const auto& name : acknowledged) EXPECT_TRUE(files.count(name)) << name << " was lost";
    EXPECT_EQ(ChatArchive(vault.root).list().size(), files.size());
}

}  // namespace
}  // namespace tovu
