// Model folders and requests made to break the helper: nesting without end, FIFOs in place of
// files, expressions that backtrack, prompts and lines far too long, sizes that wrap. Each must
// end in an error event within seconds and with bounded memory, after which the same process
// loads a good model and generates.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>

#include <nlohmann/json.hpp>

#include "Support/GeneratedModel.h"
#include "Support/HelperProcess.h"
#include "TovuTestSupport/Slowdown.h"
#include "TovuTestSupport/TemporaryDirectory.h"

namespace tovu::vesk::testing {

namespace {

using Json = nlohmann::json;
using tovu::testing::readFile;
using tovu::testing::writeFile;

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer reserves terabytes of address space for its shadow; only resident memory counts.
constexpr std::size_t addressSpaceLimit = 0;
#else
// Passed to the helper process as its address-space limit, so that a size taken unchecked from a
// spoiled file makes an allocation fail instead of filling the machine.
constexpr std::size_t addressSpaceLimit = std::size_t(1) << 30;
#endif
using tovu::testing::scaled;
constexpr std::size_t residentLimit = std::size_t(1) << 30;
// Tells an answer from a hang or a run over the whole input; an answer that takes a fraction of a
// second on an idle machine takes many times as long on a loaded one.
constexpr auto answerLimit = scaled(std::chrono::seconds(15));

std::string request(const std::string& command, const std::filesystem::path& directory,
                    const Json& extra = Json::object()) {
    return requestLine(command, directory, extra);
}

// Eight tokens are enough to show that a model runs, and they keep the successful run at the end
// of each case short.
std::string generate(const std::filesystem::path& directory, const std::string& prompt) {
    return request("generate", directory, {{"prompt", prompt}, {"maxTokens", 8}});
}

// A request line around text that needs no escaping, put together without a JSON library.
std::string rawRequest(const std::string& command, const std::filesystem::path& directory, const std::string& key,
                       const std::string& text) {
    // The dumped directory brings its own quotes and escapes, so the literals around it add none;
    // `text` goes in as it is and must hold no quote, backslash or control character. A key the
    // request decoder does not know, such as "padding", only makes the line longer: 70 MiB of it
    // passes the helper's limit of 64 MiB.
    return R"({"command":")" + command + R"(","directory":)" + Json(directory.string()).dump() + R"(,"maxTokens":8,")" +
           key + R"(":")" + text + "\"}\n";
}

// `open` nested `depth` times around `inner`, then closed.
std::string nested(std::size_t depth, const std::string& open, const std::string& inner, const std::string& close) {
    // Built in loops, so that the depth costs the test no stack of its own; the reserved size is
    // exact, which spares copies of a long text.
    std::string text;
    text.reserve(depth * (open.size() + close.size()) + inner.size());
    for (std::size_t i = 0; i < depth; ++i) {
        text += open;
    }
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) {
        text += close;
    }
    return text;
}

// A depth of 2 gives [[]], which is well-formed JSON: only the depth can be the reason to refuse
// it.
std::string deepList(std::size_t depth) { return nested(depth, "[", "", "]"); }

// Replaces the value at `pointer` of a JSON file with raw text, which no JSON library has to hold.
void setRaw(const std::filesystem::path& file, const std::string& pointer, const std::string& raw) {
    Json json = Json::parse(readFile(file));
    // A placeholder string is stored first and exchanged in the dumped text, so the deep or huge
    // value never passes through this test's own parser. The file must not hold the placeholder
    // anywhere else, as only its first occurrence is replaced.
    json[Json::json_pointer(pointer)] = "@@raw@@";
    std::string text = json.dump();
    // Nine characters are the seven of the placeholder and its two quotes; taking the quotes along
    // lets `raw` be a list or an object and not just a string.
    text.replace(text.find("\"@@raw@@\""), 9, raw);
    writeFile(file, text);
}

// For changes small enough to be held as a JSON value; the file is parsed, handed to `change` and
// written back whole.
void changeJson(const std::filesystem::path& file, const std::function<void(Json&)>& change) {
    Json json = Json::parse(readFile(file));
    change(json);
    writeFile(file, json.dump());
}

