/*
 * Checks a list of vaults together with two marks, the active and the default vault, which must
 * stay on listed entries through every change. Paths are handled as text: spellings that simplify
 * to the same path, or differ just in how accents are encoded, name one vault. Changes that cannot
 * be made return false, and the tests compare the registry with an earlier copy or its list to see
 * that nothing moved.
 */
#include "TovuCore/Vault/VaultRegistry.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Paths = std::vector<std::filesystem::path>;

// The fallback is deliberately not in its simplest form, so the tests can see that it is
// simplified like the other paths.
VaultRegistry registryOf(const Paths& vaults, std::optional<std::filesystem::path> active = std::nullopt,
                         std::optional<std::filesystem::path> defaultVault = std::nullopt) {
    return VaultRegistry(vaults, active, defaultVault, "/fallback/./Vault");
}

TEST(VaultRegistry, BuildingKeepsTheFirstOfEachVaultAndFindsTheMarks) {
    // Five spellings reduce to two vaults, which keep the order of first appearance. Without marks
    // given, the first vault gets both.
    const auto plain = registryOf({"/v/A", "/v/B", "/v/A/", "/v/./B", "/v/x/../A"});
    EXPECT_EQ(plain.vaults(), (Paths{"/v/A", "/v/B"}));
    EXPECT_EQ(plain.active(), "/v/A");
    EXPECT_EQ(plain.defaultVault(), "/v/A");

    const auto activeListed = registryOf({"/v/A", "/v/B"}, "/v/B/");
    EXPECT_EQ(activeListed.vaults(), (Paths{"/v/A", "/v/B"}));
    EXPECT_EQ(activeListed.active(), "/v/B");

    // An active vault that is not in the list is added at the end.
    const auto activeNew = registryOf({"/v/A", "/v/B"}, "/v/C", "/v/B");
    EXPECT_EQ(activeNew.vaults(), (Paths{"/v/A", "/v/B", "/v/C"}));
    EXPECT_EQ(activeNew.active(), "/v/C");
    EXPECT_EQ(activeNew.defaultVault(), "/v/B");

    // The fallback is used for an empty list, so there is always a vault to carry the marks.
    const auto fallback = registryOf({});
    EXPECT_EQ(fallback.vaults(), (Paths{"/fallback/Vault"}));
    EXPECT_EQ(fallback.active(), "/fallback/Vault");
    EXPECT_EQ(fallback.defaultVault(), "/fallback/Vault");

    // An unlisted default is dropped instead of added, and the mark goes to the active vault, not
    // to the first one.
    EXPECT_EQ(registryOf({"/v/A", "/v/B"}, "/v/B", "/elsewhere").defaultVault(), "/v/B");
}

TEST(VaultRegistry, CanonicallyEquivalentPathsNameOneVaultAndLetterCaseCounts) {
    // "é" written as one scalar and as "e" with a combining accent.
    auto registry = registryOf({"/v/R\u00e9sum\u00e9", "/v/Re\u0301sume\u0301", "/v/r\u00e9sum\u00e9"});
    // The first two paths are one vault; the third differs in letter case and stays separate.
    EXPECT_EQ(registry.vaults().size(), 2u);
    EXPECT_TRUE(registry.activate("/v/r\u00e9sum\u00e9"));
    EXPECT_TRUE(registry.makeDefault("/v/Re\u0301sume\u0301/"));
    EXPECT_EQ(registry.defaultVault(), "/v/R\u00e9sum\u00e9");  // the stored entry, not the argument
}

TEST(VaultRegistry, AddingActivatingAndMakingDefault) {
    auto registry = registryOf({"/v/A", "/v/B"});
    // The path names a vault already listed, so the list stays as it is and only the active mark
    // moves.
    registry.addAndActivate("/v/B/.");
    EXPECT_EQ(registry.vaults(), (Paths{"/v/A", "/v/B"}));
    EXPECT_EQ(registry.active(), "/v/B");
    registry.addAndActivate("/v/C");
    EXPECT_EQ(registry.vaults(), (Paths{"/v/A", "/v/B", "/v/C"}));
    EXPECT_EQ(registry.active(), "/v/C");
    // Activating a vault leaves the default mark alone.
    EXPECT_EQ(registry.defaultVault(), "/v/A");

    const auto before = registry;
    EXPECT_FALSE(registry.activate("/v/D"));
    EXPECT_FALSE(registry.makeDefault("/v/D"));
    EXPECT_EQ(registry, before);
    EXPECT_TRUE(registry.makeDefault("/v/B"));
    EXPECT_EQ(registry.defaultVault(), "/v/B");
}

