/*
 * Pins how lists of notes are ordered and narrowed. A sort order is a key with a direction that
 * can be stored as JSON and changed by selecting a key; the ordering functions apply it to notes,
 * taking recording dates from a separate map. The kind filter then keeps notes or recording
 * sessions of one capture kind, with the kinds of notes supplied in a map as well. The tests that
 * sort pin zone and locale, because the sorting call takes neither.
 */
#include "TovuCore/Notes/NoteSortOrder.h"
#include "TovuCore/Recording/NoteKindFilter.h"

#include "TovuTestSupport/PinnedTimeZone.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovu {
namespace {

// Builds a note at a path relative to the vault; times are Unix seconds, so small numbers are
// enough to set an order.
NoteFile note(const std::string& path, double modified, double created = 0) {
    return NoteFile("/vault/" + path, path, Date::fromUnix(modified), Date::fromUnix(created));
}

// Reduces notes to their paths, so a failed comparison shows the order at a glance.
std::vector<std::string> paths(const std::vector<NoteFile>& notes) {
    std::vector<std::string> result;
    for (const auto& n : notes) result.push_back(n.relativePath);
    return result;
}

TEST(NoteSortOrder, CodesAsKeyAndDirection) {
    // ordered_json keeps the order in which fields were written. A plain json object sorts its
    // keys, which would put isAscending before key and break this comparison.
    EXPECT_EQ(nlohmann::ordered_json(NoteSortOrder::defaultOrder).dump(), R"({"key":"modified","isAscending":false})");
    const auto created = nlohmann::json::parse(R"({"isAscending":true,"key":"created"})").get<NoteSortOrder>();
    EXPECT_EQ(created, (NoteSortOrder{NoteSortKey::created, true}));
    // Reading is strict: an unknown key, a missing direction and the number 1 in place of a
    // boolean all throw instead of falling back to a default.
    EXPECT_THROW(nlohmann::json::parse(R"({"key":"size","isAscending":true})").get<NoteSortOrder>(),
                 nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json::parse(R"({"key":"title"})").get<NoteSortOrder>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json::parse(R"({"key":"title","isAscending":1})").get<NoteSortOrder>(),
                 nlohmann::json::exception);
    EXPECT_EQ(NoteSortKeys::label(NoteSortKey::recorded), "Date Recorded");
    EXPECT_EQ(NoteSortKeys::directionLabel(NoteSortKey::title, false), "Z to A");
    EXPECT_EQ(NoteSortKeys::directionLabel(NoteSortKey::created, true), "Oldest First");
}

TEST(NoteSortOrder, SelectingFlipsOrStartsInThePreferredDirection) {
    // Selecting the key already in use flips the direction, here from the default newest first to
    // oldest first.
    NoteSortOrder order = NoteSortOrder::defaultOrder.selecting(NoteSortKey::modified);
    EXPECT_EQ(order, (NoteSortOrder{NoteSortKey::modified, true}));
    order = order.selecting(NoteSortKey::title);
    // A key that was not in use starts in its own preferred direction: ascending for titles,
    // descending for recording dates.
    EXPECT_EQ(order, (NoteSortOrder{NoteSortKey::title, true}));
    order = order.selecting(NoteSortKey::title);
    EXPECT_EQ(order, (NoteSortOrder{NoteSortKey::title, false}));
    EXPECT_EQ(order.selecting(NoteSortKey::recorded), (NoteSortOrder{NoteSortKey::recorded, false}));
}

TEST(NoteSortOrder, SearchOrdersCarryASortOrderOrRelevance) {
    // Relevance has no key or direction, so callers must expect nullopt here.
    EXPECT_EQ(NoteSearchOrder::relevance().order(), std::nullopt);
    EXPECT_EQ(NoteSearchOrder::sorted(NoteSortOrder::defaultOrder).order(), NoteSortOrder::defaultOrder);
    EXPECT_NE(NoteSearchOrder::sorted(NoteSortOrder::defaultOrder), NoteSearchOrder::relevance());
    EXPECT_EQ(NoteSearchOrder::relevance(), NoteSearchOrder::relevance());
}

TEST(NoteOrdering, SortsByDatesWithTitleAndPathTieBreaks) {
    tovu::testing::PinnedTimeZone zone("UTC", "en_US");
    // Four notes share the time 10, so their order comes from the tie-breaks alone: title without
    // regard to case, then path for the two called Same.
    const std::vector<NoteFile> notes{note("b/Same.md", 10), note("Zeta.md", 10), note("a/Same.md", 10),
                                      note("alpha.md", 10),  note("Old.md", 1),   note("New.md", 99)};
    EXPECT_EQ(paths(NoteOrdering::sorted(notes, {NoteSortKey::modified, false}, {})),
              (std::vector<std::string>{"New.md", "alpha.md", "a/Same.md", "b/Same.md", "Zeta.md", "Old.md"}));
    // The direction turns only the dates around. The four tied notes keep the order they had
    // above, so reversing the whole descending result would be wrong.
    EXPECT_EQ(paths(NoteOrdering::sorted(notes, {NoteSortKey::modified, true}, {})),
              (std::vector<std::string>{"Old.md", "alpha.md", "a/Same.md", "b/Same.md", "Zeta.md", "New.md"}));
    EXPECT_TRUE(NoteOrdering::sorted({}, NoteSortOrder::defaultOrder, {}).empty());
}

TEST(NoteOrdering, SortsTitlesAsAFileBrowserDoes) {
    tovu::testing::PinnedTimeZone zone("UTC", "en_US");
    const std::vector<NoteFile> notes{note("Note 10.md", 0), note("Banana.md", 0), note("Note 2.md", 0),
                                      note("apple.md", 0)};
    // Numbers inside titles are compared by value, which puts 2 before 10, and case is ignored,
    // which puts apple before Banana. A plain byte comparison would get both pairs the other way
    // round.
    EXPECT_EQ(paths(NoteOrdering::sorted(notes, {NoteSortKey::title, true}, {})),
              (std::vector<std::string>{"apple.md", "Banana.md", "Note 2.md", "Note 10.md"}));
    EXPECT_EQ(paths(NoteOrdering::sorted(notes, {NoteSortKey::title, false}, {})),
              (std::vector<std::string>{"Note 10.md", "Note 2.md", "Banana.md", "apple.md"}));
}

TEST(NoteOrdering, RecordedNotesLeadInBothDirections) {
    tovu::testing::PinnedTimeZone zone("UTC", "en_US");
    // rec-early.md has a later modification time than rec-late.md but an earlier recording, so the
    // expected order can only come from the map.
    const std::vector<NoteFile> notes{note("plain-old.md", 1), note("rec-early.md", 5), note("plain-new.md", 9),
                                      note("rec-late.md", 2)};
    // Keyed by path relative to the vault; a note without an entry counts as not recorded.
    const std::map<std::string, Date> recorded{{"rec-early.md", Date::fromUnix(100)},
                                               {"rec-late.md", Date::fromUnix(200)}};
    EXPECT_EQ(paths(NoteOrdering::sorted(notes, {NoteSortKey::recorded, false}, recorded)),
              (std::vector<std::string>{"rec-late.md", "rec-early.md", "plain-new.md", "plain-old.md"}));
    // The direction applies to the recorded notes only. Those without a recording stay behind
    // them, newest modification first, in both directions.
    EXPECT_EQ(paths(NoteOrdering::sorted(notes, {NoteSortKey::recorded, true}, recorded)),
              (std::vector<std::string>{"rec-early.md", "rec-late.md", "plain-new.md", "plain-old.md"}));
}

TEST(NoteKindFilter, KeepsOnlyTheChosenCaptureKind) {
    // none.md is left out of the kinds on purpose, to cover a note whose kind is unknown.
    const std::vector<NoteFile> notes{note("m.md", 0), note("v.md", 0), note("d.md", 0), note("none.md", 0)};
    const std::map<std::string, VoiceMemo::Kind> kinds{
        {"m.md", VoiceMemo::Kind::meeting}, {"v.md", VoiceMemo::Kind::voiceMemo}, {"d.md", VoiceMemo::Kind::dictation}};
    EXPECT_EQ(paths(NoteKindFilters::notes(NoteKindFilter::meetings, notes, kinds)), std::vector<std::string>{"m.md"});
    EXPECT_EQ(paths(NoteKindFilters::notes(NoteKindFilter::voiceMemos, notes, kinds)),
              std::vector<std::string>{"v.md"});
    // The filter for all kinds keeps the input order and also the note without a kind.
    EXPECT_EQ(paths(NoteKindFilters::notes(NoteKindFilter::all, notes, kinds)), paths(notes));
    // Kinds can be looked up by note id as well as by path; notes[1] is v.md.
    const std::unordered_map<platform::Uuid, VoiceMemo::Kind> byID{{notes[1].id, VoiceMemo::Kind::voiceMemo}};
    EXPECT_EQ(paths(NoteKindFilters::notes(NoteKindFilter::voiceMemos, notes, byID)), std::vector<std::string>{"v.md"});

    const auto session = [](std::vector<VoiceMemo::AudioTrack::Source> sources) {
        VoiceMemoSession result;
        // The track list is optional and must be created before tracks are added. Called with no
        // sources, this leaves a list that is present but empty.
        result.memo.audioTracks.emplace();
        for (auto source : sources) result.memo.audioTracks->push_back({source, "", "", 0, {}, {}});
        return result;
    };
    using Source = VoiceMemo::AudioTrack::Source;
    // The sessions differ only in their tracks. Microphone and system audio together make a
    // meeting; the microphone alone or no track at all counts as a voice memo, hence one and two
    // results.
    const std::vector<VoiceMemoSession> sessions{session({Source::microphone, Source::system}),
                                                 session({Source::microphone}), session({})};
    EXPECT_EQ(NoteKindFilters::recordings(NoteKindFilter::meetings, sessions).size(), 1u);
    EXPECT_EQ(NoteKindFilters::recordings(NoteKindFilter::voiceMemos, sessions).size(), 2u);

    // An unknown kind passes only when nothing is being filtered.
    EXPECT_TRUE(NoteKindFilters::includes(NoteKindFilter::all, std::nullopt));
    EXPECT_FALSE(NoteKindFilters::includes(NoteKindFilter::meetings, std::nullopt));
    // JSON holds the enumerator's name, so a display text such as "Voice Memos" is rejected.
    EXPECT_EQ(nlohmann::json(NoteKindFilter::voiceMemos).dump(), "\"voiceMemos\"");
    EXPECT_THROW(nlohmann::json("Voice Memos").get<NoteKindFilter>(), nlohmann::json::exception);
    EXPECT_FALSE(NoteKindFilters::isFiltering(NoteKindFilters::defaultFilter));
}

}  // namespace
}  // namespace tovu
