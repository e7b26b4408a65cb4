/*
 * Checks a shared capture from its stored record to the note made from it: the JSON on disk, what
 * the reader accepts, and the body, title and first line drawn from its fields. The tests start
 * from one fixed capture and set just the fields they are about, so expected records and titles
 * can be written as exact values. The record test goes through an inbox in a temporary directory
 * and reads back what it wrote, while the text tests stay in memory.
 */
#include "TovuShareCapture/Capture/SharedCaptureInbox.h"

#include "TovuPlatform/json/Iso8601.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/PinnedTimeZone.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

namespace tovu {
namespace {

using platform::Uuid;

// The fixed time feeds the dated title, and "Untitled" matters too: with that title noteTitle()
// looks elsewhere for a name, so another word here would change what titlesTheNote sees.
SharedCapture sample() {
    SharedCapture capture;
    capture.id = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    capture.createdAt = *platform::parseIso8601("2026-03-01T09:15:00Z");
    capture.title = "Untitled";
    return capture;
}

TEST(SharedCaptureTests, writesTheCaptureFileWithSortedKeysAndNoNulls) {
    testing::TemporaryDirectory folder;
    const SharedCaptureInbox inbox(folder / "ShareInbox");
    SharedCapture capture = sample();
    capture.sourceURL = "https://example.com/";
    // The first file has no vault path and the second has one. The expected record therefore shows
    // that an absent optional leaves its key out instead of writing null.
    capture.files = {{"Report.pdf", "Report.pdf", std::nullopt}, {"a.png", "a.png", "Attachments/a.png"}};
    capture.destination = SharedCaptureDestination::existingNote("Projects/Plan.md");
    capture.audioDuration = 12.5;
    capture.vaultID = *Uuid::parse("00000000-0000-0000-0000-0000000000AB");
    inbox.write(capture);
    const auto file = inbox.directory(capture.id) / "capture.json";
    const auto expected = nlohmann::json::parse(R"({
      "audioDuration": 12.5, "createdAt": "2026-03-01T09:15:00Z",
      "destination": {"existingNote": {"path": "Projects/Plan.md"}},
      "files": [{"preferredName": "Report.pdf", "stagedName": "Report.pdf"},
                {"preferredName": "a.png", "stagedName": "a.png", "vaultPath": "Attachments/a.png"}],
      "id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "sourceURL": "https://example.com/", "state": "capturing",
      "title": "Untitled", "typedText": "", "vaultID": "00000000-0000-0000-0000-0000000000AB"})");
    // Parsed objects compare equal whatever order their keys had in the file, so this line proves
    // the content but not the sorting. That needs the separate check below.
    EXPECT_EQ(nlohmann::json::parse(testing::readFile(file)), expected);

