// The parts of the note export that draw pictures through the picture codec, apart from the rest
// so that a program calling none of them links without the codec and the many libraries it loads.
#include "TovuCore/Export/NoteExport.h"
#include "TovuCore/Export/WordDocumentWriter.h"
#include "TovuCore/Export/ZipArchiveWriter.h"

namespace tovu {

std::string NoteExport::html(bool linksAttachments) const { return html(linksAttachments, &ExportPicture::redrawn); }

std::string NoteExport::word(WordPaper paper, Date created) const {
    WordDocumentWriter writer(paper);
    const std::string body = writer.body(title_, blocks_);
    return ZipArchiveWriter::archive(writer.parts(body, title_, created), created);
}

namespace NoteHTMLExport {

std::string document(std::string title, std::string_view markdown,
                     ExportMarkdownParser::ResolveAttachment resolveAttachment,
                     ExportMarkdownParser::RemoteImage remoteImage) {
    return NoteExport(std::move(title), markdown, std::move(resolveAttachment), std::move(remoteImage)).html(true);
}

}  // namespace NoteHTMLExport

}  // namespace tovu
