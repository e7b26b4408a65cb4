/*
 * Builds the card for an address, choosing between map places, described from the address itself,
 * and ordinary pages, which are requested, decoded and read for their meta tags. Network calls
 * block the calling thread until the transfer ends or the token is cancelled, with a collector
 * object gathering what the session delivers. No result means that no usable card was found, and
 * `markdown` then writes a placeholder. A link preview may fill gaps in a card, but only when the
 * caller gave no session of its own.
 */
#include "TovuMarkdown/Links/MarkdownRichLinkFetcher.h"

#include "TovuMarkdown/HTML/HTMLEntities.h"
#include "TovuMarkdown/Links/HTMLTags.h"
#include "TovuMarkdown/Links/MarkdownLinkPreview.h"
#include "TovuMarkdown/Model/CollapsedSpaces.h"
#include "TovuMarkdown/Model/MarkdownRichLinkPalette.h"
#include "TovuMarkdown/Model/MarkdownServiceHosts.h"
#include "TovuMarkdown/Places/MarkdownMapPlace.h"
#include "TovuMarkdown/Places/MarkdownPlaceLookup.h"
#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuNetwork/URLLoading/TaskCompletion.h"
#include "TovuNetwork/URLLoading/URLComponents.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Charsets.h"
#include "TovuPlatform/text/Regex.h"
#include "TovuPlatform/text/Utf.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace tovu::MarkdownRichLinkFetcher {
namespace {

using platform::CharacterClass;
using platform::URL;

// Entries must be lowercase and spell an ellipsis as three dots, since `isBotChallenge` brings
// titles to that form before comparing.
constexpr std::string_view botChallengePrefixes[] = {
    "just a moment...", "one moment, please...", "please wait...", "attention required! | cloudflare", "ddos-guard",
    "access denied",    "checking your browser", "security check", "verifying you are human",
};

// The flags ignore case and let the dot match line breaks; the lazy group ends at the first
// closing tag, and the word boundary keeps out longer tag names that merely begin with "title".
constexpr std::string_view titlePattern = "(?is)<title\\b[^>]*>(.*?)</title>";

platform::RegexOptions regexOptions() {
    platform::RegexOptions options;
    // Markup comes from arbitrary pages, so matching is given half a second at most; beyond it the
    // search throws, which `titleElement` catches.
    options.timeLimit = std::chrono::milliseconds(500);
    return options;
}

// ICU's \s: tab, line feed, form feed, carriage return and the separators (Z).
bool isRegexSpace(char32_t scalar) {
    if (scalar == '\t' || scalar == '\n' || scalar == '\f' || scalar == '\r') return true;
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(scalar));
    return (mask & U_GC_Z_MASK) != 0;
}

// Runs of white space as one space, the ends trimmed.
std::string singleSpaced(std::string_view text) {
    const std::string collapsed = collapsingSpaces(text, isRegexSpace);
    return std::string(platform::trimming(collapsed, CharacterClass::whitespaceAndNewlines));
}

// A text taken from HTML: references decoded twice (so that an escaped ampersand's reference
// comes out too), white space collapsed, the ends trimmed.
std::string decoded(std::string_view text) {
    using html::HTMLEntities;
    return singleSpaced(HTMLEntities::decode(HTMLEntities::decode(text, HTMLEntities::Reading::document),
                                             HTMLEntities::Reading::document));
}

// Relative text is completed from the base: "/a.png" keeps the base's scheme and host and replaces
// its path. Text that does not parse gives none.
std::optional<std::string> resolved(std::string_view text, const URL& base) {
    const auto url = URL::parse(text, base);
    if (!url) return std::nullopt;
    return url->absoluteString();
}

using Attributes = std::map<std::string, std::string, std::less<>>;

// A name already seen in the tag keeps its first value.
Attributes attributeValues(std::string_view tag) {
    // Names are lowercased, so lookups must use lowercase names; values keep their case, which
    // matters in addresses.
    Attributes values;
    for (const auto& attribute : HTMLTags::attributes(tag))
        values.emplace(platform::lowercased(attribute.name), std::string(attribute.value));
    return values;
}

