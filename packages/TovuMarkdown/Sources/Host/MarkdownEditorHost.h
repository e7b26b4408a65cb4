#pragma once

#include "TovuMarkdown/Commands/MarkdownCompletionContext.h"
#include "TovuMarkdown/Commands/MarkdownCompletionItem.h"
#include "TovuMarkdown/Embeds/MarkdownAttachment.h"
#include "TovuMarkdown/Embeds/MarkdownEmbedStore.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovu {

// Everything the editor asks of the program it runs in, and nothing else: how it finds notes,
// attachments and recordings, where its completion items come from, whether it may load remote
// pictures and how links leave it. The editor never reaches a vault itself; the program fills in
// this record (TovuViews binds a vault session to it) and tests give a small fake.
//
// Contract:
// - Every closure is optional: an unset one means the program offers nothing there, and the editor
//   answers none, false or an empty list.
// - The editor calls them on the main thread. `completions` and `describeRecording` may answer
//   later and on any thread; the editor takes the answer back to the main thread and drops it
//   when it no longer fits (another match, another embed).
// - Paths handed in and out are absolute file paths; names and targets are the text as written in
//   the note.
struct MarkdownEditorHost {
    using CompletionReply = std::function<void(std::vector<MarkdownCompletionItem>)>;

    // Notes: the file a note name or link target names, and whether that lookup knows every note
    // of the vault, so that a name it does not find is truly missing (false or unset: not sure).
    std::function<std::optional<std::filesystem::path>(const std::string& name)> resolveNote = {};
    std::function<bool()> knowsEveryNote = {};

    // Attachments: the file an image or embed source names, and storing a pasted or dropped file,
    // which answers the name it was stored under (none when it was not stored).
    std::function<std::optional<std::filesystem::path>(const std::string& source)> resolveImage = {};
    std::function<std::optional<std::string>(const MarkdownAttachment& attachment)> writeAttachment = {};

    // Recordings: whether an embedded file is a recording, and what its card shows.
    std::function<bool(const std::filesystem::path& file)> recognizesRecording = {};
    MarkdownEmbedStore::Describer describeRecording = {};

    // Completion items for `wikilink` and `tag` matches.
    std::function<void(const MarkdownCompletionContext::Match& match, CompletionReply reply)> completions = {};

    // Whether web and "linkpreview:" picture sources are loaded at all; when false they stay text.
    bool allowsRemoteImages = true;

    // Opening links: a note by its link target, a tag, a web or other address, and an embedded or
    // linked file (true when the program opened it itself, false to let the editor open it).
    std::function<void(const std::string& target)> onOpenWikilink = {};
    std::function<void(const std::string& tag)> onOpenTag = {};
    std::function<void(const std::string& url)> openURL = {};
    std::function<bool(const std::filesystem::path& file)> onOpenEmbed = {};

    // Gives an editor's embed store the host's lookups. `newest` answers the host record the editor
    // holds now (none once it holds none): the picture and recording hooks are taken from it once,
    // here, as an editor takes them when it is made; the note lookups ask it at each use, and
    // answer none and false while the record has no such closure.
    using Newest = std::function<std::shared_ptr<const MarkdownEditorHost>()>;
    static void connect(MarkdownEmbedStore& store, const Newest& newest);
};

}  // namespace tovu
