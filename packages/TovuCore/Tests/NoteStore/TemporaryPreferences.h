#pragma once

namespace tovu::testing {

// Points the configuration folder of this test process at a temporary folder before the standard
// user defaults are first opened, so that the device identity a test makes never reaches the
// real preferences. Call it before anything reads TovuDevice::id().
void useTemporaryPreferences();

}  // namespace tovu::testing
