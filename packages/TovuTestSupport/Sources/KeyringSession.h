#pragma once

#include "TovuTestSupport/TemporaryDirectory.h"

#include <string>
#include <vector>

namespace tovu::testing {

// Whether dbus-run-session, gnome-keyring-daemon and secret-tool are installed.
bool haveKeyringTools();

// Runs `script` (sh) inside a fresh session bus with an unlocked login keyring of its own and a
// HOME under `home`; the shell variable $probe names `probe`. Returns what the script printed.
std::string inKeyringSession(const TemporaryDirectory& home, const std::string& probe, const std::string& script);

// The text's lines without their line feeds.
std::vector<std::string> lines(const std::string& text);

}  // namespace tovu::testing
