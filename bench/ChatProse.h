#pragma once

// What the chat benchmarks share: the cores they and their peers run on, and words of a chat at
// real sizes.

#include "PeerRatio.h"

#include <iterator>
#include <random>
#include <string>

namespace tovu::bench {

// The cores both sides of a comparison run on; the machine is shared, so not all of them.
constexpr int chatFirstCore = 8;
constexpr int chatCoreCount = 4;

inline void pinToChatCores() { pinToCores(chatFirstCore, chatCoreCount); }

// "taskset -c 8-11 ": the prefix that pins a peer's command to the same cores.
inline std::string chatCoresTaskset() {
    return "taskset -c " + std::to_string(chatFirstCore) + "-" + std::to_string(chatFirstCore + chatCoreCount - 1) +
           " ";
}

// At least `bytes` bytes of common words, about one in twelve ending a sentence and its line.
inline std::string chatProse(std::mt19937& random, std::size_t bytes) {
    static const char* const words[] = {"plan",   "meeting", "garden", "notes", "review", "budget", "travel",  "draft",
                                        "recipe", "project", "ideas",  "call",  "weekly", "book",   "reading", "house"};
    std::string text;
    while (text.size() < bytes) {
        text += words[random() % std::size(words)];
        text += random() % 12 == 0 ? ".\n" : " ";
    }
    return text;
}

}  // namespace tovu::bench
