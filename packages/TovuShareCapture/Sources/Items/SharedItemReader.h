#pragma once

#include "TovuNetwork/URLLoading/URL.h"
#include "TovuShareCapture/Items/ItemProvider.h"

#include <functional>
#include <optional>
#include <string>

namespace tovu {

// Turns one provider's payload into what a capture stores: an address, a page handed over by a
// browser's page preprocessing, or plain text. Keeps no state; never fails: anything unusable is
// none. The provider operations answer on the provider's thread.
namespace SharedItemReader {

inline constexpr std::string_view preprocessingResultsKey = "NSExtensionJavaScriptPreprocessingResultsKey";

struct Page {
    platform::URL url;  // its scheme begins with "http"
    std::string head;   // the page's head markup; may be empty
    friend bool operator==(const Page&, const Page&) = default;
};

void url(const ItemProvider& provider, const std::function<void(std::optional<platform::URL>)>& completion);
void text(const ItemProvider& provider, const std::function<void(std::optional<std::string>)>& completion);
std::optional<Page> page(const std::optional<ItemPayload>& item);
std::optional<platform::URL> url(const std::optional<ItemPayload>& item);
std::optional<std::string> text(const std::optional<ItemPayload>& item);

}  // namespace SharedItemReader
}  // namespace tovu
