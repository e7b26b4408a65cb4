/*
 * Gathers token bytes in pending_ and releases finished UTF-8 text, with finish() flushing
 * whatever add() held back.
 */
#include "Runtime/StreamingDetokenizer.h"

#include "Runtime/Utf8.h"

namespace tovu::vesk {

std::string StreamingDetokenizer::add(std::int32_t token) {
    pending_ += tokenizer_.tokenBytes(token);
    return takeValidUtf8(pending_, false);
}

std::string StreamingDetokenizer::finish() { return takeValidUtf8(pending_, true); }

}  // namespace tovu::vesk
