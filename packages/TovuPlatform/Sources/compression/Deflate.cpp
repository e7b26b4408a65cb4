/*
 * Compresses a whole buffer in memory with one zlib stream, feeding input in bounded pieces and
 * doubling the output whenever it fills.
 */
#include "TovuPlatform/compression/Deflate.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace tovu::platform {
namespace {

// zlib counts in unsigned ints; bigger buffers go through in pieces of this size.
constexpr std::size_t largestPiece = std::size_t{1} << 30;

}  // namespace

std::optional<std::string> rawDeflated(std::string_view bytes) {
    z_stream stream{};
    // Negative window bits select raw output with a 32 KiB window.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    // Releases zlib's state on every return below, including the error one.
    const std::unique_ptr<z_stream, int (*)(z_stream*)> ending(&stream, deflateEnd);
    std::string output;
    output.resize(std::min<std::size_t>(deflateBound(&stream, static_cast<uLong>(std::min(bytes.size(), largestPiece))),
                                        largestPiece) +
                  64);
    std::size_t produced = 0;
    std::size_t consumed = 0;
    for (;;) {
        const std::size_t piece = std::min(bytes.size() - consumed, largestPiece);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + consumed));
        stream.avail_in = static_cast<uInt>(piece);
        // Only the final piece may finish the stream: 2.5 GiB goes in as 1, 1 and 0.5 GiB. Empty
        // input is final at once and still yields a valid stream.
        const bool last = consumed + piece == bytes.size();
        int status = Z_OK;
        do {
            if (produced == output.size()) output.resize(output.size() * 2);
            const std::size_t room = std::min(output.size() - produced, largestPiece);
            // Set again on each pass, because the resize may have moved the buffer.
            stream.next_out = reinterpret_cast<Bytef*>(output.data() + produced);
            stream.avail_out = static_cast<uInt>(room);
            status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            if (status == Z_STREAM_ERROR) return std::nullopt;
            // A full output buffer may hide pending bytes, so the loop goes round again. If
            // nothing was pending, zlib answers Z_BUF_ERROR, which is harmless here and leaves
            // room over, ending the loop.
            produced += room - stream.avail_out;
        } while (stream.avail_out == 0 || (last && status != Z_STREAM_END));
        consumed += piece - stream.avail_in;
        if (last && status == Z_STREAM_END) break;
    }
    output.resize(produced);
    return output;
}

}  // namespace tovu::platform
