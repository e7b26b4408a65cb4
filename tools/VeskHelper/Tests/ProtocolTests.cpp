// Drives the built tovu-vesk through its standard streams, as the host does.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "Runtime/ThreadPool.h"
#include "Support/GeneratedModel.h"
#include "Support/HelperProcess.h"
#include "TovuTestSupport/TemporaryDirectory.h"

namespace tovu::vesk::testing {

namespace {

using Json = nlohmann::json;

// Compared as a whole line, so any change to the wording or to the JSON spacing of this answer
// must be made here as well.
const std::string malformed = R"({"error":"The helper could not read a request."})";
// Already laid out in chat markup and left open after an empty, closed think block, so what the
// model generates continues the assistant's answer directly.
const std::string chatPrompt =
    "<|im_start|>user\nTell the world<|im_end|>\n<|im_start|>assistant\n<think>\n\n</think>\n\n";

// Each result is a complete line, newline included, so the tests build an input of several
// requests by joining them with `+`.
std::string request(const std::string& command, const std::filesystem::path& directory,
                    const Json& extra = Json::object()) {
    return requestLine(command, directory, extra);
}

// `prompt` and `maxTokens` are Json rather than a string and an int, so one helper covers ordinary
// values as well as extremes such as -5 or the largest 64-bit integer.
std::string generateRequest(const std::filesystem::path& directory, const Json& prompt = chatPrompt,
                            const Json& maxTokens = 24) {
    return request("generate", directory, {{"prompt", prompt}, {"maxTokens", maxTokens}});
}

// The exact standard error of `loads` successful loads of one folder. Comparing the whole stream
// with it also counts loads: a second, unwanted load would add two more lines and fail the test. A
// load that fails prints only the first of the two lines.
std::string progressLines(const std::filesystem::path& folder, int loads = 1) {
    std::string lines;
    for (int i = 0; i < loads; ++i) {
        lines += "vesk: loading weights from " + folder.string() + "\nvesk: loaded\n";
    }
    return lines;
}

// The events of one generate request from `lines[start]` on: checks that deltas come first, that
// the final event is a text event equal to their concatenation, and returns the text; `next`
// receives the index after it.
std::string generatedText(const std::vector<std::string>& lines, std::size_t start, std::size_t& next) {
    std::string deltas;
    std::size_t index = start;
    for (; index < lines.size(); ++index) {
        const auto event = Json::parse(lines[index]);
        // An event carries exactly one key, so a delta can never also be the final text.
        EXPECT_EQ(event.size(), 1u) << lines[index];
        if (event.contains("delta")) {
            EXPECT_FALSE(event["delta"].get<std::string>().empty());
            deltas += event["delta"].get<std::string>();
            continue;
        }
        // EXPECT rather than ASSERT, because the fatal macros only work in functions returning
        // void. An error event in this place fails the test but is still consumed, so the caller
        // goes on from the line after it.
        EXPECT_TRUE(event.contains("text")) << lines[index];
        EXPECT_EQ(event.value("text", std::string()), deltas);
        // `start` is a copy and `next` is written only on the way out, so callers may pass the
        // same variable for both, as in `generatedText(lines, next, next)`, to walk through
        // consecutive answers.
        next = index + 1;
        return deltas;
    }
    ADD_FAILURE() << "no text event after line " << start;
    next = index;
    return deltas;
}

// The model folders are written once for the whole suite and shared by its tests, which must leave
// them unchanged; a test that damages a model writes its own copy in a separate temporary folder.
class ProtocolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folders_ = new tovu::testing::TemporaryDirectory();
        // The seed sets B's weights apart from A's, so the text shows which of the two answered.
        // The short model's context of 24 tokens is small enough for a test to overrun with a
        // prompt or a token limit.
        GeneratedModel{.bits = 8, .tied = true}.write(modelA());
        GeneratedModel{.seed = 7}.write(modelB());
        GeneratedModel{.contextLength = 24}.write(shortModel());
    }
    static void TearDownTestSuite() { delete folders_; }

