// libFuzzer target: a chat file from a synced vault, read from hostile bytes line by line. The fast
// line reader must agree with the general JSON parser on every line (the same value, or both
// refusing it). Every line that decodes must encode to one line that decodes to the same record
// and encodes to the same text again; the reader applies them all (retractions, later headers)
// without failing.
#include "TovuCore/AgentChat/ChatRecords.h"
#include "TovuPlatform/json/JsonParsing.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    tovu::ChatFileReader reader;
    while (!rest.empty()) {
        const auto feed = rest.find('\n');
        const auto line = rest.substr(0, feed);
        rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
        std::optional<nlohmann::json> fast, general;
        try {
            fast = tovu::parseChatLine(line);
        } catch (...) {
        }
        try {
            general = tovu::platform::parseJson(line);
        } catch (...) {
        }
        if (fast != general) __builtin_trap();
        const auto record = tovu::decodeChatRecord(line);
        if (!record) continue;
        const auto encoded = tovu::chatRecordLine(*record);
        if (encoded.empty() || encoded.back() != '\n' || encoded.find('\n') != encoded.size() - 1) __builtin_trap();
        const auto again = tovu::decodeChatRecord(encoded);
        if (!again || !(*again == *record) || tovu::chatRecordLine(*again) != encoded) __builtin_trap();
        reader.apply(*record);
    }
    (void)std::move(reader).finish("/vault/Chats/x.jsonl", "Chats/x.jsonl");
    return 0;
}
