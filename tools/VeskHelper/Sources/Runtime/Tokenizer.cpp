/*
 * Turns the JSON files of a model folder into lookup tables, then uses them to convert text to
 * token ids and ids back to bytes. load runs the readers in a fixed order, and each fills its own
 * tables or throws on what it does not support. encode cuts text at added tokens, encodeSegment
 * normalizes what lies between them, splitAndEncode passes pieces down through the expressions in
 * splits_, and encodePiece merges byte symbols and appends ids. The tables stay unchanged after
 * loading, so what varies during a call lives in one Encoding passed by reference. decode goes the
 * other way through tokenBytes.
 */
#include "Runtime/Tokenizer.h"

#include <algorithm>
#include <chrono>
#include <queue>
#include <set>

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/utf8.h>
#include <nlohmann/json.hpp>

#include "Runtime/ModelFile.h"
#include "Runtime/Utf8.h"
#include "Runtime/VeskError.h"
#include "TovuPlatform/text/Regex.h"

namespace tovu::vesk {

namespace {

using Json = nlohmann::json;

// The pre-tokenizing expression of byte-level BPE when the tokenizer gives none of its own.
constexpr const char* byteLevelPattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

// Tokenizer classes whose files this tokenizer reads; "Fast" variants are the same class.
const std::set<std::string> knownClasses = {"Qwen2Tokenizer", "GPT2Tokenizer", "LlamaTokenizer", "PreTrainedTokenizer"};

// Real tokenizers nest two or three steps deep and split with one or two expressions.
constexpr int deepestSteps = 16;
// Each entry in splits_ adds one level of recursion to splitAndEncode, so this also bounds the
// stack depth there.
constexpr std::size_t mostSplits = 16;
// Each search of a split expression has the platform's time limit; all of a prompt's splitting
// together has this budget, which a prompt as long as any context needs only a fraction of.
constexpr auto splittingBudget = std::chrono::seconds(4);

Json readJson(const std::filesystem::path& path, std::size_t maximumBytes) {
    std::string problem;
    auto json = readModelJson(path, maximumBytes, problem);
    if (!json) {
        // The problem text is compared word for word with what readModelJson reports, so changing
        // that wording there silently switches this case to the general message below.
        if (problem == "it does not exist") {
            throw VeskError("The model folder has no readable " + path.filename().string() + ".");
        }
        throw VeskError("The tokenizer file " + path.filename().string() + " cannot be read: " + problem + ".");
    }
    // A file can parse and still hold an array or a plain value at its root, which is refused here
    // so that callers look up keys in an object only.
    if (!json->is_object()) {
        throw VeskError("The tokenizer file " + path.filename().string() + " is not valid JSON.");
    }
    return std::move(*json);
}

std::string utf8(char32_t codePoint) {
    // Four bytes is the longest UTF-8 sequence. The macro checks neither space nor range, which
    // suffices because the constructor passes nothing above U+0143.
    char buffer[4];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, codePoint);
    return std::string(buffer, std::size_t(length));
}

// The tokenizers' `\s` is Unicode white space; ICU's own `\s` leaves out a few such characters.
std::string icuPattern(const std::string& pattern) {
    std::string rewritten;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // An escape is consumed as a pair, so the second half of an escaped backslash is never
        // taken for the start of another escape: `\\s` stays as it is, while `[^\s\p{L}]` becomes
        // `[^\p{White_Space}\p{L}]`. A lone backslash at the end is copied unchanged.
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
    return rewritten;
}

[[noreturn]] void unsupported(const std::string& what) {
    throw VeskError("The tokenizer of this model is not supported: " + what + ".");
}

// Packs two ids into one map key, the left in the high half, so (1, 2) gives 0x100000002 and
// differs from (2, 1). The casts through unsigned 32-bit keep a sign bit from spreading into the
// other half.
std::uint64_t pairKey(std::int32_t left, std::int32_t right) {
    return std::uint64_t(std::uint32_t(left)) << 32 | std::uint32_t(right);
}

// The byte takes the low eight bits and the node the bits above: node 3 with byte 0x41 gives
// 0x341, so no two edges share a key.
std::uint64_t edgeKey(std::int32_t node, unsigned char byte) { return std::uint64_t(std::uint32_t(node)) << 8 | byte; }

// The offset just past the character that starts at `offset`.
std::size_t nextCharacter(std::string_view text, std::size_t offset) {
    // Continuation bytes look like 10xxxxxx and are skipped, so a two-byte character at 0 gives 2.
    // At the end of the text the result is size + 1, which is what ends the search loop in
    // splitAndEncode.
    std::size_t next = offset + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
        ++next;
    }
    return next;
}

}  // namespace