    static std::filesystem::path modelA() { return folders_->path() / "model-a"; }
    static std::filesystem::path modelB() { return folders_->path() / "model-b"; }
    static std::filesystem::path shortModel() { return folders_->path() / "short"; }
    // Never created, so a request that names it succeeds only if the helper does not need the
    // folder.
    static std::filesystem::path missing() { return folders_->path() / "missing"; }

    static tovu::testing::TemporaryDirectory* folders_;
};

tovu::testing::TemporaryDirectory* ProtocolTest::folders_ = nullptr;

TEST_F(ProtocolTest, EndOfInputEndsWithStatusZeroEvenWithoutRequests) {
    const auto run = HelperProcess::run("");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.lines.empty());
    EXPECT_EQ(run.standardError, "");
}

TEST_F(ProtocolTest, LinesThatAreNotRequestsGetTheMalformedErrorAndEmptyLinesNothing) {
    // Covers wrong types, missing keys, two objects on one line, text after the object, JSON that
    // is not an object, a byte that is not valid UTF-8 and a cut-off object. A line of blanks
    // belongs here too: only a line with nothing in it is skipped.
    const std::vector<std::string> bad = {
        "   ",
        "\t",
        R"({"command":"stats"})",
        R"({"directory":"/x"})",
        R"({"command":null,"directory":"/x"})",
        R"({"command":"load","directory":3})",
        R"({"command":"generate","directory":"/x","maxTokens":12.5})",
        R"({"command":"generate","directory":"/x","maxTokens":"64"})",
        R"({"command":"generate","directory":"/x","prompt":5})",
        R"({"command":"stats","directory":""}{"command":"stats","directory":""})",
        R"({"command":"stats","directory":""} trailing)",
        R"(["stats"])",
        R"("stats")",
        "{\"command\":\"stats\",\"directory\":\"\xff\"}",
        "{",
    };
    // An empty line and one holding just a carriage return. With the empty line added at the end,
    // the helper reads 18 lines and must answer 15 of them.
    std::string input = "\n\r\n";
    for (const auto& line : bad) {
        input += line + "\n";
    }
    input += "\n";
    const auto run = HelperProcess::run(input);
    EXPECT_EQ(run.status, 0);
    // Fatal, since the loop below indexes both lists by the same position.
    ASSERT_EQ(run.lines.size(), bad.size());
    for (std::size_t i = 0; i < bad.size(); ++i) {
        EXPECT_EQ(run.lines[i], malformed) << "for the line " << bad[i];
    }
    EXPECT_EQ(run.standardError, "");
}

TEST_F(ProtocolTest, StatsAnswersWithoutLoadingAndWithoutLookingAtTheFolder) {
    // Three ways for a request to end: with a carriage return and newline, with a newline, and
    // with the end of input alone. The last also has blanks around the object and an unknown key,
    // neither of which makes it malformed.
    const auto run = HelperProcess::run("{\"command\":\"stats\",\"directory\":\"\"}\r\n" + request("stats", missing()) +
                                        "  {\"command\":\"stats\",\"directory\":\"/nowhere\",\"other\":[1,2]}  ");
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 3u);
    for (const auto& line : run.lines) {
        const auto event = Json::parse(line);
        EXPECT_EQ(event.size(), 4u) << line;
        EXPECT_EQ(event["stats"], true);
        for (const char* key : {"activeMemory", "cacheMemory", "peakMemory"}) {
            EXPECT_TRUE(event[key].is_number_integer()) << line;
        }
    }
    EXPECT_EQ(run.standardError, "");
}

