/*
 * Fills a folder with safetensors weights, JSON settings and a tokenizer, all computed from the
 * fields of one GeneratedModel. GeneratedModel::write drives the work: a ModelWriter draws values
 * from a single Random stream and collects finished tensors in a list, which writeSafeTensors then
 * stores as one file or two. Each draw advances the same state, so adding or moving a tensor
 * changes the weights of those after it. Floats become stored bytes in roundTo, and quantization
 * goes on with the rounded value it returns, not the exact one.
 */
#include "Support/GeneratedModel.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace tovu::vesk::testing {

namespace {

using Json = nlohmann::ordered_json;

// SplitMix64 written out here instead of a standard distribution, whose results may differ between
// standard libraries; a seed thus gives the same weights everywhere.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    // Uniform in [-1, 1).
    double next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // The top 53 bits fit a double exactly. Divided by 2^52 they span [0, 2), so z = 0 gives
        // -1.0 and the largest z stays just below 1.0.
        return double(z >> 11) / double(1ull << 52) - 1.0;
    }

private:
    std::uint64_t state_;
};

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), std::streamsize(bytes.size()));
    // One check covers both steps: a stream that failed to open also fails the write.
    if (!stream) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Keeps the upper 16 bits of the float, rounding to nearest with ties to even. Adding 0x7FFF
// carries only when the dropped half is above 0x8000; the lowest kept bit adds the missing one for
// a tie on an odd value. So 0x3F808000 stays 0x3F80, while 0x3F818000 becomes 0x3F82.
std::uint16_t toBfloat16(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    return std::uint16_t((bits + 0x7FFFu + ((bits >> 16) & 1u)) >> 16);
}

// Values here are well inside the normal range of half floats, or small enough to become zero.
std::uint16_t toHalf(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    // Moves the exponent from the float bias of 127 to the half bias of 15. Magnitudes below 2^-14
    // end at 0 or less and become a zero that keeps its sign, so no subnormal half is ever
    // produced; roundTo relies on that when it decodes.
    const int exponent = int((bits >> 23) & 0xFF) - 127 + 15;
    if (exponent <= 0) {
        return std::uint16_t(sign);
    }
    std::uint32_t mantissa = bits & 0x7FFFFFu;
    std::uint32_t half = (std::uint32_t(exponent) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1FFFu;
    // Of the 13 dropped bits, 0x1000 is exactly one half, and such a tie goes to the even
    // neighbour. A carry out of a full mantissa runs into the exponent bits, which is the correct
    // next value.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) {
        ++half;
    }
    return std::uint16_t(sign | half);
}

// The value as stored in `dtype`, and its bytes.
float roundTo(const std::string& dtype, float value, std::string* bytes) {
    if (dtype == "F32") {
        if (bytes) {
            bytes->append(reinterpret_cast<const char*>(&value), 4);
        }
        return value;
    }
    // Every dtype other than F32 and BF16 is treated as a half float.
    const std::uint16_t stored = dtype == "BF16" ? toBfloat16(value) : toHalf(value);
    if (bytes) {
        bytes->append(reinterpret_cast<const char*>(&stored), 2);
    }
    if (dtype == "BF16") {
        return std::bit_cast<float>(std::uint32_t(stored) << 16);
    }
    const int exponent = (stored >> 10) & 0x1F;
    // Undoes toHalf: 0x3E00 has exponent 15 and mantissa 512, so it reads back as (1 + 512/1024) *
    // 2^0 = 1.5.
    const float magnitude = exponent == 0 ? 0.0f : std::ldexp(1.0f + float(stored & 0x3FF) / 1024.0f, exponent - 15);
    return (stored & 0x8000) ? -magnitude : magnitude;
}

// Turns requests for named tensors into stored bytes, in call order. It keeps a reference to the
// model, which must outlive it.
class ModelWriter {
public:
    explicit ModelWriter(const GeneratedModel& model) : model_(model), random_(model.seed) {}

    std::vector<RawTensor> tensors;

    // Values lie around `center` by at most `spread`, before rounding to the float type. Vectors
    // are stored as floats even in a quantized model.
    void vector(const std::string& name, int size, double center, double spread) {
        RawTensor tensor{name, model_.floatType, {size}, {}};
        for (int i = 0; i < size; ++i) {
            roundTo(model_.floatType, float(center + spread * random_.next()), &tensor.bytes);
        }
        tensors.push_back(std::move(tensor));
    }

