#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovuCore/History/HistoryVersion.h"
#include "TovuPlatform/base/Error.h"

// The two kinds of history file, their names, and the operations that build and read them. A
// file is the magic, its header's length as unsigned 32-bit big-endian, a JSON header with sorted
// keys, then the payload. A loose file holds one version; a pack holds many, the newest whole and
// older ones as deltas, the body compressed as one.
namespace tovu {

enum class HistoryFileErrorCode {
    malformed,     // not a file of the expected kind: frame, magic, lengths, members, deltas
    hashMismatch,  // a rebuilt content does not hash to its recorded hash
};

class HistoryFileError : public CodedError<HistoryFileErrorCode> {
public:
    explicit HistoryFileError(HistoryFileErrorCode code);
};

struct HistoryFileName {
    enum class Kind { loose, pack };

    Kind kind = Kind::loose;
    std::string device;
    std::int64_t time = 0;  // loose files
    std::int64_t from = 0;  // packs: the oldest and the newest version's time
    std::int64_t to = 0;
    std::string hash;

    static HistoryFileName loose(std::string device, std::int64_t time, std::string hash);
    static HistoryFileName pack(std::string device, std::int64_t from, std::int64_t to, std::string hash);

    // Parses a folder entry's name, the cloud placeholder form (".<name>.icloud") included.
    static std::optional<HistoryFileName> parse(std::string_view name);

    // "L.<device>.<time>.<hash>.thv" or "P.<device>.<from>-<to>.<hash>.thp".
    std::string string() const;
    bool isPack() const { return kind == Kind::pack; }

    friend bool operator==(const HistoryFileName&, const HistoryFileName&) = default;
};

struct HistoryFileFormat {
    static constexpr std::string_view looseMagic = "THV1";
    static constexpr std::string_view packMagic = "THP1";

    // Contents above this size are refused when reading, whatever a header claims.
    static constexpr std::int64_t maximumContentSize = std::int64_t{256} << 20;
    // All the versions a pack rebuilds, taken together.
    static constexpr std::int64_t maximumPackContentSize = std::int64_t{1} << 30;

    struct Version {
        VersionMeta meta;
        std::string content;
        friend bool operator==(const Version&, const Version&) = default;
    };

    // Throws platform::JsonError when the header cannot be written (text that is not UTF-8).
    static std::string encodeLoose(const VersionMeta& meta, std::string_view content);
    // Reads only the header. Throws HistoryFileError or platform::JsonError.
    static VersionMeta looseMeta(std::string_view file);
    // Also throws platform::LzfseError for a payload that does not decompress.
    static Version decodeLoose(std::string_view file);

    static std::string encodePack(std::string_view historyID, std::string_view device,
                                  const std::vector<Version>& versions);
    static std::vector<VersionMeta> packMetas(std::string_view file);
    static std::vector<Version> decodePack(std::string_view file);
};

}  // namespace tovu
