#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>
#include <string>

namespace tovu::bench {

// What a peer program printed on standard output; none when it could not start or did not exit
// with 0. Runs through /bin/sh.
inline std::optional<std::string> commandOutput(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    if (::pclose(pipe) != 0) return std::nullopt;
    return output;
}

// What a peer program printed, read as JSON; null when it failed or printed something else.
inline nlohmann::json commandJson(const std::string& command) {
    const auto output = commandOutput(command);
    if (!output) return nullptr;
    try {
        return nlohmann::json::parse(*output);
    } catch (const nlohmann::json::exception&) {
        return nullptr;
    }
}

}  // namespace tovu::bench