TEST(VaultRegistry, MovingWithinTheListOnly) {
    struct Case {
        std::filesystem::path vault;
        int offset;
        bool moved;
        Paths order;
    };
    // The offset counts places, and the target must lie within the list. A at place 0 can move by
    // 2 to the last place, but 3 is refused and not shortened to fit. An offset of 0 reports false
    // as well, since nothing moves.
    const Case cases[] = {
        {"/v/A", 2, true, {"/v/B", "/v/C", "/v/A"}},   {"/v/A", 3, false, {"/v/A", "/v/B", "/v/C"}},
        {"/v/A", -1, false, {"/v/A", "/v/B", "/v/C"}}, {"/v/A", 0, false, {"/v/A", "/v/B", "/v/C"}},
        {"/v/C", -1, true, {"/v/A", "/v/C", "/v/B"}},  {"/v/D", 1, false, {"/v/A", "/v/B", "/v/C"}},
    };
    for (const auto& test : cases) {
        auto registry = registryOf({"/v/A", "/v/B", "/v/C"}, "/v/B", "/v/C");
        EXPECT_EQ(registry.move(test.vault, test.offset), test.moved) << test.vault << " " << test.offset;
        EXPECT_EQ(registry.vaults(), test.order) << test.vault << " " << test.offset;
        // The marks belong to vaults and not to places: when A moves to the end, B becomes the
        // first entry and is still the active one.
        EXPECT_EQ(registry.active(), "/v/B");
        EXPECT_EQ(registry.defaultVault(), "/v/C");
    }
}

TEST(VaultRegistry, RelocatingCarriesTheMarksAndNeverLandsOnAnotherVault) {
    auto registry = registryOf({"/v/A", "/v/B", "/v/C"}, "/v/A", "/v/A");
    const auto before = registry;
    // The target is another listed vault, written with a trailing slash; accepting it would leave
    // two entries for one folder.
    EXPECT_FALSE(registry.relocate("/v/A", "/v/B/"));
    EXPECT_FALSE(registry.relocate("/v/D", "/w/D"));
    EXPECT_EQ(registry, before);

    // The entry keeps its place in the list, its new path is simplified, and both marks go with
    // it.
    EXPECT_TRUE(registry.relocate("/v/A", "/w/./A"));
    EXPECT_EQ(registry.vaults(), (Paths{"/w/A", "/v/B", "/v/C"}));
    EXPECT_EQ(registry.active(), "/w/A");
    EXPECT_EQ(registry.defaultVault(), "/w/A");
    EXPECT_TRUE(registry.relocate("/w/A", "/w/A/"));  // onto itself
}

TEST(VaultRegistry, ForgettingHandsTheMarksToTheFirstRemainingVault) {
    auto registry = registryOf({"/v/A", "/v/B", "/v/C"}, "/v/B", "/v/B");
    EXPECT_FALSE(registry.forget("/v/D"));
    // B carries both marks, so both must pass to A, the first vault left.
    EXPECT_TRUE(registry.forget("/v/B/"));
    EXPECT_EQ(registry.vaults(), (Paths{"/v/A", "/v/C"}));
    EXPECT_EQ(registry.active(), "/v/A");
    EXPECT_EQ(registry.defaultVault(), "/v/A");
    EXPECT_TRUE(registry.forget("/v/C"));
    // The last vault cannot be forgotten, which keeps the list from becoming empty.
    EXPECT_FALSE(registry.forget("/v/A"));
    EXPECT_EQ(registry.vaults(), (Paths{"/v/A"}));
}

}  // namespace
}  // namespace tovu