// The changing state of one encode call. full() tests for more than the limit, not for reaching
// it, so a caller can tell a text of exactly `limit` ids from one that was cut short. With the
// default limit it never becomes true.
struct Tokenizer::Encoding {
    std::vector<std::int32_t> ids;
    std::size_t limit;
    std::chrono::steady_clock::time_point deadline;

    bool full() const { return ids.size() > limit; }
};

Tokenizer::Tokenizer() {
    // GPT-2's table of printable stand-ins for the 256 byte values.
    int next = 0;
    // 188 byte values are printable and stand for themselves; the other 68 take U+0100 to U+0143
    // in byte order. The space, 0x20, is the 33rd of those and becomes 256 + 32 = U+0120, the
    // character that starts many vocabulary entries. Both tables are filled together so that they
    // stay exact inverses.
    for (int byte = 0; byte < 256; ++byte) {
        const bool printable =
            (byte >= '!' && byte <= '~') || (byte >= 0xA1 && byte <= 0xAC) || (byte >= 0xAE && byte <= 0xFF);
        const char32_t stand = printable ? char32_t(byte) : char32_t(256 + next++);
        byteToChar_[byte] = utf8(stand);
        charToByte_[stand] = static_cast<unsigned char>(byte);
    }
    // The root must exist before any token is added: walks start at node 0, and the first new edge
    // takes the index trie_.size(), which is then 1.
    trie_.emplace_back();
}

Tokenizer::~Tokenizer() = default;

std::unique_ptr<Tokenizer> Tokenizer::load(const std::filesystem::path& folder) {
    // The small configuration file comes first, so an unknown class is refused before the
    // tokenizer file is parsed.
    const Json config = readJson(folder / "tokenizer_config.json", smallJsonBytes);
    const Json* classValue = find(config, "tokenizer_class");
    std::string className = stringAt(config, "tokenizer_class");
    // "GPT2TokenizerFast" becomes "GPT2Tokenizer". The length test leaves a name that is nothing
    // but the suffix alone.
    if (className.size() > 4 && className.ends_with("Fast")) {
        className.resize(className.size() - 4);
    }
    if (!knownClasses.contains(className)) {
        throw VeskError("The tokenizer class " +
                        (classValue != nullptr ? describe(*classValue) : std::string("(none)")) + " is not supported.");
    }
    const Json json = readJson(folder / "tokenizer.json", tokenizerJsonBytes);
    // The constructor is private, which std::make_unique could not call.
    std::unique_ptr<Tokenizer> tokenizer(new Tokenizer());
    // Stands in for a missing part, so that the readers need to handle only null. It is static
    // because part returns a reference to it.
    static const Json none;
    const auto part = [&](const char* key) -> const Json& {
        const Json* found = find(json, key);
        return found != nullptr ? *found : none;
    };
    // The model must come before the added tokens. Both write the tables by id, and an added token
    // that is also in the vocabulary has to be written last to keep its isAdded_ mark; otherwise
    // tokenBytes would map its text back through the byte table.
    tokenizer->readModel(part("model"));
    tokenizer->readAddedTokens(part("added_tokens"));
    tokenizer->readNormalizer(part("normalizer"), 0);
    const bool byteLevel = tokenizer->readPreTokenizer(part("pre_tokenizer"), 0);
    // Both directions are required: the pre-tokenizer must map bytes to characters for encode, and
    // the decoder must be the matching one, since tokenBytes undoes exactly that mapping.
    if (!byteLevel || stringAt(part("decoder"), "type") != "ByteLevel") {
        unsupported("it does not map bytes to characters");
    }
    return tokenizer;
}