std::optional<std::string> titleElement(std::string_view html) {
    static const auto& expression = *new auto(platform::Regex::cached(titlePattern, regexOptions()));
    try {
        const auto match = expression->firstMatch(html);
        if (!match) return std::nullopt;
        // An empty title element gives an empty string, not none. `metadata` keeps it as the
        // title, and `isThinTitle` later counts it as worth replacing.
        const auto inner = match->group(html, 1).value_or(std::string_view());
        return decoded(platform::trimming(inner, CharacterClass::whitespaceAndNewlines));
    } catch (const platform::RegexError&) {
        // A title that takes too long to find is no title.
        return std::nullopt;
    }
}

template <typename... Keys>
std::optional<std::string> firstOf(const std::map<std::string, std::string, std::less<>>& meta, Keys... keys) {
    // The order of the arguments is the order of preference. A key that is present wins even when
    // its value is empty.
    for (const std::string_view key : {std::string_view(keys)...}) {
        if (const auto found = meta.find(key); found != meta.end()) return found->second;
    }
    return std::nullopt;
}

std::string latin1ToUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    // In Latin-1 a byte is its own code point, so bytes from 0x80 up need two bytes in UTF-8. For
    // example 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29). No input can fail, which makes
    // this fit as the last resort of `decodedPage`.
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

// The charset named after "charset=" in a text, unquoted.
std::optional<std::string> charsetParameter(std::string_view lowered) {
    const auto found = lowered.find("charset=");
    if (found == std::string_view::npos) return std::nullopt;
    // Skips the 8 characters of "charset=". In charset="utf-8" the loop below then passes the
    // opening quote, and the scan stops at the closing one. The text must already be lowercase,
    // because a capital letter would end the name.
    std::size_t start = found + 8;
    while (start < lowered.size() && (lowered[start] == '"' || lowered[start] == '\'' || lowered[start] == ' '))
        ++start;
    std::size_t end = start;
    while (end < lowered.size()) {
        const char c = lowered[end];
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
        if (!allowed) break;
        ++end;
    }
    if (end == start) return std::nullopt;
    return std::string(lowered.substr(start, end - start));
}

std::optional<std::string> declaredCharset(std::string_view bytes, std::optional<std::string_view> contentType) {
    if (contentType) {
        // The response header takes precedence over the document. A header without a charset falls
        // through to the meta tags.
        if (auto charset = charsetParameter(platform::lowercasedASCII(*contentType))) return charset;
    }
    // A document names its encoding within its first kilobyte, as browsers look for it.
    const std::string head = platform::lowercasedASCII(bytes.substr(0, 1024));
    for (std::size_t meta = head.find("<meta"); meta != std::string::npos; meta = head.find("<meta", meta + 5)) {
        const auto close = head.find('>', meta);
        // A tag cut off by the one kilobyte limit is still read, up to the end of the head.
        // Searching the whole tag covers both a charset attribute and a content attribute that
        // carries "charset=".
        const auto tag =
            std::string_view(head).substr(meta, close == std::string::npos ? std::string::npos : close - meta);
        if (auto charset = charsetParameter(tag)) return charset;
    }
    return std::nullopt;
}

bool namesUTF8(std::string_view charset) {
    // ASCII is a subset of UTF-8, so its names belong here too. For these names `decodedPage`
    // checks the bytes directly instead of calling a converter.
    return charset == "utf-8" || charset == "utf8" || charset == "us-ascii" || charset == "ascii" ||
           charset == "unicode-1-1-utf-8";
}

// Collects a streamed page: the response, then the body up to the cap, at which the transfer is
// stopped so that a huge page costs no more than the cap.
class PageCollector final : public platform::URLSessionDelegate {
public:
    void didReceiveResponse(platform::URLSessionDataTask& task, const platform::HTTPURLResponse& response) override {
        std::lock_guard lock(mutex_);
        // Stored before the status is checked, so a refused page leaves a response behind too;
        // `pageCard` therefore tests the status again.
        response_ = response;
        if (response.statusCode < 200 || response.statusCode > 399) {
            // The body of a refused page is never read.
            task.cancel();
            return;
        }
        body_.reserve(initialPageBuffer);
    }
    void didReceiveData(platform::URLSessionDataTask& task, std::string_view data) override {
        std::lock_guard lock(mutex_);
        if (full_) return;
        // The body never grows past the cap, so this cannot wrap below zero. A chunk that fits
        // exactly is kept without setting `full_`; the next byte to arrive finds no room and sets
        // it.
        const std::size_t room = maximumPageBytes - body_.size();
        if (data.size() > room) {
            body_.append(data.substr(0, room));
            // Marks the cancellation as the collector's own, so that `pageCard` can tell a page
            // cut at the cap from a failed transfer.
            full_ = true;
            task.cancel();
            return;
        }
        body_.append(data);
    }
    void didCompleteWithError(platform::URLSessionDataTask&, const std::optional<platform::URLError>& error) override {
        completion_.complete(error);
    }

