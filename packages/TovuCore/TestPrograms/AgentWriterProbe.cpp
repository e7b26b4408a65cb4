// Runs a fixed mix of agent changes on a vault as a separate process, so that tests can kill it
// with SIGKILL at any durable step and then recover the vault as the next process would.
//     AgentWriterProbe setup <vault>                                      the starting files
//     AgentWriterProbe run <vault> <journal> <history> <out> <kill at>    the changes; killed at
//         the given step (counted from 1; 0 or less runs through), or at the nth pass of a named
//         step ("store.exchanged#2"; "#1" may be left out). Before change i it writes i to
//         <out>/current; a run that is not killed also writes <out>/<i>.manifest after each change
//         (0 for the start), <out>/steps, the number of steps it passed, and <out>/step-names,
//         their names one a line.
//     AgentWriterProbe manifest <vault>                                   path and SHA-256 per line
#include "TovuCore/AgentFiles/AgentSteps.h"
#include "TovuCore/AgentFiles/AgentVaultWriter.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuPlatform/fs/Files.h"

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

using namespace tovu;
using FileChange = AgentVaultWriter::FileChange;

std::string manifest(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (auto it = std::filesystem::recursive_directory_iterator(root);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        const auto name = it->path().filename().string();
        if (!name.empty() && name.front() == '.') {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        files[std::filesystem::relative(it->path(), root).string()] =
            it->is_directory() && !it->is_symlink() ? "folder" : platform::sha256Hex(platform::readFile(it->path()));
    }
    std::string text;
    for (const auto& [path, digest] : files) text += path + " " + digest + "\n";
    return text;
}

void put(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

VaultFileRevision revisionOf(const std::filesystem::path& root, const std::string& path) {
    return VaultFileRevision::bytes(platform::readFile(root / path));
}

void setup(const std::filesystem::path& root) {
    std::filesystem::create_directories(root / "notes");
    put(root / "notes" / "a.md", "---\ntitle: A\n---\nalpha\r\nline two\r\n");
    put(root / "notes" / "b.md",
        "\xEF\xBB\xBF"
        "bee without final newline");
    put(root / "data.json", "{\"k\": 1}\n");
    put(root / "latin.txt", std::string("caf\xE9\n", 5));
    put(root / "pic.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01", 20));
}

int run(const std::filesystem::path& root, const std::filesystem::path& journalFolder,
        const std::filesystem::path& historyLocal, const std::filesystem::path& out, const std::string& killAtText) {
    long killAt = 0;
    std::string killAtName;
    long killAtPass = 1;
    if (!killAtText.empty() &&
        (std::isdigit(static_cast<unsigned char>(killAtText.front())) || killAtText.front() == '-')) {
        killAt = std::atol(killAtText.c_str());
    } else {
        const auto hash = killAtText.find('#');
        killAtName = killAtText.substr(0, hash);
        if (hash != std::string::npos) killAtPass = std::atol(killAtText.c_str() + hash + 1);
    }
    long steps = 0;
    long passes = 0;
    std::string names;
    detail::setAgentStepObserver([&](std::string_view name) {
        ++steps;
        names += std::string(name) + "\n";
        if (killAt > 0 && steps == killAt) std::raise(SIGKILL);
        if (!killAtName.empty() && name == killAtName && ++passes == killAtPass) std::raise(SIGKILL);
    });
    NoteStore store(root);
    auto history = std::make_shared<NoteHistory>(root, historyLocal, std::string("probe"), "Probe");
    const auto journal = std::make_shared<AgentJournal>(journalFolder);
    AgentVaultWriter writer(root, store, journal, history, VersionCause::askVault);
    const auto turn = platform::Uuid::random();
    const std::vector<std::function<void()>> changes = {
        [&] { writer.editFile("notes/a.md", "alpha", "ALPHA", revisionOf(root, "notes/a.md"), turn); },
        [&] { writer.writeFile("notes/new.md", "new note\n", std::nullopt, turn); },
        [&] { writer.writeFile("data.json", "{\"k\": 2}\n", revisionOf(root, "data.json"), turn); },
        [&] { writer.createNote("Made", "- one", "notes", turn); },
        [&] { writer.appendToNote("notes/Made.md", "- two", turn); },
        [&] { writer.createDirectory("dir", turn); },
        [&] { writer.copyFile("pic.png", "dir/pic.png", revisionOf(root, "pic.png"), turn); },
        [&] { writer.moveFile("notes/b.md", "dir/b.md", revisionOf(root, "notes/b.md"), turn); },
        [&] { writer.deleteFile("latin.txt", revisionOf(root, "latin.txt"), turn); },
        [&] {
            (void)writer.applyFileChanges(
                {FileChange::edit("notes/a.md", "ALPHA", "Alpha", revisionOf(root, "notes/a.md")),
                 FileChange::write("notes/c.md", "see\n", std::nullopt),
                 FileChange::remove("data.json", revisionOf(root, "data.json"))},
                turn);
        },
        [&] {
            try {
                (void)writer.applyFileChanges(
                    {FileChange::write("notes/new.md", "batch\n", revisionOf(root, "notes/new.md")),
                     FileChange::move("pic.png", "dir/moved.png", revisionOf(root, "pic.png"))},
                    turn, []() -> std::vector<FileChange> { throw std::runtime_error("follow-up failed"); });
            } catch (const std::runtime_error&) {
            }
        },
        [&] { (void)writer.undoLast(); },
        // A move whose follow-up rewrites the notes that link to the moved one, as link carrying does.
        [&] {
            (void)writer.applyFileChanges(
                {FileChange::move("notes/c.md", "notes/see.md", revisionOf(root, "notes/c.md"))}, turn, [&] {
                    return std::vector<FileChange>{
                        FileChange::write("notes/a.md", "links [[see]]\n", revisionOf(root, "notes/a.md")),
                        FileChange::write("notes/Made.md", "- [[see]]\n", revisionOf(root, "notes/Made.md"))};
                });
        },
    };
    const bool runsThrough = killAt <= 0 && killAtName.empty();
    if (runsThrough) put(out / "0.manifest", manifest(root));
    for (std::size_t index = 0; index < changes.size(); ++index) {
        put(out / "current", std::to_string(index + 1));
        changes[index]();
        if (runsThrough) put(out / (std::to_string(index + 1) + ".manifest"), manifest(root));
    }
    history->flush();
    if (runsThrough) {
        put(out / "steps", std::to_string(steps));
        put(out / "step-names", names);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "setup" && argc == 3) {
            setup(argv[2]);
            return 0;
        }
        if (command == "manifest" && argc == 3) {
            std::cout << manifest(argv[2]);
            return 0;
        }
        if (command == "run" && argc == 7) return run(argv[2], argv[3], argv[4], argv[5], argv[6]);
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return 2;
}
