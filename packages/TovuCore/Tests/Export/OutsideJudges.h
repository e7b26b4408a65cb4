#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::testing {

// Helpers for the tests that hand an exported file to a program outside the project (a browser,
// an office suite, PDF tools) and judge what it made of it.

// The path in single quotes for /bin/sh.
std::string shellQuoted(const std::filesystem::path& path);

// Whether a program of that name is on PATH.
bool haveProgram(std::string_view name);

// Headless Chromium's command line up to its action flags, with a fresh profile in `profile`: the
// network-quiet flags it needs on a closed machine, and --no-sandbox only when running as root
// (Chromium refuses to start as root with its sandbox; users are never root).
std::string chromiumCommand(const std::filesystem::path& profile);

// pandoc_structure.py beside these tests: reads `pandoc -t json` on stdin and prints the structure
// it kept (headings, list starts, alignments, strikeouts, links, pictures) as one JSON line.
std::filesystem::path pandocStructureScript();

// The text pdftotext reads from a PDF, all pages, line by line as laid out ("" when it fails).
std::string pdfText(const std::filesystem::path& pdf);

// With TOVU_JUDGE_PICTURES naming a folder, a copy of the picture is put there under `name`, so
// that a person can look at what the outside program drew. Without it nothing happens.
void keepForLooking(const std::filesystem::path& picture, const std::string& name);

// A picture's pixels as 8-bit sRGB, row by row, three bytes a pixel.
struct Raster {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};
Raster loadRaster(const std::filesystem::path& picture);

// Compares a text the export made with the reviewed file of that name in Golden/ beside these
// tests. TOVU_UPDATE_GOLDENS=1 writes the file anew instead (review the difference before
// committing it).
void expectGolden(const std::string& text, const std::string& name);

// Whether each text appears in `text`, each after the one before it.
bool appearInOrder(std::string_view text, const std::vector<std::string>& pieces);

}  // namespace tovu::testing
