/*
 * Tells PNG, GIF, JPEG and WebP apart by their leading bytes, then takes the size and the frame
 * flag from fields at known offsets. The public read picks one parser by signature, and each
 * parser works on the same byte view through small integer helpers. Those helpers do no bounds
 * check, so a parser must compare an offset with the view's size before it reads there. An unknown
 * signature and a parser's refusal both end as an empty optional, and a zero width or height is
 * refused in one place after the parser returns.
 */
#include "TovuCore/AgentTools/AgentPictureHeader.h"

#include <cstdint>

namespace tovu {

namespace {

// The cast matters where char is signed: 0xFF would otherwise widen to 0xFFFFFFFF and spoil the
// shifts and ORs built on it.
std::uint32_t byteAt(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }
std::uint32_t bigEndian16(std::string_view bytes, std::size_t at) {
    return byteAt(bytes, at) << 8 | byteAt(bytes, at + 1);
}
std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
    return bigEndian16(bytes, at) << 16 | bigEndian16(bytes, at + 2);
}
std::uint32_t littleEndian16(std::string_view bytes, std::size_t at) {
    return byteAt(bytes, at) | byteAt(bytes, at + 1) << 8;
}
std::uint32_t littleEndian24(std::string_view bytes, std::size_t at) {
    return littleEndian16(bytes, at) | byteAt(bytes, at + 2) << 16;
}
std::uint32_t littleEndian32(std::string_view bytes, std::size_t at) {
    return littleEndian16(bytes, at) | littleEndian16(bytes, at + 2) << 16;
}

std::optional<AgentPictureHeader> png(std::string_view bytes) {
    // 33 is the 8-byte signature plus a whole IHDR chunk of 25 bytes, which covers the reads at 16
    // and 20.
    if (bytes.size() < 33 || bytes.substr(12, 4) != "IHDR") return std::nullopt;
    AgentPictureHeader header{bigEndian32(bytes, 16), bigEndian32(bytes, 20), false};
    // Chunks up to the image data: an animation control chunk must come before it.
    std::size_t at = 8;
    while (at + 8 <= bytes.size()) {
        const std::uint64_t length = bigEndian32(bytes, at);
        const auto type = bytes.substr(at + 4, 4);
        if (type == "acTL") header.manyFrames = true;
        if (type == "IDAT" || type == "IEND") break;
        // The stored length leaves out the chunk's own length, type and checksum, 12 bytes
        // together: an IHDR of length 13 moves `at` from 8 to 33.
        at += 12 + length;
    }
    return header;
}

// Skips the data sub-blocks that start at `at`; none when they run past the end.
std::optional<std::size_t> afterSubBlocks(std::string_view bytes, std::size_t at) {
    // A count byte precedes each sub-block and a zero count ends the run: 02 xx xx 00 at offset 20
    // steps to 23 and returns 24.
    while (at < bytes.size()) {
        const std::size_t length = byteAt(bytes, at);
        if (length == 0) return at + 1;
        at += 1 + length;
    }
    return std::nullopt;
}

std::optional<AgentPictureHeader> gif(std::string_view bytes) {
    if (bytes.size() < 13) return std::nullopt;
    AgentPictureHeader header{littleEndian16(bytes, 6), littleEndian16(bytes, 8), false};
    const std::uint32_t flags = byteAt(bytes, 10);
    // The low three flag bits n mean 2^(n+1) colours of 3 bytes: flags 0xF7 give 3 << 8 = 768, so
    // the first block starts at 781.
    std::size_t at = 13 + ((flags & 0x80) ? 3u << ((flags & 7) + 1) : 0u);
    int images = 0;
    while (at < bytes.size() && images < 2) {
        const std::uint32_t introducer = byteAt(bytes, at);
        if (introducer == 0x3B) break;
        std::optional<std::size_t> next;
        if (introducer == 0x21 && at + 2 <= bytes.size()) {
            next = afterSubBlocks(bytes, at + 2);
        } else if (introducer == 0x2C && at + 10 <= bytes.size()) {
            // Counted before its data is followed, so a second descriptor is enough even if its
            // data is cut short.
            ++images;
            const std::uint32_t local = byteAt(bytes, at + 9);
            // The last + 1 steps over the code size byte between the colour table and the
            // sub-blocks.
            const std::size_t data = at + 10 + ((local & 0x80) ? 3u << ((local & 7) + 1) : 0u) + 1;
            next = afterSubBlocks(bytes, data);
        }
        if (!next) break;
        at = *next;
    }
    if (images == 0) return std::nullopt;
    header.manyFrames = images > 1;
    return header;
}

std::optional<AgentPictureHeader> jpeg(std::string_view bytes) {
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (byteAt(bytes, at) != 0xFF) return std::nullopt;
        const std::uint32_t marker = byteAt(bytes, at + 1);
        if (marker == 0xFF) {
            ++at;  // fill byte
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        // The length counts its own two bytes but not the marker: a segment of length 16 at offset
        // 2 leads to 20.
        const std::size_t length = bigEndian16(bytes, at + 2);
        const bool startOfFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            // Height is stored before width, at 5 and 7 from the marker.
            if (length < 7 || at + 9 > bytes.size()) return std::nullopt;
            return AgentPictureHeader{bigEndian16(bytes, at + 7), bigEndian16(bytes, at + 5), false};
        }
        // Scan data follows 0xDA without segment lengths, so the walk cannot go on past it.
        if (marker == 0xD9 || marker == 0xDA || length < 2) return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<AgentPictureHeader> webp(std::string_view bytes) {
    // The furthest read is the VP8X height, bytes 27 to 29.
    if (bytes.size() < 30) return std::nullopt;
    const auto chunk = bytes.substr(12, 4);
    if (chunk == "VP8 ") {
        if (bytes.substr(23, 3) != "\x9d\x01\x2a") return std::nullopt;
        // The top two bits of each field are a scaling hint, not size.
        return AgentPictureHeader{littleEndian16(bytes, 26) & 0x3FFF, littleEndian16(bytes, 28) & 0x3FFF, false};
    }
    if (chunk == "VP8L") {
        if (byteAt(bytes, 20) != 0x2F) return std::nullopt;
        // Width and height are packed as 14 bits each, less one: a stored 639 means 640.
        const std::uint32_t bits = littleEndian32(bytes, 21);
        return AgentPictureHeader{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1, false};
    }
    if (chunk == "VP8X") {
        return AgentPictureHeader{littleEndian24(bytes, 24) + 1, littleEndian24(bytes, 27) + 1,
                                  (byteAt(bytes, 20) & 0x02) != 0};
    }
    return std::nullopt;
}

}  // namespace

std::optional<AgentPictureHeader> AgentPictureHeader::read(std::string_view bytes) {
    std::optional<AgentPictureHeader> header;
    if (bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) {
        header = png(bytes);
    } else if (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a") {
        header = gif(bytes);
    } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xFF\xD8\xFF") {
        header = jpeg(bytes);
    } else if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") {
        header = webp(bytes);
    }
    if (header && (header->width <= 0 || header->height <= 0)) return std::nullopt;
    return header;
}

}  // namespace tovu