    // Waits for the end of the transfer; cancels it when the token is cancelled first.
    void wait(platform::URLSessionDataTask& task, const platform::CancellationToken& token) {
        error_ = completion_.wait(task, token);
    }

    // These fields are read by `pageCard` without the lock, so they must not be touched until
    // `wait` has returned.
    std::optional<platform::HTTPURLResponse> response_;
    std::string body_;
    bool full_ = false;
    std::optional<platform::URLError> error_;

private:
    std::mutex mutex_;
    platform::TaskCompletion completion_;
};

// Takes the final response of a request and stops the transfer there: a short link's address is
// all that is wanted of it.
class ResponseCollector final : public platform::URLSessionDelegate {
public:
    void didReceiveResponse(platform::URLSessionDataTask& task, const platform::HTTPURLResponse& response) override {
        {
            std::lock_guard lock(mutex_);
            response_ = response;
        }
        task.cancel();
    }
    void didCompleteWithError(platform::URLSessionDataTask&, const std::optional<platform::URLError>&) override {
        // The error is dropped, since being cancelled after the response is the normal end here. A
        // real failure shows as a response that never came.
        completion_.complete(std::nullopt);
    }
    std::optional<platform::HTTPURLResponse> wait(platform::URLSessionDataTask& task,
                                                  const platform::CancellationToken& token) {
        completion_.wait(task, token);
        std::lock_guard lock(mutex_);
        return response_;
    }

private:
    std::mutex mutex_;
    std::optional<platform::HTTPURLResponse> response_;
    platform::TaskCompletion completion_;
};

constexpr std::string_view placeSeparator = " \u00B7 ";
constexpr std::string_view droppedPin = "Dropped Pin";
constexpr std::string_view googleMapsTitle = "Google Maps";

std::vector<std::string> titleParts(std::string_view title) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto end = title.find(placeSeparator, start);
        // "Cafe · Google Maps · Main Street" gives "Cafe" and "Main Street": empty pieces and the
        // service's own name are left out. An empty title gives an empty list.
        const auto piece = platform::trimming(
            title.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start),
            CharacterClass::whitespace);
        if (!piece.empty() && piece != googleMapsTitle) parts.emplace_back(piece);
        if (end == std::string_view::npos) break;
        start = end + placeSeparator.size();
    }
    return parts;
}

}  // namespace

std::optional<std::string> decodedPage(std::string_view bytes, std::optional<std::string_view> contentType) {
    // Tries the declared charset first, then UTF-8, then Latin-1. A wrong or unknown declaration
    // therefore costs nothing but the attempt, and a page that claims UTF-8 but is malformed is
    // read as Latin-1. Some text comes back in every case.
    if (const auto charset = declaredCharset(bytes, contentType); charset && !namesUTF8(*charset)) {
        if (auto text = platform::decodedStrictly(bytes, *charset)) return text;
    }
    if (platform::isWellFormedUTF8(bytes)) return std::string(bytes);
    return latin1ToUTF8(bytes);
}