// The maths library comes with the first model: a helper that has only answered "stats" maps none
// of it, and one that has generated runs no maths worker per core beside its own pool.
TEST_F(ProtocolTest, TheMathsLibraryComesWithTheFirstModelAndNoWorkersOfItsOwn) {
    // Linux lists every file mapped into a process in its `maps`, so a library loaded at run time
    // shows up there by name.
    const auto mapsMathsLibrary = [](pid_t pid) {
        std::ifstream maps(std::filesystem::path("/proc") / std::to_string(pid) / "maps");
        for (std::string line; std::getline(maps, line);) {
            if (line.find("libopenblas") != std::string::npos) return true;
        }
        return false;
    };
    // The `task` folder has one entry per thread.
    const auto threads = [](pid_t pid) {
        const auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
        return std::distance(std::filesystem::directory_iterator(tasks), std::filesystem::directory_iterator());
    };
    HelperProcess helper;
    helper.send(request("stats", missing()));
    // Waiting for the answer makes sure the request has been handled before the process is
    // inspected; with the input still open, the helper stays alive meanwhile.
    ASSERT_TRUE(helper.readLine());
    EXPECT_FALSE(mapsMathsLibrary(helper.pid()));
    EXPECT_EQ(threads(helper.pid()), 1);
    // The trailing "stats" marks the end of the generation: the loop below discards events until
    // its answer arrives. Generated text cannot be mistaken for it, since quotes inside a JSON
    // string are escaped.
    helper.send(generateRequest(modelA()) + request("stats", ""));
    for (auto line = helper.readLine(); line && line->find("\"stats\"") == std::string::npos;
         line = helper.readLine()) {
    }
    EXPECT_TRUE(mapsMathsLibrary(helper.pid()));
    EXPECT_LE(threads(helper.pid()), tovu::vesk::ThreadPool::defaultSize() + 1);
    EXPECT_EQ(helper.finish(), 0);
}

TEST_F(ProtocolTest, GenerateFirstLoadsThenStreamsDeltasAndText) {
    const auto run = HelperProcess::run(generateRequest(modelA()) + request("stats", ""));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.standardError, progressLines(modelA()));
    std::size_t next = 0;
    const std::string text = generatedText(run.lines, 0, next);
    EXPECT_FALSE(text.empty());
    // Exactly one line, the answer to "stats", may follow the text event.
    ASSERT_EQ(next + 1, run.lines.size());
    const auto stats = Json::parse(run.lines[next]);
    EXPECT_GT(stats["activeMemory"].get<std::int64_t>(), 0);
    EXPECT_GE(stats["peakMemory"].get<std::int64_t>(), stats["activeMemory"].get<std::int64_t>());
    // At most 32 MiB, 33,554,432 bytes, may be held as cache after a generation.
    EXPECT_LE(stats["cacheMemory"].get<std::int64_t>(), 32 << 20);
}

TEST_F(ProtocolTest, TheFirstModelLoadedKeepsAnsweringWhateverLaterRequestsName) {
    // B's text from a helper of its own is the yardstick: without it, the run below could not show
    // that A, and not B, gave the answers.
    const auto onlyB = HelperProcess::run(generateRequest(modelB()));
    std::size_t next = 0;
    const std::string textOfB = generatedText(onlyB.lines, 0, next);

    const auto run = HelperProcess::run(request("load", modelA()) + request("load", modelB()) +
                                        generateRequest(modelA()) + generateRequest(missing()) + request("load", ""));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.standardError, progressLines(modelA()));
    ASSERT_GE(run.lines.size(), 3u);
    EXPECT_EQ(run.lines[0], R"({"loaded":true})");
    EXPECT_EQ(run.lines[1], R"({"loaded":true})");
    const std::string first = generatedText(run.lines, 2, next);
    const std::string second = generatedText(run.lines, next, next);
    EXPECT_EQ(first, second) << "greedy decoding from a fresh cache repeats itself";
    EXPECT_NE(first, textOfB);
    ASSERT_EQ(next + 1, run.lines.size());
    EXPECT_EQ(run.lines[next], R"({"loaded":true})");
}

