#include "Runtime/Tokenizer.h"

#include <algorithm>
#include <fstream>
#include <queue>
#include <set>

#include <nlohmann/json.hpp>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "Runtime/Utf8.h"
#include "Runtime/VeskError.h"

namespace tovu::vesk {

namespace {

using Json = nlohmann::json;

// The pre-tokenizing expression of byte-level BPE when the tokenizer gives none of its own.
constexpr const char* byteLevelPattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

// Tokenizer classes whose files this tokenizer reads; "Fast" variants are the same class.
const std::set<std::string> knownClasses = {"Qwen2Tokenizer", "GPT2Tokenizer", "LlamaTokenizer",
                                            "PreTrainedTokenizer"};

Json readJson(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        throw VeskError("The model folder has no readable " + path.filename().string() + ".");
    }
    auto json = Json::parse(stream, nullptr, false);
    if (!json.is_object()) {
        throw VeskError("The tokenizer file " + path.filename().string() + " is not valid JSON.");
    }
    return json;
}

std::string utf8(char32_t codePoint) {
    char buffer[4];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, codePoint);
    return std::string(buffer, std::size_t(length));
}

// The tokenizers' `\s` is Unicode white space; ICU's own `\s` leaves out a few such characters.
icu::UnicodeString icuPattern(const std::string& pattern) {
    std::string rewritten;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\\' && i + 1 < pattern.size()) {
            const char next = pattern[++i];
            if (next == 's') {
                rewritten += "\\p{White_Space}";
            } else if (next == 'S') {
                rewritten += "\\P{White_Space}";
            } else {
                rewritten += '\\';
                rewritten += next;
            }
        } else {
            rewritten += pattern[i];
        }
    }
    return icu::UnicodeString::fromUTF8(rewritten);
}

std::unique_ptr<icu::RegexPattern> compile(const std::string& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icuPattern(pattern), where, status));
    if (U_FAILURE(status)) {
        throw VeskError("The tokenizer's split expression could not be compiled.");
    }
    return compiled;
}

[[noreturn]] void unsupported(const std::string& what) {
    throw VeskError("The tokenizer of this model is not supported: " + what + ".");
}

std::uint64_t pairKey(std::int32_t left, std::int32_t right) {
    return std::uint64_t(std::uint32_t(left)) << 32 | std::uint32_t(right);
}

}  // namespace

Tokenizer::Tokenizer() {
    // GPT-2's table of printable stand-ins for the 256 byte values.
    int next = 0;
    for (int byte = 0; byte < 256; ++byte) {
        const bool printable = (byte >= '!' && byte <= '~') || (byte >= 0xA1 && byte <= 0xAC) ||
                               (byte >= 0xAE && byte <= 0xFF);
        const char32_t stand = printable ? char32_t(byte) : char32_t(256 + next++);
        byteToChar_[byte] = utf8(stand);
        charToByte_[stand] = static_cast<unsigned char>(byte);
    }
}

Tokenizer::~Tokenizer() = default;

std::unique_ptr<Tokenizer> Tokenizer::load(const std::filesystem::path& folder) {
    const Json config = readJson(folder / "tokenizer_config.json");
    const auto classIt = config.find("tokenizer_class");
    std::string className = classIt != config.end() && classIt->is_string() ? classIt->get<std::string>() : "";
    if (className.size() > 4 && className.ends_with("Fast")) {
        className.resize(className.size() - 4);
    }
    if (!knownClasses.contains(className)) {
        throw VeskError("The tokenizer class " +
                        (classIt != config.end() ? classIt->dump() : std::string("(none)")) +
                        " is not supported.");
    }
    const Json json = readJson(folder / "tokenizer.json");
    std::unique_ptr<Tokenizer> tokenizer(new Tokenizer());
    tokenizer->readModel(json.value("model", Json::object()));
    tokenizer->readAddedTokens(json.value("added_tokens", Json::array()));
    tokenizer->readNormalizer(json.value("normalizer", Json()));
    const bool byteLevel = tokenizer->readPreTokenizer(json.value("pre_tokenizer", Json()));
    if (!byteLevel || json.value("decoder", Json()).value("type", std::string()) != "ByteLevel") {
        unsupported("it does not map bytes to characters");
    }
    return tokenizer;
}