void Tokenizer::remember(const std::string& token, std::int64_t id, bool added) {
    // Ids are dense in real files; a stray huge one would make the tables by id enormous.
    const std::int64_t highest = std::max<std::int64_t>(std::int64_t(2 * vocab_.size()), 1 << 20);
    // The bound is 1048576 until the vocabulary passes 524288 entries, and twice the entries read
    // so far from then on. Negative ids are refused too, as they would turn into huge indexes
    // below.
    if (id < 0 || id > highest) {
        unsupported("a token id is out of range");
    }
    // A repeated token takes the newest id here, while tokens_ keeps its text under the earlier id
    // as well, so both ids still decode.
    vocab_[token] = std::int32_t(id);
    // Ids may arrive in any order. Slots skipped by the resize hold empty text, which is why an
    // unused id decodes to nothing. The two tables must grow together because tokenBytes checks
    // the size of tokens_ alone.
    if (std::size_t(id) >= tokens_.size()) {
        tokens_.resize(std::size_t(id) + 1);
        isAdded_.resize(std::size_t(id) + 1);
    }
    tokens_[std::size_t(id)] = token;
    isAdded_[std::size_t(id)] = added;
}

void Tokenizer::readModel(const Json& model) {
    if (stringAt(model, "type") != "BPE") {
        unsupported("its model is not BPE");
    }
    if (flagAt(model, "byte_fallback", false)) {
        unsupported("it falls back to byte tokens");
    }
    for (const char* key : {"continuing_subword_prefix", "end_of_word_suffix"}) {
        // A null value counts as absent.
        if (const Json* value = find(model, key); value != nullptr && !value->is_null() && *value != "") {
            unsupported(std::string("it uses a ") + key);
        }
    }
    ignoreMerges_ = flagAt(model, "ignore_merges", false);
    const Json* vocab = find(model, "vocab");
    if (vocab == nullptr || !vocab->is_object() || vocab->empty()) {
        unsupported("it has no vocabulary");
    }
    // The vocabulary has to be complete before the merges below, which are resolved to ids at
    // once.
    for (const auto& [token, id] : vocab->items()) {
        if (!id.is_number_integer()) {
            unsupported("a vocabulary id is not a number");
        }
        remember(token, id.get<std::int64_t>(), false);
    }
    // Merges come as "left right" or as ["left", "right"]; their order is their rank.
    std::int32_t rank = 0;
    const Json* merges = find(model, "merges");
    if (merges != nullptr && !merges->is_array()) {
        unsupported("its merges are not a list");
    }
    std::string joined;
    // A missing list is accepted as no merges, which leaves each piece as its single-byte symbols.
    // The views taken below point into the current merge and are good for one round only.
    for (const auto& merge : merges != nullptr ? *merges : Json::array()) {
        std::string_view left, right;
        if (merge.is_string()) {
            const std::string& text = merge.get_ref<const std::string&>();
            // The search starts at 1 so that the left part has at least one byte. For "th e" the
            // space is at 2, giving "th" and "e", which join to "the".
            const auto space = text.find(' ', 1);
            if (space == std::string::npos) {
                unsupported("a merge is not a pair");
            }
            left = std::string_view(text).substr(0, space);
            right = std::string_view(text).substr(space + 1);
        } else if (merge.is_array() && merge.size() == 2 && merge[0].is_string() && merge[1].is_string()) {
            left = merge[0].get_ref<const std::string&>();
            right = merge[1].get_ref<const std::string&>();
        } else {
            unsupported("a merge is not a pair");
        }
        // The merged token has no id of its own in the list, so it is found by joining the halves.
        // All three must be in the vocabulary, which lets encodePiece work on ids without touching
        // text again.
        joined.assign(left).append(right);
        const auto leftId = vocab_.find(std::string(left));
        const auto rightId = vocab_.find(std::string(right));
        const auto mergedId = vocab_.find(joined);
        if (leftId == vocab_.end() || rightId == vocab_.end() || mergedId == vocab_.end()) {
            unsupported("a merge names a token outside the vocabulary");
        }
        // An earlier merge of the same pair keeps its rank.
        merges_.try_emplace(pairKey(leftId->second, rightId->second), Merge{rank++, mergedId->second});
    }
    // Looked up while the table holds just the model's vocabulary. A name that is not in it leaves
    // unknownTokenId_ empty and is not an error.
    if (const std::string& unknown = stringAt(model, "unk_token"); !unknown.empty()) {
        unknownTokenId_ = tokenId(unknown);
    }
}