MarkdownRichLink metadata(std::string_view html, const URL& pageURL) {
    std::map<std::string, std::string, std::less<>> meta;
    std::optional<std::string> icon;
    for (const auto tag : HTMLTags::metaAndLinkTags(html)) {
        const auto attributes = attributeValues(tag);
        const auto attribute = [&](std::string_view name) -> const std::string* {
            const auto found = attributes.find(name);
            return found == attributes.end() ? nullptr : &found->second;
        };
        const std::string* key = attribute("property");
        if (!key) key = attribute("name");
        const std::string* content = attribute("content");
        if (key && content) {
            std::string metaKey = platform::lowercased(*key);
            // A colour meant for one media condition is filed under a key of its own, so that the
            // unconditional colour is preferred below whichever of the two comes first in the
            // page.
            if (metaKey == "theme-color" && attribute("media")) metaKey = "theme-color:media";
            // The first tag for a key wins, and later duplicates are not even decoded.
            if (!meta.contains(metaKey)) meta.emplace(std::move(metaKey), decoded(*content));
        }
        if (!icon) {
            const std::string* rel = attribute("rel");
            const std::string* href = attribute("href");
            // Looking for "icon" anywhere in the value accepts forms such as "shortcut icon". The
            // first address that resolves is kept; one that does not leaves `icon` empty, so the
            // next link gets its turn.
            if (rel && href && platform::lowercased(*rel).find("icon") != std::string::npos) {
                icon = resolved(decoded(*href), pageURL);
            }
        }
    }

    const auto host = decodedHost(pageURL);
    MarkdownRichLink card;
    card.url = pageURL.absoluteString();
    if (auto title = firstOf(meta, "og:title", "twitter:title")) {
        card.title = std::move(*title);
    } else if (auto element = titleElement(html)) {
        card.title = std::move(*element);
    } else {
        card.title = host.value_or(pageURL.absoluteString());
    }
    card.description = firstOf(meta, "og:description", "twitter:description", "description");
    card.host = firstOf(meta, "og:site_name");
    if (!card.host) card.host = host;
    card.favicon = icon;
    // A page that names no icon gets the conventional path at the root of its host, without a
    // check that the file exists.
    if (!card.favicon && pageURL.host() && !pageURL.host()->empty()) card.favicon = resolved("/favicon.ico", pageURL);
    if (const auto image = firstOf(meta, "og:image", "twitter:image")) card.image = resolved(*image, pageURL);
    if (const auto accent = firstOf(meta, "theme-color", "theme-color:media", "msapplication-tilecolor")) {
        card.accent = MarkdownRichLinkPalette::normalized(*accent);
    }
    return card;
}

bool isBotChallenge(std::string_view title) {
    std::string lowered = platform::lowercased(title);
    for (std::size_t found = lowered.find("\u2026"); found != std::string::npos;
         found = lowered.find("\u2026", found)) {
        // The ellipsis character takes three bytes in UTF-8, just as the three dots do, so the
        // length stays the same and the search can continue from the same offset.
        lowered.replace(found, 3, "...");
    }
    const auto trimmed = platform::trimming(lowered, CharacterClass::whitespaceAndNewlines);
    for (const auto prefix : botChallengePrefixes) {
        // Only the beginning has to match, so text that a site adds after the phrase makes no
        // difference.
        if (trimmed.starts_with(prefix)) return true;
    }
    return false;
}

bool isThinTitle(std::string_view title, const URL& url) {
    const std::string trimmed = platform::lowercased(platform::trimming(title, CharacterClass::whitespaceAndNewlines));
    if (trimmed.empty()) return true;
    const std::string host = platform::lowercased(decodedHost(url).value_or(""));
    if (trimmed == host) return true;
    if (host.starts_with("www.") && trimmed == std::string_view(host).substr(4)) return true;
    return trimmed == platform::lowercased(url.absoluteString());
}

std::optional<MarkdownRichLink> pageCard(const URL& url, bool reloading, const platform::CancellationToken& token,
                                         platform::URLSession* session) {
    (void)reloading;  // no page cache to bypass
    // Addresses of other schemes are kept as they were shared but never requested.
    if (!url.isHTTP() || token.isCancelled()) return std::nullopt;
    platform::URLRequest request(url);
    request.httpMethod = "GET";
    request.timeoutInterval = requestTimeout;
    request.allHTTPHeaderFields.setValue(std::string(acceptHeader), "Accept");
    request.allHTTPHeaderFields.setValue(std::string(userAgent), "User-Agent");

    auto collector = std::make_shared<PageCollector>();
    const auto task = (session != nullptr ? *session : TovuNetwork::shared()).dataTask(request, collector);
    task->resume();
    collector->wait(*task, token);

    // The token is looked at first: after a cancellation the collected fields are not read at all.
    if (token.isCancelled() || !collector->response_) return std::nullopt;
    const auto& response = *collector->response_;
    if (response.statusCode < 200 || response.statusCode > 399) return std::nullopt;
    // A transfer stopped at the cap is a page read whole as far as it is read.
    if (collector->error_ && !collector->full_) return std::nullopt;

    const auto contentType = response.allHeaderFields.value("Content-Type");
    const auto html =
        decodedPage(collector->body_, contentType ? std::optional<std::string_view>(*contentType) : std::nullopt);
    if (!html) return std::nullopt;
    // Relative pictures and icons are resolved against the address that finally answered, while
    // the card itself is given the requested address again below.
    auto card = metadata(*html, response.url);
    // A 202 answer counts like a challenge title: whatever came with it does not describe the
    // page, so there is no card.
    if (response.statusCode == 202 || isBotChallenge(card.title)) return std::nullopt;
    card.url = url.absoluteString();
    return card;
}

