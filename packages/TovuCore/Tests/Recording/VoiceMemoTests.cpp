/*
 * Checks how a memo's kind is settled and how kinds and track sources map to and from text. A
 * stored kind is taken as it is, and the tracks are consulted when there is none.
 */
#include "TovuCore/Recording/VoiceMemo.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Kind = VoiceMemo::Kind;
using Source = VoiceMemo::AudioTrack::Source;

VoiceMemo::AudioTrack track(Source source) {
    return {source, source == Source::system ? "them" : "me", "mic.aac", 0, {}, {}};
}

TEST(VoiceMemo, EffectiveKindFallsBackOnTheTracksOnlyWithoutAStoredKind) {
    struct Case {
        std::optional<Kind> stored;
        std::optional<std::vector<VoiceMemo::AudioTrack>> tracks;
        Kind expected;
    };
    // Adding a system track to the microphone turns a voice memo into a meeting. An empty list and
    // a missing one are treated alike. The note keeps its kind although its one track is a system
    // track.
    const Case cases[] = {
        {std::nullopt, std::vector{track(Source::microphone), track(Source::system)}, Kind::meeting},
        {std::nullopt, std::vector{track(Source::microphone)}, Kind::voiceMemo},
        {std::nullopt, std::vector<VoiceMemo::AudioTrack>{}, Kind::voiceMemo},
        {std::nullopt, std::nullopt, Kind::voiceMemo},
        {Kind::note, std::vector{track(Source::system)}, Kind::note},
        {Kind::dictation, std::nullopt, Kind::dictation},
    };
    for (const auto& c : cases) {
        VoiceMemo memo;
        memo.kind = c.stored;
        memo.audioTracks = c.tracks;
        EXPECT_EQ(memo.effectiveKind(), c.expected);
    }
}

TEST(VoiceMemo, KindsConvertToAndFromTheirRawValues) {
    // Runs over allKinds, so a kind listed there has to convert in both directions.
    for (Kind kind : VoiceMemo::allKinds) EXPECT_EQ(VoiceMemo::kindFromRawValue(VoiceMemo::rawValue(kind)), kind);
    EXPECT_EQ(VoiceMemo::rawValue(Kind::voiceMemo), "voiceMemo");
    // Lookup is exact about case, and unknown text gives no value instead of a default.
    EXPECT_EQ(VoiceMemo::kindFromRawValue("VoiceMemo"), std::nullopt);
    EXPECT_EQ(VoiceMemo::AudioTrack::sourceFromRawValue("system"), Source::system);
    EXPECT_EQ(VoiceMemo::AudioTrack::sourceFromRawValue("speaker"), std::nullopt);
}

}  // namespace
}  // namespace tovu
