/*
 * Gets a file's build id by running readelf and cutting out the text after its marker.
 */
#include "ReadElf.h"

#include "TovuTestSupport/Commands.h"

namespace tovu::testing {

std::string readelfBuildID(const std::filesystem::path& file) {
    const std::string output = runCommand("readelf -n '" + file.string() + "'").output;
    const std::string marker = "Build ID: ";
    const auto at = output.find(marker);
    if (at == std::string::npos) {
        return {};
    }
    const auto start = at + marker.size();
    // If nothing follows the id, find_first_of gives npos and substr takes all that is left.
    return output.substr(start, output.find_first_of(" \r\n", start) - start);
}

}  // namespace tovu::testing
