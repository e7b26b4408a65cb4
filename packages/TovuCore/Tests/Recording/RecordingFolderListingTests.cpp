/*
 * Checks which recordings the folder listing shows, in what order, and under which title and
 * symbol. Sessions come from a helper that sets just kind, creation time and folder name, and the
 * folder name then serves to identify them in the result.
 */
#include "TovuCore/Recording/RecordingFolderListing.h"

#include "TovuTestSupport/PinnedTimeZone.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Kind = VoiceMemo::Kind;

VoiceMemoSession session(std::optional<Kind> kind, double createdAt, std::string folder) {
    VoiceMemo memo;
    memo.kind = kind;
    memo.createdAt = Date::fromUnix(createdAt);
    VoiceMemoSession made;
    made.memo = memo;
    made.directoryURL = "/vault/Recordings/" + folder;
    return made;
}

TEST(RecordingFolderListing, ListsMemosAndMeetingsNewestFirst) {
    // The dictation and the note are the newest but are left out. The meeting at 39600 comes
    // first; "a" and "c" tie at 36000 and keep their input order. A memo without a kind is listed
    // too.
    const std::vector<VoiceMemoSession> sessions{
        session(Kind::voiceMemo, 36000, "a"), session(Kind::meeting, 39600, "b"), session(std::nullopt, 36000, "c"),
        session(Kind::dictation, 50000, "d"), session(Kind::note, 50000, "e"),
    };
    std::vector<std::string> order;
    for (const auto& listed : RecordingFolderListing::listed(sessions)) order.push_back(listed.directoryURL.filename());
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "c"}));
}

TEST(RecordingFolderListing, TitlesAndSymbols) {
    // The title calls take no time zone, so the process zone has to be fixed for 09.10 to hold.
    testing::PinnedTimeZone zone("UTC");
    const auto memo = session(Kind::voiceMemo, 1741079400, "x");  // 2025-03-04 09:10 UTC
    EXPECT_EQ(RecordingFolderListing::title(memo, std::nullopt), "Voice memo 2025-03-04 at 09.10");
    EXPECT_EQ(RecordingFolderListing::title(memo, ""), "Voice memo 2025-03-04 at 09.10");
    // Only an empty title falls back to the date; a single space is kept as it is.
    EXPECT_EQ(RecordingFolderListing::title(memo, " "), " ");
    EXPECT_EQ(RecordingFolderListing::placeholderTitle(Date::fromUnix(1741079400)), "Recording 2025-03-04 at 09.10");
    EXPECT_EQ(RecordingKindSymbol::name(Kind::meeting), "calendar");
    EXPECT_EQ(RecordingKindSymbol::label(Kind::meeting), "Meeting");
    for (const auto kind : {Kind::note, Kind::dictation, Kind::voiceMemo}) {
        EXPECT_EQ(RecordingKindSymbol::name(kind), "waveform");
        EXPECT_EQ(RecordingKindSymbol::label(kind), "Voice Memo");
    }
}

}  // namespace
}  // namespace tovu
