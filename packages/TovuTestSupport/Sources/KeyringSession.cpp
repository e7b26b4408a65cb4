#include "TovuTestSupport/KeyringSession.h"

#include "TovuTestSupport/Commands.h"

#include <fstream>
#include <iterator>

namespace tovu::testing {

bool haveKeyringTools() {
    return runCommand("command -v dbus-run-session && command -v gnome-keyring-daemon && command -v secret-tool")
        .succeeded;
}

std::string inKeyringSession(const TemporaryDirectory& home, const std::string& probe, const std::string& script) {
    const std::string path = (home / "script.sh").string();
    std::ofstream(path) << "set -u\n"
                        << "export HOME='" << (home / "home").string() << "'\n"
                        << "mkdir -p \"$HOME\"\n"
                        << "unset XDG_DATA_HOME XDG_RUNTIME_DIR\n"
                        << "probe='" << probe << "'\n"
                        << "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1\n"
                        // The daemon answers before it owns its bus name; a request sent earlier
                        // would start a second one through bus activation.
                        << "gdbus wait --session --timeout 60 org.freedesktop.secrets\n"
                        << "{\n"
                        << script << "\n} > '" << (home / "result.txt").string() << "'\n";
    // Daemons the bus starts inherit its output, so the script's own output goes to a file.
    runCommand("dbus-run-session -- sh '" + path + "' >/dev/null 2>&1");
    std::ifstream in(home / "result.txt");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace tovu::testing
