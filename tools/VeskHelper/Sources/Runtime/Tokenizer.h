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

namespace tovu::platform {
class Regex;
}

namespace tovu::vesk {

// A byte-level BPE tokenizer read from "tokenizer.json" and "tokenizer_config.json": added tokens
// are matched first, the rest is NFC-normalized, split by the tokenizer's own regular
// expressions, mapped byte by byte to printable characters and merged by rank. Its files come
// from outside: nesting, the number of steps and the time its expressions may take are bounded.
class Tokenizer {
public:
    // Throws VeskError when a file is missing or unreadable, the tokenizer class is unknown, or the
    // tokenizer is not of the byte-level BPE kind.
    static std::unique_ptr<Tokenizer> load(const std::filesystem::path& folder);
    ~Tokenizer();

    // The ids of `text` exactly, with no beginning-of-sequence token or template added. Stops once
    // more than `limit` ids are found, so a prompt far longer than any context costs little.
    // Throws VeskError when the tokenizer's expressions take too long on the text.
    std::vector<std::int32_t> encode(std::string_view text, std::size_t limit = std::size_t(-1)) const;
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
        std::unique_ptr<platform::Regex> pattern;
        bool removeMatches;
    };
    // Added tokens as a byte trie, so that one pass over a prompt finds them all.
    struct TrieNode {
        std::int32_t added = -1;  // index into addedTokens_ of the token that ends here
    };
    struct Encoding;
    struct Merge {
        std::int32_t rank;
        std::int32_t merged;
    };

    Tokenizer();
    void remember(const std::string& token, std::int64_t id, bool added);
    void readModel(const nlohmann::json& model);
    void readAddedTokens(const nlohmann::json& added);
    void readNormalizer(const nlohmann::json& step, int depth);
    // Whether the steps end in the byte-level mapping.
    bool readPreTokenizer(const nlohmann::json& step, int depth);
    void addSplit(const std::string& expression, bool removeMatches);
    // The added token that starts at `position` (the longest), if any.
    const AddedToken* addedTokenAt(std::string_view text, std::size_t position) const;
    // Each returns false once the encoding has passed its limit.
    bool encodeSegment(std::string_view text, Encoding& encoding) const;
    bool splitAndEncode(std::size_t level, std::string_view piece, Encoding& encoding) const;
    void encodePiece(std::string_view piece, std::vector<std::int32_t>& ids) const;

    std::unordered_map<std::string, std::int32_t> vocab_;
    std::vector<std::string> tokens_;  // by id
    std::vector<bool> isAdded_;        // by id
    std::unordered_map<std::uint64_t, Merge> merges_;
    std::vector<AddedToken> addedTokens_;
    std::vector<TrieNode> trie_;                                 // the root first
    std::unordered_map<std::uint64_t, std::int32_t> trieEdges_;  // (node, byte) to node
    bool startsAddedToken_[256] = {};
    std::vector<Split> splits_;
    bool normalizeNFC_ = false;
    bool addPrefixSpace_ = false;
    bool ignoreMerges_ = false;
    std::string byteToChar_[256];
    std::unordered_map<char32_t, unsigned char> charToByte_;
    std::optional<std::int32_t> unknownTokenId_;
};

}  // namespace tovu::vesk
