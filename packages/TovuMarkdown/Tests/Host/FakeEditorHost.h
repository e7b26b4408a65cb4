/*
 * Stands in for the real editor host by answering lookups from plain containers that a test fills
 * in. Each callback made by `host()` reads those containers when it is called, so a test can
 * change them after handing the host out, and the calls it records can be compared afterwards.
 */
#pragma once

#include "TovuMarkdown/Host/MarkdownEditorHost.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovu::testing {

// A host for editor tests: notes and files by name, a switch for whether the note list is
// complete, and a record of what the editor asked and opened.
struct FakeEditorHost {
    std::map<std::string, std::filesystem::path> notes;
    std::map<std::string, std::filesystem::path> files;
    std::vector<std::filesystem::path> recordings;
    bool knowsEveryNote = false;
    std::vector<std::string> askedNotes;
    std::vector<std::string> opened;

    // The callbacks hold `this`, not a copy, so this object must stay in place and outlive each
    // record made here. A copied fake keeps its own lists, while hosts made earlier go on using
    // the first.
    std::shared_ptr<const MarkdownEditorHost> host() {
        auto made = std::make_shared<MarkdownEditorHost>();
        made->resolveNote = [this](const std::string& name) -> std::optional<std::filesystem::path> {
            // Recorded before the lookup, so names that resolve to nothing are listed too.
            askedNotes.push_back(name);
            const auto found = notes.find(name);
            if (found == notes.end()) return std::nullopt;
            return found->second;
        };
        made->knowsEveryNote = [this] { return knowsEveryNote; };
        made->resolveImage = [this](const std::string& source) -> std::optional<std::filesystem::path> {
            const auto found = files.find(source);
            if (found == files.end()) return std::nullopt;
            return found->second;
        };
        made->recognizesRecording = [this](const std::filesystem::path& file) {
            return std::find(recordings.begin(), recordings.end(), file) != recordings.end();
        };
        made->onOpenWikilink = [this](const std::string& target) { opened.push_back("note " + target); };
        made->openURL = [this](const std::string& url) { opened.push_back("url " + url); };
        return made;
    }
};

}  // namespace tovu::testing
