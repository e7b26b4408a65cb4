// tovu-vesk on a model of the 0.6B shapes under a memory the process may not exceed: its address
// space bounded from 600 MiB to 3 GiB (as prlimit --as bounds it), each step answers a load and a
// generation with text or the memory error in time, and none spins; and loading holds the weights
// once, not twice.
#include <gtest/gtest.h>

#include <sched.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Support/GeneratedModel.h"
#include "Support/HelperProcess.h"
#include "TovuTestSupport/Slowdown.h"
#include "TovuTestSupport/TemporaryDirectory.h"

namespace tovu::vesk::testing {

namespace {

using Json = nlohmann::json;

class MemoryLimitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new tovu::testing::TemporaryDirectory();
        qwen3SmallShapes().write(model());
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static std::filesystem::path model() { return folder_->path() / "model"; }

    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "The sanitizer's shadow memory does not fit an address-space limit.";
#endif
    }

private:
    static tovu::testing::TemporaryDirectory* folder_;
};

tovu::testing::TemporaryDirectory* MemoryLimitTest::folder_ = nullptr;

// While alive, threads this thread starts (and processes it forks) run on at most `count` of the
// cores it may use, so that a helper makes the same threads on any machine.
class FewerCores {
public:
    explicit FewerCores(int count) {
        ::sched_getaffinity(0, sizeof before_, &before_);
        cpu_set_t fewer;
        CPU_ZERO(&fewer);
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < count; ++cpu) {
            if (CPU_ISSET(cpu, &before_)) {
                CPU_SET(cpu, &fewer);
                ++kept;
            }
        }
        ::sched_setaffinity(0, sizeof fewer, &fewer);
    }
    ~FewerCores() { ::sched_setaffinity(0, sizeof before_, &before_); }
    FewerCores(const FewerCores&) = delete;
    FewerCores& operator=(const FewerCores&) = delete;

private:
    cpu_set_t before_;
};

// The helper's last answer to a load and a generation, or none when it gave none in time.
std::optional<Json> answerWithin(HelperProcess& helper, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        const auto line = helper.readLine(left);
        if (!line) {
            return std::nullopt;
        }
        Json event = Json::parse(*line);
        if (event.contains("text") || event.contains("error")) {
            return event;
        }
    }
}

TEST_F(MemoryLimitTest, EveryAddressSpaceLimitGetsTextOrTheMemoryError) {
    // OpenBLAS reserves 128 MiB of address space for each thread in a prefill: eight threads (where
    // there are eight cores) take about 1 GiB of the limit.
    const FewerCores eight(8);
    std::vector<std::size_t> limits;
    for (std::size_t mebibytes = 600; mebibytes < 3072; mebibytes += 256) {
        limits.push_back(mebibytes);
    }
    limits.push_back(3072);
    bool sawText = false;
    for (const std::size_t mebibytes : limits) {
        SCOPED_TRACE(std::to_string(mebibytes) + " MiB");
        HelperProcess helper({}, mebibytes << 20);
        helper.send(requestLine("load", model()) +
                    requestLine("generate", model(), {{"prompt", "0123456789"}, {"maxTokens", 16}}));
        // A load and sixteen tokens take some seconds; the limit only tells a helper that hangs
        // under a tight limit from one that shares eight cores with thirty other tests.
        const auto limit = tovu::testing::scaled(std::chrono::seconds(120));
        const auto answer = answerWithin(helper, limit);
        if (!answer) {
            helper.kill();
            ADD_FAILURE() << "no answer within " << limit.count() << " s; standard error: " << helper.standardError();
            continue;
        }
        EXPECT_EQ(helper.finish(), 0);
        ::testing::Test::RecordProperty(std::to_string(mebibytes) + "MiB", answer->dump());
        if (answer->contains("text")) {
            EXPECT_FALSE((*answer)["text"].get<std::string>().empty());
            sawText = true;
            continue;
        }
        EXPECT_FALSE(sawText) << "a larger limit refused what a smaller one answered: " << answer->dump();
        EXPECT_NE((*answer)["error"].get<std::string>().find("not enough memory"), std::string::npos) << answer->dump();
    }
    EXPECT_TRUE(sawText) << "3 GiB hold the model and its work";
}

// The weights are copied into large pages as the file's pages are let go: loading never holds
// both.
TEST_F(MemoryLimitTest, LoadingHoldsTheWeightsOnce) {
    const auto weights = std::filesystem::file_size(model() / "model.safetensors");
    HelperProcess helper;
    helper.send(requestLine("load", model()));
    EXPECT_EQ(helper.readLine(), R"({"loaded":true})") << helper.standardError();
    EXPECT_EQ(helper.finish(), 0);
    ::testing::Test::RecordProperty("peak",
                                    std::to_string(helper.peakResidentBytes()) + " of " + std::to_string(weights));
    EXPECT_LT(double(helper.peakResidentBytes()), 1.1 * double(weights))
        << helper.peakResidentBytes() << " bytes at the peak for " << weights << " of weights";
}

}  // namespace

}  // namespace tovu::vesk::testing
