#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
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

// The wall time a peer command took through /bin/sh; throws naming `what` when it fails.
inline double commandSeconds(const std::string& command, const std::string& what) {
    const auto started = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) throw std::runtime_error(what + " failed");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace tovu::bench
