/*
 * Checks how shared items become addresses, texts and web pages. Small helpers register one
 * payload under one type, ask the reader for it and wait for the answer, which comes through a
 * callback. Pages are read directly from a payload, with no provider in between.
 */
#include "TovuShareCapture/Items/SharedItemReader.h"

#include <gtest/gtest.h>

#include <future>

namespace tovu {
namespace {

using Kind = ItemPayload::Kind;

// Turns the callback into a return value by blocking until it is called. The promise lives on this
// stack frame, which get() keeps in place until then. The reader has to call back exactly once:
// with no call this would hang, and a second set_value would throw.
std::optional<platform::URL> readURL(const ItemProvider& provider) {
    std::promise<std::optional<platform::URL>> result;
    SharedItemReader::url(provider, [&](std::optional<platform::URL> url) { result.set_value(std::move(url)); });
    return result.get_future().get();
}

std::optional<std::string> readText(const ItemProvider& provider) {
    std::promise<std::optional<std::string>> result;
    SharedItemReader::text(provider, [&](std::optional<std::string> text) { result.set_value(std::move(text)); });
    return result.get_future().get();
}

std::shared_ptr<ItemProvider> offering(std::string type, ItemPayload payload) {
    auto provider = std::make_shared<ItemProvider>();
    // The payload is captured by value, so the provider can still answer after this function has
    // returned.
    provider->registerItem(std::move(type), [payload] { return ItemProvider::Answer{payload, {}}; });
    return provider;
}

TEST(SharedItemReaderTests, readsAddresses) {
    EXPECT_EQ(readURL(*offering("public.file-url", ItemPayload::url("file:///tmp/a.txt")))->absoluteString(),
              "file:///tmp/a.txt");
    EXPECT_EQ(readURL(*offering("public.url", ItemPayload::text("  https://example.com/x\n")))->absoluteString(),
              "https://example.com/x");
    EXPECT_EQ(readURL(*offering("public.url", ItemPayload::bytes("example.com"))), std::nullopt);
    EXPECT_EQ(readURL(*offering("public.url", ItemPayload::bytes("https://example.com/b")))->absoluteString(),
              "https://example.com/b");
    // A plain text is not looked at here, even when it holds an address. That is left to whoever
    // reads the text.
    EXPECT_EQ(readURL(*offering("public.plain-text", ItemPayload::text("https://example.com"))), std::nullopt);
    auto failing = std::make_shared<ItemProvider>();
    // An answer with an error and no payload gives the same result as having no address at all.
    failing->registerItem("public.url", [] { return ItemProvider::Answer{std::nullopt, std::string("refused")}; });
    EXPECT_EQ(readURL(*failing), std::nullopt);
}

TEST(SharedItemReaderTests, readsTexts) {
    EXPECT_EQ(readText(*offering("public.plain-text", ItemPayload::text("  spaced  "))), "  spaced  ");
    EXPECT_EQ(readText(*offering("public.plain-text", ItemPayload::attributedText("styled"))), "styled");
    // Bytes are read as UTF-8, so C3 A9 becomes one character. The byte FF cannot occur in UTF-8,
    // and the text below is refused as a whole.
    EXPECT_EQ(readText(*offering("public.plain-text", ItemPayload::bytes("caf\xC3\xA9"))), "caf\u00E9");
    EXPECT_EQ(readText(*offering("public.plain-text", ItemPayload::bytes("\xFF"))), std::nullopt);
    EXPECT_EQ(readText(*offering("public.jpeg", ItemPayload::bytes("x"))), std::nullopt);
}

TEST(SharedItemReaderTests, readsPreprocessedPages) {
    // Puts the results under the key the reader looks for. The last checks leave that key out, and
    // then the address beside it does not count.
    const auto page = [](nlohmann::json results) {
        return SharedItemReader::page(
            ItemPayload::dictionaryValue({{"NSExtensionJavaScriptPreprocessingResultsKey", results}}));
    };
    const auto titled = page({{"url", "https://example.com/p"}, {"title", "Fish & <Chips>"}});
    ASSERT_TRUE(titled);
    // Without a head, one is made from the title. "&" and "<" are escaped so that they cannot
    // start an entity or a tag, while ">" may stay.
    EXPECT_EQ(titled->head, "<title>Fish &amp; &lt;Chips></title>\n");
    // The head already has a title, found although its tag is in capitals, so the separate one is
    // not added.
    const auto kept = page({{"url", "https://example.com/p"}, {"head", "<TITLE>Own</TITLE>"}, {"title", "Other"}});
    EXPECT_EQ(kept->head, "<TITLE>Own</TITLE>");
    EXPECT_EQ(page({{"url", "https://example.com/p"}, {"title", ""}})->head, "");
    EXPECT_EQ(page({{"url", "ftp://example.com/p"}}), std::nullopt);
    EXPECT_EQ(page({{"url", "example.com/p"}}), std::nullopt);
    EXPECT_EQ(page({{"url", 3}}), std::nullopt);
    EXPECT_EQ(SharedItemReader::page(ItemPayload::dictionaryValue({{"url", "https://example.com"}})), std::nullopt);
    EXPECT_EQ(SharedItemReader::page(ItemPayload::text("https://example.com")), std::nullopt);
    EXPECT_EQ(SharedItemReader::page(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tovu
