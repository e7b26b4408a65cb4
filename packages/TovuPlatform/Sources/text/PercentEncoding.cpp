/*
 * Decodes and encodes percent escapes, working on bytes rather than characters. Decoding is strict
 * and gives up on the first bad escape, then checks the whole result as UTF-8. Both encoders run
 * one shared loop and differ just in the predicate naming the bytes to keep.
 */
#include "TovuPlatform/text/PercentEncoding.h"

#include "TovuPlatform/text/Utf.h"

namespace tovu::platform {

namespace {
int percentEscapeDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<std::string> removingPercentEncoding(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            decoded += text[at];
            continue;
        }
        // Both digits must lie inside the text: "%4" has size 2, so 0 + 2 >= 2 ends the decoding,
        // while "%41" goes on to give 4 * 16 + 1 = 65, "A".
        if (at + 2 >= text.size()) return std::nullopt;
        const int high = percentEscapeDigit(text[at + 1]);
        const int low = percentEscapeDigit(text[at + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        at += 2;
    }
    // Checked at the end because one character may span several escapes: "%C3%A9" is valid, "%C3"
    // alone is not.
    if (!isWellFormedUTF8(decoded)) return std::nullopt;
    return decoded;
}

namespace {

bool isUnreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

bool isPathAllowed(unsigned char byte) {
    return isUnreserved(byte) ||
           (byte != 0 && std::string_view("!$&'()*+,=:@/").find(static_cast<char>(byte)) != std::string_view::npos);
}

std::string encodingAllBut(std::string_view text, bool (*kept)(unsigned char)) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char character : text) {
        // Unsigned, so that bytes from 0x80 up index the hex table within its 16 digits.
        const auto byte = static_cast<unsigned char>(character);
        if (kept(byte)) {
            encoded += character;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0xF];
        }
    }
    return encoded;
}

}  // namespace

std::string addingPercentEncoding(std::string_view text) { return encodingAllBut(text, isUnreserved); }

std::string addingPathPercentEncoding(std::string_view text) { return encodingAllBut(text, isPathAllowed); }

}  // namespace tovu::platform
