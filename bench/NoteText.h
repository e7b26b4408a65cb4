#pragma once

// Note-like text for the text system's benchmarks, the same in every one of them: paragraphs of
// 40 to 600 characters of common words, some empty lines, list items.

#include <random>
#include <string>

namespace tovu::bench {

// At least `units` units of it.
inline std::u16string noteText(std::size_t units) {
    static const char16_t* words[] = {u"the", u"framer",  u"prints",  u"Monday", u"groceries", u"milk",
                                      u"a",   u"quiet",   u"meeting", u"about",  u"budget",    u"notes",
                                      u"of",  u"project", u"review",  u"and"};
    std::mt19937 random(5);
    std::u16string out;
    while (out.size() < units) {
        const int kind = static_cast<int>(random() % 10);
        if (kind == 0) {
            out += u"\n";
            continue;
        }
        if (kind == 1) out += u"- ";
        const std::size_t length = 40 + random() % 560;
        const std::size_t start = out.size();
        while (out.size() - start < length) {
            out += words[random() % 16];
            out += u' ';
        }
        out.back() = u'.';
        out += u'\n';
    }
    return out;
}

}  // namespace tovu::bench
