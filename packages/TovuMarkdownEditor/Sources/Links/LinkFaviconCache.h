#pragma once

#include "TovuPlatform/image/Image.h"
#include "TovuPlatform/queues/MainQueue.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tovu {

namespace platform {
class URLSession;
}

// The site icons of link lists and cards: each favicon address downloaded at most once, decoded
// (PNG, ICO, SVG and the rest `pictureThumbnail` reads), and the answer, an icon or the fact that
// there is none, remembered for the 512 most recently answered addresses.
//
// Contract:
// - Main thread (the queue given, the process's main queue for `shared`): the tables are touched
//   only there, and every completion is called there, exactly once.
// - Callers asking for one address while it downloads wait on that download: one request each.
// - Downloads go through a session of their own (no cookies, 20 s idle time-out, refused under a
//   test runner beyond loopback), at most six at a time with the link previews
//   (MarkdownDownloadSlot), on the shared pool. A body beyond 512 KiB stops streaming and is no
//   icon; a status outside 200-299 is none. Only download answers are remembered, failures too;
//   an address that is no http or https URL is answered none at once.
// - Order of arrival, not of use, decides which answer is forgotten first.
class LinkFaviconCache {
public:
    using Icon = std::shared_ptr<const platform::Image>;
    using Completion = std::function<void(Icon)>;

    static constexpr std::size_t limit = 512;
    static constexpr std::size_t maximumBytes = 524'288;
    static constexpr double requestTimeout = 60;
    static constexpr double sessionTimeout = 20;
    // Icons are decoded to at most this many pixels along their longer side.
    static constexpr int decodedSide = 128;

    static LinkFaviconCache& shared();
    explicit LinkFaviconCache(platform::MainQueue& mainQueue);
    ~LinkFaviconCache();
    LinkFaviconCache(const LinkFaviconCache&) = delete;
    LinkFaviconCache& operator=(const LinkFaviconCache&) = delete;

    // The icon of a favicon address, or none.
    void image(const std::string& source, Completion completion);

    // Whether an answer for the address is remembered; how many are.
    bool remembers(const std::string& source) const { return entries_.contains(source); }
    std::size_t count() const { return entries_.size(); }

private:
    void remember(Icon icon, const std::string& source);
    void answered(const std::string& source, const Icon& icon);

    platform::MainQueue& mainQueue_;
    std::shared_ptr<platform::URLSession> session_;
    std::map<std::string, Icon> entries_;
    std::deque<std::string> arrivals_;
    std::map<std::string, std::vector<Completion>> loading_;
    // Outlives the cache for downloads still running when it goes (tests make caches of their own).
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovu
