// read_attachment: a PDF as its text, any other supported file prepared for the model.
#include "TovuCore/AgentTools/AgentToolbox.h"

#include "TovuCore/AgentFiles/VaultFileStore.h"
#include "TovuCore/AgentTools/AgentAttachmentLoader.h"
#include "TovuCore/AgentTools/AgentDiagramGuide.h"
#include "TovuCore/AgentTools/AgentPictureHeader.h"
#include "TovuCore/AgentTools/AgentToolArguments.h"
#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Graphemes.h"

#include <algorithm>
#include <limits>

namespace tovu {

using namespace AgentToolArguments;

namespace {

// Text budget of one PDF read, handed to the store's readPDFText. A document that does not fit is
// continued by further calls with a later start_page.
constexpr int pdfCharacters = 40000;
// In bytes: 10 * 1024 * 1024, so 10 MiB, passed to the snapshot that reads the file to attach.
constexpr std::int64_t largestAttachment = 10485760;

}  // namespace

// The two notices are independent and can both appear. For pages 3-5 of 9 with page 5 cut, the
// text says that page 5 is cut short and then names start_page 6, so continuing does not return to
// the rest of page 5.
std::string AgentToolbox::formatPDFText(const PDFTextRead& read, const std::string& shownPath) {
    auto text = "path: " + shownPath + "\npdf text: pages " + std::to_string(read.startPage) + "-" +
                std::to_string(read.endPage) + " of " + std::to_string(read.pageCount) + "\n\n" + read.content;
    if (read.endsMidPage) {
        text += "\n\n[page " + std::to_string(read.endPage) +
                " is cut short here; its figures and the rest of its text are not shown]";
    }
    if (read.endPage < read.pageCount) {
        text += "\n\n[truncated; call read_attachment with start_page " + std::to_string(read.endPage + 1) +
                " to continue]";
    }
    return text;
}

AgentToolOutput AgentToolbox::runReadAttachment(const AgentToolCall& call, const platform::Uuid& turnID) {
    const auto arguments = decode<AttachmentArguments>(call);
    // Checked on the path alone, before the store is asked for anything; the throw reaches the
    // model as run()'s tool_error sentence.
    if (!AgentAttachmentLoader::isSupported(arguments.path))
        throw AgentAttachmentLoader::LoadError::unsupported(arguments.path);
    const auto& store = writer_->fileStore();
    const auto slash = arguments.path.rfind('/');
    const auto name = slash == std::string::npos ? arguments.path : arguments.path.substr(slash + 1);
    // Looked for in the last path component only, so a dot in a folder name is not taken for an
    // extension: "a.pdf/readme" has none.
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && platform::lowercased(name.substr(dot + 1)) == "pdf") {
        // Clamped before the narrowing cast, so a huge 64-bit page such as 3000000000 becomes
        // 2147483647 instead of wrapping to an unrelated number. Zero and negative pages are
        // passed on as they are.
        const auto startPage = static_cast<int>(std::clamp<std::int64_t>(
            arguments.start_page.value_or(1), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
        const auto read = store.readPDFText(arguments.path, startPage, pdfCharacters);
        // A PDF without text, such as one of scanned pages, falls through and is attached as a
        // file when the read began at page 1. From page 2 on the answer stays text even if empty,
        // so a continued read does not suddenly attach the whole document.
        if (read && (read->hasText || read->startPage >= 2)) {
            TovuLog::llm().info("Agent attachment: kind=pdf-text pages={}-{} of={} sentCharacters={}",
                                platform::publicValue(read->startPage), platform::publicValue(read->endPage),
                                platform::publicValue(read->pageCount),
                                platform::publicValue(platform::graphemeCount(read->content)));
            return AgentToolOutput{formatPDFText(*read, shown(read->path, turnID)), {}};
        }
    }
    const auto snapshot = store.snapshot(arguments.path, largestAttachment, false);
    const auto fileBytes = snapshot.data.size();
    // Called on the spot, so each route returns its attachment or throws. A preparing service,
    // when set, decides alone; the routes after it send the snapshot's bytes unchanged.
    auto attachment = [&] {
        if (services_.prepareAttachment) return services_.prepareAttachment(snapshot.path, snapshot.data);
        const auto size = static_cast<std::int64_t>(snapshot.data.size());
        if (const auto document = AgentAttachmentLoader::documentType(snapshot.path)) {
            return AgentAttachment{snapshot.path, AgentAttachment::Kind::file, std::string(*document), size,
                                   snapshot.data};
        }
        // Without a picture decoder, a picture that would be passed on unchanged still can be: its
        // header tells as much. Any other would need re-encoding, which is not possible here.
        const auto type = AgentAttachmentLoader::passableImageType(snapshot.path);
        // The header is read only for a passable type, so a present header also guarantees that
        // type has a value when it is dereferenced below.
        const auto header = type ? AgentPictureHeader::read(snapshot.data) : std::nullopt;
        if (!header || header->manyFrames ||
            std::max(header->width, header->height) > AgentAttachmentLoader::longestSide)
            throw AgentAttachmentLoader::LoadError::undecodableImage(snapshot.path);
        return AgentAttachment{snapshot.path, AgentAttachment::Kind::image, std::string(*type), size, snapshot.data};
    }();
    const auto kind = std::string(rawValue(attachment.kind));
    TovuLog::llm().info("Agent attachment: kind={} mime={} fileBytes={} sentBytes={}", platform::publicValue(kind),
                        platform::publicValue(attachment.mimeType), platform::publicValue(fileBytes),
                        platform::publicValue(attachment.byteCount));
    // Built before the attachment is moved into the result, since it reads the type and size from
    // it.
    auto text = "path: " + shown(snapshot.path, turnID) + "\nattached: " + kind + ", " + attachment.mimeType + ", " +
                std::to_string(attachment.byteCount) + " bytes";
    return AgentToolOutput{std::move(text), {std::move(attachment)}};
}

std::string AgentToolbox::runDiagramGuide(const AgentToolCall& call) {
    // The overview sends the model to check_diagram only where a check can answer.
    const bool canCheck = static_cast<bool>(services_.diagramChecker);
    std::optional<std::string> type;
    // Only AgentToolError is absorbed; any other exception leaves for run() to report.
    try {
        type = decode<DiagramGuideArguments>(call).type;
    } catch (const AgentToolError&) {
        // Arguments that do not decode ask for the overview.
    }
    // A type of nothing but whitespace counts as no type.
    if (!type || type->find_first_not_of(" \t\r\n") == std::string::npos) return AgentDiagramGuide::overview(canCheck);
    if (auto guide = AgentDiagramGuide::guide(*type)) return std::move(*guide);
    std::string identifiers;
    for (const auto& row : AgentDiagramGuide::generated()) {
        if (!identifiers.empty()) identifiers += ", ";
        identifiers += row.identifier;
    }
    // Returned rather than thrown, so the model gets this sentence without run()'s "did not work"
    // wording, along with every identifier it can retry with.
    return "tool_error: there is no diagram type called " + shownPathInMessage(*type) +
           ". The types are: " + identifiers + ".";
}

}  // namespace tovu
