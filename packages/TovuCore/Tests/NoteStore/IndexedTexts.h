#pragma once

#include "TovuCore/NoteStore/NoteStoreIndexing.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovu::testing {

// What a note store told its index of the notes it wrote: each path with its text, in order.
class IndexedTexts final : public NoteStoreIndexing {
public:
    void noteWritten(const NoteFile& note, std::string_view text) override {
        written.emplace_back(note.relativePath, std::string(text));
    }
    void notesMoved(const std::vector<FolderPathMove>&) override {}
    void notesRemoved(const std::vector<std::string>&) override {}

    std::vector<std::pair<std::string, std::string>> written;
};

}  // namespace tovu::testing
