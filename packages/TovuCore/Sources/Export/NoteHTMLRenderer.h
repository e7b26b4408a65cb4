#pragma once

#include "TovuCore/Export/ExportDocument.h"
#include "TovuCore/Export/ExportPicture.h"

#include <string>
#include <string_view>

namespace tovu {

// Writes the export tree as HTML text. A value whose state is `linksAttachments`, whether an embed
// that has an archive name becomes a relative link to that file, and `redrawPicture`, what redraws
// an embedded picture of a type browsers cannot draw (HEIC, TIFF): ExportPicture::redrawn as the
// Word writer uses, or none, which keeps every picture as it is. It is passed in rather than
// called here so that a program that embeds no pictures does not link the picture codec, whose
// libraries take longer to load than a long note takes to write.
//
// Contract: every text and attribute value goes through `escape`, which writes "&", "<", ">" and
// the quotation mark as entities wherever they stand, also at the start of a character that a
// combining mark extends, so no note text can end an attribute or open an element. It also leaves
// out what an HTML parser reports as an error in the input: controls other than tab, line feed
// and carriage return (C0, DEL, C1) and noncharacters (U+FDD0 to U+FDEF, U+FFFE and U+FFFF on
// every plane). With `redrawPicture`, an embedded picture of a type browsers cannot draw is
// redrawn as JPEG or PNG; bytes it cannot read stay as they are. Nothing fails.
struct NoteHTMLRenderer {
    bool linksAttachments = false;
    ExportPicture::Redrawing redrawPicture = nullptr;

    static std::string escape(std::string_view text);

    std::string blocks(const std::vector<ExportBlock>& blocks) const;
    // The same, appended to `html`: a whole document is written into one string.
    void appendBlocks(std::string& html, const std::vector<ExportBlock>& blocks) const;
    std::string block(const ExportBlock& block) const;
    std::string inlines(const ExportInlines& inlines) const;
    std::string inlineNode(const ExportInline& node) const;
    std::string table(const ExportTable& table) const;
    std::string listItem(const ExportListItem& item) const;
    std::string image(const ExportImage& image) const;
    std::string richLink(const ExportRichLink& link) const;

private:
    void appendInline(std::string& html, const ExportInline& node) const;
    void appendInlines(std::string& html, const ExportInlines& inlines) const;
    void appendBlock(std::string& html, const ExportBlock& block) const;
    void appendTable(std::string& html, const ExportTable& table) const;
    void appendListItem(std::string& html, const ExportListItem& item) const;
};

}  // namespace tovu
