// The account store against a real Secret Service: each test starts a private D-Bus session with
// its own gnome-keyring daemon and a HOME of its own, runs the store in a child program as the
// application would, and checks the keyring with secret-tool.
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/KeyringSession.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

namespace tovu {
namespace {

using testing::haveKeyringTools;
using testing::lines;
using testing::runCommand;
using testing::TemporaryDirectory;

// Supplies the probe program, built separately and named at compile time, which the scripts below
// run as $probe.
std::string inKeyringSession(const TemporaryDirectory& home, const std::string& script) {
    return testing::inKeyringSession(home, TOVU_ACCOUNT_KEYCHAIN_PROBE, script);
}

// scripts/packages.txt installs them, so their absence is a failure, not a skip.
#define REQUIRE_KEYRING()                                                                             \
    if (!haveKeyringTools()) {                                                                        \
        FAIL() << "dbus-run-session, gnome-keyring-daemon or secret-tool is missing (scripts/setup)"; \
    }

// The first two output lines are the records printed by the two saves. The lookup must match the
// second, which shows that saving again replaces the first record. The extra echo ends the
// secret's line, and sorting makes the attribute order predictable.
TEST(SystemAccountKeychain, SavedRecordIsTheItemSecretByteForByteInOneLabelledItem) {
    REQUIRE_KEYRING();
    TemporaryDirectory home;
    auto out = lines(inKeyringSession(home, R"(
"$probe" save first
"$probe" save second
echo ---
secret-tool lookup service app.tovu.account account default; echo
echo ---
secret-tool search --all service app.tovu.account 2>&1 | grep -E '^(label|attribute)' | sort
echo ---
"$probe" load
"$probe" name
)"));
    ASSERT_GE(out.size(), 10U) << ::testing::PrintToString(out);
    EXPECT_EQ(out[2], "---");
    EXPECT_EQ(out[3], out[1]) << "secret-tool prints the saved record byte for byte";
    EXPECT_EQ(out[4], "---");
    const std::vector<std::string> item(out.begin() + 5, out.begin() + 8);
    EXPECT_EQ(item, (std::vector<std::string>{"attribute.account = default", "attribute.service = app.tovu.account",
                                              "label = Tovu — Account"}));
    // A second item would add its own label and attribute lines and push this separator further
    // down.
    EXPECT_EQ(out[8], "---") << "one item only";
    EXPECT_EQ(out[9], out[1]);
    EXPECT_EQ(out[10], "default");
}

// The item is found by its service and account attributes, as its label here is a different one.
// The record must come back unchanged, not merely as equivalent JSON.
TEST(SystemAccountKeychain, ReadsARecordStoredBySecretToolAndClearsIt) {
    REQUIRE_KEYRING();
    TemporaryDirectory home;
    const std::string record =
        R"({"deviceKey":{"data":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAE=","kind":"software"},)"
        R"("profile":{"email":"ada@example.com","id":"a1"},"refreshToken":"r","sessionID":"s"})";
    // The record contains no single quote, so the shell quoting passes it on intact, and printf
    // adds no newline to the stored secret.
    auto out = lines(inKeyringSession(home, "printf '%s' '" + record +
                                                "' | secret-tool store --label=Other service app.tovu.account account "
                                                "default\n\"$probe\" load\n\"$probe\" clear\n\"$probe\" load\n"
                                                "secret-tool search --all service app.tovu.account 2>&1 | wc -l\n"));
    // After the clear, load reports none, and the search prints no lines at all, hence the count
    // of 0.
    EXPECT_EQ(out, (std::vector<std::string>{record, "cleared", "none", "0"}));
}

// The first save must work before the lock, so its output is dropped and only the calls after it
// are compared. Saving and loading then fail with the same status, while the name is still
// answered.
TEST(SystemAccountKeychain, LockedCollectionFailsTheSaveAndKeepsTheName) {
    REQUIRE_KEYRING();
    TemporaryDirectory home;
    auto out = lines(inKeyringSession(home, R"(
"$probe" save before >/dev/null
gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
  --method org.freedesktop.Secret.Service.Lock "['/org/freedesktop/secrets/collection/login']" >/dev/null
"$probe" save after
"$probe" load
"$probe" name
)"));
    EXPECT_EQ(out, (std::vector<std::string>{"error -25308", "error -25308", "default"}));
}

// Runs the probe directly, because the shared helper would start a bus. The address points to a
// socket that does not exist, and the emptied variables keep a desktop session on the machine out
// of reach.
TEST(SystemAccountKeychain, NoSessionBusFailsWithoutWritingAnything) {
    REQUIRE_KEYRING();
    TemporaryDirectory home;
    const auto homePath = home / "home";
    // Created beforehand so that find has a directory to search. It lists whatever lies below it,
    // so a single file written there would add a line and break the exact comparison.
    std::filesystem::create_directories(homePath);
    auto result = runCommand("cd '" + home.path().string() + "' && HOME='" + homePath.string() +
                             "' DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string() +
                             " XDG_RUNTIME_DIR= DISPLAY= '" + TOVU_ACCOUNT_KEYCHAIN_PROBE +
                             "' save x 2>/dev/null; find '" + homePath.string() + "' -mindepth 1");
    EXPECT_EQ(result.output, "error -25291\n");
}

}  // namespace
}  // namespace tovu
