#include "TovuCore/Recording/VoiceMemo.h"

#include <algorithm>

namespace tovu {

std::string_view VoiceMemo::rawValue(Kind kind) {
    switch (kind) {
    case Kind::note: return "note";
    case Kind::dictation: return "dictation";
    case Kind::voiceMemo: return "voiceMemo";
    case Kind::meeting: return "meeting";
    }
    return "note";
}

std::optional<VoiceMemo::Kind> VoiceMemo::kindFromRawValue(std::string_view raw) {
    for (Kind kind : allKinds) {
        if (rawValue(kind) == raw) return kind;
    }
    return std::nullopt;
}

std::string_view VoiceMemo::AudioTrack::rawValue(Source source) {
    return source == Source::system ? "system" : "microphone";
}

std::optional<VoiceMemo::AudioTrack::Source> VoiceMemo::AudioTrack::sourceFromRawValue(std::string_view raw) {
    if (raw == "microphone") return Source::microphone;
    if (raw == "system") return Source::system;
    return std::nullopt;
}

VoiceMemo::Kind VoiceMemo::effectiveKind() const {
    if (kind) return *kind;
    const bool capturedSystemAudio =
        audioTracks && std::any_of(audioTracks->begin(), audioTracks->end(),
                                   [](const AudioTrack& track) { return track.source == AudioTrack::Source::system; });
    return capturedSystemAudio ? Kind::meeting : Kind::voiceMemo;
}

}  // namespace tovu