TEST_F(ProtocolTest, AnUnknownCommandLoadsFirstAndKeepsTheModel) {
    // The first request both loads the model and fails as unknown; the single pair of progress
    // lines shows that the three after it use that same model. "Load" is refused because command
    // names are case-sensitive.
    const auto run = HelperProcess::run(request("reset", modelA()) + generateRequest(modelA()) +
                                        request("Load", modelA()) + request("load", modelA()));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.standardError, progressLines(modelA()));
    ASSERT_GE(run.lines.size(), 1u);
    EXPECT_EQ(run.lines[0], R"({"error":"Unknown command reset."})");
    std::size_t next = 0;
    generatedText(run.lines, 1, next);
    ASSERT_EQ(next + 2, run.lines.size());
    EXPECT_EQ(run.lines[next], R"({"error":"Unknown command Load."})");
    EXPECT_EQ(run.lines[next + 1], R"({"loaded":true})");
}

TEST_F(ProtocolTest, AnUnknownCommandWithAFolderThatHoldsNoModelReportsTheLoadFailure) {
    const auto run = HelperProcess::run(request("reset", missing()) + request("load", modelA()));
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 2u);
    const auto error = Json::parse(run.lines[0]).value("error", std::string());
    // The load comes before the command is looked at, so its failure is what gets reported, not
    // the unknown name. Nothing is kept from it, and the next request can load another folder.
    EXPECT_NE(error.find("config.json"), std::string::npos) << error;
    EXPECT_EQ(run.lines[1], R"({"loaded":true})");
    EXPECT_EQ(run.standardError, "vesk: loading weights from " + missing().string() + "\n" + progressLines(modelA()));
}

TEST_F(ProtocolTest, AFailedGenerateDropsTheModelAndTheNextRequestLoadsAgain) {
    std::string longPrompt;
    for (int i = 0; i < 40; ++i) {
        longPrompt += "1";  // every digit is a token of its own
    }
    // Forty tokens do not fit the context of 24, so the first generation fails. "stats" is
    // answered without a load, then model A is loaded afresh, which would not happen had the short
    // model been kept. The final load names B but is answered by the model already there.
    const auto run = HelperProcess::run(generateRequest(shortModel(), longPrompt) + request("stats", "") +
                                        generateRequest(modelA()) + request("load", modelB()));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.standardError, progressLines(shortModel()) + progressLines(modelA()));
    ASSERT_GE(run.lines.size(), 2u);
    const auto error = Json::parse(run.lines[0]);
    ASSERT_TRUE(error.contains("error")) << run.lines[0];
    EXPECT_NE(error["error"].get<std::string>().find("context"), std::string::npos);
    EXPECT_TRUE(Json::parse(run.lines[1]).contains("stats"));
    std::size_t next = 0;
    EXPECT_FALSE(generatedText(run.lines, 2, next).empty());
    ASSERT_EQ(next + 1, run.lines.size());
    EXPECT_EQ(run.lines[next], R"({"loaded":true})");
}

TEST_F(ProtocolTest, AFolderThatCannotBeLoadedGivesOnlyTheFirstProgressLineAndAnError) {
    tovu::testing::TemporaryDirectory broken;
    // The file to remove, and the words the error must then contain.
    const std::vector<std::pair<std::string, std::string>> damages = {
        {"config.json", "config.json"},
        {"tokenizer_config.json", "tokenizer_config.json"},
        {"model.safetensors", ".safetensors"},
    };
    for (const auto& [removed, words] : damages) {
        const auto folder = broken.path() / removed;
        GeneratedModel{}.write(folder);
        std::filesystem::remove(folder / removed);
        // The "stats" after the failed load shows that the helper goes on serving requests.
        const auto run = HelperProcess::run(request("load", folder) + request("stats", ""));
        EXPECT_EQ(run.standardError, "vesk: loading weights from " + folder.string() + "\n");
        ASSERT_EQ(run.lines.size(), 2u);
        EXPECT_NE(Json::parse(run.lines[0]).value("error", std::string()).find(words), std::string::npos)
            << run.lines[0];
    }
    const auto folder = broken.path() / "unknown-class";
    GeneratedModel{.tokenizerClass = "T5Tokenizer"}.write(folder);
    const auto run = HelperProcess::run(request("generate", folder));
    EXPECT_EQ(run.lines,
              std::vector<std::string>{R"({"error":"The tokenizer class \"T5Tokenizer\" is not supported."})"});
}

