#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>
#include <unicode/regex.h>

namespace tovu::vesk {

// A byte-level BPE tokenizer read from "tokenizer.json" and "tokenizer_config.json": added tokens
// are matched first, the rest is NFC-normalized, split by the tokenizer's own regular
// expressions, mapped byte by byte to printable characters and merged by rank.
class Tokenizer {
public:
    // Throws VeskError when a file is missing or unreadable, the tokenizer class is unknown, or the
    // tokenizer is not of the byte-level BPE kind.
    static std::unique_ptr<Tokenizer> load(const std::filesystem::path& folder);
    ~Tokenizer();

    // The ids of `text` exactly, with no beginning-of-sequence token or template added.
    std::vector<std::int32_t> encode(std::string_view text) const;
    std::string decode(const std::vector<std::int32_t>& ids) const;
    // The bytes that one token stands for; empty for an id that names no token.
    std::string tokenBytes(std::int32_t id) const;
    std::optional<std::int32_t> tokenId(const std::string& token) const;
    std::optional<std::int32_t> unknownTokenId() const { return unknownTokenId_; }

private:
    struct AddedToken {
        std::string content;
        std::int32_t id;
        bool lstrip;
        bool rstrip;
    };
    struct Split {
        std::unique_ptr<icu::RegexPattern> pattern;
        bool removeMatches;
    };
    struct Merge {
        std::int32_t rank;
        std::int32_t merged;
    };

    Tokenizer();
    void remember(const std::string& token, std::int64_t id, bool added);
    void readModel(const nlohmann::json& model);
    void readAddedTokens(const nlohmann::json& added);
    void readNormalizer(const nlohmann::json& step);
    // Whether the steps end in the byte-level mapping.
    bool readPreTokenizer(const nlohmann::json& step);
    void encodeSegment(std::string_view text, std::vector<std::int32_t>& ids) const;
    void encodePiece(const std::string& piece, std::vector<std::int32_t>& ids) const;

    std::unordered_map<std::string, std::int32_t> vocab_;
    std::vector<std::string> tokens_;  // by id
    std::vector<bool> isAdded_;        // by id
    std::unordered_map<std::uint64_t, Merge> merges_;
    std::vector<AddedToken> addedTokens_;  // longest first
    std::vector<Split> splits_;
    bool normalizeNFC_ = false;
    bool addPrefixSpace_ = false;
    bool ignoreMerges_ = false;
    std::string byteToChar_[256];
    std::unordered_map<char32_t, unsigned char> charToByte_;
    std::optional<std::int32_t> unknownTokenId_;
};

}  // namespace tovu::vesk