std::optional<MarkdownRichLink> withLinkPreviewFallback(std::optional<MarkdownRichLink> card, const URL& url) {
    // A card with a telling title and a picture has nothing to gain, so no preview is asked for.
    if (card && !isThinTitle(card->title, url) && card->image) return card;
    const auto preview = MarkdownLinkPreview::preview(url);
    if (!preview) return card;
    MarkdownRichLink result = card.value_or(MarkdownRichLink::placeholder(url));
    bool changed = false;
    if (!card || isThinTitle(card->title, url)) {
        const std::string previewTitle = preview->title.value_or("");
        const auto title = platform::trimming(previewTitle, CharacterClass::whitespaceAndNewlines);
        // The preview's title must pass the same tests as the page's own, or one useless title
        // would replace another.
        if (!title.empty() && !isBotChallenge(title) && !isThinTitle(title, url)) {
            result.title = std::string(title);
            changed = true;
        }
    }
    if (!result.image && preview->imageData) {
        // Only a marker is put on the card, not the picture's bytes.
        result.preview = std::string(MarkdownRichLink::linkPreview);
        changed = true;
    }
    // When the preview added nothing, the original result is returned, possibly none, so a bare
    // placeholder is never passed off as a fetched card.
    return changed ? std::optional<MarkdownRichLink>(result) : card;
}

std::optional<URL> resolvedShortLink(const URL& url, const platform::CancellationToken& token,
                                     platform::URLSession* session) {
    if (!url.isHTTP() || token.isCancelled()) return std::nullopt;
    platform::URLRequest request(url);
    const auto host = decodedHost(url);
    // Hosts containing the Google short host are asked with GET, others with HEAD. The collector
    // stops either at the response, so a GET does not read the whole body.
    request.httpMethod =
        host && host->find(MarkdownServiceHosts::current()->googleShortHost) != std::string::npos ? "GET" : "HEAD";
    request.timeoutInterval = requestTimeout;
    auto collector = std::make_shared<ResponseCollector>();
    const auto task = (session != nullptr ? *session : TovuNetwork::shared()).dataTask(request, collector);
    task->resume();
    const auto response = collector->wait(*task, token);
    if (!response || token.isCancelled()) return std::nullopt;
    return unwrappedConsentRedirect(response->url);
}

URL unwrappedConsentRedirect(const URL& url) {
    const auto host = decodedHost(url);
    if (!host || !host->starts_with(MarkdownServiceHosts::current()->googleConsentHostPrefix)) return url;
    const auto components = platform::URLComponents::parse(url);
    if (!components) return url;
    for (const auto& item : components->queryItems) {
        if (item.name != "continue") continue;
        // Only to a web page: a consent page never sends us to another scheme.
        if (item.value) {
            if (auto target = URL::parse(*item.value); target && target->isHTTP()) return *target;
        }
        // The first "continue" item decides; if it holds no web address, the consent page's own
        // address is returned.
        break;
    }
    return url;
}