void Tokenizer::readAddedTokens(const Json& added) {
    if (added.is_null()) {
        return;
    }
    if (!added.is_array()) {
        unsupported("its added tokens are not a list");
    }
    for (const auto& token : added) {
        const std::string& content = stringAt(token, "content");
        const Json* idValue = find(token, "id");
        // An id that is missing or not an integer becomes -1, so the single test below covers
        // these cases and negative ids.
        const std::int64_t id = idValue != nullptr && idValue->is_number_integer() ? idValue->get<std::int64_t>() : -1;
        if (content.empty() || id < 0) {
            unsupported("an added token has no content or id");
        }
        remember(content, id, true);
        addedTokens_.push_back(
            {content, std::int32_t(id), flagAt(token, "lstrip", false), flagAt(token, "rstrip", false)});
        // Walk or grow the trie along the content; the first token of the same content keeps its place.
        std::int32_t node = 0;
        for (const char c : content) {
            const auto byte = static_cast<unsigned char>(c);
            // The target index is taken before the node exists, so emplace_back must follow
            // directly for the two to agree. After "<a>" makes nodes 1 to 3, "<b>" reuses node 1
            // for "<" and adds 4 and 5.
            const auto [edge, fresh] = trieEdges_.try_emplace(edgeKey(node, byte), std::int32_t(trie_.size()));
            if (fresh) {
                trie_.emplace_back();
            }
            node = edge->second;
        }
        if (trie_[std::size_t(node)].added < 0) {
            trie_[std::size_t(node)].added = std::int32_t(addedTokens_.size() - 1);
        }
        // Lets encode skip the trie walk, and its hash lookups, at positions where no added token
        // can begin.
        startsAddedToken_[static_cast<unsigned char>(content.front())] = true;
    }
}

// Reduces the whole tree of steps to one flag. That is enough because NFC is the sole kind
// accepted and applying it twice changes nothing; an empty sequence leaves text as it is.
void Tokenizer::readNormalizer(const Json& step, int depth) {
    if (step.is_null()) {
        return;
    }
    if (depth > deepestSteps) {
        unsupported("its normalizer steps nest too deeply");
    }
    const std::string& type = stringAt(step, "type");
    if (type == "NFC") {
        normalizeNFC_ = true;
    } else if (type == "Sequence") {
        const Json* inner = find(step, "normalizers");
        if (inner != nullptr && inner->is_array()) {
            for (const auto& each : *inner) {
                readNormalizer(each, depth + 1);
            }
        }
    } else {
        unsupported("its normalizer " + shortName(type) + " is not NFC");
    }
}

void Tokenizer::addSplit(const std::string& expression, bool removeMatches) {
    // Tested before compiling. The order of the calls matters, since a position in splits_ is the
    // level at which splitAndEncode applies the expression.
    if (splits_.size() == mostSplits) {
        unsupported("it splits with too many expressions");
    }
    try {
        splits_.push_back({std::make_unique<platform::Regex>(icuPattern(expression)), removeMatches});
    } catch (const platform::RegexError&) {
        throw VeskError("The tokenizer's split expression could not be compiled.");
    }
}