void Tokenizer::remember(const std::string& token, std::int64_t id, bool added) {
    if (id < 0 || id > (1 << 24)) {
        unsupported("a token id is out of range");
    }
    vocab_[token] = std::int32_t(id);
    if (std::size_t(id) >= tokens_.size()) {
        tokens_.resize(std::size_t(id) + 1);
        isAdded_.resize(std::size_t(id) + 1);
    }
    tokens_[std::size_t(id)] = token;
    isAdded_[std::size_t(id)] = added;
}

void Tokenizer::readModel(const Json& model) {
    if (model.value("type", std::string()) != "BPE") {
        unsupported("its model is not BPE");
    }
    if (model.value("byte_fallback", false)) {
        unsupported("it falls back to byte tokens");
    }
    for (const char* key : {"continuing_subword_prefix", "end_of_word_suffix"}) {
        if (model.contains(key) && !model[key].is_null() && model[key] != "") {
            unsupported(std::string("it uses a ") + key);
        }
    }
    ignoreMerges_ = model.value("ignore_merges", false);
    const auto& vocab = model.value("vocab", Json::object());
    if (!vocab.is_object() || vocab.empty()) {
        unsupported("it has no vocabulary");
    }
    for (const auto& [token, id] : vocab.items()) {
        if (!id.is_number_integer()) {
            unsupported("a vocabulary id is not a number");
        }
        remember(token, id.get<std::int64_t>(), false);
    }
    // Merges come as "left right" or as ["left", "right"]; their order is their rank.
    std::int32_t rank = 0;
    for (const auto& merge : model.value("merges", Json::array())) {
        std::string left, right;
        if (merge.is_string()) {
            const auto text = merge.get<std::string>();
            const auto space = text.find(' ', 1);
            if (space == std::string::npos) {
                unsupported("a merge is not a pair");
            }
            left = text.substr(0, space);
            right = text.substr(space + 1);
        } else if (merge.is_array() && merge.size() == 2 && merge[0].is_string() && merge[1].is_string()) {
            left = merge[0].get<std::string>();
            right = merge[1].get<std::string>();
        } else {
            unsupported("a merge is not a pair");
        }
        const auto leftId = vocab_.find(left);
        const auto rightId = vocab_.find(right);
        const auto mergedId = vocab_.find(left + right);
        if (leftId == vocab_.end() || rightId == vocab_.end() || mergedId == vocab_.end()) {
            unsupported("a merge names a token outside the vocabulary");
        }
        // An earlier merge of the same pair keeps its rank.
        merges_.try_emplace(pairKey(leftId->second, rightId->second), Merge{rank++, mergedId->second});
    }
    if (const auto unk = model.find("unk_token"); unk != model.end() && unk->is_string()) {
        unknownTokenId_ = tokenId(unk->get<std::string>());
    }
}

void Tokenizer::readAddedTokens(const Json& added) {
    for (const auto& token : added) {
        const auto content = token.value("content", std::string());
        const auto id = token.value("id", std::int64_t(-1));
        if (content.empty() || id < 0) {
            unsupported("an added token has no content or id");
        }
        remember(content, id, true);
        addedTokens_.push_back({content, std::int32_t(id), token.value("lstrip", false), token.value("rstrip", false)});
    }
    // The longest token wins where several start at the same place.
    std::stable_sort(addedTokens_.begin(), addedTokens_.end(), [](const AddedToken& a, const AddedToken& b) {
        return a.content.size() > b.content.size();
    });
}

void Tokenizer::readNormalizer(const Json& step) {
    if (step.is_null()) {
        return;
    }
    const auto type = step.value("type", std::string());
    if (type == "NFC") {
        normalizeNFC_ = true;
    } else if (type == "Sequence") {
        for (const auto& inner : step.value("normalizers", Json::array())) {
            readNormalizer(inner);
        }
    } else {
        unsupported("its normalizer " + type + " is not NFC");
    }
}

