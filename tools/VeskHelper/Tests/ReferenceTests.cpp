// Compares the runtime's forward pass with fixtures that an independent PyTorch implementation
// (Reference/reference_forward.py, run in float64) computed from the same generated model folders.
//
// To refresh the fixtures after changing the generated models:
//   VESK_REFERENCE_OUT=/tmp/ref VeskHelperTests --gtest_also_run_disabled_tests
//       --gtest_filter='*WriteReferenceModels*'
//   /usr/bin/python3 Tests/Reference/reference_forward.py /tmp/ref Tests/Fixtures/reference
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Runtime/InferenceSession.h"
#include "Runtime/LanguageModel.h"
#include "Support/GeneratedModel.h"
#include "TovuTestSupport/TemporaryDirectory.h"

namespace tovu::vesk::testing {

namespace {

using Json = nlohmann::json;

struct ReferenceCase {
    std::string name;
    GeneratedModel model;
    int promptLength;
};

const std::vector<ReferenceCase>& referenceCases() {
    static const std::vector<ReferenceCase> cases = {
        {"qwen3-f32", GeneratedModel{}, 9},
        // Longer than one prefill slice of 512 tokens.
        {"qwen3-f32-long", GeneratedModel{}, 600},
        {"qwen3-q8-tied", GeneratedModel{.bits = 8, .groupSize = 64, .floatType = "BF16", .tied = true, .seed = 2}, 9},
        {"qwen3-q4-sharded", GeneratedModel{.bits = 4, .groupSize = 32, .floatType = "F16", .sharded = true, .seed = 3},
         9},
        {"qwen3-bf16-tied", GeneratedModel{.floatType = "BF16", .tied = true, .seed = 4}, 9},
        {"qwen2-f16", GeneratedModel{.modelType = "qwen2", .floatType = "F16", .seed = 5}, 9},
        {"llama-q8", GeneratedModel{.modelType = "llama", .bits = 8, .groupSize = 32, .tied = true, .seed = 6}, 9},
    };
    return cases;
}

void PrintTo(const ReferenceCase& reference, std::ostream* stream) { *stream << reference.name; }

constexpr int generatedTokens = 64;

std::filesystem::path fixtureFolder() {
    return std::filesystem::path(VESK_SOURCE_ROOT) / "tools/VeskHelper/Tests/Fixtures/reference";
}

// Largest difference relative to the largest reference value.
double relativeError(const float* ours, const std::vector<double>& reference) {
    double difference = 0;
    double largest = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        difference = std::max(difference, std::abs(double(ours[i]) - reference[i]));
        largest = std::max(largest, std::abs(reference[i]));
    }
    return difference / largest;
}

TEST(ReferenceTest, DISABLED_WriteReferenceModels) {
    const char* out = std::getenv("VESK_REFERENCE_OUT");
    ASSERT_NE(out, nullptr) << "set VESK_REFERENCE_OUT to the folder that receives the models";
    Json cases = Json::object();
    std::uint64_t state = 12345;
    for (const auto& reference : referenceCases()) {
        reference.model.write(std::filesystem::path(out) / reference.name);
        Json prompt = Json::array();
        for (int i = 0; i < reference.promptLength; ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            prompt.push_back(int((state >> 33) % 273));
        }
        cases[reference.name] = {{"prompt", prompt}, {"generate", generatedTokens}};
    }
    tovu::testing::writeFile(std::filesystem::path(out) / "cases.json", cases.dump(2));
}

class ReferenceForwardTest : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceForwardTest, LogitsAndGreedyTokensMatchThePyTorchReference) {
    const ReferenceCase& reference = GetParam();
    const Json fixture = Json::parse(tovu::testing::readFile(fixtureFolder() / (reference.name + ".json")));
    tovu::testing::TemporaryDirectory folder;
    reference.model.write(folder.path());
    const auto model = LanguageModel::load(folder.path());

    const std::vector<std::int32_t> prompt = fixture["prompt"].get<std::vector<std::int32_t>>();
    InferenceSession session(model->decoder(), int(prompt.size()) + generatedTokens);
    const float* logits = session.feed(prompt);
    EXPECT_LT(relativeError(logits, fixture["first_logits"].get<std::vector<double>>()), 1e-4);
    std::vector<std::int32_t> tokens;
    for (int step = 0; step < generatedTokens; ++step) {
        tokens.push_back(InferenceSession::argmax(logits, reference.model.vocabSize));
        if (step + 1 < generatedTokens) {
            logits = session.feed({&tokens.back(), 1});
        }
    }
    EXPECT_LT(relativeError(logits, fixture["last_logits"].get<std::vector<double>>()), 1e-4);
    EXPECT_EQ(tokens, fixture["tokens"].get<std::vector<std::int32_t>>());
}

// A generated model written into a temporary folder and loaded, decoding on four threads.
struct LoadedModel {
    explicit LoadedModel(const GeneratedModel& generated) {
        generated.write(folder.path());
        model = LanguageModel::load(folder.path());
        model->decoder().useThreads(4);
    }

    tovu::testing::TemporaryDirectory folder;
    std::unique_ptr<LanguageModel> model;
};

