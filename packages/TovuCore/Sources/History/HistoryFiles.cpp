/*
 * Builds and reads history files and their names. Writing runs from `compress` to `assemble`, with
 * packs first chaining their versions as deltas; reading runs from `split` through `decompress` to
 * a hash check of each rebuilt content. The meta readers stop after `split`, so they neither
 * unpack nor verify the payload. Broken framing surfaces as HistoryFileError, and a header whose
 * JSON does not have the expected shape as JsonError.
 */
#include "TovuCore/History/HistoryFiles.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "TovuCore/History/HistoryDelta.h"
#include "TovuPlatform/compression/Lzfse.h"
#include "TovuPlatform/json/JsonParsing.h"

namespace tovu {

namespace {

using platform::JsonError;
using platform::JsonErrorCode;

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

[[noreturn]] void malformed() { throw HistoryFileError(HistoryFileErrorCode::malformed); }

// `compressed` has to reach the header as `z`, since `decompress` goes by that flag and does not
// inspect the bytes.
struct Payload {
    std::string bytes;
    bool compressed = false;
};

// The compressed form only when it is strictly shorter; compression never fails the writer.
Payload compress(std::string_view content) {
    if (content.empty()) {
        return {};
    }
    try {
        const std::vector<std::uint8_t> compressed = platform::lzfseEncode(bytesOf(content));
        if (compressed.size() < content.size()) {
            return {std::string(compressed.begin(), compressed.end()), true};
        }
    } catch (const std::exception&) {
    }
    return {std::string(content), false};
}

// Decompression never produces more than the header announced, and never more than the cap.
std::string decompress(std::string_view payload, bool compressed, std::int64_t expectedSize) {
    if (!compressed) {
        return std::string(payload);
    }
    // The size comes from the header, so it is clamped before it becomes unsigned: -5 gives a
    // limit of 0, and 300 MiB gives 256 MiB.
    const auto limit =
        static_cast<std::size_t>(std::clamp<std::int64_t>(expectedSize, 0, HistoryFileFormat::maximumContentSize));
    const std::vector<std::uint8_t> content = platform::lzfseDecode(bytesOf(payload), limit);
    return std::string(content.begin(), content.end());
}

std::string assemble(std::string_view magic, const nlohmann::json& header, std::string_view payload) {
    std::string headerText;
    try {
        // `dump` throws on strings that are not UTF-8; callers see that as a JsonError rather than
        // as the library's own exception.
        headerText = header.dump();
    } catch (const nlohmann::json::exception& error) {
        throw JsonError(JsonErrorCode::malformed, error.what());
    }
    if (headerText.size() > std::numeric_limits<std::uint32_t>::max()) {
        malformed();
    }
    std::string file(magic);
    const auto length = static_cast<std::uint32_t>(headerText.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        file.push_back(static_cast<char>((length >> shift) & 0xFF));
    }
    file += headerText;
    file += payload;
    return file;
}

// The payload is a view into the file passed to `split`, so that buffer must outlive it.
template <typename Header>
struct Split {
    Header header;
    std::string_view payload;
};

template <typename Header>
Split<Header> split(std::string_view file, std::string_view magic) {
    // The size check comes first because it guarantees that the length at offset 4 can be read,
    // which makes the unchecked dereference below valid.
    if (file.size() < 8 || file.substr(0, 4) != magic) {
        malformed();
    }
    const std::uint32_t length = *readUInt32(file, 4);
    // Subtracting from the file size avoids an overflowing sum. With a header length of 20 the
    // payload starts at byte 28, and a file of exactly 28 bytes has an empty payload, which is
    // accepted.
    if (file.size() - 8 < length) {
        malformed();
    }
    const nlohmann::json json = platform::parseJson(file.substr(8, length));
    try {
        return {json.get<Header>(), file.substr(8 + std::size_t{length})};
    } catch (const nlohmann::json::exception& error) {
        throw JsonError(JsonErrorCode::malformed, error.what());
    }
}

struct LooseHeader {
    VersionMeta meta;
    bool z = false;
};

void to_json(nlohmann::json& json, const LooseHeader& header) { json = {{"meta", header.meta}, {"z", header.z}}; }
void from_json(const nlohmann::json& json, LooseHeader& header) {
    json.at("meta").get_to(header.meta);
    json.at("z").get_to(header.z);
}

// One pack member: `m` describes the version, `k` is true when the member holds the whole content
// and false when it is an encoded delta, and `n` is the member's length in the uncompressed body.
// Members carry no offsets, so their order in the header must match the body.
struct PackRecord {
    VersionMeta m;
    bool k = false;
    std::int64_t n = 0;
};

void to_json(nlohmann::json& json, const PackRecord& record) {
    json = {{"m", record.m}, {"k", record.k}, {"n", record.n}};
}
void from_json(const nlohmann::json& json, PackRecord& record) {
    json.at("m").get_to(record.m);
    json.at("k").get_to(record.k);
    record.n = integerFromJson(json.at("n"));
}

struct PackHeader {
    std::string history;
    std::string device;
    bool z = false;
    std::vector<PackRecord> versions;
};

void to_json(nlohmann::json& json, const PackHeader& header) {
    json = {{"history", header.history}, {"device", header.device}, {"z", header.z}, {"versions", header.versions}};
}
void from_json(const nlohmann::json& json, PackHeader& header) {
    json.at("history").get_to(header.history);
    json.at("device").get_to(header.device);
    json.at("z").get_to(header.z);
    json.at("versions").get_to(header.versions);
}

void checkHash(const std::string& content, const VersionMeta& meta) {
    if (HistoryHash::hex(content) != meta.hash) {
        throw HistoryFileError(HistoryFileErrorCode::hashMismatch);
    }
}

// A signed decimal: an optional sign, then ASCII digits only, within 64 bits.
std::optional<std::int64_t> parseTime(std::string_view text) {
    // `from_chars` takes a minus but no plus, so the plus is removed here. "+5" gives 5, while
    // "+-5" has to be refused by hand because the rest would parse.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    if (text.empty() || text == "-") {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Checking the end pointer refuses trailing text: "12x" parses 12 but stops early.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Pads to 13 digits so that names sort by time as plain text: 42 becomes "0000000000042". Negative
// times are written as 0, which also keeps a minus sign out of a pack's "from-to" field.
std::string timeField(std::int64_t value) {
    const std::string digits = std::to_string(std::max<std::int64_t>(value, 0));
    return digits.size() >= 13 ? digits : std::string(13 - digits.size(), '0') + digits;
}

// Empty pieces are kept, so the count is the number of separators plus one: "a..b" gives three
// pieces. The views point into `text`.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

}  // namespace

// Every code other than `malformed` gets the hash message, so a new code needs its own case here.
HistoryFileError::HistoryFileError(HistoryFileErrorCode code)
    : CodedError(code, code == HistoryFileErrorCode::malformed ? "The history file is malformed."
                                                               : "A version does not match its recorded hash.") {}

// Fields of the other kind stay 0, because the defaulted equality compares them as well.
HistoryFileName HistoryFileName::loose(std::string device, std::int64_t time, std::string hash) {
    return {Kind::loose, std::move(device), time, 0, 0, std::move(hash)};
}

HistoryFileName HistoryFileName::pack(std::string device, std::int64_t from, std::int64_t to, std::string hash) {
    return {Kind::pack, std::move(device), 0, from, to, std::move(hash)};
}

std::optional<HistoryFileName> HistoryFileName::parse(std::string_view name) {
    constexpr std::string_view placeholderSuffix = ".icloud";
    // The minimum of 8 characters stops ".icloud" alone from using one dot as both prefix and
    // suffix. ".L.a.42.ff.thv.icloud" becomes "L.a.42.ff.thv".
    if (name.size() >= 1 + placeholderSuffix.size() && name.front() == '.' && name.ends_with(placeholderSuffix)) {
        name = name.substr(1, name.size() - 1 - placeholderSuffix.size());
    }
    const auto pieces = splitAt(name, '.');
    if (pieces.size() != 5) {
        return std::nullopt;
    }
    if (pieces[0] == "L" && pieces[4] == "thv") {
        const auto time = parseTime(pieces[2]);
        if (!time) {
            return std::nullopt;
        }
        return loose(std::string(pieces[1]), *time, std::string(pieces[3]));
    }
    if (pieces[0] == "P" && pieces[4] == "thp") {
        std::vector<std::string_view> times;
        for (const std::string_view piece : splitAt(pieces[2], '-')) {
            if (!piece.empty()) {
                times.push_back(piece);
            }
        }
        // "100-200" gives two times; "100" and "1-2-3" are refused. Neither the order of the times
        // nor the form of the device and hash is checked here.
        if (times.size() != 2) {
            return std::nullopt;
        }
        const auto from = parseTime(times[0]);
        const auto to = parseTime(times[1]);
        if (!from || !to) {
            return std::nullopt;
        }
        return pack(std::string(pieces[1]), *from, *to, std::string(pieces[3]));
    }
    return std::nullopt;
}

std::string HistoryFileName::string() const {
    if (kind == Kind::loose) {
        return "L." + device + "." + timeField(time) + "." + hash + ".thv";
    }
    return "P." + device + "." + timeField(from) + "-" + timeField(to) + "." + hash + ".thp";
}

std::string HistoryFileFormat::encodeLoose(const VersionMeta& meta, std::string_view content) {
    const Payload payload = compress(content);
    return assemble(looseMagic, LooseHeader{meta, payload.compressed}, payload.bytes);
}

VersionMeta HistoryFileFormat::looseMeta(std::string_view file) {
    return split<LooseHeader>(file, looseMagic).header.meta;
}

HistoryFileFormat::Version HistoryFileFormat::decodeLoose(std::string_view file) {
    const auto [header, payload] = split<LooseHeader>(file, looseMagic);
    std::string content;
    // For a recorded size of 0 the payload is not looked at; the empty content still has to match
    // the recorded hash.
    if (header.meta.size != 0) {
        content = decompress(payload, header.z, header.meta.size);
    }
    checkHash(content, header.meta);
    return {header.meta, std::move(content)};
}

// Versions are taken in the caller's order, and the first is stored whole because it has no
// predecessor. Each delta is made against the version just before it, not against the keyframe, so
// reading has to go through the members in the same order.
std::string HistoryFileFormat::encodePack(std::string_view historyID, std::string_view device,
                                          const std::vector<Version>& versions) {
    constexpr std::size_t chainLimit = 32;
    std::string body;
    PackHeader header{std::string(historyID), std::string(device), false, {}};
    const std::string* previous = nullptr;
    std::size_t keyframeSize = 0;
    std::size_t chainBytes = 0;
    std::size_t chainLength = 0;
    for (const Version& version : versions) {
        std::optional<std::string> delta;
        if (previous != nullptr) {
            delta = HistoryDelta::between(*previous, version.content).encoded();
        }
        // A delta rides on the keyframe while the chain stays within twice the keyframe's size
        // and 32 links, which bounds the work of rebuilding any version.
        if (delta && chainBytes + delta->size() <= 2 * std::max<std::size_t>(keyframeSize, 1) &&
            chainLength < chainLimit) {
            chainBytes += delta->size();
            ++chainLength;
            header.versions.push_back({version.meta, false, static_cast<std::int64_t>(delta->size())});
            body += *delta;
        } else {
            keyframeSize = version.content.size();
            chainBytes = 0;
            chainLength = 0;
            header.versions.push_back({version.meta, true, static_cast<std::int64_t>(version.content.size())});
            body += version.content;
        }
        previous = &version.content;
    }
    // The body is compressed as a whole, after the member lengths were recorded, so `n` counts
    // uncompressed bytes.
    const Payload payload = compress(body);
    header.z = payload.compressed;
    return assemble(packMagic, header, payload.bytes);
}

std::vector<VersionMeta> HistoryFileFormat::packMetas(std::string_view file) {
    std::vector<VersionMeta> metas;
    // The range refers to a member of the temporary, which keeps the whole split result alive
    // during the loop. Getting the versions through a function that returns a reference would not
    // ensure that.
    for (PackRecord& record : split<PackHeader>(file, packMagic).header.versions) {
        metas.push_back(std::move(record.m));
    }
    return metas;
}

std::vector<HistoryFileFormat::Version> HistoryFileFormat::decodePack(std::string_view file) {
    const auto [header, payload] = split<PackHeader>(file, packMagic);
    std::int64_t bodySize = 0;
    for (const PackRecord& record : header.versions) {
        if (record.n < 0 || record.n > maximumContentSize) {
            malformed();
        }
        // Both operands are at most 256 MiB, so the sum cannot overflow. Three members of 100 MiB
        // announce 256 MiB, not 300.
        bodySize = std::min(bodySize + record.n, maximumContentSize);
    }
    const std::string body = decompress(payload, header.z, bodySize);
    std::vector<Version> versions;
    versions.reserve(header.versions.size());
    // Small deltas on a large keyframe rebuild many large versions; a damaged or hostile pack
    // must not turn that into unbounded memory.
    std::int64_t rebuiltBytes = 0;
    std::size_t offset = 0;
    const std::string* previous = nullptr;
    for (const PackRecord& record : header.versions) {
        const auto length = static_cast<std::size_t>(record.n);
        // `offset` does not pass the body's end, because each earlier length went through this
        // check, so the subtraction cannot wrap.
        if (length > body.size() - offset) {
            malformed();
        }
        const std::string_view member = std::string_view(body).substr(offset, length);
        std::string content;
        if (record.k) {
            content = std::string(member);
        } else {
            const auto delta = HistoryDelta::decoded(member);
            std::optional<std::string> applied;
            // A delta as the first member has nothing to apply to, and one whose counts exceed the
            // previous content yields none; both count as malformed.
            if (previous != nullptr && delta) {
                applied = delta->applied(*previous);
            }
            if (!applied) {
                malformed();
            }
            content = std::move(*applied);
        }
        rebuiltBytes += static_cast<std::int64_t>(content.size());
        if (rebuiltBytes > maximumPackContentSize) {
            malformed();
        }
        // Checked before the content is stored, so a wrong version does not become the base of the
        // next delta.
        checkHash(content, record.m);
        versions.push_back({record.m, std::move(content)});
        // Set after the move and the insertion, so it points at the stored string and not at the
        // emptied local one.
        previous = &versions.back().content;
        offset += length;
    }
    return versions;
}

}  // namespace tovu
