// The OpenAI credential store against a real Secret Service, in a private session bus with its
// own keyring daemon; secret-tool checks what the store left there.
#include "TovuCore/LLM/CredentialStore.h"

#include "TovuTestSupport/KeyringSession.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using testing::lines;

// The scripts call the probe program as "$probe"; what they print is the only result the tests
// look at.
std::string run(const testing::TemporaryDirectory& home, const std::string& script) {
    return testing::inKeyringSession(home, TOVU_OPENAI_CREDENTIAL_PROBE, script);
}

TEST(KeychainCredentialStore, twoSavesLeaveOneLabelledItemThatSecretToolReads) {
    ASSERT_TRUE(testing::haveKeyringTools()) << "scripts/setup installs the keyring tools";
    testing::TemporaryDirectory home;
    // The echo ends the line after the looked-up secret, so that the next output starts on its
    // own. The search is cut down to labels and attributes and sorted, so the order in which they
    // are printed does not matter.
    const auto out = lines(run(home, R"(
"$probe" load me
"$probe" save me '{"apiKey":"sk-first"}'
"$probe" save me '{"apiKey":"sk-second","apiBaseURL":"http://nas:11434/v1"}'
secret-tool lookup service app.tovu.mac.openai account me; echo
secret-tool search --all service app.tovu.mac.openai 2>&1 | grep -E '^(label|attribute)' | sort
"$probe" load me
"$probe" clear me
"$probe" clear me
"$probe" load me
)"));
    // One label and one pair of attributes show that the second save replaced the first item; a
    // duplicate would add lines. The bundle comes back with apiBaseURL ahead of apiKey, though it
    // was given the other way round. Clearing an absent item still reports "cleared".
    EXPECT_EQ(out, (std::vector<std::string>{
                       "none",
                       "saved",
                       "saved",
                       R"({"apiBaseURL":"http://nas:11434/v1","apiKey":"sk-second"})",
                       "attribute.account = me",
                       "attribute.service = app.tovu.mac.openai",
                       "label = Tovu \u2014 OpenAI",
                       R"({"apiBaseURL":"http://nas:11434/v1","apiKey":"sk-second"})",
                       "cleared",
                       "cleared",
                       "none",
                   }));
}

TEST(KeychainCredentialStore, anOlderSingleCredentialItemLoadsAsItsBundleAndStaysUntilTheNextSave) {
    ASSERT_TRUE(testing::haveKeyringTools()) << "scripts/setup installs the keyring tools";
    testing::TemporaryDirectory home;
    // Spliced into a single-quoted shell word below, so it must not contain a single quote.
    const std::string legacy = R"({"kind":"customHost","baseURL":"http://nas:11434/v1"})";
    // The lookup after the load shows that reading leaves the old item as it was, and the one
    // after the save that the new form took its place. The empty object under the other account
    // holds no credential.
    const auto out = lines(run(home, "printf '%s' '" + legacy +
                                         "' | secret-tool store --label=Old service app.tovu.mac.openai account me\n"
                                         "\"$probe\" load me\n"
                                         "secret-tool lookup service app.tovu.mac.openai account me; echo\n"
                                         "\"$probe\" save me '{\"apiKey\":\"k\"}'\n"
                                         "secret-tool lookup service app.tovu.mac.openai account me; echo\n"
                                         "printf '{}' | secret-tool store --label=Old service app.tovu.mac.openai "
                                         "account other\n"
                                         "\"$probe\" load other\n"));
    // The custom host turns into a bundle with a base URL and no key, and "{}" loads as none.
    EXPECT_EQ(out, (std::vector<std::string>{R"({"apiBaseURL":"http://nas:11434/v1"})", legacy, "saved",
                                             R"({"apiKey":"k"})", "none"}));
}

}  // namespace
}  // namespace tovu
