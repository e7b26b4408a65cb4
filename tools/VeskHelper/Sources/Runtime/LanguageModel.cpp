#include "Runtime/LanguageModel.h"

#include <algorithm>
#include <fstream>
#include <string>

#include "Runtime/BlasBuffers.h"
#include "Runtime/InferenceSession.h"
#include "Runtime/MemoryLedger.h"
#include "Runtime/StreamingDetokenizer.h"
#include "Runtime/VeskError.h"

namespace tovu::vesk {

namespace {

// Memory left to the rest of the system when a generation sizes its key-value cache.
constexpr std::size_t reserveBytes = 256u << 20;
// Address space left to the rest of the process: OpenBLAS's buffers, the large reservations
// made while generating, are made before the session is sized.
constexpr std::size_t addressSpaceReserveBytes = 64u << 20;

// The most positions whose session fits in the memory at hand, at most `wanted`.
int affordableCapacity(const ModelConfig& config, int wanted, int threads) {
    const std::size_t budget = availableMemoryLeaving(reserveBytes, addressSpaceReserveBytes);
    int low = 0;
    int high = wanted;
    while (low < high) {
        const int middle = low + (high - low + 1) / 2;
        if (InferenceSession::bytesNeeded(config, middle, threads) <= budget) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return low;
}

}  // namespace

std::unique_ptr<LanguageModel> LanguageModel::load(const std::filesystem::path& folder) {
    ModelConfig config = ModelConfig::load(folder);
    auto tokenizer = Tokenizer::load(folder);
    auto weights = std::make_shared<const WeightStore>(folder);
    auto decoder = std::make_unique<DecoderModel>(config, std::move(weights));
    return std::unique_ptr<LanguageModel>(
        new LanguageModel(std::move(config), std::move(tokenizer), std::move(decoder)));
}

LanguageModel::LanguageModel(ModelConfig config, std::unique_ptr<Tokenizer> tokenizer,
                             std::unique_ptr<DecoderModel> decoder)
    : config_(std::move(config)), tokenizer_(std::move(tokenizer)), decoder_(std::move(decoder)) {}

bool LanguageModel::endsGeneration(std::int32_t token) const {
    return std::find(config_.eosTokenIds.begin(), config_.eosTokenIds.end(), token) != config_.eosTokenIds.end() ||
           token == tokenizer_->unknownTokenId();
}

std::string LanguageModel::generate(std::string_view prompt, std::int64_t maximumTokens,
                                    const std::function<void(std::string_view)>& onPiece) {
    std::lock_guard lock(exclusive_);
    // Tokenizing stops one token past the context: a longer prompt is refused all the same.
    const std::vector<std::int32_t> tokens = tokenizer_->encode(prompt, std::size_t(config_.contextLength));
    if (maximumTokens <= 0 || tokens.empty()) {
        return {};
    }
    const auto promptLength = std::int64_t(tokens.size());
    if (promptLength > config_.contextLength) {
        throw VeskError("The prompt has more tokens than the model's context of " +
                        std::to_string(config_.contextLength) + ".");
    }
    // The last generated token is never fed back, so n new tokens need prompt + n - 1 positions.
    const std::int64_t wanted =
        promptLength + std::min<std::int64_t>(maximumTokens - 1, config_.contextLength - promptLength);
    const int threads = decoder_->threads().size();
    const auto notEnoughMemory = [&] {
        return VeskError("There is not enough memory to process a prompt of " + std::to_string(promptLength) +
                         " tokens.");
    };
    // A prompt of several tokens is fed through OpenBLAS on the pool's threads: its buffers come
    // first, with room left for the session the prompt needs.
    if (promptLength > 1 &&
        !BlasBuffers::reserve(
            InferenceSession::prefillBlasCallers(config_, threads),
            addressSpaceReserveBytes + InferenceSession::bytesNeeded(config_, int(promptLength), threads))) {
        throw notEnoughMemory();
    }
    const int capacity = affordableCapacity(config_, int(wanted), threads);
    if (capacity < promptLength) {
        throw notEnoughMemory();
    }
    InferenceSession session(*decoder_, capacity);
    const int maximumNew = capacity - int(promptLength) + 1;

    std::int32_t token = InferenceSession::argmax(session.feed(tokens), config_.vocabSize);
    StreamingDetokenizer detokenizer(*tokenizer_);
    std::string text;
    const auto emit = [&](const std::string& piece) {
        if (!piece.empty()) {
            text += piece;
            onPiece(piece);
        }
    };
    for (int produced = 0; !endsGeneration(token);) {
        emit(detokenizer.add(token));
        if (++produced == maximumNew) {
            break;
        }
        token = InferenceSession::argmax(session.feed({&token, 1}), config_.vocabSize);
    }
    emit(detokenizer.finish());
    return text;
}

}  // namespace tovu::vesk
