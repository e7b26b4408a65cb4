/*
 * Builds the package around a document body that is already written: the fixed XML parts, the
 * numbering definitions, the properties and the list of named parts for the zip. The static
 * getters hold text that is the same for each document, while `numberingXML` and `parts` read the
 * ordered lists, relationships and media held by the writer, so they belong after the `body` call
 * that fills these. The parts refer to each other by plain strings (style ids, numbering ids, part
 * names, theme slots), so a name changed in one place has to change in the others too.
 */
#include "TovuCore/Export/WordDocumentWriter.h"

#include <unicode/locid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>

namespace tovu {
namespace {

// Goes at the very start of each generated XML part, because an XML declaration is only allowed as
// the first thing in a file.
constexpr std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// Declared once on the root element, so that fragments inside the body can use these prefixes
// without declaring them. The numbering root reuses the same set.
constexpr std::string_view documentNamespaces =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";
// Shared by the package's own relationships and the main document's, which are two separate files
// with separate id spaces: `rId1` in one has nothing to do with `rId1` in the other.
constexpr std::string_view packageRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";

// Gives the UTC form that the `dcterms:W3CDTF` type in the core properties expects; second 0
// becomes "1970-01-01T00:00:00Z".
std::string iso8601(Date date) {
    // A bare cast would round toward zero, so times before 1970 would land a second late. With
    // floor, -0.5 becomes -1 and prints as 23:59:59 on the last day of 1969.
    const auto seconds = static_cast<std::time_t>(std::floor(date.unixSeconds()));
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    // A four-digit year gives 20 characters plus the terminator, which fits easily.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// One numbering level. The arguments go into the XML as they are, so callers pass text that needs
// no escaping. Indents are in twentieths of a point: level 0 has its text at 720 (half an inch)
// and level 2 at 720 * 3 = 2160, and `hanging` moves the marker back from there, to 360 for level
// 0 with a hanging of 360.
std::string level(int index, std::string_view format, std::string_view text, std::string_view justification,
                  int hanging, std::string_view runProperties) {
    return "<w:lvl w:ilvl=\"" + std::to_string(index) + "\"><w:start w:val=\"1\"/><w:numFmt w:val=\"" +
           std::string(format) + "\"/><w:lvlText w:val=\"" + std::string(text) + "\"/><w:lvlJc w:val=\"" +
           std::string(justification) + "\"/><w:pPr><w:ind w:left=\"" + std::to_string(720 * (index + 1)) +
           "\" w:hanging=\"" + std::to_string(hanging) + "\"/></w:pPr>" + std::string(runProperties) + "</w:lvl>";
}

// Sets both font slots because Word picks the slot by character: the plain letter "o" uses
// `ascii`, the private-use symbols use `hAnsi`. The default hint keeps those symbols from being
// treated as East Asian text.
std::string symbolFont(std::string_view font) {
    return "<w:rPr><w:rFonts w:ascii=\"" + std::string(font) + "\" w:hAnsi=\"" + std::string(font) +
           "\" w:hint=\"default\"/></w:rPr>";
}

// Wraps finished levels in a definition that lists refer to only indirectly, through a `w:num`
// naming this id. The type element has to come before the levels.
std::string abstractNumbering(int id, const std::string& levels) {
    return "<w:abstractNum w:abstractNumId=\"" + std::to_string(id) +
           "\"><w:multiLevelType w:val=\"hybridMultilevel\"/>" + levels + "</w:abstractNum>";
}

// Builds the style `Heading1` to `Heading6`. `number` must be 1 to 6, as it indexes the table
// unchecked. The child elements follow the sequence the WordprocessingML schema fixes, so new ones
// must be put in at their proper place rather than appended.
std::string headingStyle(int number) {
    // `before` and `after` are in twentieths of a point, `size` in half-points, with 0 for no size
    // of its own. `allFonts` switches the Latin text to the theme's major font; without it only
    // East Asian and complex scripts change.
    struct Heading {
        int before, after;
        bool allFonts, italic;
        const char* color;
        int size;
    };
    // Row 0 is heading 1: 360 is 18 pt of space above, 80 is 4 pt below, and size 40 is 20 pt
    // text.
    static constexpr std::array<Heading, 6> headings{{{360, 80, true, false, "0F4761", 40},
                                                      {160, 80, true, false, "0F4761", 32},
                                                      {160, 80, false, false, "0F4761", 28},
                                                      {80, 40, false, true, "0F4761", 0},
                                                      {80, 40, false, false, "0F4761", 0},
                                                      {40, 0, false, true, "595959", 0}}};
    const Heading& h = headings[static_cast<std::size_t>(number - 1)];
    const std::string n = std::to_string(number);
    std::string xml = "<w:style w:type=\"paragraph\" w:styleId=\"Heading" + n + "\"><w:name w:val=\"heading " + n +
                      "\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:uiPriority w:val=\"9\"/>";
    if (number >= 2) xml += "<w:unhideWhenUsed/>";
    // `keepNext` stops a heading from being left alone at the foot of a page. Outline levels count
    // from zero, so heading 1 gets 0; Word's navigation pane and tables of contents rely on them.
    xml += "<w:qFormat/><w:pPr><w:keepNext/><w:keepLines/><w:spacing w:before=\"" + std::to_string(h.before) +
           "\" w:after=\"" + std::to_string(h.after) + "\"/><w:outlineLvl w:val=\"" + std::to_string(number - 1) +
           "\"/></w:pPr><w:rPr>";
    xml += h.allFonts
               ? "<w:rFonts w:asciiTheme=\"majorHAnsi\" w:eastAsiaTheme=\"majorEastAsia\" w:hAnsiTheme=\"majorHAnsi\" "
                 "w:cstheme=\"majorBidi\"/>"
               : "<w:rFonts w:eastAsiaTheme=\"majorEastAsia\" w:cstheme=\"majorBidi\"/>";
    if (h.italic) xml += "<w:i/><w:iCs/>";
    // Compares as `std::string` because `color` is a `const char*`, and `==` on two pointers would
    // compare addresses. The theme attributes take precedence in Word and the hex value is the
    // fallback, so both must describe one colour: shade BF is about 0.75, which darkens accent1
    // from 156082 to 0F4761. A third colour in the table would need its own branch here.
    xml += std::string(h.color) == "595959"
               ? "<w:color w:val=\"595959\" w:themeColor=\"text1\" w:themeTint=\"A6\"/>"
               : "<w:color w:val=\"0F4761\" w:themeColor=\"accent1\" w:themeShade=\"BF\"/>";
    // Headings 4 to 6 write no size and so inherit the document default of 24 half-points, 12 pt.
    if (h.size > 0)
        xml += "<w:sz w:val=\"" + std::to_string(h.size) + "\"/><w:szCs w:val=\"" + std::to_string(h.size) + "\"/>";
    return xml + "</w:rPr></w:style>";
}

}  // namespace

// Chooses the paper from the region of ICU's default locale, not from its language: "en_US" gives
// letter, "en_GB" gives A4. A region outside the list gets A4.
WordPaper currentWordPaper() {
    static constexpr std::array<std::string_view, 15> letterRegions{"US", "CA", "MX", "PH", "CL", "CO", "VE", "CR",
                                                                    "GT", "SV", "NI", "PA", "DO", "PR", "BZ"};
    std::string region = icu::Locale::getDefault().getCountry();
    // A locale such as plain "en" names no region; it is treated as US and so gets letter.
    if (region.empty()) region = "US";
    return std::find(letterRegions.begin(), letterRegions.end(), std::string_view(region)) != letterRegions.end()
               ? WordPaper::letter
               : WordPaper::a4;
}

// Maps parts to their media types, by extension or by exact name, with the name winning. A part
// covered by neither makes the package invalid, so a part added in `parts` may need a line here as
// well.
const std::string& WordDocumentWriter::contentTypes() {
    // Built on first use and never destroyed, so the returned reference stays valid even while
    // other static objects are torn down at exit. The getters below use the same pattern.
    static const std::string& text = *new std::string([] {
        std::string xml =
            std::string(declaration) + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
        // These are the only extensions media files can have. A JPEG must be named ".jpeg", since
        // ".jpg" would match no entry. Only the first pair spells out its type, which the compiler
        // needs to deduce the list's element type.
        for (const auto& [extension, type] :
             {std::pair<const char*, const char*>{"rels", "application/vnd.openxmlformats-package.relationships+xml"},
              {"xml", "application/xml"},
              {"png", "image/png"},
              {"jpeg", "image/jpeg"},
              {"gif", "image/gif"}}) {
            xml += std::string("<Default Extension=\"") + extension + "\" ContentType=\"" + type + "\"/>";
        }
        // The "xml" default is too general for these parts, so each is named with its precise
        // type. Part names here start with a slash and must otherwise equal the names used in
        // `parts`.
        for (const auto& [part, type] :
             {std::pair<const char*, const char*>{
                  "/word/document.xml",
                  "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"},
              {"/word/styles.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"},
              {"/word/settings.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"},
              {"/word/numbering.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"},
              {"/word/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml"},
              {"/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"},
              {"/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml"}}) {
            xml += std::string("<Override PartName=\"") + part + "\" ContentType=\"" + type + "\"/>";
        }
        return xml + "</Types>";
    }());
    return text;
}

// The entry point of the package: a reader finds the main document by following the
// `officeDocument` relationship, not by its path. Targets are relative to the package root, hence
// no leading slash.
const std::string& WordDocumentWriter::packageRelationships() {
    static const std::string& text = *new std::string(
        std::string(declaration) + "<Relationships xmlns=\"" + std::string(packageRelationshipsNamespace) +
        "\"><Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"word/document.xml\"/><Relationship Id=\"rId2\" "
        "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
        "Target=\"docProps/core.xml\"/>"
        "<Relationship Id=\"rId3\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" "
        "Target=\"docProps/app.xml\"/></Relationships>");
    return text;
}

// Document-wide settings. The default tab stop of 720, half an inch, equals the indent step of the
// list levels, so tabs and nested lists line up.
const std::string& WordDocumentWriter::settings() {
    static const std::string& text = *new std::string([] {
        std::string xml =
            std::string(declaration) +
            "<w:settings xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:defaultTabStop "
            "w:val=\"720\"/><w:characterSpacingControl w:val=\"doNotCompress\"/><w:compat>";
        // Without `compatibilityMode`, Word takes the file for one from an older release and opens
        // it in compatibility mode, with older layout rules.
        for (const auto& [name, value] : {std::pair<const char*, const char*>{"compatibilityMode", "15"},
                                          {"overrideTableStyleFontSizeAndJustification", "1"},
                                          {"enableOpenTypeFeatures", "1"},
                                          {"doNotFlipMirrorIndents", "1"},
                                          {"differentiateMultirowTableHeaders", "1"}}) {
            xml += std::string("<w:compatSetting w:name=\"") + name +
                   "\" w:uri=\"http://schemas.microsoft.com/office/word\" w:val=\"" + value + "\"/>";
        }
        return xml + "</w:compat></w:settings>";
    }());
    return text;
}

const std::string& WordDocumentWriter::styles() {
    static const std::string& text = *new std::string([] {
        std::string xml =
            std::string(declaration) +
            "<w:styles "
            "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/"
            "main\"><w:docDefaults><w:rPrDefault><w:rPr>"
            "<w:rFonts w:asciiTheme=\"minorHAnsi\" w:eastAsiaTheme=\"minorEastAsia\" w:hAnsiTheme=\"minorHAnsi\" "
            "w:cstheme=\"minorBidi\"/>"
            "<w:kern w:val=\"2\"/><w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/><w:lang w:val=\"en-US\" "
            "w:eastAsia=\"en-US\" "
            "w:bidi=\"ar-SA\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"160\" w:line=\"278\" "
            "w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>"
            "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name "
            "w:val=\"Normal\"/><w:qFormat/></w:style>";
        // Covers the whole range `headingStyle` accepts; each result is based on the `Normal`
        // style defined just above.
        for (int level = 1; level <= 6; ++level) xml += headingStyle(level);
        xml +=
            "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\"><w:name w:val=\"Default "
            "Paragraph "
            "Font\"/><w:uiPriority w:val=\"1\"/><w:semiHidden/><w:unhideWhenUsed/></w:style>"
            "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal "
            "Table\"/><w:uiPriority "
            "w:val=\"99\"/><w:semiHidden/><w:unhideWhenUsed/><w:tblPr><w:tblInd w:w=\"0\" "
            "w:type=\"dxa\"/><w:tblCellMar><w:top "
            "w:w=\"0\" w:type=\"dxa\"/><w:left w:w=\"108\" w:type=\"dxa\"/><w:bottom w:w=\"0\" "
            "w:type=\"dxa\"/><w:right w:w=\"108\" "
            "w:type=\"dxa\"/></w:tblCellMar></w:tblPr></w:style>"
            "<w:style w:type=\"numbering\" w:default=\"1\" w:styleId=\"NoList\"><w:name w:val=\"No "
            "List\"/><w:uiPriority "
            "w:val=\"99\"/><w:semiHidden/><w:unhideWhenUsed/></w:style>"
            "<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/><w:basedOn "
            "w:val=\"Normal\"/><w:next "
            "w:val=\"Normal\"/><w:uiPriority w:val=\"10\"/><w:qFormat/><w:pPr><w:spacing w:after=\"80\" w:line=\"240\" "
            "w:lineRule=\"auto\"/><w:contextualSpacing/></w:pPr><w:rPr><w:rFonts w:asciiTheme=\"majorHAnsi\" "
            "w:eastAsiaTheme=\"majorEastAsia\" w:hAnsiTheme=\"majorHAnsi\" w:cstheme=\"majorBidi\"/><w:spacing "
            "w:val=\"-10\"/><w:kern "
            "w:val=\"28\"/><w:sz w:val=\"56\"/><w:szCs w:val=\"56\"/></w:rPr></w:style>"
            "<w:style w:type=\"paragraph\" w:styleId=\"Quote\"><w:name w:val=\"Quote\"/><w:basedOn "
            "w:val=\"Normal\"/><w:next "
            "w:val=\"Normal\"/><w:uiPriority w:val=\"29\"/><w:qFormat/><w:pPr><w:spacing w:before=\"160\"/><w:jc "
            "w:val=\"center\"/></w:pPr><w:rPr><w:i/><w:iCs/><w:color w:val=\"404040\" w:themeColor=\"text1\" "
            "w:themeTint=\"BF\"/></w:rPr></w:style>"
            "<w:style w:type=\"paragraph\" w:styleId=\"ListParagraph\"><w:name w:val=\"List Paragraph\"/><w:basedOn "
            "w:val=\"Normal\"/><w:uiPriority w:val=\"34\"/><w:qFormat/><w:pPr><w:ind "
            "w:left=\"720\"/><w:contextualSpacing/></w:pPr>"
            "</w:style>"
            "<w:style w:type=\"character\" w:styleId=\"Hyperlink\"><w:name w:val=\"Hyperlink\"/><w:basedOn "
            "w:val=\"DefaultParagraphFont\"/><w:uiPriority w:val=\"99\"/><w:unhideWhenUsed/><w:rPr><w:color "
            "w:val=\"467886\" "
            "w:themeColor=\"hyperlink\"/><w:u w:val=\"single\"/></w:rPr></w:style>"
            "<w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table Grid\"/><w:basedOn "
            "w:val=\"TableNormal\"/>"
            "<w:uiPriority w:val=\"39\"/><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" "
            "w:lineRule=\"auto\"/></w:pPr><w:tblPr>"
            "<w:tblBorders>";
        // The schema fixes this order of sides. Border width is in eighths of a point, so 4 draws
        // a half-point line. The style also resets paragraph spacing to 0, or the default 8 pt
        // after a paragraph would pad each cell.
        for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
            xml += std::string("<w:") + side + " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>";
        }
        // The two code styles are the document's own, not Word built-ins, hence `customStyle`.
        // Code blocks are a paragraph style at 10 pt, inline code a character style at 10.5 pt,
        // and both share the F2F2F2 shading.
        xml +=
            "</w:tblBorders></w:tblPr></w:style>"
            "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"Code\"><w:name w:val=\"Code\"/><w:basedOn "
            "w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepLines/><w:shd w:val=\"clear\" w:color=\"auto\" "
            "w:fill=\"F2F2F2\"/>"
            "<w:spacing w:line=\"240\" w:lineRule=\"auto\"/></w:pPr><w:rPr><w:rFonts w:ascii=\"Consolas\" "
            "w:hAnsi=\"Consolas\" "
            "w:cs=\"Consolas\"/><w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/></w:rPr></w:style>"
            "<w:style w:type=\"character\" w:customStyle=\"1\" w:styleId=\"InlineCode\"><w:name w:val=\"Inline "
            "Code\"/><w:basedOn "
            "w:val=\"DefaultParagraphFont\"/><w:qFormat/><w:rPr><w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\" "
            "w:cs=\"Consolas\"/><w:sz w:val=\"21\"/><w:szCs w:val=\"21\"/><w:shd w:val=\"clear\" w:color=\"auto\" "
            "w:fill=\"F2F2F2\"/></w:rPr></w:style></w:styles>";
        return xml;
    }());
    return text;
}

// Supplies the colours and fonts that the styles refer to by theme name. `accent1` and `hlink`
// also appear as fallback hex values in the heading and Hyperlink styles, so change them together.
const std::string& WordDocumentWriter::theme() {
    static const std::string& text = *new std::string([] {
        std::string xml =
            std::string(declaration) +
            "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Office Theme\">"
            "<a:themeElements><a:clrScheme name=\"Office\"><a:dk1><a:sysClr val=\"windowText\" "
            "lastClr=\"000000\"/></a:dk1>"
            "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>";
        // The schema requires the slots in exactly this order, following `dk1` and `lt1`.
        for (const auto& [slot, color] : {std::pair<const char*, const char*>{"dk2", "0E2841"},
                                          {"lt2", "E8E8E8"},
                                          {"accent1", "156082"},
                                          {"accent2", "E97132"},
                                          {"accent3", "196B24"},
                                          {"accent4", "0F9ED5"},
                                          {"accent5", "A02B93"},
                                          {"accent6", "4EA72E"},
                                          {"hlink", "467886"},
                                          {"folHlink", "96607D"}}) {
            xml += std::string("<a:") + slot + "><a:srgbClr val=\"" + color + "\"/></a:" + slot + ">";
        }
        xml +=
            "</a:clrScheme><a:fontScheme name=\"Office\"><a:majorFont><a:latin typeface=\"Aptos Display\"/><a:ea "
            "typeface=\"\"/>"
            "<a:cs typeface=\"\"/></a:majorFont><a:minorFont><a:latin typeface=\"Aptos\"/><a:ea typeface=\"\"/><a:cs "
            "typeface=\"\"/></a:minorFont></a:fontScheme><a:fmtScheme name=\"Office\">";
        // `phClr` is a placeholder that is replaced by the colour of whatever object uses the
        // fill.
        const std::string fill = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
        // Each list of the format scheme must hold at least three entries, for subtle, moderate
        // and intense, so one plain entry is repeated to satisfy the schema.
        const auto three = [](const std::string& entry) { return entry + entry + entry; };
        xml += "<a:fillStyleLst>" + three(fill) + "</a:fillStyleLst>";
        // Line widths are in EMU, 12700 to the point, so these lines are 1 pt wide.
        xml += "<a:lnStyleLst>" + three("<a:ln w=\"12700\">" + fill + "</a:ln>") + "</a:lnStyleLst>";
        xml += "<a:effectStyleLst>" + three("<a:effectStyle><a:effectLst/></a:effectStyle>") + "</a:effectStyleLst>";
        xml += "<a:bgFillStyleLst>" + three(fill) + "</a:bgFillStyleLst>";
        return xml + "</a:fmtScheme></a:themeElements></a:theme>";
    }());
    return text;
}

// Defines three list designs (0 bullets, 1 ordered, 2 tasks) and the `w:num` instances that
// paragraphs point to: `numId` 1 for bullets, 2 for tasks, and from 3 upward one per ordered list,
// in the order they were collected.
std::string WordDocumentWriter::numberingXML() const {
    std::string xml = std::string(declaration) + "<w:numbering" + std::string(documentNamespaces) + ">";
    std::string bullets, tasks, ordered;
    // Each glyph belongs with its font: the two private-use characters only show as bullets in
    // Symbol and Wingdings.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> bulletGlyphs{
        {{"\uF0B7", "Symbol"}, {"o", "Courier New"}, {"\uF0A7", "Wingdings"}}};
    // A Word numbering definition has at most nine levels, 0 to 8, so the level a list uses must
    // stay in that range. Markers repeat after three levels; level 4 takes entry 4 % 3 = 1, the
    // "o".
    for (int index = 0; index < 9; ++index) {
        const auto& [glyph, font] = bulletGlyphs[static_cast<std::size_t>(index % 3)];
        bullets += level(index, "bullet", glyph, "left", 360, symbolFont(font));
        tasks += level(index, "bullet", "\uF0A8", "left", 360, symbolFont("Wingdings"));
        static constexpr std::array<std::string_view, 3> formats{"decimal", "lowerLetter", "lowerRoman"};
        // Roman numerals vary a lot in width, so they are right-aligned with a smaller hanging
        // indent; their dots then line up for "i." and "viii.".
        const bool roman = index % 3 == 2;
        // "%n" stands for the current number of level n counted from one, so level 0 has "%1." and
        // shows "1.", while level 2 has "%3." and shows "i.".
        ordered += level(index, formats[static_cast<std::size_t>(index % 3)], "%" + std::to_string(index + 1) + ".",
                         roman ? "right" : "left", roman ? 180 : 360, "");
    }
    // All abstract definitions must come before the first `w:num`. Their order among themselves
    // does not matter, because they are referenced by id.
    xml += abstractNumbering(0, bullets) + abstractNumbering(2, tasks) + abstractNumbering(1, ordered);
    xml +=
        "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num><w:num w:numId=\"2\"><w:abstractNumId "
        "w:val=\"2\"/></w:num>";
    // Lists that share one `w:num` would go on counting from each other, so each ordered list gets
    // its own with a start override at its level. The second list, index 1, becomes `numId` 4;
    // with level 1 and start 5 its first item shows "e.". The offset of 3 must match the ids
    // written into the body.
    for (std::size_t index = 0; index < orderedLists_.size(); ++index) {
        xml += "<w:num w:numId=\"" + std::to_string(index + 3) +
               "\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride w:ilvl=\"" +
               std::to_string(orderedLists_[index].level) + "\"><w:startOverride w:val=\"" +
               std::to_string(orderedLists_[index].start) + "\"/></w:lvlOverride></w:num>";
    }
    return xml + "</w:numbering>";
}