// The generated file has to go first, since mkfifo fails on a path that exists. A plain blocking
// open of a FIFO for reading waits for a writer, and no writer ever comes here, so a loader that
// opened it without looking at its type would hang until the deadline.
void makeFifo(const std::filesystem::path& path) {
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// Lays out a safetensors file: eight bytes of header length, the JSON header, then the tensor data
// as zeros. The length is copied in the machine's own byte order, which is the little-endian order
// of the format on x86. The header is not checked against `dataBytes`, so the cases can make the
// two disagree.
std::string safeTensorsHeader(const Json& header, std::size_t dataBytes) {
    const std::string text = header.dump();
    std::string bytes(8, '\0');
    const std::uint64_t length = text.size();
    std::memcpy(bytes.data(), &length, 8);
    return bytes + text + std::string(dataBytes, '\0');
}

// One parameter of the test below. The model is written out unspoiled, `spoil` then damages that
// folder and returns the complete request lines to send, and the error event must contain `words`,
// which ties the refusal to the intended reason and not to some other failure.
struct HostileCase {
    std::string name;
    GeneratedModel model;
    // Spoils the folder and returns the request bytes that meet it.
    std::function<std::string(const std::filesystem::path&)> spoil;
    std::string words;  // in the error event
};

std::string load(const std::filesystem::path& folder) { return request("load", folder); }

// Spoils tokenizer.json with a chain of `depth` "Sequence" steps in its normalizer or pre-tokenizer.
std::function<std::string(const std::filesystem::path&)> sequenceChain(const std::string& listKey, std::size_t depth) {
    // Both parameters are captured by value, because the returned function runs long after this
    // call has ended. With "normalizers" and a depth of 1 the value becomes
    // {"type":"Sequence","normalizers":[{"type":"NFC"}]}; each further level wraps it once more.
    return [listKey, depth](const std::filesystem::path& folder) {
        const bool normalizer = listKey == "normalizers";
        setRaw(folder / "tokenizer.json", normalizer ? "/normalizer" : "/pre_tokenizer",
               nested(depth, R"({"type":"Sequence",")" + listKey + R"(":[)",
                      normalizer ? R"({"type":"NFC"})" : R"({"type":"ByteLevel"})", "]}"));
        return load(folder);
    };
}

// The quantized model serves the case that edits the quantization settings, the sharded one those
// that need an index or a second weights file. A depth of 40 sits beside the depths in the
// thousands because it passes the JSON parser's bound and must be stopped by the limit on nested
// steps.
std::vector<HostileCase> hostileCases() {
    const GeneratedModel plain{};
    const GeneratedModel quantized{.bits = 8};
    const GeneratedModel sharded{.sharded = true};
    return {
        // Nesting without end in every model file.
        {"config model_type nested 65,000 deep", plain,
         [](const auto& f) {
             setRaw(f / "config.json", "/model_type", deepList(65000));
             return load(f);
         },
         "nests deeper"},
        {"config quantization mode nested 65,000 deep", quantized,
         [](const auto& f) {
             setRaw(f / "config.json", "/quantization/mode", deepList(65000));
             return load(f);
         },
         "nests deeper"},
        {"tokenizer class nested 65,000 deep", plain,
         [](const auto& f) {
             setRaw(f / "tokenizer_config.json", "/tokenizer_class", deepList(65000));
             return load(f);
         },
         "nests deeper"},
        {"normalizer sequence 65,000 deep", plain, sequenceChain("normalizers", 65000), "nests deeper"},
        {"pre-tokenizer sequence 4,000 deep", plain, sequenceChain("pretokenizers", 4000), "nests deeper"},
        {"normalizer sequence 40 deep, within the JSON bound", plain, sequenceChain("normalizers", 40),
         "nest too deeply"},
        {"decoder nested 65,000 deep", plain,
         [](const auto& f) {
             setRaw(f / "tokenizer.json", "/decoder/trim_offsets", deepList(65000));
             return load(f);
         },
         "nests deeper"},
        {"weight map nested 65,000 deep", sharded,
         [](const auto& f) {
             // Only slashes separate the steps of a JSON pointer, so the dotted tensor name is a
             // single key.
             setRaw(f / "model.safetensors.index.json", "/weight_map/model.norm.weight", deepList(65000));
             return load(f);
         },
         "nests deeper"},
        {"safetensors header nested 65,000 deep", plain,
         [](const auto& f) {
             writeFile(f / "model.safetensors", safeTensorsHeader(Json::object(), 0).substr(0, 8) + deepList(65000));
             return load(f);
         },
         "damaged"},
        // FIFOs in place of files.
        {"FIFO as model.safetensors", plain,
         [](const auto& f) {
             makeFifo(f / "model.safetensors");
             return load(f);
         },
         "not a regular file"},
        {"FIFO as config.json", plain,
         [](const auto& f) {
             makeFifo(f / "config.json");
             return load(f);
         },
         "not a regular file"},
        {"FIFO as tokenizer.json", plain,
         [](const auto& f) {
             makeFifo(f / "tokenizer.json");
             return load(f);
         },
         "not a regular file"},
        {"FIFO as a file the index names", sharded,
         [](const auto& f) {
             makeFifo(f / "model-00002-of-00002.safetensors");
             return load(f);
         },
         "not a regular file"},
        // Prompts that cost too much.
        {"backtracking split expression", plain,
         [](const auto& f) {
             // No match can reach the end of the text because of the "!", and a backtracking
             // matcher would try each way of cutting the 40 letters into runs before giving up,
             // which is 2^39 ways from the first letter alone.
             changeJson(f / "tokenizer.json",
                        [](Json& json) { json["pre_tokenizer"]["pretokenizers"][0]["pattern"]["Regex"] = "(a+)+$"; });
             return generate(f, std::string(40, 'a') + "!");
         },
         "split"},
        {"20,000 added tokens and a 200 kB prompt", GeneratedModel{.contextLength = 100000},
         [](const auto& f) {
             // The new tokens take the ids 273 to 20272. The prompt repeats the eight characters
             // they all begin with, 25,000 times, and completes none of them: comparing each token
             // at each position would take 20,000 times 200,000 steps, four thousand million.
             changeJson(f / "tokenizer.json", [](Json& json) {
                 for (int i = 0; i < 20000; ++i) {
                     json["added_tokens"].push_back(
                         {{"id", 273 + i}, {"content", "<|extra_" + std::to_string(i) + "|>"}});
                 }
             });
             std::string prompt;
             while (prompt.size() < 200000) {
                 prompt += "<|extra_";
             }
             return generate(f, prompt);
         },
         "context"},
        {"20 MB prompt", plain,
         [](const auto& f) {
             // At 20 MiB the line stays below the helper's limit of 64 MiB, so it is read and
             // decoded in full, and the refusal has to come from the context length.
             std::string prompt;
             prompt.reserve(20u << 20);
             while (prompt.size() < (20u << 20)) {
                 prompt += "the world ";
             }
             return rawRequest("generate", f, "prompt", prompt);
         },
         "context"},
        {"70 MB request line", plain,
         [](const auto& f) { return rawRequest("load", f, "padding", std::string(70u << 20, 'x')); },
         "The helper could not read a request."},
        // Sizes and ranges that do not add up.
        {"element count times size wraps", plain,
         [](const auto& f) {
             // 2^61 elements of 8 bytes are 2^64 bytes, which wraps to 0 in 64 bits and would then
             // agree with the empty range 0 to 0. Only a multiplication that notices the overflow
             // can refuse it.
             writeFile(
                 f / "model.safetensors",
                 safeTensorsHeader(
                     {{"a", {{"dtype", "F64"}, {"shape", {std::int64_t(1) << 61}}, {"data_offsets", {0, 0}}}}}, 0));
             return load(f);
         },
         "does not match"},
        {"overlapping byte ranges", plain,
         [](const auto& f) {
             // Each tensor is sound by itself: four floats of 4 bytes fill its 16 bytes, and both
             // ranges lie within the 24 bytes of data. Bytes 8 to 16 belong to both, which shows
             // only when the ranges are compared with each other.
             writeFile(f / "model.safetensors",
                       safeTensorsHeader({{"a", {{"dtype", "F32"}, {"shape", {4}}, {"data_offsets", {0, 16}}}},
                                          {"b", {{"dtype", "F32"}, {"shape", {4}}, {"data_offsets", {8, 24}}}}},
                                         24));
             return load(f);
         },
         "share bytes"},
        {"header length past the end", plain,
         [](const auto& f) {
             // The explicit count of 10 keeps the zero bytes, at which a plain C string would end.
             // The length reads as 4294967295, with two bytes following it.
             writeFile(f / "model.safetensors", std::string("\xff\xff\xff\xff\0\0\0\0{}", 10));
             return load(f);
         },
         "header length"},
        {"offsets past the end", plain,
         [](const auto& f) {
             // Shape and range agree on 32 bytes, so the one thing wrong is that the file holds
             // just 16.
             writeFile(f / "model.safetensors",
                       safeTensorsHeader({{"a", {{"dtype", "F32"}, {"shape", {8}}, {"data_offsets", {0, 32}}}}}, 16));
             return load(f);
         },
         "outside the file"},
        {"negative shape", plain,
         [](const auto& f) {
             writeFile(f / "model.safetensors",
                       safeTensorsHeader({{"a", {{"dtype", "F32"}, {"shape", {-4}}, {"data_offsets", {0, 16}}}}}, 16));
             return load(f);
         },
         "shape"},
        {"index entry leading out of the folder", sharded,
         [](const auto& f) {
             // The expected words concern the name itself, so the entry must be refused for where
             // it leads, and not because no file is found there.
             changeJson(f / "model.safetensors.index.json", [](Json& json) {
                 json["weight_map"]["model.norm.weight"] = "../model-00002-of-00002.safetensors";
             });
             return load(f);
         },
         "not a file of the model folder"},
        {"absurd configuration size", plain,
         [](const auto& f) {
             changeJson(f / "config.json", [](Json& json) { json["hidden_size"] = std::int64_t(1) << 40; });
             return load(f);
         },
         "hidden_size"},
        {"100 MB model type", plain,
         [](const auto& f) {
             // At 100 MiB the file is to be refused as a whole, while the 10 MiB value of the next
             // case is read and then found to be no supported type. There the test's bound on the
             // answer's length matters, as an error quoting the type in full would be 10 MiB long.
             setRaw(f / "config.json", "/model_type", "\"" + std::string(100u << 20, 'q') + "\"");
             return load(f);
         },
         "no readable config.json"},
        {"10 MB model type", plain,
         [](const auto& f) {
             setRaw(f / "config.json", "/model_type", "\"" + std::string(10u << 20, 'q') + "\"");
             return load(f);
         },
         "is not supported"},
    };
}

// The good model is written once for the whole suite, since the cases only read it; each case
// spoils a folder of its own.
class HostileFolderTest : public ::testing::TestWithParam<HostileCase> {
protected:
    static void SetUpTestSuite() {
        folders_ = new tovu::testing::TemporaryDirectory();
        GeneratedModel{.bits = 8}.write(folders_->path() / "good");
    }
    static void TearDownTestSuite() { delete folders_; }
    static tovu::testing::TemporaryDirectory* folders_;
};

tovu::testing::TemporaryDirectory* HostileFolderTest::folders_ = nullptr;

// Runs one case in a fresh helper: the spoiled request must bring an error in time, and then the
// same process must load and run the good model.
TEST_P(HostileFolderTest, AnswersWithAnErrorQuicklyAndTheNextModelStillRuns) {
    const HostileCase& hostile = GetParam();
    tovu::testing::TemporaryDirectory folder;
    const auto spoiled = folder.path() / "model";
    hostile.model.write(spoiled);
    const std::string requests = hostile.spoil(spoiled);

    HelperProcess helper({}, addressSpaceLimit);
    helper.send(requests);
    // Timed from the last byte written: how fast the test itself writes a long line is not the
    // helper's to answer for.
    const auto start = std::chrono::steady_clock::now();
    // Waits longer than answerLimit, so an answer that comes after 17 seconds, unscaled, is
    // reported as slow and with its text, and not as missing.
    const auto answer = helper.readLine(scaled(std::chrono::seconds(20)));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(answer.has_value()) << "no answer; standard error: " << helper.standardError();
    EXPECT_LT(elapsed, answerLimit) << *answer;
    EXPECT_LT(answer->size(), 4096u) << "the error quotes too much";
    const Json event = Json::parse(*answer);
    ASSERT_TRUE(event.contains("error")) << *answer;
    EXPECT_NE(event["error"].get<std::string>().find(hostile.words), std::string::npos) << *answer;

    const auto good = folders_->path() / "good";
    // Both requests go out together and are answered in order. The helper keeps a loaded model
    // whatever folder a later request names, so this also relies on the failure having dropped the
    // spoiled one; otherwise the old model would answer here.
    helper.send(request("load", good) + generate(good, "the world"));
    EXPECT_EQ(helper.readLine(), R"({"loaded":true})");
    std::optional<std::string> line;
    // Skips the pieces and stops at the first line of another kind, or when no line comes; the
    // checks below tell a final text from an error or silence.
    while ((line = helper.readLine()) && Json::parse(*line).contains("delta")) {
    }
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(Json::parse(*line).contains("text")) << *line;
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_LT(helper.peakResidentBytes(), residentLimit);
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique:
// "FIFO as config.json" becomes FIFO_as_config_json, so two cases must differ in more than
// punctuation. The cast is needed because isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Cases, HostileFolderTest, ::testing::ValuesIn(hostileCases()), [](const auto& info) {
    std::string name;
    for (const char c : info.param.name) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
});

}  // namespace

}  // namespace tovu::vesk::testing