bool Tokenizer::readPreTokenizer(const Json& step, int depth) {
    if (step.is_null()) {
        return false;
    }
    if (depth > deepestSteps) {
        unsupported("its pre-tokenizer steps nest too deeply");
    }
    const std::string& type = stringAt(step, "type");
    if (type == "Sequence") {
        bool byteLevel = false;
        const Json* inner = find(step, "pretokenizers");
        if (inner != nullptr && inner->is_array()) {
            for (const auto& each : *inner) {
                // The call stands on the left of || so that every step is read. The other way
                // round, steps after the byte-level one would be skipped and their expressions
                // lost.
                byteLevel = readPreTokenizer(each, depth + 1) || byteLevel;
            }
        }
        return byteLevel;
    }
    if (type == "Split") {
        static const Json none;
        const Json* patternValue = find(step, "pattern");
        const Json& pattern = patternValue != nullptr ? *patternValue : none;
        const std::string& behavior = stringAt(step, "behavior");
        // "Isolated" keeps a match as a piece of its own and "Removed" drops it; these are the two
        // outcomes that removeMatches can express.
        if (flagAt(step, "invert", false) || (behavior != "Isolated" && behavior != "Removed")) {
            unsupported("it splits with the behaviour " + shortName(behavior));
        }
        std::string expression;
        if (const Json* regex = find(pattern, "Regex"); regex != nullptr && regex->is_string()) {
            expression = regex->get<std::string>();
        } else if (const Json* literal = find(pattern, "String"); literal != nullptr && literal->is_string()) {
            // Quoted character by character, so that no text of the file can end the quoting.
            for (const char c : literal->get_ref<const std::string&>()) {
                // "a.b" becomes `a\.b`. Letters and digits stay bare because a backslash would
                // give many of them a meaning, as in `\d`, and bytes from 0x80 up belong to longer
                // characters that must not be broken apart.
                if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    static_cast<unsigned char>(c) >= 0x80) {
                    expression += c;
                } else {
                    expression += '\\';
                    expression += c;
                }
            }
        } else {
            unsupported("a split has no pattern");
        }
        addSplit(expression, behavior == "Removed");
        return false;
    }
    if (type == "ByteLevel") {
        addPrefixSpace_ = flagAt(step, "add_prefix_space", true);
        // An absent flag counts as true here and above. When it is false, the splitting is left to
        // the Split steps around this one.
        if (flagAt(step, "use_regex", true)) {
            addSplit(byteLevelPattern, false);
        }
        return true;
    }
    unsupported("its pre-tokenizer " + shortName(type) + " is not byte-level");
}

const Tokenizer::AddedToken* Tokenizer::addedTokenAt(std::string_view text, std::size_t position) const {
    std::int32_t node = 0;
    // Overwritten at each deeper node where a token ends, so the longest wins: with "<a" and "<a>"
    // both known, the text "<a>b" yields the second. The walk stops at the first byte without an
    // edge.
    std::int32_t found = -1;
    for (std::size_t i = position; i < text.size(); ++i) {
        const auto edge = trieEdges_.find(edgeKey(node, static_cast<unsigned char>(text[i])));
        if (edge == trieEdges_.end()) {
            break;
        }
        node = edge->second;
        if (trie_[std::size_t(node)].added >= 0) {
            found = trie_[std::size_t(node)].added;
        }
    }
    return found < 0 ? nullptr : &addedTokens_[std::size_t(found)];
}

