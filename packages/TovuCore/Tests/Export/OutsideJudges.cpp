/*
 * Runs outside programs through the shell and brings pictures and text into memory for tests to
 * judge. Commands are built as strings, with shellQuoted protecting the paths in them, and answers
 * come back as text or as a Raster. Checks inside the helpers use EXPECT, so a failure is recorded
 * while the helper carries on.
 */
#include "OutsideJudges.h"

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <vips/vips8>

#include <cstdlib>
#include <fstream>

namespace tovu::testing {

namespace fs = std::filesystem;

std::string shellQuoted(const fs::path& path) {
    std::string quoted = "'";
    for (const char c : path.string()) {
        if (c == '\'') {
            // Closes the quotes, adds an escaped quote and opens them again: it's becomes
            // 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

bool haveProgram(std::string_view name) {
    return runCommand("command -v '" + std::string(name) + "' >/dev/null 2>&1").succeeded;
}

std::string chromiumCommand(const fs::path& profile) {
    std::string command =
        "chromium --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking "
        "--disable-component-update --disable-sync --hide-scrollbars --user-data-dir=" +
        shellQuoted(profile);
    if (::geteuid() == 0) command += " --no-sandbox";
    return command;
}

fs::path pandocStructureScript() { return sourceRoot() / "packages/TovuCore/Tests/Export/pandoc_structure.py"; }

std::string pdfText(const fs::path& pdf) {
    return runCommand("pdftotext -layout " + shellQuoted(pdf) + " - 2>/dev/null").output;
}

void keepForLooking(const fs::path& picture, const std::string& name) {
    const char* folder = std::getenv("TOVU_JUDGE_PICTURES");
    if (folder == nullptr || *folder == '\0') return;
    std::error_code error;
    fs::create_directories(folder, error);
    // Overwrites `error` from the line before, so a folder that could not be made shows up as a
    // failed copy.
    fs::copy_file(picture, fs::path(folder) / name, fs::copy_options::overwrite_existing, error);
    EXPECT_FALSE(error) << error.message();
}

Raster loadRaster(const fs::path& picture) {
    static const bool started = VIPS_INIT("tovu-tests") == 0;
    EXPECT_TRUE(started);
    auto image = vips::VImage::new_from_file(picture.c_str()).colourspace(VIPS_INTERPRETATION_sRGB);
    // Transparent pixels turn white here, and the alpha band goes away.
    if (image.has_alpha()) image = image.flatten(vips::VImage::option()->set("background", 255.0));
    image = image.extract_band(0, vips::VImage::option()->set("n", 3)).cast(VIPS_FORMAT_UCHAR);
    Raster raster;
    raster.width = image.width();
    raster.height = image.height();
    std::size_t size = 0;
    // libvips allocates this buffer and leaves it to the caller, so it is copied into the raster
    // before g_free.
    void* memory = image.write_to_memory(&size);
    raster.rgb.assign(static_cast<std::uint8_t*>(memory), static_cast<std::uint8_t*>(memory) + size);
    g_free(memory);
    return raster;
}

void expectGolden(const std::string& text, const std::string& name) {
    const fs::path golden = sourceRoot() / "packages/TovuCore/Tests/Export/Golden" / name;
    // The variable only has to be set, even to nothing. The temporary stream closes at the end of
    // this statement, so the comparison below reads the finished file.
    if (std::getenv("TOVU_UPDATE_GOLDENS")) std::ofstream(golden, std::ios::binary) << text;
    EXPECT_EQ(text, readFile(golden)) << name;
}

bool appearInOrder(std::string_view text, const std::vector<std::string>& pieces) {
    std::size_t from = 0;
    for (const auto& piece : pieces) {
        const std::size_t at = text.find(piece, from);
        if (at == std::string_view::npos) return false;
        // Searching on from the end of the match keeps pieces from overlapping: "ab", "b" is not
        // found in "ab".
        from = at + piece.size();
    }
    return true;
}

}  // namespace tovu::testing