namespace {

// The Google card, named from the link's preview only when previews may be asked for.
MarkdownRichLink googleCardFrom(const URL& url, const MarkdownMapPlace& place, bool asksPreview) {
    const auto preview = asksPreview ? MarkdownLinkPreview::preview(url) : std::nullopt;
    auto parts = titleParts(preview && preview->title ? *preview->title : std::string());
    std::optional<std::string> name = place.name;
    // The name in the address is preferred to the preview's. Without one, "Cafe · 4.5 · Bakery"
    // gives the title "Cafe" and the description "4.5 · Bakery". With neither name nor preview,
    // the title is the service's name.
    if (!name && !parts.empty()) {
        name = parts.front();
        parts.erase(parts.begin());
    }
    // Keeps a name that came from the address from being repeated in the description.
    if (name) std::erase(parts, *name);
    MarkdownRichLink card;
    card.url = url.absoluteString();
    card.title = name.value_or(std::string(googleMapsTitle));
    if (!parts.empty()) {
        std::string description;
        for (const auto& part : parts) {
            if (!description.empty()) description += placeSeparator;
            description += part;
        }
        card.description = std::move(description);
    }
    card.host = MarkdownServiceHosts::current()->googleWebHost;
    return card;
}

std::optional<MarkdownRichLink> placeCardFrom(const URL& url, bool asksPreview) {
    const auto place = MarkdownMapPlace::make(url);
    if (!place) return std::nullopt;
    if (place->provider == MarkdownMapPlace::Provider::google) return googleCardFrom(url, *place, asksPreview);
    const auto& details = MarkdownPlaceLookup::details();
    // The lookup is optional: when no function is set, the card is built from the address alone.
    const auto candidate = details ? details(*place) : std::nullopt;
    MarkdownMapPlace completed = *place;
    if (candidate) {
        // The lookup fills in only what the address lacks; a name or identifier already there is
        // kept.
        if (!completed.name) completed.name = candidate->title;
        if (!completed.placeID) completed.placeID = candidate->place.placeID;
    }
    MarkdownRichLink card;
    // The address stays exactly as given unless the lookup added something; then it is rebuilt to
    // carry the addition.
    card.url = completed == *place ? url.absoluteString() : completed.url().absoluteString();
    card.title = completed.name.value_or(std::string(droppedPin));
    if (candidate) card.description = candidate->address;
    card.host = MarkdownServiceHosts::current()->appleMapsWebHost;
    return card;
}

}  // namespace

MarkdownRichLink googleCard(const URL& url, const MarkdownMapPlace& place) { return googleCardFrom(url, place, true); }

std::optional<MarkdownRichLink> placeCard(const URL& url) { return placeCardFrom(url, true); }

std::optional<MarkdownRichLink> fetch(const URL& url, bool reloading, const platform::CancellationToken& token,
                                      platform::URLSession* session) {
    // Previews read pages through the process's session: a caller that gave a session of its own
    // (the agent's refuses private addresses) gets no preview, so nothing goes around its rules.
    const bool asksPreview = session == nullptr;
    // Checked ahead of the other short links, so this kind goes straight to its card without a
    // request to resolve it.
    if (MarkdownMapPlace::isGoogleShortLink(url)) return placeCardFrom(url, asksPreview);
    if (MarkdownMapPlace::isShortLink(url)) {
        // A short link is never fetched as a page: it is a place or nothing.
        const auto resolved = resolvedShortLink(url, token, session);
        if (!resolved || !MarkdownMapPlace::make(*resolved)) return std::nullopt;
        return placeCardFrom(*resolved, asksPreview);
    }
    if (MarkdownMapPlace::make(url)) return placeCardFrom(url, asksPreview);
    auto card = pageCard(url, reloading, token, session);
    // Must come before the page read is recorded: a cancelled read also yields no card, and would
    // otherwise be recorded as a page that gave nothing.
    if (token.isCancelled()) return std::nullopt;
    if (!asksPreview) return card;
    // What the page just gave is what a preview would read from it, so the fallback below does
    // not read the page again. A card with a picture is left out: its preview would carry the
    // picture's bytes, which this read did not fetch.
    if (url.isHTTP() && !(card && card->image)) {
        MarkdownLinkPreview::recordPageRead(
            url, card ? std::optional<MarkdownLinkPreview::Preview>({card->title, std::nullopt}) : std::nullopt,
            Date::now());
    }
    return withLinkPreviewFallback(std::move(card), url);
}

std::string markdown(const URL& url, const platform::CancellationToken& token) {
    return fetch(url, false, token).value_or(MarkdownRichLink::placeholder(url)).markdown();
}

}  // namespace tovu::MarkdownRichLinkFetcher
