// Runs account-store operations against the user's real keychain, as the application does, so
// that tests can start it inside a private D-Bus session with its own keyring daemon and compare
// what it did with secret-tool. One operation per run; the result goes to standard output.
//
//   probe save SESSION_ID   prints the saved record's JSON, or "error STATUS"
//   probe load              prints the record's JSON, "none", or "error STATUS"
//   probe clear             prints "cleared"
//   probe name              prints the item name in use
// The store's remembered item name lives in the defaults folder $HOME/preferences.
#include "TovuCore/Account/AccountStore.h"
#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuPlatform/keychain/Keychain.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    using namespace tovu;
    if (argc < 2) {
        std::cerr << "usage: probe save ID | load | clear | name\n";
        return 2;
    }
    const std::string command = argv[1];
    const char* home = std::getenv("HOME");
    platform::UserDefaults defaults(std::filesystem::path(home != nullptr ? home : "/tmp") / "preferences",
                                    "app.tovu.mac");
    KeychainAccountStore store(std::string(KeychainAccountStore::defaultService), "default", defaults);
    try {
        if (command == "save" && argc == 3) {
            StoredAccount account{argv[2], "refresh-" + std::string(argv[2]), StoredDeviceKey::make(false),
                                  TovuAccountProfile{"account-1", "Ada", std::nullopt}};
            store.save(account);
            std::cout << nlohmann::json(account).dump() << '\n';
        } else if (command == "load") {
            auto account = store.load();
            std::cout << (account ? nlohmann::json(*account).dump() : std::string("none")) << '\n';
        } else if (command == "clear") {
            store.clear();
            std::cout << "cleared\n";
        } else if (command == "name") {
            std::cout << store.itemName().current() << '\n';
        } else {
            std::cerr << "unknown command\n";
            return 2;
        }
    } catch (const platform::KeychainError& error) {
        std::cout << "error " << error.status() << '\n';
    }
    return 0;
}
