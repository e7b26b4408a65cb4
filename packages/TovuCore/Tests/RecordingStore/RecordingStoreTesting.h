#pragma once

#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/RecordingStore/VaultStore.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace tovu::testing {

// 00000000-0000-4000-8000-<n in twelve digits>.
inline platform::Uuid recordingID(int n) {
    const std::string digits = std::to_string(n);
    return *platform::Uuid::parse("00000000-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits);
}

// Compares with the golden file; TOVU_WRITE_GOLDEN=1 writes it instead (then read it!).
inline void expectGoldenFile(const std::string& actual, const std::filesystem::path& golden) {
    if (std::getenv("TOVU_WRITE_GOLDEN") != nullptr) {
        std::filesystem::create_directories(golden.parent_path());
        std::ofstream(golden, std::ios::binary) << actual;
    }
    EXPECT_EQ(actual, readFile(golden)) << golden;
}

// A temporary vault with its note store and recording store.
struct RecordingVault {
    TemporaryDirectory folder;
    std::unique_ptr<NoteStore> notes;
    std::unique_ptr<VaultStore> store;

    explicit RecordingVault(std::optional<VaultLayout> layout = std::nullopt)
        : notes(std::make_unique<NoteStore>(folder.path(), std::move(layout))),
          store(std::make_unique<VaultStore>(*notes)) {}
    std::filesystem::path root() const { return notes->rootURL(); }
};

}  // namespace tovu::testing
