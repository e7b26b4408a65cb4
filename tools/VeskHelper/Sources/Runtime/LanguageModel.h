#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Runtime/DecoderModel.h"
#include "Runtime/ModelConfig.h"
#include "Runtime/Tokenizer.h"

namespace tovu::vesk {

// A model loaded from a local folder: configuration, weights and tokenizer, used by one
// generation at a time.
class LanguageModel {
public:
    // Throws VeskError with a sentence for the host when anything in the folder is missing,
    // unreadable or of a kind this runtime does not run.
    static std::unique_ptr<LanguageModel> load(const std::filesystem::path& folder);

    // Greedy generation from the prompt's tokens exactly, with no template or special token added.
    // `onPiece` receives each piece of text as it is produced; the pieces make up the returned text.
    // Every failure happens before the first piece. A `maximumTokens` of 0 or below, or a prompt of
    // no tokens, gives the empty text.
    std::string generate(std::string_view prompt, std::int64_t maximumTokens,
                         const std::function<void(std::string_view)>& onPiece);

    const ModelConfig& config() const { return config_; }
    const Tokenizer& tokenizer() const { return *tokenizer_; }
    const DecoderModel& decoder() const { return *decoder_; }

private:
    LanguageModel(ModelConfig config, std::unique_ptr<Tokenizer> tokenizer, std::unique_ptr<DecoderModel> decoder);
    bool endsGeneration(std::int32_t token) const;

    ModelConfig config_;
    std::unique_ptr<Tokenizer> tokenizer_;
    std::unique_ptr<DecoderModel> decoder_;
    std::mutex exclusive_;
};

}  // namespace tovu::vesk
