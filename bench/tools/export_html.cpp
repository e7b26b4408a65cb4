// The HTML export as a program, for timing it process to process beside cmark-gfm's command:
//   tovu-export-html NOTE.md > NOTE.html
// writes the note's standalone HTML document (title from the file name, no attachments) to
// standard output, and exits 1 when the note cannot be read or the output cannot be written.
#include "TovuCore/Export/NoteExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace {

std::optional<std::string> readNote(const char* path) {
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    struct stat status {};
    std::string bytes;
    if (::fstat(file, &status) == 0 && status.st_size > 0) bytes.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(file, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ::close(file);
            if (got < 0) return std::nullopt;
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

bool writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: tovu-export-html NOTE.md\n", stderr);
        return 2;
    }
    const auto note = readNote(argv[1]);
    if (!note) {
        std::perror(argv[1]);
        return 1;
    }
    const std::string title = std::filesystem::path(argv[1]).stem().string();
    const auto* exported = new tovu::NoteExport(title, *note, [](std::string_view) { return std::nullopt; });
    // The note's pictures are never embedded (no attachment resolves), so none is redrawn: the
    // program links without the picture codec and starts without loading its libraries.
    const bool written = writeAll(exported->html(true, nullptr));
    // A program about to end hands its memory back whole: taking the note's tree apart node by
    // node first would only cost time.
    ::_exit(written ? 0 : 1);
}
