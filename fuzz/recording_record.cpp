// libFuzzer target: a recording's session record ("transcript.json") and a note's meeting front
// matter, read from hostile bytes. The first byte picks the reader; the rest is the text. A record
// that decodes must encode and decode back to the same text; a meeting read from front matter is
// written back and read again.
#include "TovuCore/Recording/MeetingFrontMatter.h"
#include "TovuCore/Recording/MemoMarkdownRenderer.h"
#include "TovuCore/Recording/VoiceMemo.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        (void)tovu::VoiceMemo::readingStatus(input);
        (void)tovu::VoiceMemo::readingEffectiveKind(input);
        const auto memo = tovu::decodeVoiceMemo(input);
        if (!memo) return 0;
        std::string encoded;
        try {
            encoded = tovu::encodeVoiceMemo(*memo);
        } catch (const std::exception&) {
            return 0;  // a date outside what ISO 8601 text can hold
        }
        const auto again = tovu::decodeVoiceMemo(encoded);
        if (!again || tovu::encodeVoiceMemo(*again) != encoded) __builtin_trap();
        (void)tovu::MemoMarkdownRenderer::render(*memo);
        (void)tovu::MemoMarkdownRenderer::renderEditableNote(*memo, "Recordings/x");
        return 0;
    }
    const tovu::NoteFrontMatter frontMatter{std::string(input)};
    const auto event = tovu::MeetingFrontMatter::event(frontMatter);
    (void)tovu::MeetingFrontMatter::removing(frontMatter);
    if (!event) return 0;
    const auto written =
        tovu::MeetingFrontMatter::applying(*event, frontMatter, tovu::platform::TimeZone::named("UTC"));
    (void)tovu::MeetingFrontMatter::event(written);
    return 0;
}
