/*
 * Builds the nodes of the export tree and converts highlight colours and table alignments to and
 * from their names. The name arrays are indexed by enum value, which ties their order to the enums
 * in the header. Each factory sets the kind and the fields that kind uses and leaves the rest at
 * their defaults; since nodes compare field by field, a stray value in an unused field would make
 * two like nodes differ.
 */
#include "TovuCore/Export/ExportDocument.h"

#include <array>
#include <utility>

namespace tovu {
namespace {

// The two emoji that stand for one colour, each as the bytes of a single character.
struct Marker {
    ExportHighlightColor color;
    std::string_view circle;
    std::string_view square;
};

constexpr std::array<Marker, 6> markers{{
    {ExportHighlightColor::red, "\U0001F534", "\U0001F7E5"},
    {ExportHighlightColor::orange, "\U0001F7E0", "\U0001F7E7"},
    {ExportHighlightColor::yellow, "\U0001F7E1", "\U0001F7E8"},
    {ExportHighlightColor::green, "\U0001F7E2", "\U0001F7E9"},
    {ExportHighlightColor::blue, "\U0001F535", "\U0001F7E6"},
    {ExportHighlightColor::purple, "\U0001F7E3", "\U0001F7EA"},
}};

// In the order of ExportHighlightColor, since rawValue casts the colour to an index and the
// reverse lookup casts the index back. Reordering one without the other would swap colours without
// any error.
constexpr std::array<std::string_view, 6> colorNames{"red", "orange", "yellow", "green", "blue", "purple"};
// Tied in the same way to the order of ExportTable::Alignment.
constexpr std::array<std::string_view, 3> alignmentNames{"left", "center", "right"};

}  // namespace

std::optional<ExportHighlightColor> highlightColorOfMarker(std::string_view character) {
    for (const auto& marker : markers) {
        if (character == marker.circle || character == marker.square) return marker.color;
    }
    return std::nullopt;
}

std::string_view rawValue(ExportHighlightColor color) { return colorNames[static_cast<std::size_t>(color)]; }

std::optional<ExportHighlightColor> highlightColorFromRawValue(std::string_view raw) {
    for (std::size_t index = 0; index < colorNames.size(); ++index) {
        // The match is exact, so "Red" gives none.
        if (colorNames[index] == raw) return static_cast<ExportHighlightColor>(index);
    }
    return std::nullopt;
}

std::string_view highlightFillHex(ExportHighlightColor color) {
    switch (color) {
        case ExportHighlightColor::red:
            return "F8C1C8";
        case ExportHighlightColor::orange:
            return "F9D6B3";
        case ExportHighlightColor::yellow:
            return "F6E6B3";
        case ExportHighlightColor::green:
            return "B5EACA";
        case ExportHighlightColor::blue:
            return "B5D3F5";
        case ExportHighlightColor::purple:
            return "D7CBFA";
    }
    // Reached only by a value outside the enumerators, as each of them returns above.
    return "";
}

std::string_view rawValue(ExportTable::Alignment alignment) {
    return alignmentNames[static_cast<std::size_t>(alignment)];
}

std::optional<ExportTable::Alignment> alignmentFromRawValue(std::string_view raw) {
    for (std::size_t index = 0; index < alignmentNames.size(); ++index) {
        if (alignmentNames[index] == raw) return static_cast<ExportTable::Alignment>(index);
    }
    return std::nullopt;
}

// The url stays empty here, as the bytes travel inside the tree.
ExportImage ExportImage::fromData(std::string bytes, std::string mimeType, std::string alt,
                                  std::optional<std::int64_t> width) {
    ExportImage image;
    image.sourceKind = SourceKind::data;
    image.data = std::move(bytes);
    image.mimeType = std::move(mimeType);
    image.alt = std::move(alt);
    image.width = width;
    return image;
}

// Nothing is fetched: data and mimeType stay empty, and a writer has only the address to go by.
ExportImage ExportImage::fromRemote(std::string url, std::string alt, std::optional<std::int64_t> width) {
    ExportImage image;
    image.sourceKind = SourceKind::remote;
    image.url = std::move(url);
    image.alt = std::move(alt);
    image.width = width;
    return image;
}

// Empty text is not turned down here, so keeping empty text nodes out of an inline list is up to
// the caller.
ExportInline ExportInline::plain(std::string text) {
    ExportInline node;
    node.kind = Kind::text;
    node.text = std::move(text);
    return node;
}

ExportInline ExportInline::code(std::string text) {
    ExportInline node;
    node.kind = Kind::code;
    node.text = std::move(text);
    return node;
}

// Enough by itself for kinds that carry only children, such as strong or underline; highlight and
// link start from it and add their one extra field.
ExportInline ExportInline::wrapping(Kind kind, std::vector<ExportInline> children) {
    ExportInline node;
    node.kind = kind;
    node.children = std::move(children);
    return node;
}

ExportInline ExportInline::highlight(std::optional<ExportHighlightColor> color, std::vector<ExportInline> children) {
    ExportInline node = wrapping(Kind::highlight, std::move(children));
    node.color = color;
    return node;
}

ExportInline ExportInline::link(std::string url, std::vector<ExportInline> label) {
    ExportInline node = wrapping(Kind::link, std::move(label));
    node.text = std::move(url);
    return node;
}

ExportInline ExportInline::wikilink(std::string display) {
    ExportInline node;
    node.kind = Kind::wikilink;
    node.text = std::move(display);
    return node;
}

ExportInline ExportInline::picture(ExportImage image) {
    ExportInline node;
    node.kind = Kind::image;
    // The image moves into its own allocation, so nodes without one pay only for a pointer.
    node.image = std::move(image);
    return node;
}

ExportInline ExportInline::embed(std::string name, std::optional<std::string> archiveName) {
    ExportInline node;
    node.kind = Kind::embed;
    node.text = std::move(name);
    // With no archive name the box stays empty, which is how a reader of the tree tells an embed
    // with no archive entry from one that has one.
    if (archiveName) node.archiveName = std::move(*archiveName);
    return node;
}

}  // namespace tovu
