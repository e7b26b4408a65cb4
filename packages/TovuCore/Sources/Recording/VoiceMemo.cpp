#include "TovuCore/Recording/VoiceMemo.h"

#include "TovuPlatform/json/JsonParsing.h"

#include <nlohmann/json.hpp>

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

std::optional<VoiceMemo::Status> VoiceMemo::statusFromRawValue(std::string_view raw) {
    if (raw == "recording") return Status::recording;
    if (raw == "transcribing") return Status::transcribing;
    if (raw == "completed") return Status::completed;
    if (raw == "failed") return Status::failed;
    return std::nullopt;
}

std::optional<VoiceMemo::Origin> VoiceMemo::originFromRawValue(std::string_view raw) {
    if (raw == "shareSheet") return Origin::shareSheet;
    if (raw == "take") return Origin::take;
    return std::nullopt;
}

std::optional<VoiceMemo> VoiceMemo::readingStatus(std::string_view recordJSON) {
    try {
        const nlohmann::json record = platform::parseJson(recordJSON);
        const auto status = statusFromRawValue(record.at("status").get<std::string>());
        if (!status) return std::nullopt;
        VoiceMemo memo;
        memo.status = *status;
        if (const auto notePath = record.find("notePath"); notePath != record.end() && !notePath->is_null()) {
            memo.notePath = notePath->get<std::string>();
        }
        if (const auto origin = record.find("origin"); origin != record.end() && !origin->is_null()) {
            memo.origin = originFromRawValue(origin->get<std::string>());
            if (!memo.origin) return std::nullopt;
        }
        return memo;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace tovu
