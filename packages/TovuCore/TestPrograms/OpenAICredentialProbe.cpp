// Runs OpenAI credential-store operations against the user's real keychain, as the application
// does, so that tests can start it inside a private D-Bus session with its own keyring daemon and
// compare what it did with secret-tool. One operation per run; the result goes to standard output.
//
//   probe save ACCOUNT JSON   stores the bundle given as JSON, prints "saved" or "error STATUS"
//   probe load ACCOUNT        prints the bundle's JSON, "none", or "error STATUS"
//   probe clear ACCOUNT       prints "cleared" or "error STATUS"
#include "TovuCore/LLM/CredentialStore.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    using namespace tovu;
    if (argc < 3) {
        std::cerr << "usage: probe save ACCOUNT JSON | load ACCOUNT | clear ACCOUNT\n";
        return 2;
    }
    const std::string command = argv[1];
    KeychainCredentialStore store(std::string(KeychainCredentialStore::defaultService), argv[2]);
    try {
        if (command == "save" && argc == 4) {
            store.save(OpenAICredentialBundle::fromJson(nlohmann::json::parse(argv[3])));
            std::cout << "saved\n";
        } else if (command == "load") {
            const auto bundle = store.load();
            std::cout << (bundle ? bundle->encoded() : std::string("none")) << '\n';
        } else if (command == "clear") {
            store.clear();
            std::cout << "cleared\n";
        } else {
            std::cerr << "unknown command\n";
            return 2;
        }
    } catch (const platform::KeychainError& error) {
        std::cout << "error " << error.status() << '\n';
    }
    return 0;
}