bool Tokenizer::readPreTokenizer(const Json& step) {
    if (step.is_null()) {
        return false;
    }
    const auto type = step.value("type", std::string());
    if (type == "Sequence") {
        bool byteLevel = false;
        for (const auto& inner : step.value("pretokenizers", Json::array())) {
            byteLevel = readPreTokenizer(inner) || byteLevel;
        }
        return byteLevel;
    }
    if (type == "Split") {
        const auto& pattern = step.value("pattern", Json::object());
        const auto behavior = step.value("behavior", std::string());
        if (step.value("invert", false) || (behavior != "Isolated" && behavior != "Removed")) {
            unsupported("it splits with the behaviour " + behavior);
        }
        std::string expression;
        if (pattern.contains("Regex") && pattern["Regex"].is_string()) {
            expression = pattern["Regex"].get<std::string>();
        } else if (pattern.contains("String") && pattern["String"].is_string()) {
            const auto literal = icu::UnicodeString::fromUTF8(pattern["String"].get<std::string>());
            (icu::UnicodeString("\\Q") + literal + icu::UnicodeString("\\E")).toUTF8String(expression);
        } else {
            unsupported("a split has no pattern");
        }
        splits_.push_back({compile(expression), behavior == "Removed"});
        return false;
    }
    if (type == "ByteLevel") {
        addPrefixSpace_ = step.value("add_prefix_space", true);
        if (step.value("use_regex", true)) {
            splits_.push_back({compile(byteLevelPattern), false});
        }
        return true;
    }
    unsupported("its pre-tokenizer " + type + " is not byte-level");
}

std::vector<std::int32_t> Tokenizer::encode(std::string_view text) const {
    std::vector<std::int32_t> ids;
    std::size_t segmentStart = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        const AddedToken* match = nullptr;
        for (const auto& added : addedTokens_) {
            if (text.compare(position, added.content.size(), added.content) == 0) {
                match = &added;
                break;
            }
        }
        if (match == nullptr) {
            ++position;
            continue;
        }
        std::size_t segmentEnd = position;
        if (match->lstrip) {
            while (segmentEnd > segmentStart && std::isspace(static_cast<unsigned char>(text[segmentEnd - 1]))) {
                --segmentEnd;
            }
        }
        encodeSegment(text.substr(segmentStart, segmentEnd - segmentStart), ids);
        ids.push_back(match->id);
        position += match->content.size();
        if (match->rstrip) {
            while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position]))) {
                ++position;
            }
        }
        segmentStart = position;
    }
    encodeSegment(text.substr(segmentStart), ids);
    return ids;
}

void Tokenizer::encodeSegment(std::string_view text, std::vector<std::int32_t>& ids) const {
    if (text.empty()) {
        return;
    }
    icu::UnicodeString segment =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size())));
    if (normalizeNFC_) {
        UErrorCode status = U_ZERO_ERROR;
        const auto* nfc = icu::Normalizer2::getNFCInstance(status);
        if (U_SUCCESS(status)) {
            segment = nfc->normalize(segment, status);
        }
        if (U_FAILURE(status)) {
            throw VeskError("The prompt could not be normalized.");
        }
    }
    std::vector<icu::UnicodeString> pieces{segment};
    for (const auto& split : splits_) {
        std::vector<icu::UnicodeString> next;
        for (const auto& piece : pieces) {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::RegexMatcher> matcher(split.pattern->matcher(piece, status));
            if (U_FAILURE(status)) {
                throw VeskError("The prompt could not be split into words.");
            }
            std::int32_t last = 0;
            while (matcher->find(status) && U_SUCCESS(status)) {
                const std::int32_t start = matcher->start(status);
                const std::int32_t end = matcher->end(status);
                if (start > last) {
                    next.emplace_back(piece, last, start - last);
                }
                if (end > start && !split.removeMatches) {
                    next.emplace_back(piece, start, end - start);
                }
                last = end;
            }
            if (U_FAILURE(status)) {
                throw VeskError("The prompt could not be split into words.");
            }
            if (last < piece.length()) {
                next.emplace_back(piece, last);
            }
        }
        pieces = std::move(next);
    }
    for (const auto& piece : pieces) {
        std::string bytes;
        piece.toUTF8String(bytes);
        if (addPrefixSpace_ && !bytes.starts_with(' ')) {
            bytes.insert(bytes.begin(), ' ');
        }
        encodePiece(bytes, ids);
    }
}

