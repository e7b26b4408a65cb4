/*
 * Checks the two pure functions that reduce a chat to a small display: one picks a phase from the
 * latest message and whether a reply is under way, the other flattens a Markdown reply to a single
 * line. Neither test needs a running chat, as the inputs are plain values in tables.
 */
#include "TovuCore/AgentChat/ChatReplyLine.h"
#include "TovuCore/AgentChat/NoteChatPhase.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Role = ChatShownMessage::Role;
using Latest = NoteChatPhase::Latest;

TEST(NoteChatPhase, FollowsTheLatestMessageAndTheReplyUnderWay) {
    // Assistant text wins whether or not a reply is under way, and even blanks count as text; an
    // empty assistant message is treated like no message. A failure shows only once nothing is
    // responding, even with empty text, so a retry goes back to working.
    const struct {
        std::optional<Latest> latest;
        bool isResponding;
        NoteChatPhase phase;
    } cases[] = {
        {std::nullopt, true, NoteChatPhase::working},
        {std::nullopt, false, NoteChatPhase::empty},
        {Latest{Role::assistant, "Done."}, true, NoteChatPhase::answer},
        {Latest{Role::assistant, "Done."}, false, NoteChatPhase::answer},
        {Latest{Role::assistant, "  "}, false, NoteChatPhase::answer},
        {Latest{Role::assistant, ""}, true, NoteChatPhase::working},
        {Latest{Role::assistant, ""}, false, NoteChatPhase::empty},
        {Latest{Role::user, "Why?"}, true, NoteChatPhase::working},
        {Latest{Role::failure, "Offline"}, true, NoteChatPhase::working},
        {Latest{Role::failure, "Offline"}, false, NoteChatPhase::failure},
        {Latest{Role::failure, ""}, false, NoteChatPhase::failure},
        {Latest{Role::user, "Why?"}, false, NoteChatPhase::empty},
    };
    for (const auto& row : cases) {
        // The check on latest keeps the rows without a message from dereferencing an empty
        // optional.
        EXPECT_EQ(NoteChatPhase::of(row.latest, row.isResponding), row.phase)
            << (row.latest ? std::string(row.latest->text) : "none") << " " << row.isResponding;
    }
}

TEST(ChatReplyLine, MakesOnePlainLineOfAMarkdownReply) {
    // One block marker is stripped per line, so "> - item" keeps its dash, though a checkbox goes
    // along with its bullet. Seven hashes or two dashes are ordinary text. Lines left empty add no
    // space to the joined result. The literal is split after \x0B because the "f" of "five" would
    // otherwise be read as another hex digit.
    const struct {
        const char* reply;
        const char* line;
    } cases[] = {
        {"## Done", "Done"},
        {"####### seven", "####### seven"},
        {"1) First", "First"},
        {"2. Second", "Second"},
        {"> Quote", "Quote"},
        {">Quote", "Quote"},
        {"> - item", "- item"},
        {"---", ""},
        {"***", ""},
        {"| --- | :--: |", ""},
        {"===", ""},
        {"--", "--"},
        {"- [x] Paid the bill", "Paid the bill"},
        {"- [ ] task", "task"},
        {"[/] half", "half"},
        {"See [[Plan|the plan]] and ![[Photo.png]]", "See the plan and Photo.png"},
        {"Read [the guide](Guides/Start.md)", "Read the guide"},
        {"![chart](chart.png)", "!chart"},
        {"**Bold** and _snake_case_", "Bold and snakecase"},
        {"Use `code` here", "Use code here"},
        {"# Heading\n\nFirst paragraph.\n\nSecond one.", "Heading First paragraph. Second one."},
        {"one\r\ntwo\u2028three\u0085four\x0B"
         "five\x0C"
         "six\u2029seven",
         "one two three four five six seven"},
        {"---\n***\n| - |", ""},
        {"  \t padded \t ", "padded"},
        {"", ""},
    };
    for (const auto& row : cases) EXPECT_EQ(ChatReplyLine::from(row.reply), row.line) << row.reply;
}

}  // namespace
}  // namespace tovu