std::vector<std::int32_t> Tokenizer::encode(std::string_view text, std::size_t limit) const {
    // The clock starts once here, so all segments of the text draw on the same budget.
    Encoding encoding{{}, limit, std::chrono::steady_clock::now() + splittingBudget};
    // Text from segmentStart up to position has been scanned but not yet encoded. It is held back
    // until an added token or the end of the text closes it.
    std::size_t segmentStart = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        const AddedToken* match =
            startsAddedToken_[static_cast<unsigned char>(text[position])] ? addedTokenAt(text, position) : nullptr;
        if (match == nullptr) {
            ++position;
            continue;
        }
        std::size_t segmentEnd = position;
        // White space next to a stripping token belongs to neither side. With both flags set on
        // "<x>", the text "hi  <x> there" gives the segment "hi", the token's id, then "there".
        // The walk back stops at segmentStart, before which everything has already been encoded.
        if (match->lstrip) {
            while (segmentEnd > segmentStart && std::isspace(static_cast<unsigned char>(text[segmentEnd - 1]))) {
                --segmentEnd;
            }
        }
        // The segment must be encoded before the token's id is appended, or the ids would come out
        // of text order. On false the ids already number more than the limit and are returned as
        // they are.
        if (!encodeSegment(text.substr(segmentStart, segmentEnd - segmentStart), encoding)) {
            return std::move(encoding.ids);
        }
        encoding.ids.push_back(match->id);
        if (encoding.full()) {
            return std::move(encoding.ids);
        }
        position += match->content.size();
        if (match->rstrip) {
            while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position]))) {
                ++position;
            }
        }
        segmentStart = position;
    }
    // The rest after the last added token, or the whole text if there was none. The result is not
    // needed, as nothing follows.
    encodeSegment(text.substr(segmentStart), encoding);
    return std::move(encoding.ids);
}

bool Tokenizer::encodeSegment(std::string_view text, Encoding& encoding) const {
    if (text.empty()) {
        return true;
    }
    std::string normalized;
    if (normalizeNFC_) {
        UErrorCode status = U_ZERO_ERROR;
        const auto* nfc = icu::Normalizer2::getNFCInstance(status);
        const icu::StringPiece piece(text.data(), std::int32_t(text.size()));
        // Text that is already normalized, the common case, is used without a copy. The status is
        // tested first because the instance may be null on failure, and again last because a
        // failed check also returns false.
        if (U_SUCCESS(status) && !nfc->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) {
            icu::StringByteSink<std::string> sink(&normalized, std::int32_t(text.size()));
            nfc->normalizeUTF8(0, piece, sink, nullptr, status);
            // The view now points into the local string, which therefore has to live until
            // splitAndEncode returns.
            text = normalized;
        }
        if (U_FAILURE(status)) {
            throw VeskError("The prompt could not be normalized.");
        }
    }
    try {
        return splitAndEncode(0, text, encoding);
    } catch (const platform::RegexError&) {
        throw VeskError(
            "The prompt could not be split into words: the tokenizer's split expression takes too long on it.");
    }
}

bool Tokenizer::splitAndEncode(std::size_t level, std::string_view piece, Encoding& encoding) const {
    // Past the last expression the piece is final. The limit is tested after a whole piece, so the
    // ids can exceed it by more than one.
    if (level == splits_.size()) {
        encodePiece(piece, encoding.ids);
        return !encoding.full();
    }
    const Split& split = splits_[level];
    // Pieces go down to the next expression as they are found, so that nothing is held for the
    // rest of a long text and a prompt past its limit stops early.
    std::size_t last = 0;
    // `last` is the end of the text already handed down, and `from` is where the next search
    // starts. They differ only after an empty match, when the skipped character must still go into
    // the next gap.
    std::size_t from = 0;
    while (from <= piece.size()) {
        const auto match = split.pattern->firstMatch(piece.substr(from));
        // Checked after each search, matched or not, since many quick searches can add up to more
        // than the budget.
        if (std::chrono::steady_clock::now() > encoding.deadline) {
            throw VeskError("The prompt could not be split into words in time.");
        }
        if (!match) {
            break;
        }
        // The search saw only the text from `from` on, so its location is shifted back to an
        // offset in the piece.
        const std::size_t start = from + match->range().location;
        const std::size_t end = start + match->range().length;
        // Text between matches is kept as a piece too. Splitting "ab, cd" at a comma gives "ab",
        // "," and " cd", or just "ab" and " cd" when matches are removed.
        if (start > last && !splitAndEncode(level + 1, piece.substr(last, start - last), encoding)) {
            return false;
        }
        if (end > start && !split.removeMatches &&
            !splitAndEncode(level + 1, piece.substr(start, end - start), encoding)) {
            return false;
        }
        last = end;
        // After an empty match the next search starts one character further.
        from = end > start ? end : nextCharacter(piece, end);
    }
    if (last < piece.size()) {
        return splitAndEncode(level + 1, piece.substr(last), encoding);
    }
    return true;
}