    // Row-major weights in [-spread, spread), stored under `path` as one float tensor or as a
    // packed weight with its scales and biases. All values are drawn before the choice, so a float
    // and a quantized model of equal seed and shapes start from the same numbers.
    void matrix(const std::string& path, int rows, int cols, double spread) {
        std::vector<float> values(std::size_t(rows) * std::size_t(cols));
        for (auto& value : values) {
            value = float(spread * random_.next());
        }
        if (model_.bits == 0) {
            RawTensor tensor{path + ".weight", model_.floatType, {rows, cols}, {}};
            for (const float value : values) {
                roundTo(model_.floatType, value, &tensor.bytes);
            }
            tensors.push_back(std::move(tensor));
            return;
        }
        // Affine groups: w = scale * q + bias with q in [0, 2^bits), packed low bits first.
        const int groups = cols / model_.groupSize;
        // The highest code, 15 for 4 bits and 255 for 8.
        const int levels = (1 << model_.bits) - 1;
        // The shape counts 32-bit words, not weights: 64 columns at 4 bits make 8 words per row,
        // at 8 bits 16.
        RawTensor packed{path + ".weight", "U32", {rows, cols * model_.bits / 32}, {}};
        RawTensor scales{path + ".scales", model_.floatType, {rows, groups}, {}};
        RawTensor biases{path + ".biases", model_.floatType, {rows, groups}, {}};
        std::vector<std::uint8_t> quantized;
        for (int r = 0; r < rows; ++r) {
            for (int g = 0; g < groups; ++g) {
                const float* group =
                    values.data() + std::size_t(r) * std::size_t(cols) + std::size_t(g * model_.groupSize);
                float low = group[0], high = group[0];
                for (int k = 0; k < model_.groupSize; ++k) {
                    low = std::min(low, group[k]);
                    high = std::max(high, group[k]);
                }
                // Scale and bias are rounded first and the codes computed from the rounded pair,
                // since a reader has only those to restore the weights. With 4 bits, low -1 and
                // high 0.875, the scale is 1.875 / 15 = 0.125 and the bias -1; a weight of 0.5
                // becomes code 12, and 12 * 0.125 - 1 gives 0.5 again.
                const float scale = roundTo(model_.floatType, (high - low) / float(levels), &scales.bytes);
                const float bias = roundTo(model_.floatType, low, &biases.bytes);
                for (int k = 0; k < model_.groupSize; ++k) {
                    const long q = std::lround((group[k] - bias) / scale);
                    // A scale rounded down or a bias rounded up can push the extreme weights of a
                    // group just outside the codes, and without the clamp they would wrap or spill
                    // into the neighbouring code.
                    quantized.push_back(std::uint8_t(std::clamp(q, 0L, long(levels))));
                }
            }
        }
        if (model_.bits == 8) {
            packed.bytes.assign(quantized.begin(), quantized.end());
        } else {
            // Two 4-bit codes share a byte, the earlier one in the low half: 12 then 3 gives 0x3C.
            // The codes are taken in pairs, so their number must be even, as an even group size
            // ensures.
            for (std::size_t i = 0; i < quantized.size(); i += 2) {
                packed.bytes.push_back(char(quantized[i] | (quantized[i + 1] << 4)));
            }
        }
        tensors.push_back(std::move(packed));
        tensors.push_back(std::move(scales));
        tensors.push_back(std::move(biases));
    }

private:
    const GeneratedModel& model_;
    Random random_;
};

