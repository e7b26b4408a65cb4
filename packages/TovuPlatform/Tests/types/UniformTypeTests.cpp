/*
 * Checks the table of file types: lookup by filename extension or identifier, the conformance
 * relation between types, and each type's preferred MIME type and extension. Lookups return an
 * optional, empty for what the table does not know. The helper combines lookup and conformance to
 * sort an extension into a few kinds, and the first test runs it over a list of extensions.
 */
#include "TovuPlatform/types/UniformType.h"

#include <gtest/gtest.h>

#include <string>

namespace tovu::platform {
namespace {

// The classification a vault file list makes: the first conformance that holds, in this order.
std::string kind(std::string_view extension) {
    const auto type = UniformType::forFilenameExtension(extension);
    // Unknown extensions and types that are not data both end as "other", so the checks below can
    // rely on a value being present.
    if (!type || !type->conforms(UniformType::data())) return "other";
    if (type->conforms(UniformType::pdf())) return "pdf";
    if (type->conforms(UniformType::image())) return "image";
    if (type->conforms(UniformType::movie()) || type->conforms(UniformType::video())) return "video";
    if (type->conforms(UniformType::audio())) return "audio";
    return "other";
}

TEST(UniformType, ClassifiesExtensionsInAnyLetterCase) {
    const struct {
        const char* extension;
        const char* kind;
    } cases[] = {
        {"pdf", "pdf"},    {"PDF", "pdf"},       {"png", "image"},  {"JPG", "image"},  {"jpeg", "image"},
        {"heic", "image"}, {"gif", "image"},     {"webp", "image"}, {"mov", "video"},  {"mp4", "video"},
        {"m4v", "video"},  {"m4a", "audio"},     {"mp3", "audio"},  {"wav", "audio"},  {"caf", "audio"},
        {"aac", "audio"},  {"md", "other"},      {"txt", "other"},  {"gz", "other"},   {"zip", "other"},
        {"", "other"},     {"unknown", "other"}, {"p", "other"},    {"pdfx", "other"},
    };
    // "p" and "pdfx" guard against prefix matching: only the whole extension may find the PDF
    // type.
    for (const auto& testCase : cases) EXPECT_EQ(kind(testCase.extension), testCase.kind) << testCase.extension;
}

TEST(UniformType, ConformanceIsReflexiveAndTransitive) {
    const auto markdown = *UniformType::forFilenameExtension("md");
    EXPECT_EQ(markdown, UniformType::markdown());
    EXPECT_EQ(markdown.identifier(), "net.daringfireball.markdown");
    EXPECT_TRUE(markdown.conforms(markdown));
    // Markdown reaches data and item through plain text and text, so these checks climb the chain
    // step by step.
    EXPECT_TRUE(markdown.conforms(UniformType::plainText()));
    EXPECT_TRUE(markdown.conforms(UniformType::text()));
    EXPECT_TRUE(markdown.conforms(UniformType::data()));
    EXPECT_TRUE(markdown.conforms(UniformType::item()));
    EXPECT_FALSE(markdown.conforms(UniformType::image()));
    // Conformance runs one way, from the narrower type to the wider one.
    EXPECT_FALSE(UniformType::text().conforms(markdown));

    const auto m4v = *UniformType::forFilenameExtension("m4v");
    EXPECT_TRUE(m4v.conforms(UniformType::movie()));
    EXPECT_TRUE(m4v.conforms(UniformType::audiovisualContent()));
    EXPECT_FALSE(m4v.conforms(UniformType::audio()));
    // Audio and movies share this parent, yet neither an m4v nor its type counts as audio. Testing
    // the parent would therefore not tell sound from video.
    EXPECT_TRUE(UniformType::audio().conforms(UniformType::audiovisualContent()));
    EXPECT_TRUE(UniformType::video().conforms(UniformType::movie()));

    EXPECT_TRUE(UniformType::fileURL().conforms(UniformType::url()));
    EXPECT_FALSE(UniformType::url().conforms(UniformType::text()));
    EXPECT_TRUE(UniformType::pdf().conforms(UniformType::data()));
}

TEST(UniformType, KnowsIdentifiersMimeTypesAndPreferredExtensions) {
    EXPECT_EQ(UniformType::forIdentifier("public.png"), UniformType::png());
    EXPECT_EQ(UniformType::forIdentifier("com.apple.property-list"), UniformType::propertyList());
    // Identifiers must match in exact letter case, unlike extensions, where "PDF" and "pdf" find
    // the same type.
    EXPECT_EQ(UniformType::forIdentifier("public.PNG"), std::nullopt);
    EXPECT_EQ(UniformType::forIdentifier("dyn.ah62d4rv4ge8"), std::nullopt);

    EXPECT_EQ(UniformType::jpeg().preferredMIMEType(), "image/jpeg");
    EXPECT_EQ(UniformType::jpeg().preferredFilenameExtension(), "jpeg");
    // Several extensions can lead to one type, but only one is preferred: "jpg" finds the JPEG
    // type, which answers "jpeg".
    EXPECT_EQ(UniformType::forFilenameExtension("jpg"), UniformType::jpeg());
    EXPECT_EQ(UniformType::gif().preferredMIMEType(), "image/gif");
    // A general category such as image has no single format, so both preferred values are empty.
    EXPECT_EQ(UniformType::image().preferredMIMEType(), std::nullopt);
    EXPECT_EQ(UniformType::image().preferredFilenameExtension(), std::nullopt);
}

}  // namespace
}  // namespace tovu::platform
