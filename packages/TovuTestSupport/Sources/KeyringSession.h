#pragma once

#include "TovuTestSupport/TemporaryDirectory.h"

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace tovu::testing {

// Whether dbus-run-session, gnome-keyring-daemon and secret-tool are installed.
bool haveKeyringTools();

// A fresh session bus with an unlocked login keyring of its own and a HOME under `home`, held for
// the object's life, so that several programs (scripts of the test, the test's own child
// processes) can use one Secret Service one after another or at once. The bus and its keyring
// daemon end with the object, and also when the test program dies, since the bus lives only as
// long as a pipe from this process stays open.
class KeyringSession {
public:
    explicit KeyringSession(const TemporaryDirectory& home);
    ~KeyringSession();
    KeyringSession(const KeyringSession&) = delete;
    KeyringSession& operator=(const KeyringSession&) = delete;

    // False when the bus or its keyring could not be started; failure() says why.
    bool isRunning() const { return !address_.empty(); }
    const std::string& failure() const { return failure_; }

    // The address of the bus, for DBUS_SESSION_BUS_ADDRESS.
    const std::string& busAddress() const { return address_; }
    // What a program needs in its environment to use this keyring: the bus address and the HOME.
    std::vector<std::pair<std::string, std::string>> environment() const;

    // Runs `script` (sh) on this bus with its HOME; the shell variable $probe names `probe`.
    // Returns what the script printed.
    std::string run(const std::string& probe, const std::string& script) const;

private:
    std::filesystem::path folder_;
    std::filesystem::path home_;
    pid_t holder_ = -1;
    int holdOpen_ = -1;
    std::string address_;
    std::string failure_;
    mutable int scripts_ = 0;
};

// Runs `script` in a KeyringSession of its own, started for it and ended after it; a session that
// cannot start fails the test.
std::string inKeyringSession(const TemporaryDirectory& home, const std::string& probe, const std::string& script);

// The text's lines without their line feeds.
std::vector<std::string> lines(const std::string& text);

}  // namespace tovu::testing