// Builds the contents of tokenizer.json. Ids are given out without gaps: 0 to 255 for bytes, 256
// to 267 for merges, 268 to 272 for added tokens.
Json tokenizerJson() {
    Json vocab = Json::object();
    // GPT-2's printable stand-ins for the 256 byte values; token id = byte value.
    std::vector<std::string> byteChars(256);
    int next = 0;
    for (int byte = 0; byte < 256; ++byte) {
        const bool printable = (byte >= '!' && byte <= '~') || (byte >= 0xA1 && byte <= 0xAC) || (byte >= 0xAE);
        // Bytes without a visible character take code points from 256 upwards in byte order. Space
        // is the 33rd of them, so it becomes 256 + 32 = U+0120, the "Ġ" in the merges below.
        const char32_t stand = printable ? char32_t(byte) : char32_t(256 + next++);
        std::string text;
        if (stand < 0x80) {
            text += char(stand);
        } else {
            text += char(0xC0 | (stand >> 6));
            text += char(0x80 | (stand & 0x3F));
        }
        byteChars[std::size_t(byte)] = text;
        vocab[text] = byte;
    }
    // The order is the merge priority, and a merge may use only pieces that exist already: "Ġt"
    // and "he" must come before the pair that joins them. Adding a merge shifts the ids after it
    // and runs into the fixed 268 of the first added token.
    const std::vector<std::pair<std::string, std::string>> merges = {{"Ġ", "t"}, {"h", "e"}, {"Ġt", "he"}, {"i", "n"},
                                                                     {"Ġ", "a"}, {"e", "r"}, {"o", "n"},   {"Ġ", "s"},
                                                                     {"Ġ", "w"}, {"o", "r"}, {"Ġw", "or"}, {"l", "d"}};
    Json mergeList = Json::array();
    int id = 256;
    for (const auto& [left, right] : merges) {
        vocab[left + right] = id++;
        // Both spellings of a merge occur in real files.
        if (id % 2 == 0) {
            // `id` has already moved on, so token 256 is written as an array, 257 as a string, and
            // so on in turn.
            mergeList.push_back(left + " " + right);
        } else {
            mergeList.push_back(Json::array({left, right}));
        }
    }
    Json added = Json::array();
    // The first three ids must equal endOfText, imStart and imEnd in GeneratedModel, which the
    // written configs use.
    for (const auto& [content, tokenId, special] :
         std::vector<std::tuple<std::string, int, bool>>{{"<|endoftext|>", 268, true},
                                                         {"<|im_start|>", 269, true},
                                                         {"<|im_end|>", 270, true},
                                                         {"<think>", 271, false},
                                                         {"</think>", 272, false}}) {
        added.push_back({{"id", tokenId},
                         {"content", content},
                         {"single_word", false},
                         {"lstrip", false},
                         {"rstrip", false},
                         {"normalized", false},
                         {"special", special}});
    }
    const Json byteLevel = {
        {"type", "ByteLevel"}, {"add_prefix_space", false}, {"trim_offsets", false}, {"use_regex", false}};
    return {
        {"version", "1.0"},
        {"added_tokens", added},
        {"normalizer", {{"type", "NFC"}}},
        {"pre_tokenizer",
         {{"type", "Sequence"},
          {"pretokenizers",
           Json::array(
               {{{"type", "Split"},
                 {"pattern",
                  {{"Regex",
                    R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)"}}},
                 {"behavior", "Isolated"},
                 {"invert", false}},
                byteLevel})}}},
        {"post_processor", byteLevel},
        {"decoder", byteLevel},
        {"model",
         {{"type", "BPE"},
          {"dropout", nullptr},
          {"unk_token", nullptr},
          {"continuing_subword_prefix", ""},
          {"end_of_word_suffix", ""},
          {"fuse_unk", false},
          {"byte_fallback", false},
          {"ignore_merges", false},
          {"vocab", vocab},
          {"merges", mergeList}}}};
}

}  // namespace

// Lays out the file as an 8-byte header length, the JSON header and the tensor bytes back to back.
// Names must be distinct: a repeated one would replace the earlier header entry while both sets of
// bytes stayed in the data.
void writeSafeTensors(const std::filesystem::path& path, const std::vector<RawTensor>& tensors) {
    Json header = Json::object();
    std::string data;
    for (const auto& tensor : tensors) {
        // Offsets count from the start of the data, not of the file, so they do not depend on the
        // header's length. A first tensor of 256 bytes gets [0, 256], and the next starts at 256.
        header[tensor.name] = {{"dtype", tensor.dtype},
                               {"shape", tensor.shape},
                               {"data_offsets", {data.size(), data.size() + tensor.bytes.size()}}};
        data += tensor.bytes;
    }
    std::string headerText = header.dump();
    // Spaces are valid after the JSON and count towards the length, so the data starts at a
    // multiple of 8.
    while (headerText.size() % 8 != 0) {
        headerText += ' ';
    }
    std::string file(8, '\0');
    const std::uint64_t length = headerText.size();
    std::memcpy(file.data(), &length, 8);
    writeFile(path, file + headerText + data);
}

// Fields not named keep their defaults, among them the model type, seed and single weight file.
// The heads span 16 * 128 = 2048, twice the hidden size, so the head dimension cannot be derived
// from the other two.
GeneratedModel qwen3SmallShapes() {
    return GeneratedModel{.hiddenSize = 1024,
                          .intermediateSize = 3072,
                          .layerCount = 28,
                          .headCount = 16,
                          .keyValueHeadCount = 8,
                          .headDim = 128,
                          .vocabSize = 151936,
                          .bits = 8,
                          .groupSize = 64,
                          .floatType = "BF16",
                          .tied = true,
                          .contextLength = 40960};
}

void GeneratedModel::write(const std::filesystem::path& folder) const {
    std::filesystem::create_directories(folder);
    const int hidden = hiddenSize;
    const int intermediate = intermediateSize;
    const int layers = layerCount;
    const int heads = headCount;
    const int keyValueHeads = keyValueHeadCount;
    ModelWriter writer(*this);
    // One row per token id, so vocabSize must cover the tokenizer's ids up to 272.
    writer.matrix("model.embed_tokens", vocabSize, hidden, 1.0);
    for (int layer = 0; layer < layers; ++layer) {
        const std::string prefix = "model.layers." + std::to_string(layer) + ".";
        writer.vector(prefix + "input_layernorm.weight", hidden, 1.0, 0.2);
        writer.vector(prefix + "post_attention_layernorm.weight", hidden, 1.0, 0.2);
        // Rows are outputs and columns inputs. A spread of 2 / sqrt(inputs) keeps the size of the
        // outputs about the same at any width; for 64 inputs it is 0.25.
        writer.matrix(prefix + "self_attn.q_proj", heads * headDim, hidden, 2.0 / std::sqrt(hidden));
        writer.matrix(prefix + "self_attn.k_proj", keyValueHeads * headDim, hidden, 2.0 / std::sqrt(hidden));
        writer.matrix(prefix + "self_attn.v_proj", keyValueHeads * headDim, hidden, 2.0 / std::sqrt(hidden));
        writer.matrix(prefix + "self_attn.o_proj", hidden, heads * headDim, 2.0 / std::sqrt(heads * headDim));
        // The two model types differ here: qwen3 normalizes queries and keys per head, qwen2 adds
        // biases to three projections.
        if (modelType == "qwen3") {
            writer.vector(prefix + "self_attn.q_norm.weight", headDim, 1.0, 0.2);
            writer.vector(prefix + "self_attn.k_norm.weight", headDim, 1.0, 0.2);
        }
        if (modelType == "qwen2") {
            writer.vector(prefix + "self_attn.q_proj.bias", heads * headDim, 0.0, 0.1);
            writer.vector(prefix + "self_attn.k_proj.bias", keyValueHeads * headDim, 0.0, 0.1);
            writer.vector(prefix + "self_attn.v_proj.bias", keyValueHeads * headDim, 0.0, 0.1);
        }
        writer.matrix(prefix + "mlp.gate_proj", intermediate, hidden, 2.0 / std::sqrt(hidden));
        writer.matrix(prefix + "mlp.up_proj", intermediate, hidden, 2.0 / std::sqrt(hidden));
        writer.matrix(prefix + "mlp.down_proj", hidden, intermediate, 2.0 / std::sqrt(intermediate));
    }
    writer.vector("model.norm.weight", hidden, 1.0, 0.2);
    if (!tied) {
        writer.matrix("lm_head", vocabSize, hidden, 2.0 / std::sqrt(hidden));
    }

    if (sharded) {
        // Splits by number of tensors, not by bytes, and may separate parts of one matrix. The
        // default shapes with quantized, tied weights give 54 tensors, and the cut at 27 leaves
        // the biases of layer 0's down_proj in the second file, away from their weight and scales.
        const std::size_t half = writer.tensors.size() / 2;
        const std::vector<RawTensor> first(writer.tensors.begin(), writer.tensors.begin() + long(half));
        const std::vector<RawTensor> second(writer.tensors.begin() + long(half), writer.tensors.end());
        writeSafeTensors(folder / "model-00001-of-00002.safetensors", first);
        writeSafeTensors(folder / "model-00002-of-00002.safetensors", second);
        Json map = Json::object();
        for (std::size_t i = 0; i < writer.tensors.size(); ++i) {
            map[writer.tensors[i].name] =
                i < half ? "model-00001-of-00002.safetensors" : "model-00002-of-00002.safetensors";
        }
        writeFile(folder / "model.safetensors.index.json",
                  Json{{"metadata", Json::object()}, {"weight_map", map}}.dump(2));
    } else {
        writeSafeTensors(folder / "model.safetensors", writer.tensors);
    }

    Json config = {
        {"model_type", modelType},     {"hidden_size", hidden},        {"intermediate_size", intermediate},
        {"num_hidden_layers", layers}, {"num_attention_heads", heads}, {"num_key_value_heads", keyValueHeads},
        {"head_dim", headDim},         {"vocab_size", vocabSize},      {"max_position_embeddings", contextLength},
        {"rms_norm_eps", 1e-6},        {"rope_theta", 1000000.0},      {"tie_word_embeddings", tied},
        {"eos_token_id", endOfText}};
    // Without this block a reader has no bit width or group size for the packed weights, so it is
    // present exactly when matrix() packs them.
    if (bits != 0) {
        config["quantization"] = {{"group_size", groupSize}, {"bits", bits}};
    }
    writeFile(folder / "config.json", config.dump(2));
    if (generationConfig) {
        writeFile(folder / "generation_config.json", Json{{"eos_token_id", {imEnd, endOfText}}}.dump(2));
    }
    writeFile(folder / "tokenizer.json", tokenizerJson().dump());
    writeFile(folder / "tokenizer_config.json",
              Json{{"tokenizer_class", tokenizerClass}, {"eos_token", "<|im_end|>"}}.dump(2));
}

}  // namespace tovu::vesk::testing
