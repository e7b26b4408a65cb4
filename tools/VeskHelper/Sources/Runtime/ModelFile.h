#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tovu::vesk {

// Files of a model folder come from outside: a name may stand for a FIFO or a device, a JSON
// file may nest without end or be far too large. These read them with bounds.

// Opens `path` for reading without blocking on a FIFO or a device, and keeps it open only when it
// is a regular file. Returns the descriptor and the file's size, or nothing with `problem` set to
// the reason ("it does not exist", "it is not a regular file", ...).
struct OpenedFile {
    int descriptor = -1;
    std::size_t size = 0;
};
std::optional<OpenedFile> openRegularFile(const std::filesystem::path& path, std::string& problem);

// The JSON of a model file, parsed with bounds on size and nesting. Nothing, with `problem` set,
// when the file is missing, is no regular file, cannot be read, is larger than `maximumBytes`,
// nests too deeply or is no JSON.
std::optional<nlohmann::json> readModelJson(const std::filesystem::path& path, std::size_t maximumBytes,
                                            std::string& problem);

// Bounds of the JSON files that a model folder holds.
constexpr std::size_t smallJsonBytes = 16u << 20;       // configuration and weight index
constexpr std::size_t tokenizerJsonBytes = 128u << 20;  // tokenizer.json
constexpr std::size_t jsonDepth = 128;

// A short description of a JSON value for a message: a string quoted and cut to a few dozen
// characters, any other value by its kind. Never walks into the value.
std::string describe(const nlohmann::json& value);
// A name from a model file, cut for a message.
std::string shortName(const std::string& name);

// The string at `key` of an object; empty when `json` is no object or the value no string.
const std::string& stringAt(const nlohmann::json& json, const char* key);
// The boolean at `key` of an object, else `fallback`.
bool flagAt(const nlohmann::json& json, const char* key, bool fallback);
// The value at `key` of an object, or nothing; no copy is made.
const nlohmann::json* find(const nlohmann::json& json, const char* key);

}  // namespace tovu::vesk
