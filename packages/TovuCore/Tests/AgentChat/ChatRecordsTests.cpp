/*
 * Pins down the line format of a chat file from both ends. chatRecordLine must turn a record into
 * one line of JSON, decodeChatRecord must turn a line back into an equal record or refuse it, and
 * ChatFileReader takes records or lines in file order and gives the chat they add up to when it is
 * finished. The builders at the top share fixed ids and times, so whole records and whole lines
 * can be compared. Order matters to the reader: a header, a retraction or the end of a turn counts
 * by where it stands among the other lines.
 */
#include "TovuCore/AgentChat/ChatRecords.h"

#include "TovuCore/Notes/NoteFile.h"
#include "TovuPlatform/json/Iso8601.h"

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tovu {
namespace {

// Ids are written in capitals, as here, so these literals turn up unchanged in the expected lines
// further down.
const auto chatID = *platform::Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
const auto messageID = *platform::Uuid::parse("0B2C8E1A-4D3F-4A5B-9C6D-7E8F90A1B2C3");
const auto turnID = *platform::Uuid::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
// A whole second, because the format keeps no fraction: a time with one would come back changed
// and the round trip would not compare equal.
const Date created = *platform::parseIso8601("2025-03-14T09:26:53Z");

ChatHeader header() {
    return ChatHeader{
        1, chatID, "Plans", "gpt-5", created, "Be brief.", ChatScope{ChatScope::Kind::folder, "Work", "Work"}};
}

// A reply with its lists filled. The line break in its text has to be escaped in the JSON for the
// record to stay on one line. `turn` is left unset; the test that needs the reply to end a turn
// sets it.
ChatShownMessage fullReply() {
    ChatShownMessage message;
    message.id = messageID;
    message.role = ChatShownMessage::Role::assistant;
    message.text = "Done.\nTwo lines";
    message.toolsUsed = {"read_file", "edit_file"};
    message.undoableTurn = turnID;
    message.citations = {
        AgentCitation{NoteFile::identifier("Plan.md"), "Plan.md", "Plan", true, AgentVaultTag{"v1", "Home"}}};
    message.webCitations = {AgentWebCitation{*platform::URL::parse("https://example.com/a"), "Example"}};
    message.notePreviews = {AgentNotePreview{NoteFile::identifier("Plan.md"), "Plan.md", "Plan",
                                             NoteLineChange(2, 1, 0), AgentNotePreview::Change::updated, std::nullopt}};
    message.model = "gpt-5-mini";
    message.writtenAt = created.addingSeconds(5);
    return message;
}

// Starts 4 s after `created`, at 09:26:57Z, which a later test looks for in the written line. The
// durations 2.5, 1.25, 0.5 and 0.75 are exact in binary, so they compare equal after being written
// in decimal and read again.
AgentTurnTiming timing() {
    AgentTurnTiming value;
    value.turnID = turnID;
    value.startedAt = created.addingSeconds(4);
    value.seconds = 2.5;
    value.modelCalls = {AgentTurnTiming::ModelCall{created.addingSeconds(4), 1.25, "gpt-5", "gpt-5-2025",
                                                   AgentTokenUsage{}, 1, std::nullopt}};
    value.tools = {AgentTurnTiming::ToolRun{"read_file", created.addingSeconds(5), 0.5, 120, false}};
    value.approvalSeconds = 0.75;
    return value;
}

// Besides the plain records this holds the edge forms: a header of version 7 with empty strings
// and no scope, an assistant message with calls but no text, one with text but no calls, and a
// turn start without a question. An empty string and a missing value must not turn into each other
// on the way through a line.
std::vector<ChatRecord> everyKind() {
    ChatShownMessage question;
    question.id = messageID;
    question.text = "What now?";
    question.writtenAt = created;
    AgentAttachment attachment{"Attachments/scan.pdf", AgentAttachment::Kind::file, "application/pdf", 2048,
                               std::nullopt};
    return {
        ChatRecord{header()},
        ChatRecord{ChatHeader{7, chatID, "", "", created, "", std::nullopt}},
        ChatRecord{ChatHeader{1, chatID, "t", "m", created, "i", ChatScope::vault()}},
        ChatRecord{question},
        ChatRecord{fullReply()},
        ChatRecord{AgentMessage{AgentMessage::User{"What now?"}}},
        ChatRecord{AgentMessage{
            AgentMessage::Assistant{std::nullopt, {AgentToolCall{"c1", "read_file", "{\"path\":\"a\"}"}}}}},
        ChatRecord{AgentMessage{AgentMessage::Assistant{"Done.", {}}}},
        ChatRecord{AgentMessage{AgentMessage::ToolResult{"c1", "read_file", "text\nmore", {attachment}}}},
        ChatRecord{ChatRecord::Retracted{messageID}},
        ChatRecord{timing()},
        ChatRecord{ChatTurnStart{turnID, messageID, created}},
        ChatRecord{ChatTurnStart{turnID, std::nullopt, created}},
    };
}

TEST(ChatRecords, EveryKindReadsBackEqualFromOneLineThatJqAccepts) {
    testing::TemporaryDirectory folder;
    std::string lines;
    for (const auto& record : everyKind()) {
        const auto line = chatRecordLine(record);
        ASSERT_EQ(line.back(), '\n');
        // The first line break must also be the last byte. The text `Done.\nTwo lines` would break
        // this if it were written raw, and a reader going line by line would then see two torn
        // records.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
        // `record` has to be the first key, so that a line shows its kind at its very start.
        EXPECT_TRUE(line.starts_with("{\"record\":\"" + std::string(record.kind()) + "\"")) << line;
        // Decoding takes the line with its line break still on. A refused line gives an empty
        // optional, which is unequal to any record, so a refusal fails here too.
        EXPECT_EQ(decodeChatRecord(line), record) << line;
        lines += line;
    }
    testing::writeFile(folder / "chat.jsonl", lines);
    const auto checked = testing::runCommand("jq -c . '" + (folder / "chat.jsonl").string() + "'");
    ASSERT_TRUE(checked.succeeded);
    // `jq -c` prints one line for each JSON value it reads, so 13 records must give 13 line
    // breaks. jq has to be installed where the tests run.
    EXPECT_EQ(std::count(checked.output.begin(), checked.output.end(), '\n'), static_cast<long>(everyKind().size()));
}

TEST(ChatRecords, WritesTheFormsTheFileNames) {
    EXPECT_EQ(
        chatRecordLine(ChatRecord{header()}),
        "{\"record\":\"header\",\"version\":1,\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"title\":\"Plans\","
        "\"model\":\"gpt-5\",\"createdAt\":\"2025-03-14T09:26:53Z\",\"instructions\":\"Be brief.\","
        "\"scope\":{\"kind\":\"folder\",\"path\":\"Work\",\"title\":\"Work\"}}\n");
    // Sets just the id, the text and the time, to show what becomes of the rest: empty lists are
    // written as [], while `model`, `undoableTurn` and `turn` are left out, not written as null.
    ChatShownMessage question;
    question.id = messageID;
    question.text = "Hi";
    // A fraction of the second is dropped, never rounded up.
    question.writtenAt = created.addingSeconds(0.999);
    EXPECT_EQ(chatRecordLine(ChatRecord{question}),
              "{\"record\":\"shown\",\"id\":\"0B2C8E1A-4D3F-4A5B-9C6D-7E8F90A1B2C3\",\"role\":\"user\",\"text\":\"Hi\","
              "\"toolsUsed\":[],\"citations\":[],\"webCitations\":[],\"notePreviews\":[],"
              "\"writtenAt\":\"2025-03-14T09:26:53Z\"}\n");
    EXPECT_EQ(chatRecordLine(ChatRecord{ChatRecord::Retracted{messageID}}),
              "{\"record\":\"retracted\",\"id\":\"0B2C8E1A-4D3F-4A5B-9C6D-7E8F90A1B2C3\"}\n");
    EXPECT_EQ(chatRecordLine(ChatRecord{ChatTurnStart{turnID, messageID, created}}),
              "{\"record\":\"turn\",\"turnID\":\"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE\",\"question\":\"0B2C8E1A-4D3F-"
              "4A5B-9C6D-7E8F90A1B2C3\",\"startedAt\":\"2025-03-14T09:26:53Z\"}\n");
    // Once it is set, `turn` goes after `writtenAt`, at the end of the line.
    question.turn = turnID;
    EXPECT_TRUE(
        chatRecordLine(ChatRecord{question}).ends_with(",\"turn\":\"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE\"}\n"));
}

// A begun turn stays unfinished until a timing record of it, a shown message that ended it, or the
// withdrawal of its id (the notice of its interruption) comes after it.
TEST(ChatRecords, ATurnBegunAndNeverEndedIsFoundUnfinished) {
    const auto other = *platform::Uuid::parse("11111111-2222-4333-8444-555555555555");
    ChatShownMessage ended = fullReply();
    // This field ties the reply to its turn. The reply's own id is messageID, which says nothing
    // about the turn.
    ended.turn = turnID;
    auto timed = timing();
    // Both turns get the same question id, so they can be told apart by their turn ids alone.
    const auto started = [](const platform::Uuid& turn) { return ChatRecord{ChatTurnStart{turn, messageID, created}}; };
    // A case lists the records that follow the header and the turns that must be left over. With
    // turnID and `other` both begun and a timing of turnID, `other` remains. A timing that stands
    // before the start does not end it, so turnID remains in the last case.
    const struct {
        const char* name;
        std::vector<ChatRecord> records;
        std::vector<platform::Uuid> unfinished;
    } cases[] = {
        {"begun", {started(turnID)}, {turnID}},
        {"timed", {started(turnID), ChatRecord{timed}}, {}},
        {"ended by its reply", {started(turnID), ChatRecord{ended}}, {}},
        {"notice withdrawn", {started(turnID), ChatRecord{ChatRecord::Retracted{turnID}}}, {}},
        {"another turn's end", {started(turnID), started(other), ChatRecord{timed}}, {other}},
        {"ended before it began", {ChatRecord{timed}, started(turnID)}, {turnID}},
    };
    for (const auto& test : cases) {
        ChatFileReader reader;
        // Without a header finish gives no chat, so one goes in first. The case's own records go
        // in as written lines, which puts the writer to the test as well.
        reader.apply(ChatRecord{header()});
        for (const auto& record : test.records) reader.applyLine(chatRecordLine(record));
        const auto file = std::move(reader).finish("/v/Chats/a.jsonl", "Chats/a.jsonl");
        ASSERT_TRUE(file) << test.name;
        std::vector<platform::Uuid> unfinished;
        for (const auto& start : file->unfinishedTurns) unfinished.push_back(start.turnID);
        EXPECT_EQ(unfinished, test.unfinished) << test.name;
    }
}

// A tool result naming a file whose name is not UTF-8 would make the JSON writer throw.
TEST(ChatRecords, TextThatIsNotUtf8IsWrittenWithReplacementCharacters) {
    // 0xE9 opens a multi-byte sequence that the '.' after it breaks off, and 0xFF never occurs in
    // UTF-8. Each becomes one U+FFFD and the text around them stays. The original bytes are gone,
    // so this record does not read back equal.
    const ChatRecord record{AgentMessage{AgentMessage::ToolResult{"c1", "list_directory", "Caf\xE9.md\n\xFF", {}}}};
    const auto line = chatRecordLine(record);
    const auto decoded = decodeChatRecord(line);
    ASSERT_TRUE(decoded);
    // std::get throws if the decoded record is of another kind, which fails the test as well.
    const auto& result = std::get<AgentMessage::ToolResult>(std::get<AgentMessage>(decoded->value).value);
    EXPECT_EQ(result.content, "Caf\uFFFD.md\n\uFFFD");
}

TEST(ChatRecords, ReadsWhatTheFormatAllowsAndPassesOverTheRest) {
    // In small letters here: ids are read in either case, though they are written in capitals.
    const std::string id = "\"id\":\"0b2c8e1a-4d3f-4a5b-9c6d-7e8f90a1b2c3\"";
    // Left without its closing brace so that a case can add fields.
    const std::string shown = "{\"record\":\"shown\"," + id + ",\"role\":\"user\",\"text\":\"Hi\"";
    // Also left open. Cases that add `version` or `createdAt` give a key for the second time and
    // expect the later value to count: were the first one read, a `version` of 1.5 would pass as
    // 1.
    const std::string head =
        "{\"record\":\"header\",\"version\":1,\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\","
        "\"title\":\"T\",\"model\":\"m\",\"createdAt\":\"2025-03-14T09:26:53Z\",\"instructions\":\"\"";
    // A null optional field and an unknown key are allowed, but a field of the wrong type makes
    // the whole line unreadable, even an optional one such as `toolsUsed`. Times must have the
    // form 2025-03-14T09:26:53Z: a fraction, an offset or a space in place of the T is refused.
    const struct {
        std::string line;
        bool decodes;
    } cases[] = {
        {shown + ",\"writtenAt\":\"2025-03-14T09:26:53Z\"}", true},
        {shown + ",\"writtenAt\":\"2025-03-14T09:26:53Z\",\"model\":null,\"undoableTurn\":null,\"extra\":[1]}", true},
        {shown + ",\"writtenAt\":\"2025-03-14T09:26:53Z\",\"toolsUsed\":null}", true},
        {shown + ",\"writtenAt\":\"2025-03-14T09:26:53.250Z\"}", false},
        {shown + ",\"writtenAt\":\"2025-03-14T10:26:53+01:00\"}", false},
        {shown + ",\"writtenAt\":\"2025-03-14 09:26:53Z\"}", false},
        {shown + "}", false},
        {shown + ",\"writtenAt\":\"2025-03-14T09:26:53Z\",\"toolsUsed\":[1]}", false},
        {shown + ",\"writtenAt\":\"2025-03-14T09:26:53Z\",\"citations\":{}}", false},
        {"{\"record\":\"shown\"," + id + ",\"role\":\"system\",\"text\":\"Hi\",\"writtenAt\":\"2025-03-14T09:26:53Z\"}",
         false},
        {"{\"record\":\"shown\",\"id\":\"not-a-uuid\",\"role\":\"user\",\"text\":\"Hi\",\"writtenAt\":\"2025-03-14T09:"
         "26:53Z\"}",
         false},
        {head + "}", true},
        {head + ",\"version\":2}", true},
        {head + ",\"scope\":null}", true},
        {head + ",\"scope\":{\"kind\":\"note\",\"path\":null}}", true},
        {head + ",\"scope\":{\"kind\":\"tag\"}}", false},
        {head + ",\"scope\":{\"path\":\"x\"}}", false},
        {head + ",\"version\":1.5}", false},
        {head + ",\"createdAt\":\"2025-03-14T09:26:53.1Z\"}", false},
        {"{\"record\":\"retracted\"}", false},
        {"{\"record\":\"retracted\"," + id + "}", true},
        {"{\"record\":\"transcript\",\"kind\":\"user\",\"text\":\"Q\"}", true},
        {"{\"record\":\"transcript\",\"kind\":\"system\",\"text\":\"Q\"}", false},
        {"{\"record\":\"summary\"," + id + "}", false},
        {"{\"id\":\"x\"}", false},
        {"[1,2]", false},
        {"{\"record\":\"shown\"", false},
        {"", false},
    };
    for (const auto& row : cases) EXPECT_EQ(decodeChatRecord(row.line).has_value(), row.decodes) << row.line;
    // A timing record holds whole seconds like every other.
    auto line = chatRecordLine(ChatRecord{timing()});
    ASSERT_TRUE(decodeChatRecord(line));
    const auto at = line.find("\"startedAt\":\"2025-03-14T09:26:57Z\"");
    ASSERT_NE(at, std::string::npos) << line;
    line.replace(at, 33, "\"startedAt\":\"2025-03-14T09:26:57.5Z\"");
    EXPECT_FALSE(decodeChatRecord(line)) << line;
}

TEST(ChatRecords, TheReaderAppliesRecordsInFileOrder) {
    ChatFileReader reader;
    auto renamed = header();
    renamed.title = "Renamed";
    auto first = fullReply();
    // Has the id of `first`, and both stand in the file before that id is retracted. Neither text
    // may be left afterwards, while `later`, written under the same id after the retraction, is
    // shown.
    auto copy = fullReply();
    copy.text = "copy";
    auto later = fullReply();
    later.text = "after the retraction";
    ChatShownMessage early;
    early.id = turnID;  // retracted before it is written: it stays
    early.text = "early";
    // The header is not the first line, and it comes twice: a chat needs one somewhere, and the
    // last one counts.
    for (const auto& record :
         {ChatRecord{ChatRecord::Retracted{turnID}}, ChatRecord{header()}, ChatRecord{first}, ChatRecord{copy},
          ChatRecord{early}, ChatRecord{AgentMessage{AgentMessage::User{"Q"}}},
          ChatRecord{ChatRecord::Retracted{messageID}}, ChatRecord{later}, ChatRecord{renamed}, ChatRecord{timing()}}) {
        reader.applyLine(chatRecordLine(record));
    }
    // A line cut short, as by a write that broke off. It is passed over and disturbs neither the
    // header nor the records already read.
    reader.applyLine("{\"record\":\"header\",\"torn");
    const auto file = std::move(reader).finish("/v/Chats/a.jsonl", "Chats/a.jsonl");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->header, renamed);
    // `early` stands before `later` in the file and so in the list: `later` does not get back the
    // place its id had before the retraction.
    ASSERT_EQ(file->shown.size(), 2u);
    EXPECT_EQ(file->shown[0].text, "early");
    EXPECT_EQ(file->shown[1].text, "after the retraction");
    // Retracting a shown message leaves the transcript alone.
    EXPECT_EQ(file->transcript.size(), 1u);
    EXPECT_EQ(file->timings, std::vector<AgentTurnTiming>{timing()});
    EXPECT_EQ(file->relativePath, "Chats/a.jsonl");

    // A readable message is not enough: a file without a header gives no chat.
    ChatFileReader headless;
    headless.applyLine(chatRecordLine(ChatRecord{fullReply()}));
    EXPECT_FALSE(std::move(headless).finish("/v/Chats/b.jsonl", "Chats/b.jsonl"));
}

TEST(ChatRecords, ScopesAreToldApartAsKeys) {
    using Kind = ChatScope::Kind;
    // Some of these differ in one respect alone, such as the kind or a missing title. The second
    // and third hold `Work` once as path and once as title, which a key made by joining the fields
    // would mix up.
    const std::vector<ChatScope> scopes{ChatScope::vault(),
                                        ChatScope{Kind::folder, "Work", std::nullopt},
                                        ChatScope{Kind::folder, std::nullopt, "Work"},
                                        ChatScope{Kind::folder, "Work", "Work"},
                                        ChatScope{Kind::note, "Work", "Work"},
                                        ChatScope{Kind::note, "", std::nullopt}};
    // The set drops a scope that equals one it already has, so six must remain of six.
    const std::unordered_set<ChatScope> distinct(scopes.begin(), scopes.end());
    EXPECT_EQ(distinct.size(), scopes.size());
    // A scope built anew must be found, which needs equal scopes to have equal hashes.
    EXPECT_EQ(distinct.count(ChatScope{Kind::folder, "Work", "Work"}), 1u);
}

}  // namespace
}  // namespace tovu