void Tokenizer::encodePiece(std::string_view piece, std::vector<std::int32_t>& ids) const {
    std::string mapped;
    std::vector<std::int32_t> symbols;
    // Adds one byte in both forms: `mapped` collects the text for a whole-piece lookup, and
    // `symbols` the ids for merging. A byte whose character has no vocabulary entry adds no
    // symbol.
    const auto take = [&](char byte) {
        const std::string& stand = byteToChar_[static_cast<unsigned char>(byte)];
        mapped += stand;
        if (const auto found = vocab_.find(stand); found != vocab_.end()) {
            symbols.push_back(found->second);
        }
    };
    if (addPrefixSpace_ && !piece.starts_with(' ')) {
        take(' ');
    }
    for (const char byte : piece) {
        take(byte);
    }
    // With this flag a piece that is itself a token is taken whole, even if the merges would not
    // lead to it. Other pieces are merged as usual.
    if (ignoreMerges_) {
        if (const auto whole = vocab_.find(mapped); whole != vocab_.end()) {
            ids.push_back(whole->second);
            return;
        }
    }
    // Merge the lowest-ranked adjacent pair first, the leftmost among equals.
    struct Symbol {
        // The symbols form a linked list inside a vector, with -1 at either end, so a merge
        // relinks neighbours instead of moving the rest.
        std::int32_t id;
        std::int32_t previous;
        std::int32_t next;
    };
    struct Candidate {
        std::int32_t rank;
        std::int32_t position;
        // The ids seen when the pair was queued. They are compared again when it is popped,
        // because the symbols may have changed by then.
        std::int32_t left;
        std::int32_t right;
        // Together with std::greater this puts the lowest rank on top, as priority_queue would
        // otherwise yield the largest.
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
        // Outdated candidates are dropped here rather than searched for in the queue. Take "abc"
        // with b+c ranked before a+b: joining b and c changes the right neighbour of a, so the
        // queued a+b no longer matches its ids and is skipped.
        if (gone[std::size_t(top.position)] || left.next < 0 || left.id != top.left ||
            list[std::size_t(left.next)].id != top.right) {
            continue;
        }
        // The right index is saved before left.next is overwritten. The merged symbol keeps the
        // left position, so the order of positions remains the order of the text.
        const std::int32_t right = left.next;
        left.id = merges_.at(pairKey(top.left, top.right)).merged;
        gone[std::size_t(right)] = true;
        left.next = list[std::size_t(right)].next;
        if (left.next >= 0) {
            list[std::size_t(left.next)].previous = top.position;
        }
        // Only the pairs on either side of the new symbol are new, so only these two are queued.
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
    // Added tokens are stored as literal text and never went through the byte table, so they are
    // returned unmapped.
    if (isAdded_[std::size_t(id)]) {
        return token;
    }
    std::string bytes;
    std::int32_t offset = 0;
    const auto length = std::int32_t(token.size());
    while (offset < length) {
        UChar32 codePoint = 0;
        // Moves offset past one character and gives a negative code point for malformed UTF-8,
        // which leads to the same fallback as an unknown character.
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
        // Bytes are joined before they are checked, since a character may be spread over tokens:
        // 0xC3 from one and 0xA9 from the next form "é", though neither is valid alone.
        bytes += tokenBytes(id);
    }
    return takeValidUtf8(bytes, true);
}

std::optional<std::int32_t> Tokenizer::tokenId(const std::string& token) const {
    // Expects the stored form of a token, in which a leading space is U+0120. Added tokens are
    // found by their literal content.
    if (const auto found = vocab_.find(token); found != vocab_.end()) {
        return found->second;
    }
    return std::nullopt;
}

}  // namespace tovu::vesk
