/*
 * Checks how a title becomes a file name stem and how a recording without a title gets one.
 * Sanitizing cleans the text first and then cuts it by two limits, 120 characters and a byte
 * limit, without splitting a character that fits. Default titles depend on the memo's kind, its
 * audio tracks and the local time zone, so the zone is pinned.
 */
#include "TovuCore/Notes/NoteFileName.h"
#include "TovuCore/Recording/VoiceMemoTitle.h"

#include "TovuTestSupport/PinnedTimeZone.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

TEST(NoteFileName, SanitizeMakesTitlesSafeFileNameStems) {
    // Two code points and eight bytes, but one character to the reader. The cut counts it as one,
    // so 119 letters plus this make exactly 120.
    const std::string thumbsUp = "\U0001F44D\U0001F3FD";
    struct Case {
        std::string title;
        std::string expected;
    };
    // Replaced characters turn into spaces, runs of spaces shrink to one, and the leading run of
    // dots goes once: ". . x" still starts with a dot afterwards. Trimming also follows the cut,
    // so 119 letters and " tail" end at 119, not at a space.
    const Case cases[] = {
        {"a/b:c|d", "a b c d"},
        {"two\nlines\tand\rtabs", "two lines and tabs"},
        {"   two   words   ", "two words"},
        {"    ", "Untitled"},
        {".", "Untitled"},
        {"///", "Untitled"},
        {"", "Untitled"},
        {"...hidden", "hidden"},
        {". . x", ". x"},
        {"What? *yes* \"quoted\" <tag> back\\slash", "What? *yes* \"quoted\" <tag> back\\slash"},
        // Format characters (Cf) are controls too.
        {"zero\u200Bwidth", "zero width"},
        {std::string(130, 'a'), std::string(120, 'a')},
        {std::string(119, 'a') + " tail", std::string(119, 'a')},
        {std::string(119, 'a') + thumbsUp + "zz", std::string(119, 'a') + thumbsUp},
    };
    for (const auto& c : cases) EXPECT_EQ(NoteFileName::sanitize(c.title), c.expected) << c.title;
}

TEST(NoteFileName, SanitizedTitlesFitTheFileNameLimitWithAFreeNameNumber) {
    // 120 characters of four bytes each would make a 480-byte name.
    std::string title;
    for (int i = 0; i < 120; ++i) title += "\U0001F600";
    const std::string stem = NoteFileName::sanitize(title);
    EXPECT_LE((stem + " 999.md").size(), 255u);
    EXPECT_EQ(stem.size() % 4, 0u) << "cut inside a character";
    // The suffix " 999.md" takes 7 of the 255 bytes, which leaves 248, or 62 whole characters of
    // four bytes.
    EXPECT_EQ(stem.size(), 248u);

    // A cut that would split a letter from its accent takes the whole character away instead.
    std::string accented;
    // Each round adds one character of 1 + 2 + 2 bytes. A hundred of them stay below the character
    // limit, so the byte limit does the cutting.
    for (int i = 0; i < 100; ++i) accented += "e\u0301\u0301";
    const std::string cut = NoteFileName::sanitize(accented);
    EXPECT_LE(cut.size(), NoteFileName::maximumBytes);
    EXPECT_EQ(cut.size() % 5, 0u);

    // One character longer than the room (a letter with 125 marks) keeps as many of its code
    // points as fit, rather than becoming "Untitled".
    std::string oneCharacter = "e";
    // This makes 1 + 250 bytes. The letter and 123 marks take 247; one more mark would need 249.
    for (int i = 0; i < 125; ++i) oneCharacter += "\u0301";
    EXPECT_EQ(NoteFileName::sanitize(oneCharacter), oneCharacter.substr(0, 247));
}

TEST(NoteFileName, DefaultTitlesNameTheKindAndTheLocalStartTime) {
    tovu::testing::PinnedTimeZone zone("Europe/Berlin");
    const Date newYear = Date::fromUnix(1767256200);  // 2026-01-01 09:30 in Berlin
    EXPECT_EQ(NoteFileName::defaultTitleTimestamp(Date::fromUnix(1741352700)), "2025-03-07 at 14.05");

    VoiceMemo memo;
    memo.createdAt = newYear;
    memo.kind = VoiceMemo::Kind::meeting;
    EXPECT_EQ(NoteFileName::defaultTitle(memo), "Meeting 2026-01-01 at 09.30");
    memo.kind = VoiceMemo::Kind::note;
    EXPECT_EQ(NoteFileName::defaultTitle(memo), "Untitled");
    memo.kind = VoiceMemo::Kind::dictation;
    EXPECT_EQ(NoteFileName::defaultTitle(memo), "Dictation 2026-01-01 at 09.30");
    // Without a kind the tracks decide: none gives a voice memo, a system track gives a meeting.
    memo.kind.reset();
    EXPECT_EQ(NoteFileName::defaultTitle(memo), "Voice memo 2026-01-01 at 09.30");
    memo.audioTracks =
        std::vector<VoiceMemo::AudioTrack>{{VoiceMemo::AudioTrack::Source::system, "them", "system.aac", 0, {}, {}}};
    EXPECT_EQ(NoteFileName::defaultTitle(memo), "Meeting 2026-01-01 at 09.30");

    // The instant is 08:30 UTC, so 17.30 here. A zone remembered from the earlier calls would
    // still give 09.30.
    tovu::testing::PinnedTimeZone tokyo("Asia/Tokyo");
    EXPECT_EQ(NoteFileName::defaultTitleTimestamp(newYear), "2026-01-01 at 17.30");
}

}  // namespace
}  // namespace tovu