    // Python, keeping objects in file order, finds every object's keys sorted.
    const auto judged = testing::runCommand(
        "python3 -c 'import json,sys\n"
        "def check(pairs):\n"
        "    keys=[k for k,_ in pairs]\n"
        "    assert keys==sorted(keys), keys\n"
        "    return dict(pairs)\n"
        "json.load(open(sys.argv[1]), object_pairs_hook=check)' " +
        file.string());
    EXPECT_TRUE(judged.succeeded);

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits. The record is for its owner alone, and the folder has
    // 0700 because a directory needs the execute bit to be entered.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(inbox.directory(capture.id).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const auto listed = inbox.staged();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].capture, capture);
}

TEST(SharedCaptureTests, readsWhatTheFormatAllowsAndRefusesTheRest) {
    const std::string base =
        R"("id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","createdAt":"2026-03-01T09:15:00Z","typedText":"","title":"T")";
    // The base leaves out the state, so each case must supply it, and each addition begins with a
    // comma because it is appended to the base's last field.
    const auto read = [&](const std::string& more) {
        return nlohmann::json::parse("{" + base + more + "}").get<SharedCapture>();
    };
    const auto minimal = read(R"(,"state":"capturing")");
    EXPECT_TRUE(minimal.files.empty());
    EXPECT_EQ(minimal.destination, SharedCaptureDestination::vaultRoot());
    EXPECT_EQ(minimal.sourceURL, std::nullopt);
    // For optional keys null reads like absence, and unknown keys are skipped. The required state
    // gets no such leniency: its null is among the failing cases.
    const auto nulls =
        read(R"(,"state":"ready","files":null,"destination":null,"card":null,"vaultID":null,"unknown":{"x":1})");
    EXPECT_EQ(nulls.state, SharedCapture::State::ready);
    EXPECT_TRUE(nulls.files.empty());
    // An unknown key beside the one known destination is ignored, whereas two known destinations,
    // or none, are refused below.
    EXPECT_EQ(read(R"(,"state":"ready","destination":{"newNote":{"folder":"A"},"extra":1})").destination,
              SharedCaptureDestination::newNote("A"));

    const std::string failing[] = {
        R"(,"state":"Ready")",
        R"(,"state":"ready","destination":{"newNote":{"folder":""},"existingNote":{"path":"a.md"}})",
        R"(,"state":"ready","destination":{})",
        R"(,"state":"ready","destination":{"existingNote":{}})",
        R"(,"state":"ready","files":[{"stagedName":"a"}])",
        R"(,"state":null)",
        R"(,"state":"ready","audioDuration":"long")",
    };
    for (const auto& more : failing) EXPECT_THROW(read(more), nlohmann::json::exception) << more;
    try {
        // The loop above already proves that this text throws; here just the message matters.
        read(R"(,"state":"ready","destination":{})");
    } catch (const nlohmann::json::exception& error) {
        EXPECT_NE(std::string(error.what()).find("Invalid number of keys found, expected one."), std::string::npos);
    }
    // JSON has no infinity, and nlohmann::json would print it as null without complaint, so the
    // write has to fail instead of losing the value.
    SharedCapture infinite = sample();
    infinite.audioDuration = std::numeric_limits<double>::infinity();
    testing::TemporaryDirectory folder;
    EXPECT_ANY_THROW(SharedCaptureInbox(folder.path()).write(infinite));
}

TEST(SharedCaptureTests, composesTheNoteBody) {
    struct Case {
        std::optional<std::string> sourceURL, card, sharedText;
        std::string typedText;
        std::vector<std::string> embeds;
        std::string body;
    };
    // Parts come in the order link or card, embeds, quoted shared text, typed text, with a blank
    // line between them and one newline at the end. A card takes the link's place, and a body
    // without parts is empty, with no newline. Shared text is trimmed as a whole but inner lines
    // keep their indentation: "  a\n\n  b  " becomes "> a", ">" and ">   b".
    const Case cases[] = {
        {"https://a.com",
         std::nullopt,
         "one\n\ntwo",
         "Nice",
         {"![[f.pdf]]"},
         "https://a.com\n\n![[f.pdf]]\n\n> one\n>\n> two\n\nNice\n"},
        {"https://a.com", "\n```richlink\nurl: x\n```  \n\n", std::nullopt, "", {}, "```richlink\nurl: x\n```  \n"},
        {"", "", std::nullopt, "", {}, ""},
        {std::nullopt, std::nullopt, "  a\n\n  b  ", "", {}, "> a\n>\n>   b\n"},
        {std::nullopt, std::nullopt, "a\r\nb\r\n", " \n ", {}, "> a\n> b\n"},
        {std::nullopt, std::nullopt, std::nullopt, "", {"E1", "E2"}, "E1\nE2\n"},
        {std::nullopt, std::nullopt, " \t", "\n  Remark \n", {}, "Remark\n"},
    };
    for (const auto& c : cases) {
        SharedCapture capture = sample();
        capture.sourceURL = c.sourceURL;
        capture.card = c.card;
        capture.sharedText = c.sharedText;
        capture.typedText = c.typedText;
        EXPECT_EQ(capture.noteBody(c.embeds), c.body) << c.body;
    }
    SharedCapture empty = sample();
    empty.typedText = " \n\t ";
    EXPECT_TRUE(empty.isEmpty());
    // Blank typed text counts as empty, but a link that is present counts as content even when its
    // string is empty, although noteBody() writes nothing for it.
    empty.sourceURL = "";
    EXPECT_FALSE(empty.isEmpty());
}

TEST(SharedCaptureTests, titlesTheNote) {
    // The dated title shows local time, so the zone is pinned to make 09:15Z come out as 09.15 on
    // every machine.
    testing::PinnedTimeZone zone("UTC");
    SharedCapture capture = sample();
    capture.typedText = "\n\n   Meeting notes for Friday\nmore";
    EXPECT_EQ(capture.noteTitle(), "Meeting notes for Friday");
    // Once there is a link, the typed line no longer names the note and the date does.
    capture.sourceURL = "https://a.com";
    EXPECT_EQ(capture.noteTitle(), "Shared 2026-03-01 at 09.15");
    capture.title = "Trip: day 1";
    EXPECT_EQ(capture.noteTitle(), "Trip day 1");
    capture.title = "Untitled";
    capture.sourceURL.reset();
    // Colons are removed from titles, so this line cleans to nothing and the date is used.
    capture.typedText = "::";
    EXPECT_EQ(capture.noteTitle(), "Shared 2026-03-01 at 09.15");
}

TEST(SharedCaptureTests, firstLinesAreCutInCharacters) {
    const std::string word40(40, 'a');
    const std::string word15(15, 'b');
    // The limit is 60 characters. The first two words take 40 + 1 + 15 = 56 and the third would
    // pass it, so the cut falls at the space.
    EXPECT_EQ(SharedCapture::firstLine(word40 + " " + word15 + " " + std::string(30, 'c')), word40 + " " + word15);
    // Here the only space is after 10 characters. Cutting there would lose nearly everything, so
    // the long word itself is cut: 10 + 1 + 49 = 60.
    EXPECT_EQ(SharedCapture::firstLine(std::string(10, 'x') + " " + std::string(70, 'y')),
              std::string(10, 'x') + " " + std::string(49, 'y'));
    // Emoji and combining marks count as one character each.
    std::string emoji;
    // Each family emoji is five code points joined into one visible character, so counting bytes
    // or code points would cut far too early.
    for (int i = 0; i < 70; ++i) emoji += "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    EXPECT_EQ(platform::graphemeCount(*SharedCapture::firstLine(emoji)), 60u);
    std::string marks;
    for (int i = 0; i < 65; ++i) marks += "e\u0301";
    // An "e" with its combining accent takes 3 bytes, so 60 characters are the first 180 bytes and
    // no accent is parted from its letter.
    EXPECT_EQ(*SharedCapture::firstLine(marks), marks.substr(0, 60 * 3));
    EXPECT_EQ(SharedCapture::firstLine(" \t\n\u2028  "), std::nullopt);
    EXPECT_EQ(SharedCapture::firstLine("\r\n \tfirst \r\nsecond"), "first");
}

}  // namespace
}  // namespace tovu
