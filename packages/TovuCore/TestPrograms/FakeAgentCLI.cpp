// Stands in for the outside agents' command lines (linked as "claude" and "codex") in the plug-in
// host tests. Each call appends its argument vector as one JSON line to $HOME/.fake-<name>/calls.jsonl
// and keeps the marketplace and the installed plug-ins in state.json beside it. config.json there
// scripts it: "banner" (printed before a listing), "listing" (printed in place of the real one),
// "fail" (command lines that exit 1 after two lines of output), "hang" (command lines that never end).
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

json readJSON(const fs::path& path, json fallback) {
    std::ifstream in(path);
    if (!in) {
        return fallback;
    }
    try {
        return json::parse(in);
    } catch (const json::exception&) {
        return fallback;
    }
}

void writeJSON(const fs::path& path, const json& value) {
    fs::path temporary = path.string() + ".new";
    std::ofstream(temporary) << value.dump();
    fs::rename(temporary, path);
}

int fail(const std::string& message) {
    std::cerr << "error: " << message << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string name = fs::path(argv[0]).filename().string();
    const char* home = std::getenv("HOME");
    if (home == nullptr) {
        return fail("no HOME");
    }
    const fs::path folder = fs::path(home) / (".fake-" + name);
    fs::create_directories(folder);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::ofstream(folder / "calls.jsonl", std::ios::app) << json(arguments).dump() << "\n";

    std::string line;
    for (const std::string& argument : arguments) {
        line += (line.empty() ? "" : " ") + argument;
    }
    const json config = readJSON(folder / "config.json", json::object());
    for (const json& hang : config.value("hang", json::array())) {
        if (hang == line) {
            std::cout << "working on " << line << std::endl;
            while (true) {
                ::pause();
            }
        }
    }
    for (const json& failing : config.value("fail", json::array())) {
        if (failing == line) {
            std::cout << "checking " << line << "\n";
            return fail(line + " was refused");
        }
    }

    json state = readJSON(folder / "state.json", json{{"marketplace", nullptr}, {"plugins", json::object()}});
    auto version = [&](const char* manifest) -> std::string {
        if (!state["marketplace"].is_string()) {
            return "";
        }
        json read =
            readJSON(fs::path(state["marketplace"].get<std::string>()) / "tovu" / manifest / "plugin.json", json());
        return read.is_object() && read["version"].is_string() ? read["version"].get<std::string>() : "";
    };
    const bool claude = name == "claude";
    const char* manifest = claude ? ".claude-plugin" : ".codex-plugin";
    json& plugins = state["plugins"];
    const std::string id = arguments.size() > 2 ? arguments[2] : "";

    if (line == "plugin list --json") {
        if (config.contains("banner")) {
            std::cout << config["banner"].get<std::string>() << "\n";
        }
        if (config.contains("listing")) {
            std::cout << config["listing"].get<std::string>() << "\n";
            return 0;
        }
        json entries = json::array();
        for (const auto& [plugin, installed] : plugins.items()) {
            entries.push_back({{claude ? "id" : "pluginId", plugin}, {"version", installed}, {"enabled", true}});
        }
        std::cout << (claude ? entries : json{{"installed", entries}}).dump(2) << "\n";
        return 0;
    }
    if (arguments.size() == 4 && line.starts_with("plugin marketplace add ")) {
        if (!fs::is_directory(arguments[3])) {
            return fail("no marketplace at " + arguments[3]);
        }
        state["marketplace"] = arguments[3];
    } else if (claude && line == "plugin marketplace update tovu") {
        if (!state["marketplace"].is_string()) {
            return fail("marketplace tovu is not known");
        }
    } else if (line == "plugin marketplace remove tovu") {
        state["marketplace"] = nullptr;
    } else if (arguments.size() == 3 && ((claude && arguments[1] == "install") || (!claude && arguments[1] == "add"))) {
        if (plugins.contains(id)) {
            return fail(id + " is already installed");
        }
        if (id != "tovu@tovu" || version(manifest).empty()) {
            return fail(id + " is not in a known marketplace");
        }
        plugins[id] = version(manifest);
    } else if (claude && arguments.size() == 3 && arguments[1] == "update") {
        if (!plugins.contains(id)) {
            return fail(id + " is not installed");
        }
        plugins[id] = version(manifest);
    } else if (arguments.size() == 3 && arguments[1] == (claude ? "uninstall" : "remove")) {
        if (!plugins.contains(id)) {
            return fail(id + " is not installed");
        }
        plugins.erase(id);
    } else {
        std::cerr << "usage: " << name << " plugin <command>\n";
        return 2;
    }
    writeJSON(folder / "state.json", state);
    std::cout << "done: " << line << "\n";
    return 0;
}
