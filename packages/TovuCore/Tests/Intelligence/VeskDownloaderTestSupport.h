#pragma once

#include "ScriptedProvider.h"

#include "TovuCore/Intelligence/IntelligenceRouter.h"
#include "TovuCore/Intelligence/VeskProvider.h"

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace tovu::downloadtest {

// The same bytes for the same seed, so that a model file's content can be made again.
inline std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xff);
    return bytes;
}

// The sentence of a run's outcome; empty for success.
inline std::string messageOf(const std::exception_ptr& error) {
    if (!error) return "";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    }
}

// The local model on `folder` (run by `helper`) needs setup, and with it listed first the router
// hands a clean-up to the provider after it.
inline void expectNeedsSetup(const std::filesystem::path& helper, const std::filesystem::path& folder) {
    auto runtime = std::make_shared<VeskProcessRuntime>(helper, folder);
    EXPECT_EQ(runtime->availability(), IntelligenceAvailability::requiresSetup("Download Vesk in Settings to use it."));
    auto next = std::make_shared<testing::ScriptedProvider>();
    next->name = "next";
    const IntelligenceRouter router({std::make_shared<VeskProvider>(runtime, VeskControl::dictation()), next});
    const auto selection = router.select({IntelligenceTask::cleanTranscript, "", "Transcript:\n\num hello"});
    EXPECT_EQ(selection.provider->id(), "next");
    EXPECT_TRUE(selection.usedFallback);
}

}  // namespace tovu::downloadtest
