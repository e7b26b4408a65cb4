#include "TovuCore/Recording/SpokenRequest.h"

#include "TovuPlatform/text/Utf.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using State = SpokenRequest::State;
using platform::toUTF16;
using platform::toUTF8;

std::string applied(std::string_view note, const std::optional<NoteSummaryEdit>& edit) {
    return edit ? toUTF8(edit->applied(toUTF16(note))) : std::string(note);
}

TEST(SpokenRequestNote, BodiesAndStatusLines) {
    EXPECT_EQ(SpokenRequestNote::body("  \n", State::answered), "_Tovu is working on this…_\n");
    EXPECT_EQ(SpokenRequestNote::body(" Dear Ann,\n", State::answered), "Dear Ann,\n");
    EXPECT_EQ(SpokenRequestNote::body("ignored", State::notSent), "_Not sent yet. Open the chat below to send it._\n");
    EXPECT_EQ(SpokenRequestNote::body(std::nullopt, State::unanswered),
              "_Not answered yet. Open the chat below to try again._\n");
}

TEST(SpokenRequestNote, StatusEditsFindTheWorkingLineFirstWhateverTheOrder) {
    const std::string note = "---\nsource_recording: R/x\n---\n\n🎙️ " +
                             std::string(SpokenRequestNote::unansweredLine) + "\n" +
                             std::string(SpokenRequestNote::workingLine) + "\n";
    const auto edit = SpokenRequestNote::statusEdit(toUTF16(note), State::notSent);
    ASSERT_TRUE(edit);
    EXPECT_EQ(applied(note, edit), "---\nsource_recording: R/x\n---\n\n🎙️ " +
                                       std::string(SpokenRequestNote::unansweredLine) + "\n" +
                                       std::string(SpokenRequestNote::notSentLine) + "\n");
    EXPECT_EQ(toUTF8(toUTF16(applied(note, edit)).substr(edit->written.location, edit->written.length)),
              SpokenRequestNote::notSentLine);
    // The line already shown: nothing to do.
    EXPECT_FALSE(SpokenRequestNote::statusEdit(toUTF16(note), State::waiting));
    EXPECT_FALSE(SpokenRequestNote::statusEdit(u"no status here\n", State::notSent));
}

TEST(SpokenRequestNote, AnswersTakeTheStatusLinesPlaceOrFollowARule) {
    const std::string working = "Intro\n" + std::string(SpokenRequestNote::workingLine) + "\nAfter\n";
    EXPECT_EQ(applied(working, SpokenRequestNote::answerEdit(toUTF16(working), "  The draft.\n")),
              "Intro\nThe draft.\nAfter\n");
    EXPECT_EQ(applied("My own words\n", SpokenRequestNote::answerEdit(u"My own words\n", "The draft.")),
              "My own words\n\n---\n\nThe draft.\n");
    EXPECT_FALSE(SpokenRequestNote::answerEdit(toUTF16(working), " \n "));
}

TEST(SpokenRequestNote, ChatPathsLoseTheirQuotes) {
    EXPECT_EQ(SpokenRequestNote::chatPath(NoteFrontMatter("source_chat: \"Chats/a b.md\"")), "Chats/a b.md");
    EXPECT_EQ(SpokenRequestNote::chatPath(NoteFrontMatter("source_chat: 'Chats/c.md'")), "Chats/c.md");
    EXPECT_FALSE(SpokenRequestNote::chatPath(NoteFrontMatter("source_chat: \" ' \"")));
    EXPECT_FALSE(SpokenRequestNote::chatPath(NoteFrontMatter("title: x")));
}

TEST(SpokenRequestNote, TurnContextNamesTheNote) {
    const std::string context = SpokenRequestNote::turnContext("Email to Ann", "Notes/Email to Ann.md");
    EXPECT_TRUE(context.starts_with("The user spoke this request aloud"));
    EXPECT_NE(
        context.find(" Your final reply becomes the body of the note \u201cEmail to Ann\u201d (Notes/Email to Ann.md), "
                     "which Tovu has already made for it"),
        std::string::npos);
    EXPECT_TRUE(context.ends_with("do not edit that note yourself."));
}

TEST(SpokenRequestNote, TheChatContextSharesTheOpeningOfTheNoteContext) {
    const std::string noteContext = SpokenRequestNote::turnContext("T", "T.md");
    const std::string_view shared = "act on what they settled on.";
    const auto end = noteContext.find(shared) + shared.size();
    EXPECT_EQ(std::string(SpokenRequestNote::actionsContext), noteContext.substr(0, end) + " Do what they asked.");
}

}  // namespace
}  // namespace tovu
