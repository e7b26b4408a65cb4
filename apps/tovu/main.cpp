// tovu mcp: the MCP server for outside agent programs over standard input and output. An outside
// agent starts it (through the link the plug-in installer keeps, or as registered by hand); it
// serves the user's vaults until its input ends. It writes only protocol messages to standard
// output and only failures to standard error.
#include "TovuCore/AgentBridge/OutsideAgentProcess.h"
#include "TovuCore/AgentBridge/OutsideAgentVaults.h"
#include "TovuCore/AgentBridge/TovuMCPServer.h"
#include "TovuCore/AgentChat/AgentChangeRequest.h"
#include "TovuCore/Session/VaultSession.h"
#include "TovuPlatform/defaults/UserDefaults.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

namespace {

constexpr int historySlots = 8;
constexpr std::size_t lineLimit = 64 * 1024 * 1024;

void writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // the outside program stopped reading; it will see the end of our output
        }
        bytes.remove_prefix(std::size_t(written));
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tovu;
    if (argc != 2 || std::string_view(argv[1]) != "mcp") {
        std::cerr << "usage: tovu mcp\n";
        return 64;
    }
    ::signal(SIGPIPE, SIG_IGN);

    const OutsideAgentProcess state = OutsideAgentProcess::standard();
    std::unique_ptr<OutsideAgentProcess::HistorySlot> slot;
    try {
        slot = state.claimHistorySlot(historySlots);
    } catch (const std::exception& error) {
        std::cerr << "tovu: note history is read-only for this run: " << error.what() << "\n";
    }
    // The helper records versions as a device of its own, in its slot; with none it only reads them.
    VaultSessionOptions::SeparateHistory history;
    if (slot) {
        history.folder = slot->directory();
    }
    state.removeFinishedJournalsOfEndedRuns(&OutsideAgentProcess::isRunning);
    const std::filesystem::path journal = state.journalDirectory(::getpid());

    std::unique_ptr<platform::UserDefaults> defaults =
        platform::UserDefaults::suite(OutsideAgentVaults::appDefaultsDomain);
    // Every vault through its session, for as long as the server runs; let go of before the
    // program returns, while everything the sessions' work uses still lives.
    OutsideAgentVaults::Served vaults(OutsideAgentVaults::registry(*defaults), journal, history);
    const std::string key(AgentChangeApproval::allowsWithoutAskingKey);

    TovuMCPServer server(
        TOVU_VERSION, [&] { return defaults->boolValue(key); },
        [&] {
            try {
                defaults->set(key, true);
            } catch (const std::exception& error) {
                std::cerr << "tovu: the choice to allow changes between vaults was not kept: " << error.what() << "\n";
            }
        },
        [&](const std::string& paragraph) { return vaults.workspace(paragraph); }, writeAll,
        // Once the client has its tools, the vaults open and their indexes catch up; until then
        // their work would only slow the answers to initialize and tools/list.
        [&](std::string_view method) {
            if (method == "tools/list") vaults.openInBackground();
        });

    std::string line;
    bool oversized = false;
    char buffer[65536];
    while (true) {
        ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        std::string_view chunk(buffer, std::size_t(count));
        while (!chunk.empty()) {
            std::size_t end = chunk.find('\n');
            std::string_view piece = chunk.substr(0, end);
            if (!oversized) {
                if (line.size() + piece.size() > lineLimit) {
                    oversized = true;
                    line.clear();
                    line.shrink_to_fit();
                } else {
                    line.append(piece);
                }
            }
            if (end == std::string_view::npos) {
                break;
            }
            if (oversized) {
                server.receiveUnreadableLine();
            } else {
                server.receive(line);
            }
            line.clear();
            oversized = false;
            chunk.remove_prefix(end + 1);
        }
    }
    if (oversized) {
        server.receiveUnreadableLine();
    } else if (!line.empty()) {
        server.receive(line);
    }
    // The client has gone or is done: what is still running is stopped rather than waited for.
    server.endOfInput();
    vaults.close();
    return 0;
}
