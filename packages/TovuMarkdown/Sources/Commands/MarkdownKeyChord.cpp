/*
 * Builds, stores and hashes key chords. The constructor lowercases the key and maps a shifted
 * digit back to its digit, so a chord typed either way compares by the same key. The JSON
 * functions share two templates that serve both the plain and the ordered JSON type.
 */
#include "TovuMarkdown/Commands/MarkdownKeyChord.h"

#include "TovuPlatform/text/CaseMapping.h"

#include <nlohmann/json.hpp>

namespace tovu {

namespace {

template <typename Json>
void write(Json& json, const MarkdownKeyChord& chord) {
    json = Json::object();
    json["key"] = chord.key;
    json["command"] = chord.command;
    json["shift"] = chord.shift;
    json["option"] = chord.option;
    json["control"] = chord.control;
}

template <typename Json>
void read(const Json& json, MarkdownKeyChord& chord) {
    // Fields are read into a temporary, so a missing or mistyped one throws and leaves the
    // caller's chord as it was.
    MarkdownKeyChord made;
    made.key = json.at("key").template get<std::string>();
    made.command = json.at("command").template get<bool>();
    made.shift = json.at("shift").template get<bool>();
    made.option = json.at("option").template get<bool>();
    made.control = json.at("control").template get<bool>();
    chord = std::move(made);
}

}  // namespace

MarkdownKeyChord::MarkdownKeyChord(std::string_view key, bool command, bool shift, bool option, bool control)
    : key(unshifted(platform::lowercased(key))), command(command), shift(shift), option(option), control(control) {}

std::string MarkdownKeyChord::unshifted(std::string_view key) {
    // The position of each symbol is its digit on a US keyboard: ")" at 0 gives "0" and "*" at 8
    // gives "8".
    static constexpr std::string_view shifted = ")!@#$%^&*(";
    if (key.size() == 1) {
        if (const auto digit = shifted.find(key.front()); digit != std::string_view::npos) {
            return std::string(1, static_cast<char>('0' + digit));
        }
    }
    return std::string(key);
}

void to_json(nlohmann::json& json, const MarkdownKeyChord& chord) { write(json, chord); }
void to_json(nlohmann::ordered_json& json, const MarkdownKeyChord& chord) { write(json, chord); }
void from_json(const nlohmann::json& json, MarkdownKeyChord& chord) { read(json, chord); }
void from_json(const nlohmann::ordered_json& json, MarkdownKeyChord& chord) { read(json, chord); }

}  // namespace tovu

std::size_t std::hash<tovu::MarkdownKeyChord>::operator()(const tovu::MarkdownKeyChord& chord) const noexcept {
    // Each modifier has its own bit, so the 16 combinations give distinct values from 0 to 15.
    const std::size_t flags =
        (chord.command ? 1U : 0U) | (chord.shift ? 2U : 0U) | (chord.option ? 4U : 0U) | (chord.control ? 8U : 0U);
    return std::hash<std::string>()(chord.key) * 31 + flags;
}
