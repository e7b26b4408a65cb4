#pragma once

#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/base/Error.h"
#include "TovuPlatform/fs/FileError.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovu {

// Writes a classic zip archive (no ZIP64) front to back into a sink, never seeking back: every
// entry's CRC-32 and sizes are known before its local header goes out, so no data descriptors.
//
// Contract:
// - Every header says version 20, flags 0x0800 (UTF-8 names) and nothing else, no extra fields,
//   and the one DOS time stamp computed from `modified` when the writer is made.
// - Byte entries are deflated when that makes them strictly smaller, else stored; file entries
//   are stored and streamed in 1 MiB chunks, each handed to the sink right after it is read.
// - Only a regular file is archived: the file is opened without blocking and anything else (a
//   named pipe, a device) throws FileError (unreadable) before a byte is read.
// - A file is measured (size and CRC) in one reading between two looks at its identity, size and
//   change times; only when they differ, or when the file changed within the clock tick the
//   reading began in (which the time stamps cannot tell apart from no change), is it read again,
//   after a pause of a few milliseconds that grows while the file goes on changing. A file that
//   changed within the last five seconds counts at once when nobody holds it open for writing (a
//   probe with a read lease given back at once), never while someone does, and where no lease can
//   be taken at all only once it has not changed for a second; so that a rewrite paused between
//   its writes (a file that ">" has just emptied, a writer stalled by a busy machine) is not
//   taken for the contents. So a file that holds still and is closed costs one reading however
//   freshly it was written; one that holds still but stays held open for writing after a change
//   is taken once it has not changed for five seconds; and one seen changing between or during
//   readings for two seconds (and three readings) throws FileChanged (keptChanging) naming it. Then exactly the
//   measured bytes are copied and CRC'd again; a file whose bytes, size or change times differ at the end of the copy
//   throws FileChanged: an entry only ever holds contents the file had as a whole, and the caller, whose archive
//   already holds the header, starts over or gives up.
// - What does not fit is refused with ZipError before anything of it is written: an entry or an
//   archive offset past 0xFFFFFFFE bytes, a name over 65,535 UTF-8 bytes; `finish` refuses more
//   than 65,534 entries or a directory ending past 0xFFFFFFFE (central headers already written
//   stay written). Sink and file errors pass through unchanged; after any error the caller
//   abandons the archive.
// - Used by one thread at a time; `finish` once, after the last `add`.
class ZipArchiveWriter {
public:
    using Sink = std::function<void(std::string_view)>;

    class ZipError : public Error {
    public:
        explicit ZipError(std::string name);
        const std::string& name() const noexcept { return name_; }

    private:
        std::string name_;
    };

    // A file that changed while it was archived (a FileError, unreadable). `keptChanging` tells
    // one that never held still for its measuring, which archiving again at once cannot mend,
    // from one that changed while it was copied.
    class FileChanged : public platform::FileError {
    public:
        explicit FileChanged(const std::filesystem::path& path, bool keptChanging = false);
        bool keptChanging() const noexcept { return keptChanging_; }

    private:
        bool keptChanging_;
    };

    // The largest size, offset or directory end a classic archive can state here.
    static constexpr std::uint64_t largestSize = 0xFFFFFFFE;
    static constexpr std::size_t largestEntryCount = 0xFFFE;

    ZipArchiveWriter(Sink write, Date modified);

    void add(std::string_view name, std::string_view data);
    void addContentsOf(std::string_view name, const std::filesystem::path& file);
    void finish();

    std::uint64_t offset() const noexcept { return offset_; }

    static std::string archive(const std::vector<std::pair<std::string, std::string>>& entries, Date modified);

    // The DOS (time, date) of a moment in the local time zone; years before 1980 write year 0,
    // years from 2108 on write 2107-12-31 23:59:58.
    static std::pair<std::uint16_t, std::uint16_t> dosTimestamp(Date date);

protected:
    // Writes one entry whose `body` hands exactly `compressedSize` bytes to the sink through
    // `emit`. Open to subclasses for entries of declared sizes.
    void addEntry(std::string_view name, std::uint16_t method, std::uint32_t crc, std::uint64_t compressedSize,
                  std::uint64_t size, const std::function<void()>& body);
    void emit(std::string_view bytes);

private:
    struct Entry {
        std::string name;
        std::uint16_t method = 0;
        std::uint32_t crc = 0;
        std::uint32_t compressedSize = 0;
        std::uint32_t size = 0;
        std::uint32_t offset = 0;
    };

    Sink write_;
    std::uint64_t offset_ = 0;
    std::vector<Entry> entries_;
    std::pair<std::uint16_t, std::uint16_t> modified_;
};

}  // namespace tovu