// `body` goes in verbatim and must be the XML this same writer produced, since its relationship
// and numbering ids only resolve against the lists held here. The title is plain text and is
// escaped on the way in.
std::vector<std::pair<std::string, std::string>> WordDocumentWriter::parts(const std::string& body,
                                                                           std::string_view title, Date created) const {
    // One stamp serves as both the created and the modified time.
    const std::string stamp = iso8601(created);
    // The entries are complete `Relationship` elements, so joining them is enough to fill the main
    // document's relationships part.
    std::string relationships;
    for (const auto& entry : relationships_) relationships += entry;
    std::vector<std::pair<std::string, std::string>> result{
        {"[Content_Types].xml", contentTypes()},
        {"_rels/.rels", packageRelationships()},
        {"docProps/core.xml",
         std::string(declaration) +
             "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
             "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
             "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
             "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:title>" +
             escape(title) + "</dc:title><dcterms:created xsi:type=\"dcterms:W3CDTF\">" + stamp +
             "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + stamp +
             "</dcterms:modified></cp:coreProperties>"},
        {"docProps/app.xml",
         std::string(declaration) +
             "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
             "<Application>Tovu</Application></Properties>"},
        {"word/document.xml", std::string(declaration) + "<w:document" + std::string(documentNamespaces) + "><w:body>" +
                                  body + "</w:body></w:document>"},
        {"word/_rels/document.xml.rels", std::string(declaration) + "<Relationships xmlns=\"" +
                                             std::string(packageRelationshipsNamespace) + "\">" + relationships +
                                             "</Relationships>"},
        {"word/styles.xml", styles()},
        {"word/settings.xml", settings()},
        {"word/numbering.xml", numberingXML()},
        {"word/theme/theme1.xml", theme()},
    };
    // Picture data is carried as raw bytes in a string, unescaped and without an XML declaration.
    // The name's extension decides its type through the defaults in `contentTypes`.
    for (const auto& file : media_) result.emplace_back("word/media/" + file.name, file.data);
    return result;
}

}  // namespace tovu
