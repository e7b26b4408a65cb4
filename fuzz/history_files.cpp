// libFuzzer target for the decoders that read bytes from other devices of a synced vault: the
// LZFSE decoder and the history file readers. The first byte picks the decoder; the rest is its
// input. Typed errors are the expected answer to bad input; anything else is a fault.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "TovuCore/History/HistoryDelta.h"
#include "TovuCore/History/HistoryFiles.h"
#include "TovuPlatform/base/Error.h"
#include "TovuPlatform/compression/Lzfse.h"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    try {
        switch (data[0] % 6) {
            case 0:
                tovu::platform::lzfseDecode(bytes, 1 << 22);
                break;
            case 1:
                tovu::HistoryFileFormat::decodeLoose(input);
                break;
            case 2:
                tovu::HistoryFileFormat::decodePack(input);
                break;
            case 3:
                tovu::HistoryFileFormat::looseMeta(input);
                tovu::HistoryFileFormat::packMetas(input);
                break;
            case 4:
                tovu::HistoryFileName::parse(input);
                break;
            case 5:
                if (const auto delta = tovu::HistoryDelta::decoded(input)) {
                    delta->applied(input);
                }
                break;
        }
    } catch (const tovu::Error&) {
    } catch (const nlohmann::json::exception&) {
    }
    return 0;
}
