/*
 * Checks that loading a model folder either succeeds or fails with a VeskError whose text names
 * the cause, and that what gets loaded computes the right numbers. Most tests generate a small
 * model in a temporary folder, spoil one thing in a header, an index or a config, and match a
 * fragment of the message through expectFailure. The tests go up by layer: single tensor files,
 * memory mapping, the store over several files, the config, then whole models. The last one runs a
 * quantized model beside a float twin unpacked by code of its own, feeding both the same tokens
 * and comparing their logits.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include <nlohmann/json.hpp>

#include "Runtime/InferenceSession.h"
#include "Runtime/LanguageModel.h"
#include "Runtime/MappedFile.h"
#include "Runtime/ModelConfig.h"
#include "Runtime/SafeTensors.h"
#include "Runtime/TensorConversion.h"
#include "Runtime/VeskError.h"
#include "Support/GeneratedModel.h"
#include "TovuTestSupport/TemporaryDirectory.h"

namespace tovu::vesk::testing {

namespace {

using Json = nlohmann::json;
using tovu::testing::readFile;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;

// Expects `action` to fail with a sentence that contains `words`.
template <typename Action>
void expectFailure(Action action, const std::string& words) {
    // Only VeskError is caught, so another exception type leaves the helper and fails the test by
    // itself instead of passing as a proper refusal.
    try {
        action();
        // This failure is not fatal, so a table of cases goes on to its next entry after one that
        // did not throw.
        ADD_FAILURE() << "no failure; expected one mentioning " << words;
    } catch (const VeskError& error) {
        EXPECT_NE(std::string(error.what()).find(words), std::string::npos) << error.what();
    }
}

// Puts the 8-byte length that a safetensors file starts with before the header text. The length is
// copied in the byte order of the host, which matches the format on little-endian machines. The
// text is not checked, so broken JSON can be written too.
std::string headerOf(const std::string& text) {
    std::string bytes(8, '\0');
    const std::uint64_t length = text.size();
    std::memcpy(bytes.data(), &length, 8);
    return bytes + text;
}

// Takes the length from the dumped text, so it always fits the header; cases about a wrong length
// have to build their bytes by hand.
std::string headerOf(const Json& header) { return headerOf(header.dump()); }

// Runs one malformed file per rule of the format, then a well-formed one, to show that the
// refusals come from the defects and not from the way the files are built.
TEST(SafeTensorsTest, RefusesFilesWhoseHeaderDoesNotFitTheData) {
    // Four F32 values in a 2 x 2 shape take 16 bytes, exactly the range and the data given here.
    // The bad entries below keep to these 16 bytes, so that each departs from a valid file in a
    // single point.
    const Json good = {{"a", {{"dtype", "F32"}, {"shape", {2, 2}}, {"data_offsets", {0, 16}}}}};
    const std::string data(16, '\1');
    struct Case {
        std::string name;
        std::string bytes;
        std::string words;
    };
    // Read as a little-endian number, these bytes give 255 + 2^40, far more than the two bytes of
    // header that follow.
    std::string longHeader(8, '\0');
    longHeader[0] = char(0xFF);
    longHeader[5] = 1;
    // The numbers are chosen so that the intended check is the one that fires. Shape {3} needs 12
    // bytes where the range has 16; shape {8} agrees with its 32-byte range, so only the end of
    // the data is crossed; and 2^40 x 2^40 is 2^80 elements, which would wrap to 0 in 64 bits if
    // multiplied unchecked. The std::string around the cut-off JSON selects the overload that
    // writes text as it stands.
    const std::vector<Case> cases = {
        {"too short", "abc", "shorter"},
        {"header past the end", longHeader + "{}", "header length"},
        {"header not JSON", headerOf(std::string("{\"a\":")) + data, "not a JSON object"},
        {"not an object", headerOf(Json::array({1})) + data, "not a JSON object"},
        {"unknown dtype", headerOf({{"a", {{"dtype", "F7"}, {"shape", {4}}, {"data_offsets", {0, 16}}}}}) + data,
         "unknown dtype"},
        {"shape and bytes differ",
         headerOf({{"a", {{"dtype", "F32"}, {"shape", {3}}, {"data_offsets", {0, 16}}}}}) + data, "does not match"},
        {"range past the data", headerOf({{"a", {{"dtype", "F32"}, {"shape", {8}}, {"data_offsets", {0, 32}}}}}) + data,
         "outside the file"},
        {"range backwards", headerOf({{"a", {{"dtype", "F32"}, {"shape", {0}}, {"data_offsets", {16, 0}}}}}) + data,
         "outside the file"},
        {"negative size", headerOf({{"a", {{"dtype", "F32"}, {"shape", {-4}}, {"data_offsets", {0, 16}}}}}) + data,
         "shape"},
        {"huge shape",
         headerOf({{"a", {{"dtype", "F32"}, {"shape", {1ll << 40, 1ll << 40}}, {"data_offsets", {0, 16}}}}}) + data,
         "too large"},
        {"missing offsets", headerOf({{"a", {{"dtype", "F32"}, {"shape", {4}}}}}) + data, "incomplete"},
    };
    TemporaryDirectory folder;
    for (const auto& c : cases) {
        const auto path = folder.path() / "model.safetensors";
        writeFile(path, c.bytes);
        expectFailure([&] { SafeTensorsFile file(path); }, c.words);
    }
    // Reuses the path that held the refused files. The count of 4 is the number of elements, not
    // of bytes.
    writeFile(folder.path() / "model.safetensors", headerOf(good) + data);
    SafeTensorsFile file(folder.path() / "model.safetensors");
    ASSERT_EQ(file.tensors().size(), 1u);
    EXPECT_EQ(file.tensors().at("a").count(), 4);
}

// The copy in large pages replaces the mapping page by page: every byte of the file must read the
// same at the same address after it, within the part copied, past it, and in a file that does not
// end on a page.
TEST(MappedFileTest, ReadsTheFileAtTheSameAddressesAfterTheCopyInLargePages) {
    TemporaryDirectory folder;
    constexpr std::size_t largePage = std::size_t(2) << 20;
    // The fixed seed keeps the content the same from run to run, and random bytes make a page that
    // was left zeroed or taken from a wrong offset show up in the comparison.
    std::mt19937 random(9);
    // One file is a single 4096-byte page; the other is five large pages and 123 bytes, so its end
    // falls on no page boundary of either size.
    for (const std::size_t size : {std::size_t(4096), 5 * largePage + 123}) {
        std::string content(size, '\0');
        for (auto& byte : content) {
            byte = char(random());
        }
        const auto path = folder.path() / ("weights-" + std::to_string(size));
        writeFile(path, content);
        // The amounts cover nothing, a single byte, a little over one large page, a whole number
        // of them, and the full file. For the 4096-byte file, two of them ask for more than there
        // is, which must do no harm either.
        for (const std::size_t copied : {std::size_t(0), std::size_t(1), largePage + 5, 3 * largePage, size}) {
            // A fresh mapping for each amount, so that no copy starts from pages an earlier one
            // has already replaced.
            MappedFile file(path);
            const std::byte* before = file.data();
            file.preferLargePages(copied);
            ASSERT_EQ(file.data(), before);
            ASSERT_EQ(file.size(), size);
            EXPECT_EQ(std::memcmp(file.data(), content.data(), size), 0) << size << " bytes, " << copied << " copied";
        }
    }
}

TEST(WeightStoreTest, FollowsTheIndexAndRefusesFilesOutsideTheFolder) {
    TemporaryDirectory folder;
    GeneratedModel{.sharded = true}.write(folder.path());
    const auto indexPath = folder.path() / "model.safetensors.index.json";
    const auto index = Json::parse(readFile(indexPath));
    EXPECT_NO_THROW(WeightStore store(folder.path()));

    // Each variant starts from the index as generated, so edits do not add up. Here the file name
    // is one the folder does have; only the step to the parent makes it unacceptable.
    Json outside = index;
    outside["weight_map"]["model.norm.weight"] = "../model-00002-of-00002.safetensors";
    writeFile(indexPath, outside.dump());
    expectFailure([&] { WeightStore store(folder.path()); }, "not a file of the model folder");

    // This shard belongs to the folder but lacks the tensor, so the store has to compare the index
    // with what the shard really contains.
    Json misplaced = index;
    misplaced["weight_map"]["model.norm.weight"] = "model-00001-of-00002.safetensors";
    writeFile(indexPath, misplaced.dump());
    expectFailure([&] { WeightStore store(folder.path()); }, "does not hold it");

    writeFile(indexPath, "{}");
    expectFailure([&] { WeightStore store(folder.path()); }, "no weight map");

    TemporaryDirectory empty;
    expectFailure([&] { WeightStore store(empty.path()); }, "no .safetensors");
}

TEST(ModelConfigTest, ReadsEndOfSequenceIdsFromGenerationSettingsWhenTheyNameSome) {
    TemporaryDirectory folder;
    GeneratedModel{}.write(folder.path());
    EXPECT_EQ(ModelConfig::load(folder.path()).eosTokenIds,
              (std::vector<std::int64_t>{GeneratedModel::imEnd, GeneratedModel::endOfText}));
    // Unreadable JSON, a missing key, an empty list and a value of the wrong type must all lead to
    // the same fallback, a list with endOfText alone, rather than to an error.
    for (const std::string broken : {"not json", "{}", R"({"eos_token_id": []})", R"({"eos_token_id": "x"})"}) {
        writeFile(folder.path() / "generation_config.json", broken);
        EXPECT_EQ(ModelConfig::load(folder.path()).eosTokenIds, (std::vector<std::int64_t>{GeneratedModel::endOfText}))
            << broken;
    }
    // The file is optional: without it the fallback is the same, and a complete model still loads.
    std::filesystem::remove(folder.path() / "generation_config.json");
    EXPECT_EQ(ModelConfig::load(folder.path()).eosTokenIds, (std::vector<std::int64_t>{GeneratedModel::endOfText}));
    EXPECT_NO_THROW(LanguageModel::load(folder.path()));
}

TEST(ModelConfigTest, RefusesWhatItCannotRunWithASentence) {
    TemporaryDirectory folder;
    // Quantized so that config.json has a quantization section for the pointers below to alter.
    GeneratedModel{.bits = 8}.write(folder.path());
    const auto original = Json::parse(readFile(folder.path() / "config.json"));
    const std::vector<std::tuple<std::string, Json, std::string>> changes = {
        {"/model_type", "gemma3", "\"gemma3\" is not supported"},
        {"/model_type", nullptr, "not supported"},
        {"/hidden_size", "64", "hidden_size"},
        {"/num_attention_heads", 0, "num_attention_heads"},
        {"/num_key_value_heads", 3, "attention layout"},
        {"/quantization/bits", 3, "3 bits"},
        {"/quantization/group_size", 48, "group size 48"},
        {"/quantization/mode", "mxfp4", "quantization mode"},
        {"/rope_scaling", Json{{"rope_type", "yarn"}, {"factor", 4}}, "rotary scaling"},
    };
    for (const auto& [pointer, value, words] : changes) {
        // Starts from the intact config each time, so a message can only come from the one value
        // changed. Assigning through a JSON pointer also creates a key that was not there, as may
        // be needed for the rotary scaling.
        Json changed = original;
        changed[Json::json_pointer(pointer)] = value;
        writeFile(folder.path() / "config.json", changed.dump());
        expectFailure([&] { LanguageModel::load(folder.path()); }, words);
    }
    writeFile(folder.path() / "config.json", "{\"model_type\": ");
    expectFailure([&] { LanguageModel::load(folder.path()); }, "no readable config.json");
}

// The config is valid by itself in these cases; what is tested is its agreement with the stored
// tensors.
TEST(DecoderModelTest, RefusesWeightsThatDoNotFitTheConfiguration) {
    TemporaryDirectory folder;
    GeneratedModel{}.write(folder.path());
    const auto original = Json::parse(readFile(folder.path() / "config.json"));
    // An empty third entry marks a change that must still load. Layers are numbered from 0, so
    // asking for 3 makes layer 2 the first one missing. A quantization section over plain float
    // weights is accepted; the reverse, packed weights without the section, is refused at the end
    // of the test.
    const std::vector<std::tuple<std::string, Json, std::string>> changes = {
        {"/hidden_size", 128, "model.embed_tokens.weight has the shape 280 x 64"},
        {"/num_hidden_layers", 3, "model.layers.2.input_layernorm.weight"},
        {"/tie_word_embeddings", true, ""},
        {"/quantization", Json{{"bits", 8}, {"group_size", 64}}, ""},
    };
    for (const auto& [pointer, value, words] : changes) {
        Json changed = original;
        changed[Json::json_pointer(pointer)] = value;
        writeFile(folder.path() / "config.json", changed.dump());
        if (words.empty()) {
            EXPECT_NO_THROW(LanguageModel::load(folder.path())) << pointer;
        } else {
            expectFailure([&] { LanguageModel::load(folder.path()); }, words);
        }
    }
    TemporaryDirectory quantized;
    GeneratedModel{.bits = 4, .groupSize = 32}.write(quantized.path());
    Json changed = Json::parse(readFile(quantized.path() / "config.json"));
    changed.erase("quantization");
    writeFile(quantized.path() / "config.json", changed.dump());
    expectFailure([&] { LanguageModel::load(quantized.path()); }, "names no quantization");
}

// Writes a float twin of a quantized folder: every quantized layer replaced by its dequantized
// values, unpacked here independently of the runtime's kernels.
void writeDequantizedTwin(const std::filesystem::path& quantized, const std::filesystem::path& twin, int bits,
                          int groupSize) {
    std::filesystem::create_directories(twin);
    for (const char* file : {"tokenizer.json", "tokenizer_config.json", "generation_config.json"}) {
        std::filesystem::copy_file(quantized / file, twin / file);
    }
    Json config = Json::parse(readFile(quantized / "config.json"));
    // Without this the twin's config would still announce packed weights, while its tensors are
    // all F32.
    config.erase("quantization");
    writeFile(twin / "config.json", config.dump());
    // The store finds scales and biases by name, whatever the order of the tensors; the file is
    // what gets listed. Only model.safetensors is read, so the source folder must not be sharded.
    const WeightStore store(quantized);
    const SafeTensorsFile file(quantized / "model.safetensors");
    std::vector<RawTensor> tensors;
    for (const auto& [name, view] : file.tensors()) {
        if (name.ends_with(".scales") || name.ends_with(".biases")) {
            continue;
        }
        const std::string path = name.substr(0, name.size() - std::string(".weight").size());
        // U32 marks packed weights. Other tensors keep their shape and are merely widened to F32.
        if (view.dtype != DType::U32) {
            const FloatBuffer values = floatsOf(view, name);
            tensors.push_back({name, "F32", view.shape,
                               std::string(reinterpret_cast<const char*>(values.data()), values.size() * 4)});
            continue;
        }
        const FloatBuffer scales = floatsOf(store.require(path + ".scales"), path);
        const FloatBuffer biases = floatsOf(store.require(path + ".biases"), path);
        const std::int64_t rows = view.shape[0];
        // The stored width counts 32-bit words: 8 words at 4 bits hold 8 * 32 / 4 = 64 columns.
        const std::int64_t cols = view.shape[1] * 32 / bits;
        std::vector<float> values;
        for (std::int64_t r = 0; r < rows; ++r) {
            for (std::int64_t c = 0; c < cols; ++c) {
                std::uint32_t word;
                // Copied with memcpy because the bytes carry no promise of alignment. At 4 bits,
                // column 10 lies in word 40 / 32 = 1 of its row.
                std::memcpy(&word, view.data + 4 * (r * view.shape[1] + c * bits / 32), 4);
                // Values fill a word from its lowest bits up: column 10 at 4 bits is shifted by 4
                // * (10 % 8) = 8 and masked with 15.
                const auto q = (word >> (bits * (c % (32 / bits)))) & ((1u << bits) - 1);
                // Scales and biases run row by row, one per group: with 64 columns in groups of
                // 32, row 2 and column 40 give 2 * 2 + 1 = 5.
                const auto group = std::size_t(r * (cols / groupSize) + c / groupSize);
                values.push_back(scales[group] * float(q) + biases[group]);
            }
        }
        tensors.push_back(
            {name, "F32", {rows, cols}, std::string(reinterpret_cast<const char*>(values.data()), values.size() * 4)});
    }
    writeSafeTensors(twin / "model.safetensors", tensors);
}

TEST(QuantizedModelTest, RunsLikeItsDequantizedTwin) {
    for (const auto& [bits, groupSize, tied] :
         {std::tuple{8, 64, true}, std::tuple{4, 32, false}, std::tuple{4, 64, true}}) {
        TemporaryDirectory folder;
        GeneratedModel{.bits = bits, .groupSize = groupSize, .floatType = "BF16", .tied = tied, .seed = 11}.write(
            folder.path() / "quantized");
        writeDequantizedTwin(folder.path() / "quantized", folder.path() / "twin", bits, groupSize);
        const auto quantized = LanguageModel::load(folder.path() / "quantized");
        const auto twin = LanguageModel::load(folder.path() / "twin");
        const std::vector<std::int32_t> prompt = {GeneratedModel::imStart, 'u', 's', 'e', 'r', '\n', 258, 266, 267};
        // The prompt has 9 tokens and the loop feeds 30 more, 39 in all, which stays within the 40
        // given to both sessions.
        InferenceSession first(quantized->decoder(), 40);
        InferenceSession second(twin->decoder(), 40);
        const float* a = first.feed(prompt);
        const float* b = second.feed(prompt);
        for (int step = 0; step < 30; ++step) {
            // The largest gap is measured against the twin's largest logit, so the limit does not
            // depend on the scale of the logits: with a largest value of 20, a gap of 0.002 is the
            // limit.
            float difference = 0, largest = 0;
            for (int i = 0; i < GeneratedModel{}.vocabSize; ++i) {
                difference = std::max(difference, std::abs(a[i] - b[i]));
                largest = std::max(largest, std::abs(b[i]));
            }
            // Both keep their key-value cache in halves, where float rounding differences of the two
            // products can put a value on either side of a half's rounding edge: the logits then
            // part by about a hundred thousandth, and the same greedy token must still win.
            ASSERT_LT(difference / largest, 1e-4) << bits << " bits, step " << step;
            // The twin's choice is fed to both sessions, so they share one history and each step
            // compares like with like. The logit pointers are taken anew after every feed.
            const std::int32_t token = InferenceSession::argmax(b, GeneratedModel{}.vocabSize);
            ASSERT_EQ(InferenceSession::argmax(a, GeneratedModel{}.vocabSize), token);
            a = first.feed({&token, 1});
            b = second.feed({&token, 1});
        }
    }
}

}  // namespace

}  // namespace tovu::vesk::testing
