#pragma once

namespace tovu::testing {

// Tests run as root, and root reads and writes a file whatever its mode. This drops the calling
// thread's two capabilities that allow it (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so that from
// then on a mode of 000 refuses it as it refuses everyone else. It cannot be undone: call it only
// in a forked child. Returns false when the capabilities could not be changed.
bool dropFileAccessOverride();

}  // namespace tovu::testing
