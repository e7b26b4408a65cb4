/*
 * Reads addresses, pages and texts out of loosely typed payloads and answers none for whatever
 * does not fit. The overloads that take a payload convert it at once; those that take a provider
 * go through loadURL or loadString first, and when that gives nothing usable they load the raw
 * item and hand it to the payload overload. The provider is captured by reference, so the caller
 * has to keep it alive until the completion has run.
 */
#include "TovuShareCapture/Items/SharedItemReader.h"

#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuPlatform/types/UniformType.h"

namespace tovu::SharedItemReader {
namespace {

using platform::URL;

std::optional<URL> absoluteURL(std::string_view text) {
    const auto trimmed = platform::trimming(text, platform::CharacterClass::whitespaceAndNewlines);
    return URL::parse(trimmed);
}

// Replacing less-than and ampersand is enough to keep a title from ending its element early or
// being read as an entity; greater-than and quotes stay as they are.
std::string escapedTitle(std::string_view title) {
    std::string out;
    for (const char c : title) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::optional<URL> url(const std::optional<ItemPayload>& item) {
    if (!item) return std::nullopt;
    switch (item->kind) {
        case ItemPayload::Kind::url:
            // An address payload is parsed as it stands. Text is trimmed first, and bytes are
            // trimmed on their second try, so an address copied with its line break can still be
            // read.
            return URL::parse(item->value);
        case ItemPayload::Kind::bytes:
            // The bytes as an address first, then as text that may hold one.
            if (auto direct = URL::parse(item->value)) return direct;
            if (!platform::isWellFormedUTF8(item->value)) return std::nullopt;
            return absoluteURL(item->value);
        case ItemPayload::Kind::text:
            return absoluteURL(item->value);
        default:
            return std::nullopt;
    }
}

std::optional<std::string> text(const std::optional<ItemPayload>& item) {
    if (!item) return std::nullopt;
    switch (item->kind) {
        case ItemPayload::Kind::text:
        case ItemPayload::Kind::attributedText:
            return item->value;
        case ItemPayload::Kind::bytes:
            return platform::isWellFormedUTF8(item->value) ? std::optional<std::string>(item->value) : std::nullopt;
        default:
            return std::nullopt;
    }
}

std::optional<Page> page(const std::optional<ItemPayload>& item) {
    // The kind of each JSON value is checked before it is read, since get() throws on a value of
    // another type and this function is to answer none instead.
    if (!item || item->kind != ItemPayload::Kind::dictionary || !item->dictionary.is_object()) return std::nullopt;
    const auto results = item->dictionary.find(preprocessingResultsKey);
    if (results == item->dictionary.end() || !results->is_object()) return std::nullopt;
    const auto address = results->find("url");
    if (address == results->end() || !address->is_string()) return std::nullopt;
    // Both http and https pass the prefix test below, while HTTP in capitals gives none even if it
    // parses.
    auto parsed = URL::parse(address->get<std::string>());
    // The scheme as written, compared case-sensitively.
    if (!parsed || !address->get<std::string>().starts_with("http")) return std::nullopt;
    std::string head;
    if (const auto found = results->find("head"); found != results->end() && found->is_string())
        head = found->get<std::string>();
    // A head without a title element gets the page's separate title put in front, so one string
    // carries both. The head is searched in lower case, so a title tag in capitals counts as
    // present and nothing is added.
    if (platform::lowercased(head).find("<title") == std::string::npos) {
        if (const auto title = results->find("title");
            title != results->end() && title->is_string() && !title->get<std::string>().empty()) {
            head = "<title>" + escapedTitle(title->get<std::string>()) + "</title>\n" + head;
        }
    }
    return Page{std::move(*parsed), std::move(head)};
}

void url(const ItemProvider& provider, const std::function<void(std::optional<URL>)>& completion) {
    const auto urlType = std::string(platform::UniformType::url().identifier());
    // Here the completion runs before the function returns; once a load is started it runs on the
    // provider's thread.
    if (!provider.hasItemConformingTo(urlType)) return completion(std::nullopt);
    const auto fallback = [&provider, urlType, completion] {
        provider.loadItem(urlType,
                          [completion](const ItemProvider::Answer& answer) { completion(url(answer.payload)); });
    };
    if (!provider.canLoadURL()) return fallback();
    // The provider outlives its loads: the model keeps every provider until loading ends.
    provider.loadURL([fallback, completion](std::optional<std::string> loaded) {
        if (loaded) {
            if (auto parsed = URL::parse(*loaded)) return completion(std::move(parsed));
        }
        fallback();
    });
}

void text(const ItemProvider& provider, const std::function<void(std::optional<std::string>)>& completion) {
    const auto textType = std::string(platform::UniformType::plainText().identifier());
    if (!provider.hasItemConformingTo(textType)) return completion(std::nullopt);
    const auto fallback = [&provider, textType, completion] {
        provider.loadItem(textType,
                          [completion](const ItemProvider::Answer& answer) { completion(text(answer.payload)); });
    };
    if (!provider.canLoadString()) return fallback();
    provider.loadString([fallback, completion](std::optional<std::string> loaded) {
        // An empty string is an answer too and ends the attempt; the fallback is for none.
        if (loaded) return completion(std::move(loaded));
        fallback();
    });
}

}  // namespace tovu::SharedItemReader