// A prompt whose tokens spread over the generated vocabulary's ordinary tokens.
std::vector<std::int32_t> spreadPrompt(std::size_t length) {
    std::vector<std::int32_t> prompt(length);
    for (std::size_t i = 0; i < length; ++i) {
        prompt[i] = std::int32_t(i * 7919 % 260);
    }
    return prompt;
}

// Fed one at a time, tokens go through the decoding path from the very first position: an empty
// cache, the new position's own attention part, and past 512 positions attention in several parts.
// Its logits must be those of the same prompt fed at once through the prefill path.
TEST(ReferenceTest, TokensFedOneAtATimeGiveThePromptsLogits) {
    const GeneratedModel generated{.seed = 8};
    const LoadedModel loaded(generated);
    const auto& model = loaded.model;
    const std::vector<std::int32_t> prompt = spreadPrompt(700);
    InferenceSession oneByOne(model->decoder(), int(prompt.size()));
    std::size_t fed = 0;
    for (const std::size_t length : {1, 2, 7, 300, 700}) {
        const float* logits = nullptr;
        for (; fed < length; ++fed) {
            logits = oneByOne.feed({&prompt[fed], 1});
        }
        const std::vector<float> stepped(logits, logits + generated.vocabSize);
        InferenceSession atOnce(model->decoder(), int(length));
        const float* whole = atOnce.feed({prompt.data(), length});
        EXPECT_LT(relativeError(stepped.data(), std::vector<double>(whole, whole + generated.vocabSize)), 1e-4)
            << "after " << length << " tokens";
    }
}

// What a busy machine does to a thread, at a chosen moment: a signal whose handler sleeps holds
// the thread off its work for two milliseconds, wherever it is.
void holdThisThread(int) {
    timespec pause{0, 2'000'000};
    nanosleep(&pause, nullptr);
}

// Every thread of this process but the calling one.
std::vector<pid_t> otherThreads() {
    std::vector<pid_t> threads;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        const pid_t thread = pid_t(std::stol(entry.path().filename().string()));
        if (thread != pid_t(syscall(SYS_gettid))) {
            threads.push_back(thread);
        }
    }
    return threads;
}

// Threads of the pool held in the middle of jobs make the calling thread make those jobs again:
// the logits must be those of an undisturbed run, bit for bit, since a job's results do not depend
// on the thread that computes them and only one call of a job writes them.
TEST(ReferenceTest, JobsMadeAgainForHeldThreadsLeaveTheLogitsAsTheyWere) {
    // Large enough for jobs that a thread can be held in the middle of, with a context long enough
    // that decoding attends in parts.
    const GeneratedModel generated{.hiddenSize = 512,
                                   .intermediateSize = 1536,
                                   .layerCount = 4,
                                   .headCount = 8,
                                   .keyValueHeadCount = 4,
                                   .headDim = 64,
                                   .bits = 8,
                                   .seed = 7};
    const LoadedModel loaded(generated);
    const auto& model = loaded.model;
    const std::vector<std::int32_t> prompt = spreadPrompt(600);
    const int vocabulary = generated.vocabSize;
    const auto decode = [&] {
        InferenceSession session(model->decoder(), int(prompt.size()) + generatedTokens);
        const float* logits = session.feed(prompt);
        std::vector<float> all(logits, logits + vocabulary);
        for (int step = 1; step < generatedTokens; ++step) {
            const std::int32_t token = InferenceSession::argmax(logits, vocabulary);
            logits = session.feed({&token, 1});
            all.insert(all.end(), logits, logits + vocabulary);
        }
        return all;
    };
    const std::vector<float> undisturbed = decode();

    struct sigaction hold {};
    hold.sa_handler = holdThisThread;
    hold.sa_flags = SA_RESTART;
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGUSR1, &hold, &before), 0);
    const std::vector<pid_t> threads = otherThreads();
    std::atomic<bool> stop{false};
    std::thread disturber([&] {
        for (std::size_t i = 0; !stop.load(); ++i) {
            syscall(SYS_tgkill, getpid(), threads[i % threads.size()], SIGUSR1);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    const std::uint64_t redoneBefore = model->decoder().threads().redone();
    int rounds = 0;
    while (rounds < 3 || (rounds < 50 && model->decoder().threads().redone() == redoneBefore)) {
        ++rounds;
        if (decode() != undisturbed) {
            ADD_FAILURE() << "the logits changed in round " << rounds;
            break;
        }
    }
    stop = true;
    disturber.join();
    // A signal sent but not yet delivered (its thread may be off its core for a while on a busy
    // machine) would kill the process under the default action: ignoring the signal discards any
    // still pending before the default comes back.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGUSR1, &ignore, nullptr);
    sigaction(SIGUSR1, &before, nullptr);
    EXPECT_GT(model->decoder().threads().redone(), redoneBefore) << "no job was made again in " << rounds << " rounds";
}

INSTANTIATE_TEST_SUITE_P(GeneratedModels, ReferenceForwardTest, ::testing::ValuesIn(referenceCases()),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace

}  // namespace tovu::vesk::testing
