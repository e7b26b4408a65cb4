/*
 * Keeps one short id for this machine in a JSON file next to the hardware identity it was made
 * for. `identifier` reuses the stored id when the hardware matches and `isValid` accepts it;
 * otherwise it mints a new one and tries to store it.
 */
#include "TovuCore/History/HistoryDevice.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <nlohmann/json.hpp>

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuPlatform/crypto/Random.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuPlatform/machine/MachineIdentity.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Utf.h"

namespace tovu {

namespace {

// Has 32 characters, which divides 2^64 evenly, so the modulo in `mint` favours none of them.
// Another length would bring a slight bias.
constexpr std::string_view alphabet = "abcdefghijkmnpqrstuvwxyz23456789";
constexpr std::string_view fileName = "history-device.json";

bool isLetterOrNumber(UChar32 scalar) {
    const auto mask = U_GET_GC_MASK(scalar);
    // Marks continue the letter or number they follow within one character.
    return (mask & (U_GC_L_MASK | U_GC_N_MASK | U_GC_M_MASK)) != 0;
}

}  // namespace

std::string HistoryDevice::identifier(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / fileName;
    const std::string hardware = hardwareKey();
    try {
        const nlohmann::json stored = platform::parseJson(platform::readFile(file));
        auto id = stored.at("id").get<std::string>();
        // A missing key or a value of the wrong type throws and ends in the same place as a
        // mismatch: a new id is minted.
        if (stored.at("hardware").get<std::string>() == hardware && isValid(id)) {
            return id;
        }
    } catch (const std::exception&) {
        // Missing, unreadable or not ours: a new id replaces it.
    }
    std::string id = mint();
    try {
        // Machine-local state outside the vault is private to the user.
        platform::createDirectories(folder, 0700);
        platform::writeFileAtomically(file, nlohmann::json{{"id", id}, {"hardware", hardware}}.dump(), 0600);
    } catch (const std::exception& error) {
        TovuLog::vault().error("Could not keep this device's history name: {}",
                               platform::publicValue(std::string(error.what())));
    }
    // Returned even when storing failed; while the file cannot be kept, a later call yields a
    // different id.
    return id;
}

std::string HistoryDevice::mint() {
    std::string id;
    for (int i = 0; i < 10; ++i) {
        std::array<std::uint8_t, 8> bytes{};
        platform::fillRandom(bytes);
        std::uint64_t value = 0;
        for (const std::uint8_t byte : bytes) {
            value = value << 8 | byte;
        }
        id.push_back(alphabet[value % alphabet.size()]);
    }
    return id;
}

bool HistoryDevice::isValid(std::string_view id) {
    if (id.empty() || !platform::isWellFormedUTF8(id) || platform::graphemeCount(id) > 32) {
        return false;
    }
    std::int32_t offset = 0;
    const auto length = static_cast<std::int32_t>(id.size());
    bool first = true;
    while (offset < length) {
        UChar32 scalar = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(id.data()), offset, length, scalar);
        // A mark has to follow something: "e" plus U+0301 passes as one character, U+0301 at the
        // start does not. Dots are refused too, which matters because `HistoryFileName::parse`
        // splits file names at dots and expects five pieces.
        if (!isLetterOrNumber(scalar) || (first && (U_GET_GC_MASK(scalar) & U_GC_M_MASK) != 0)) {
            return false;
        }
        first = false;
    }
    return true;
}

std::string HistoryDevice::hardwareKey() { return platform::machineIdentifier().value_or("mac"); }

}  // namespace tovu
