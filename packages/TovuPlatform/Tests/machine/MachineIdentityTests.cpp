/*
 * Checks that machineIdentifier goes through its candidate files in order and returns the first
 * valid identity, without its line end.
 */
#include "TovuPlatform/machine/MachineIdentity.h"

#include <gtest/gtest.h>

#include "TovuTestSupport/TemporaryDirectory.h"

namespace tovu::platform {
namespace {

TEST(MachineIdentityTests, ReadsTheFirstValidIdentity) {
    tovu::testing::TemporaryDirectory folder;
    const std::string id = "0123456789abcdef0123456789abcdef";
    tovu::testing::writeFile(folder / "valid", id + "\n");
    tovu::testing::writeFile(folder / "zeros", std::string(32, '0') + "\n");
    tovu::testing::writeFile(folder / "short", "0123\n");
    tovu::testing::writeFile(folder / "upper", "0123456789ABCDEF0123456789ABCDEF\n");
    // Missing, all-zero and too short candidates are passed over; uppercase digits are refused,
    // not converted, so the second list gives nothing.
    EXPECT_EQ(machineIdentifier({folder / "missing", folder / "zeros", folder / "short", folder / "valid"}), id);
    EXPECT_EQ(machineIdentifier({folder / "upper", folder / "missing"}), std::nullopt);
}

}  // namespace
}  // namespace tovu::platform