void Tokenizer::encodePiece(const std::string& piece, std::vector<std::int32_t>& ids) const {
    std::string mapped;
    std::vector<std::int32_t> symbols;
    for (const char byte : piece) {
        const std::string& stand = byteToChar_[static_cast<unsigned char>(byte)];
        mapped += stand;
        if (const auto found = vocab_.find(stand); found != vocab_.end()) {
            symbols.push_back(found->second);
        }
    }
    if (ignoreMerges_) {
        if (const auto whole = vocab_.find(mapped); whole != vocab_.end()) {
            ids.push_back(whole->second);
            return;
        }
    }
    // Merge the lowest-ranked adjacent pair first, the leftmost among equals.
    struct Symbol {
        std::int32_t id;
        std::int32_t previous;
        std::int32_t next;
    };
    struct Candidate {
        std::int32_t rank;
        std::int32_t position;
        std::int32_t left;
        std::int32_t right;
        bool operator>(const Candidate& other) const {
            return rank != other.rank ? rank > other.rank : position > other.position;
        }
    };
    const auto count = std::int32_t(symbols.size());
    std::vector<Symbol> list(symbols.size());
    for (std::int32_t i = 0; i < count; ++i) {
        list[std::size_t(i)] = {symbols[std::size_t(i)], i - 1, i + 1 < count ? i + 1 : -1};
    }
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
    const auto consider = [&](std::int32_t position) {
        const std::int32_t next = list[std::size_t(position)].next;
        if (next < 0) {
            return;
        }
        const auto left = list[std::size_t(position)].id;
        const auto right = list[std::size_t(next)].id;
        if (const auto merge = merges_.find(pairKey(left, right)); merge != merges_.end()) {
            queue.push({merge->second.rank, position, left, right});
        }
    };
    for (std::int32_t i = 0; i + 1 < count; ++i) {
        consider(i);
    }
    std::vector<bool> gone(symbols.size(), false);
    while (!queue.empty()) {
        const Candidate top = queue.top();
        queue.pop();
        Symbol& left = list[std::size_t(top.position)];
        if (gone[std::size_t(top.position)] || left.next < 0 || left.id != top.left ||
            list[std::size_t(left.next)].id != top.right) {
            continue;
        }
        const std::int32_t right = left.next;
        left.id = merges_.at(pairKey(top.left, top.right)).merged;
        gone[std::size_t(right)] = true;
        left.next = list[std::size_t(right)].next;
        if (left.next >= 0) {
            list[std::size_t(left.next)].previous = top.position;
        }
        if (left.previous >= 0) {
            consider(left.previous);
        }
        consider(top.position);
    }
    for (std::int32_t i = 0; i < count; ++i) {
        if (!gone[std::size_t(i)]) {
            ids.push_back(list[std::size_t(i)].id);
        }
    }
}

std::string Tokenizer::tokenBytes(std::int32_t id) const {
    if (id < 0 || std::size_t(id) >= tokens_.size()) {
        return {};
    }
    const std::string& token = tokens_[std::size_t(id)];
    if (isAdded_[std::size_t(id)]) {
        return token;
    }
    std::string bytes;
    std::int32_t offset = 0;
    const auto length = std::int32_t(token.size());
    while (offset < length) {
        UChar32 codePoint = 0;
        U8_NEXT(token.data(), offset, length, codePoint);
        const auto found = charToByte_.find(char32_t(codePoint));
        if (codePoint < 0 || found == charToByte_.end()) {
            // A token outside the byte table stands for its own text.
            return token;
        }
        bytes += static_cast<char>(found->second);
    }
    return bytes;
}

std::string Tokenizer::decode(const std::vector<std::int32_t>& ids) const {
    std::string bytes;
    for (const auto id : ids) {
        bytes += tokenBytes(id);
    }
    return takeValidUtf8(bytes, true);
}

std::optional<std::int32_t> Tokenizer::tokenId(const std::string& token) const {
    if (const auto found = vocab_.find(token); found != vocab_.end()) {
        return found->second;
    }
    return std::nullopt;
}

}  // namespace tovu::vesk
