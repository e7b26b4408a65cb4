#pragma once

#include <cstdint>
#include <string>

#include "Runtime/Tokenizer.h"

namespace tovu::vesk {

// Turns generated tokens into text pieces as they come. A token may end in the middle of a
// character; its bytes wait for the next token, so that every piece is valid UTF-8 and the pieces
// together are the text of all tokens.
class StreamingDetokenizer {
public:
    explicit StreamingDetokenizer(const Tokenizer& tokenizer) : tokenizer_(tokenizer) {}

    // The text that the token completes; may be empty.
    std::string add(std::int32_t token);
    // The rest once generation ends: bytes that never completed a character become U+FFFD.
    std::string finish();

private:
    const Tokenizer& tokenizer_;
    std::string pending_;
};

}  // namespace tovu::vesk
