// A program built as the outside agents' helper is: on the agent bridge and nothing more. It opens
// the vault it is given, makes the vault's agent journal and reads the vault through the agent's
// file store, so that what the helper's libraries need is linked; the build's link test then reads
// with ldd which shared libraries that takes.
#include "TovuCore/AgentFiles/AgentJournalService.h"
#include "TovuCore/AgentFiles/VaultFileStore.h"
#include "TovuCore/Session/VaultSession.h"

#include <cstdio>
#include <exception>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s VAULT\n", argv[0]);
        return 2;
    }
    try {
        const auto session = tovu::VaultSession::open(argv[1]);
        const auto journal = session->service(tovu::agentJournalService);
        const tovu::VaultFileStore files(session->rootURL());
        std::printf("%zu actions, %zu files\n", journal->actions().size(), files.listDirectory("").size());
        session->close();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
