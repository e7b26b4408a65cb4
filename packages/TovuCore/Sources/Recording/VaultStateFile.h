#pragma once

#include "TovuPlatform/json/JsonParsing.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string_view>

namespace tovu {

// The small JSON files a vault keeps in its state folder, which load whole and never fail.
namespace VaultStateFile {

// What reading found: nothing, something that did not parse within the limits, or a document.
struct Reading {
    bool exists = false;
    std::optional<nlohmann::json> document;
};

// Reads a regular file (symbolic links are followed, other kinds are unreadable) up to the
// limits. Never throws.
Reading read(const std::filesystem::path& file, platform::JsonLimits limits);

// Moves the file to the first free "<name>.unreadable" name beside it ("<name> 2.unreadable" next),
// so that a save never writes over what could not be read. Throws the file error.
void setAside(const std::filesystem::path& file);

}  // namespace VaultStateFile

}  // namespace tovu
