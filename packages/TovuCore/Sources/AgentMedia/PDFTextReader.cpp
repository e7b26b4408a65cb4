/*
 * Extracts PDF text page by page until a budget of grapheme clusters is spent. Both read overloads
 * open the document their own way and hand it to one shared loop, which collects page blocks and
 * joins them at the end. The end page and the mid-page flag in the result show a caller where this
 * call stopped.
 */
#include "TovuCore/AgentMedia/PDFTextReader.h"

#include "TovuPlatform/pdf/PdfDocument.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Graphemes.h"

#include <algorithm>
#include <vector>

namespace tovu {
namespace {

std::optional<PDFTextRead> readDocument(const std::optional<platform::PdfDocument>& document, const std::string& path,
                                        int startPage, int maximumCharacters) {
    if (!document) return std::nullopt;
    PDFTextRead result;
    result.path = path;
    result.pageCount = document->pageCount();
    // A start page of 0 reads from 1, and 9 in a five-page document reads from 5. A document with
    // no pages gives 1 here, so the next line returns a result without content.
    const int first = std::min(std::max(result.pageCount, 1), std::max(startPage, 1));
    if (first > result.pageCount) return result;
    result.startPage = result.endPage = first;
    std::vector<std::string> parts;
    std::int64_t used = 0;
    for (int page = first; page <= result.pageCount; ++page) {
        const auto raw = document->pageText(page - 1).value_or(std::string());
        std::string text(platform::trimming(raw, platform::CharacterClass::whitespaceAndNewlines));
        const bool pageHasText = !text.empty();
        if (!pageHasText) text = "[no text on this page]";
        const std::string header = "[page " + std::to_string(page) + "]\n";
        if (pageHasText) result.hasText = true;
        const auto headerLength = static_cast<std::int64_t>(platform::graphemeCount(header));
        const auto textLength = static_cast<std::int64_t>(platform::graphemeCount(text));
        // With a bound of 100, a first page of 40 characters under its 9-character header uses 51
        // with the separator, which leaves the second page 100 - 51 - 9 = 40.
        const std::int64_t room = maximumCharacters - used - headerLength;
        if (textLength > room) {
            if (!parts.empty()) break;
            // Room can be negative when the bound is smaller than the header; without the clamp,
            // the unsigned cast would turn it into a huge length. The header is kept whole even
            // then.
            parts.push_back(header + std::string(platform::graphemePrefix(
                                         text, static_cast<std::size_t>(std::max<std::int64_t>(room, 0)))));
            result.endPage = page;
            result.endsMidPage = true;
            break;
        }
        parts.push_back(header + text);
        // The 2 pays for the line breaks that join this block to the next one.
        used += headerLength + textLength + 2;
        result.endPage = page;
    }
    for (std::size_t index = 0; index < parts.size(); ++index)
        result.content += (index == 0 ? "" : "\n\n") + parts[index];
    return result;
}

}  // namespace

std::optional<PDFTextRead> PDFTextReader::read(int descriptor, const std::string& path, int startPage,
                                               int maximumCharacters) {
    return readDocument(platform::PdfDocument::open(descriptor), path, startPage, maximumCharacters);
}

std::optional<PDFTextRead> PDFTextReader::read(const std::filesystem::path& file, const std::string& path,
                                               int startPage, int maximumCharacters) {
    return readDocument(platform::PdfDocument::open(file), path, startPage, maximumCharacters);
}

PDFTextReading PDFTextReader::reading() {
    return [](int descriptor, const std::string& path, int startPage, int maximumCharacters) {
        return read(descriptor, path, startPage, maximumCharacters);
    };
}

}  // namespace tovu
