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

// Everything the editor asks of the program it runs in, and nothing else: how it loads and saves
// the note it shows and hears that the note changed on disk, how it finds notes, attachments and
// recordings, where its completion items come from, whether it may load remote pictures and how
// links leave it. The editor never reaches a vault itself; the program fills in
// this record (TovuViews binds a vault session to it) and tests give a small fake.
//
// Contract:
// - Every closure is optional: an unset one means the program offers nothing there, and the editor
//   answers none, false or an empty list.
// - The editor calls them on the main thread, apart from `save`, which it calls on a serial queue
//   of its own (one save at a time, in the order they were taken), so that a long note's text is
//   put together off the main thread. `completions`, `describeRecording`, `save` and
//   `watchChanges` may answer later and on any thread; the editor takes the answer back to the
//   main thread and drops it when it no longer fits (another match, another embed, a closed note).
// - Paths handed in and out are absolute file paths; names and targets are the text as written in
//   the note.
struct MarkdownEditorHost {
    using CompletionReply = std::function<void(std::vector<MarkdownCompletionItem>)>;

    // The note's file as the editor opens it.
    struct LoadedNote {
        // UTF-8 text; bytes of the file that are not UTF-8 stand as U+FFFD here.
        std::string text;
        // Set when the note must not be saved from what the editor shows: its file holds bytes
        // that are not UTF-8 text, which `text` could not carry and a save would destroy. The
        // editor then shows it read-only, with this sentence.
        std::optional<std::string> readOnlyNotice;

        // The file's bytes as the editor opens them: the notice set when they are not UTF-8.
        static LoadedNote fromBytes(std::string bytes);

        friend bool operator==(const LoadedNote&, const LoadedNote&) = default;
    };

    // What came of a save.
    struct SaveOutcome {
        enum class Kind {
            // The file holds the text.
            written,
            // The file had changed outside the editor: its outside version was kept in a copy
            // (`detail`, the copy's vault-relative path), then the text was written.
            wroteOverOutsideChange,
            // The text could not be written; `detail` is the sentence to show, which says where
            // the text was kept instead when it was.
            failed,
        };
        Kind kind = Kind::written;
        std::string detail;

        friend bool operator==(const SaveOutcome&, const SaveOutcome&) = default;
    };
    using SaveReply = std::function<void(SaveOutcome)>;

    // The note itself, when the editor shows one.
    // - `load` reads it; it throws when the file cannot be read at all.
    // - `save` hands over the note's newest text with the text the editor believes the file holds
    //   (the one it loaded, or the text of its previous save), so that a file changed outside
    //   meanwhile is never overwritten unseen. The host may hold a save back for a moment and fold
    //   it into the next; `reply` is called once, when the write that carried the text is done.
    // - `flushSaves` writes what the host holds back and returns once every save handed to it is
    //   on disk (or failed); the editor calls it before it lets go of the note.
    // - `watchChanges` tells `changed` whenever the note's file changed outside this program, until
    //   the answer is dropped.
    std::function<LoadedNote()> load = {};
    std::function<void(std::string text, std::string ifUnchangedFrom, SaveReply reply)> save = {};
    std::function<void()> flushSaves = {};
    std::function<std::shared_ptr<void>(std::function<void()> changed)> watchChanges = {};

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
