#pragma once

#include "TovuCore/Export/ExportDocument.h"
#include "TovuCore/Export/ExportMarkdownParser.h"
#include "TovuCore/Export/ExportPicture.h"
#include "TovuCore/Export/WordPaper.h"
#include "TovuPlatform/base/Date.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// The export of one note: its body parsed once (front matter and "%%" comments gone, a first
// level-one heading that repeats the title dropped), then written as Markdown, as a standalone
// HTML document, or streamed with its attachments into a zip bundle.
//
// Contract:
// - Building and rendering never fail; the closures are called only while the body is parsed.
// - `writeBundle` writes the zip into a temporary file in the destination's folder and puts it in
//   place only once the archive is complete and synced: on any failure the destination is left
//   as it was and the error (file, or ZipArchiveWriter::ZipError) is rethrown. A file that changes
//   while it is copied makes the archive start over, up to `bundleAttempts` times in all, then
//   fail with ZipArchiveWriter::FileChanged; one that never holds still to be measured fails so
//   at once, within about two seconds. Every part of every
//   entry name is an ExportArchiveName part: the one top folder "<title> - <extension>", the
//   document's file name, each attachment's archive name; so no entry lands outside the folder
//   and every one unpacks on Linux, whatever the title's length.
// - A value; safe to pass between threads.
class NoteExport {
public:
    NoteExport(std::string title, std::string_view markdown, ExportMarkdownParser::ResolveAttachment resolveAttachment,
               ExportMarkdownParser::RemoteImage remoteImage = {});

    const std::string& title() const { return title_; }
    const std::vector<ExportBlock>& blocks() const { return blocks_; }
    const std::vector<std::string>& markdownLines() const { return markdownLines_; }
    const std::vector<NoteExportAttachment>& attachments() const { return attachments_; }

    std::string markdown() const;
    // The HTML document; a picture browsers cannot draw is redrawn through the picture codec.
    std::string html(bool linksAttachments) const;
    // The same with the given redrawing, or none, which keeps every picture as it is: for a
    // program that embeds no pictures, which then links without the codec (html(bool), word and
    // NoteHTMLExport::document are defined apart from the rest for that).
    std::string html(bool linksAttachments, ExportPicture::Redrawing redrawPicture) const;
    // The bytes of a ".docx" file; throws ZipArchiveWriter::ZipError when it would not fit.
    std::string word(WordPaper paper, Date created) const;

    static constexpr int bundleAttempts = 3;

    static std::string bundleName(std::string_view title, std::string_view fileExtension);
    void writeBundle(const std::filesystem::path& document, std::string_view fileExtension,
                     const std::filesystem::path& destination) const;

    // The 49 lines of the exported document's style sheet.
    static std::string_view styleSheet();

private:
    std::string title_;
    std::vector<ExportBlock> blocks_;
    std::vector<std::string> markdownLines_;
    std::vector<NoteExportAttachment> attachments_;
};

// The HTML entry points: a whole document, a fragment without document wrapper, the escaper.
namespace NoteHTMLExport {

std::string document(std::string title, std::string_view markdown,
                     ExportMarkdownParser::ResolveAttachment resolveAttachment,
                     ExportMarkdownParser::RemoteImage remoteImage = {});
std::string fragment(std::string_view markdown);
std::string escape(std::string_view text);

}  // namespace NoteHTMLExport

}  // namespace tovu
