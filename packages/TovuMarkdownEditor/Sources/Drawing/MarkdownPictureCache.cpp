/*
 * Keeps converted copies of decoded pictures in one list, ordered by last use, with a running sum
 * of their sizes. A call first removes entries whose source is gone, then looks for the picture,
 * and converts it on a miss. The returned reference points into this storage, so use it before the
 * next call, which may evict or overwrite it.
 */
#include "TovuMarkdownEditor/Drawing/MarkdownPictureCache.h"

#include "TovuPlatform/queues/MainQueue.h"

#include <cassert>
#include <list>

namespace tovu::MarkdownPictureCache {

namespace {

// 48 shifted left by 20 is 50,331,648, compared with the summed rgba sizes.
constexpr std::size_t budget = std::size_t{48} << 20;

struct Entry {
    std::weak_ptr<const platform::Image> source;
    const platform::Image* key = nullptr;
    ui::Image picture;
};

}  // namespace

const ui::Image& picture(const std::shared_ptr<const platform::Image>& decoded) {
    assert(platform::isMainThread());
    static std::list<Entry> entries;  // most recently drawn first
    static std::size_t bytes = 0;
    static ui::Image oversized;
    // Gone sources first, so a new picture at a reused address is never taken for an old one.
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->source.expired()) {
            bytes -= it->picture.rgba.size();
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it->key == decoded.get()) {
            entries.splice(entries.begin(), entries, it);
            return entries.front().picture;
        }
    // The argument must not be null, because a miss reads through it here.
    ui::Image converted{decoded->width, decoded->height, decoded->rgba};
    if (converted.rgba.size() > budget) {
        oversized = std::move(converted);
        return oversized;
    }
    // Room is made from the back, the least recently drawn end, before the new size is added, so
    // the sum stays within the budget.
    while (!entries.empty() && bytes + converted.rgba.size() > budget) {
        bytes -= entries.back().picture.rgba.size();
        entries.pop_back();
    }
    // The size is counted before the next line moves the pixels out of converted.
    bytes += converted.rgba.size();
    entries.push_front({decoded, decoded.get(), std::move(converted)});
    return entries.front().picture;
}

}  // namespace tovu::MarkdownPictureCache