TEST_F(ProtocolTest, NothingToGenerateGivesTheEmptyTextAndKeepsTheModel) {
    // Limits of zero and below, then an empty, a null and an absent prompt. Each gives a lone text
    // event with no delta before it, and none is an error that would drop the model: the progress
    // lines appear once for all five.
    const auto run =
        HelperProcess::run(generateRequest(modelA(), chatPrompt, 0) + generateRequest(modelA(), chatPrompt, -5) +
                           generateRequest(modelA(), "") + request("generate", modelA(), {{"prompt", nullptr}}) +
                           request("generate", modelA()));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.standardError, progressLines(modelA()));
    EXPECT_EQ(run.lines, std::vector<std::string>(5, R"({"text":""})"));
}

TEST_F(ProtocolTest, TheTokenLimitBoundsGenerationAndDefaultsTo512) {
    // Decoding is greedy, so the same prompt with a higher limit must extend the text of a lower
    // one; that is what the prefix checks rely on. A null limit counts as an absent one.
    const auto run =
        HelperProcess::run(generateRequest(modelB(), "the world", 1) + generateRequest(modelB(), "the world", 16) +
                           request("generate", modelB(), {{"prompt", "the world"}, {"maxTokens", nullptr}}) +
                           request("generate", modelB(), {{"prompt", "the world"}}));
    std::size_t next = 0;
    const std::string one = generatedText(run.lines, 0, next);
    const std::string sixteen = generatedText(run.lines, next, next);
    const std::string unlimited = generatedText(run.lines, next, next);
    const std::string absent = generatedText(run.lines, next, next);
    EXPECT_FALSE(one.empty());
    EXPECT_TRUE(sixteen.starts_with(one));
    EXPECT_TRUE(unlimited.starts_with(sixteen));
    EXPECT_GT(unlimited.size(), sixteen.size());
    EXPECT_EQ(unlimited, absent);
}

TEST_F(ProtocolTest, AnAbsurdTokenLimitIsBoundedByTheModelsContext) {
    // Adding anything to the largest 64-bit integer would overflow, so this limit has to be cut
    // down before it enters a sum. Both 64 and the huge value exceed the context of 24, which
    // therefore ends both generations at the same token.
    const auto run =
        HelperProcess::run(generateRequest(shortModel(), "the world", std::numeric_limits<std::int64_t>::max()) +
                           generateRequest(shortModel(), "the world", 64));
    EXPECT_EQ(run.status, 0);
    std::size_t next = 0;
    const std::string huge = generatedText(run.lines, 0, next);
    EXPECT_EQ(generatedText(run.lines, next, next), huge);
    EXPECT_EQ(next, run.lines.size());
}

TEST_F(ProtocolTest, ARelativeFolderIsTakenFromTheWorkingDirectory) {
    const auto run = HelperProcess::run(request("load", "model-a/"), folders_->path());
    ASSERT_EQ(run.lines, std::vector<std::string>{R"({"loaded":true})"});
    // The progress line names the absolute folder without the trailing slash of the request, so
    // the path is resolved and tidied before it is printed.
    EXPECT_EQ(run.standardError, progressLines(modelA()));
}

TEST_F(ProtocolTest, DeltasReachTheHostWhileTheInputIsStillOpen) {
    HelperProcess process;
    process.send(generateRequest(modelA()));
    std::vector<std::string> lines;
    // The input stays open throughout, so events that the helper held back until the end of input
    // would never arrive here.
    while (auto line = process.readLine()) {
        lines.push_back(*line);
        if (line->starts_with(R"({"text")")) {
            break;
        }
    }
    std::size_t next = 0;
    EXPECT_FALSE(generatedText(lines, 0, next).empty());
    // A second request after the first answer has been read: the host can converse with one
    // helper, and model A, still loaded, answers for B.
    process.send(request("load", modelB()));
    EXPECT_EQ(process.readLine(), R"({"loaded":true})");
    EXPECT_EQ(process.finish(), 0);
}

}  // namespace

}  // namespace tovu::vesk::testing
