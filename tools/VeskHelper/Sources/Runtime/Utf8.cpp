/*
 * Separates complete UTF-8 from a byte buffer that may end in the middle of a character.
 * takeValidUtf8 measures each sequence by its lead byte, checks the bytes after it, and either
 * copies it, replaces it or leaves it for a later call.
 */
#include "Runtime/Utf8.h"

namespace tovu::vesk {

namespace {

constexpr const char* replacement = "\xEF\xBF\xBD";

// The length of the sequence a lead byte starts, or 0 when it cannot start one.
int sequenceLength(unsigned char lead) {
    // 0xC0 and 0xC1 could only start overlong forms, and 0xF5 upwards would exceed U+10FFFF, so
    // they yield 0 like stray continuation bytes.
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// Whether `byte` may follow `lead` as the second byte; later bytes are plain continuations.
bool validSecond(unsigned char lead, unsigned char byte) {
    switch (lead) {
        // 0xE0 and 0xF0 exclude overlong forms, 0xED the surrogates, and 0xF4 values above
        // U+10FFFF.
        case 0xE0:
            return byte >= 0xA0 && byte <= 0xBF;
        case 0xED:
            return byte >= 0x80 && byte <= 0x9F;
        case 0xF0:
            return byte >= 0x90 && byte <= 0xBF;
        case 0xF4:
            return byte >= 0x80 && byte <= 0x8F;
        default:
            return byte >= 0x80 && byte <= 0xBF;
    }
}

}  // namespace

std::string takeValidUtf8(std::string& pending, bool final) {
    std::string valid;
    std::size_t i = 0;
    const std::size_t size = pending.size();
    while (i < size) {
        const auto lead = static_cast<unsigned char>(pending[i]);
        const int length = sequenceLength(lead);
        if (length == 0) {
            valid += replacement;
            ++i;
            continue;
        }
        int matched = 1;
        while (matched < length && i + std::size_t(matched) < size) {
            const auto byte = static_cast<unsigned char>(pending[i + std::size_t(matched)]);
            const bool fits = matched == 1 ? validSecond(lead, byte) : (byte >= 0x80 && byte <= 0xBF);
            if (!fits) {
                break;
            }
            ++matched;
        }
        if (matched == length) {
            valid.append(pending, i, std::size_t(length));
            i += std::size_t(length);
        } else if (i + std::size_t(matched) == size && !final) {
            break;  // the character may still complete
        } else {
            valid += replacement;
            // The matched bytes become one replacement and the byte that did not fit is read again
            // as a lead: E2 82 41 gives U+FFFD and "A".
            i += std::size_t(matched);
        }
    }
    pending.erase(0, i);
    return valid;
}

}  // namespace tovu::vesk
